// libFuzzer entry for the cross-check of the three back ends: the input's
// bytes are the choices of the integer program generator, and eval, vm and
// the register machine must end the generated program alike. A difference
// prints the program and the three ends and aborts, which libFuzzer reports.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "int_program.h"
#include "three_backends.h"

namespace {

constexpr int64_t kMachineSteps = 1000000;

bool budget_spent(const ThreeEnds &e) { return e.eval.budget_spent || e.vm.budget_spent || e.cpu.budget_spent; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Choices choices = byte_choices(data, size);
  std::string text = generate_int_program(choices);
  ThreeEnds ends = run_three_backends(text.c_str(), kMachineSteps);
  if (budget_spent(ends)) return 0;  // the fuzz build's budget stopped one of them early
  std::string difference = three_ends_disagree(ends);
  if (!difference.empty()) {
    std::fprintf(stderr, "the back ends disagree on:\n%s%s", text.c_str(), difference.c_str());
    std::abort();
  }
  return 0;
}
