// Eval, vm and the register machine on the same generated integer programs:
// each run ends the same way (to the end, or at the same division by zero)
// with the same final value in every variable. A difference is a fault in one
// of the three.
#include <gtest/gtest.h>

#include <string>

#include "int_program.h"
#include "three_backends.h"

namespace {

constexpr uint64_t kPrograms = 3000;
constexpr int64_t kMachineSteps = 10000000;

TEST(ThreeBackends, AgreeOnGeneratedIntegerPrograms) {
  int disagreements = 0;
  uint64_t completed = 0, divisions = 0;
  for (uint64_t seed = 1; seed <= kPrograms; seed++) {
    Choices choices = seeded_choices(seed);
    std::string text = generate_int_program(choices);
    ThreeEnds ends = run_three_backends(text.c_str(), kMachineSteps);
    std::string difference = three_ends_disagree(ends);
    if (!difference.empty()) {
      ADD_FAILURE() << "seed " << seed << ":\n" << text << difference << "eval printed: " << ends.eval.output
                    << "\nvm printed: " << ends.vm.output;
      if (++disagreements == 5) break;
    }
    completed += ends.eval.completed;
    divisions += ends.eval.division_by_zero;
  }
  // Both endings are reached often, so both are compared.
  EXPECT_GT(completed, kPrograms / 2);
  EXPECT_GT(divisions, kPrograms / 100);
}

// Hand-written programs at the edges the generator may reach only rarely.
TEST(ThreeBackends, AgreeAtTheEdges) {
  const char *const programs[] = {
      "m = 0 - 32768 * 65535 - 32768\nq = m / (0 - 1)\nr = m - 1\n",  // the most negative word, / -1 and - 1
      "a = 65535 * 65535\nb = a / 7\nc = (0 - 7) / 2\nd = 7 / (0 - 2)\n",  // wrapping, truncation toward zero
      "a = 0 - 5\nlt = a < 0\ngt = a > 0\neq = a == (0 - 5)\nne = a != a\n",
      "c0 = 0\nwhile c0 < 3:\n    c0 = c0 + 1\nx = c0 * 100\n",
      "x = 1\ny = 5\ny = x / (x - 1)\nx = 2\n",  // all three stop with y = 5, x = 1
  };
  for (const char *text : programs) {
    ThreeEnds ends = run_three_backends(text, kMachineSteps);
    EXPECT_EQ(three_ends_disagree(ends), "") << text;
    EXPECT_FALSE(ends.eval.variables.empty()) << text;
  }
}

}  // namespace
