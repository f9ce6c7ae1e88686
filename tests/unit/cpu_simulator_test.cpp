// Compiled programs run on the test simulator of the register machine: each
// leaves the variable values the language gives the program. Rows marked
// kEvalToo use only what eval mode runs (no user functions), so eval mode must
// end with the same values; the other rows' values follow from calls binding
// arguments to parameters and returning the value of "return".
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cpu/cpu_opcode.h"
#include "cpu_simulator.h"
#include "cpu_test_support.h"
#include "heap/allocator.h"
#include "heap/value.h"
#include "interp/env.h"
#include "interp/evaluator.h"

namespace {

// Turns a compiled loop that never ends into a "step limit reached" fault instead of a hung test.
constexpr int64_t kMaxSteps = 2000000;

struct Expected {
  const char *name;
  int32_t value;
};

enum Comparable { kEvalToo, kFunctions };

struct RunCase {
  const char *name;
  const char *source;
  std::vector<Expected> words;
  Comparable comparable;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in RunCase's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

// Compiles and runs a program to its halt.
void simulate_source(const char *source, SimResult *result) {
  // ASSERT macros need a void function, so the result goes out through a pointer; they leave just
  // this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
  Compiled c = compile_source(source);
  ASSERT_NE(c.program, nullptr) << c.run.output;
  *result = cpu_simulate(c.program, kMaxSteps);
  ASSERT_TRUE(result->halted) << result->fault;
}

class CpuSimulatedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CpuSimulatedRun, LeavesTheExpectedWords) {
  SimResult result;
  ASSERT_NO_FATAL_FAILURE(simulate_source(GetParam().source, &result));
  // Only the listed words are checked; a row says nothing about the program's other variables.
  for (const Expected &want : GetParam().words) {
    int32_t got = 0;
    ASSERT_TRUE(sim_word(result, want.name, &got)) << want.name << " has no data word";
    EXPECT_EQ(got, want.value) << want.name;
  }
}

// The same program in eval mode ends with the same value in every variable.
class CpuAgreesWithEval : public ::testing::TestWithParam<RunCase> {};

TEST_P(CpuAgreesWithEval, EveryVariable) {
  SimResult result;
  ASSERT_NO_FATAL_FAILURE(simulate_source(GetParam().source, &result));

  static Env env;
  // The static environment outlives the test, so it is emptied before each row; variables of an
  // earlier row would otherwise be compared as well.
  env = Env{};
  Allocator *allocator = ZORVA_CreateAllocator();
  const char *source = GetParam().source;
  RunResult run = capture([&] { eval(parse_text(source), &env, allocator, 0, 1); });
  ASSERT_FALSE(run.ended) << run.output;
  // With no variables the loop below would pass without comparing anything.
  ASSERT_GT(env.count, 0);
  // Goes from eval to the simulator: each variable eval made needs a data word of equal value, but
  // a data word eval lacks goes unnoticed.
  for (int32_t i = 0; i < env.count; i++) {
    Handle value = env.slots[i].value;
    ASSERT_EQ(obj_kind(allocator, value), OBJ_INT) << env.slots[i].name;
    int32_t word = 0;
    ASSERT_TRUE(sim_word(result, env.slots[i].name, &word)) << env.slots[i].name << " has no data word";
    EXPECT_EQ(word, obj_int_value(allocator, value)) << env.slots[i].name;
  }
  ZORVA_DestroyAllocator(allocator);
}

const std::vector<RunCase> kRuns = {
        RunCase{"worked_add", "fn add(a, b):\n    return a + b\nx = add(1, 2)\n",
                {{"x", 3}, {"add.a", 1}, {"add.b", 2}}, kFunctions},
        RunCase{"worked_while", "i = 0\nwhile i < 3:\n    i = i + 1\n", {{"i", 3}}, kEvalToo},
        RunCase{"comparisons_as_values",
                "a = 2\nb = 5\nlt = a < b\ngt = a > b\neq = a == b\nne = a != b\nsame = a == 2\ndiff = b != 5\n"
                "ge = b > a\n",
                {{"lt", 1}, {"gt", 0}, {"eq", 0}, {"ne", 1}, {"same", 1}, {"diff", 0}, {"ge", 1}},
                kEvalToo},
        RunCase{"comparisons_in_a_sum", "c = (3 < 4) + (4 < 3) + (5 == 5) * 10\n", {{"c", 11}}, kEvalToo},
        RunCase{"one_plus_call", "fn f(n):\n    return n * 10\ny = 1 + f(2)\n", {{"y", 21}}, kFunctions},
        RunCase{"call_at_depth_three", "fn f(n):\n    return n * 100\nv = 1 + (2 + (3 + f(4)))\n", {{"v", 406}},
                kFunctions},
        RunCase{"recursive_fib",
                "fn fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\nr = fib(10)\n",
                {{"r", 55}, {"fib.n", 10}}, kFunctions},
        RunCase{"parameter_read_after_the_call",
                "fn fact(n):\n    if n < 2:\n        return 1\n    return fact(n - 1) * n\nf = fact(10)\n",
                {{"f", 3628800}, {"fact.n", 10}}, kFunctions},
        RunCase{"recursive_gcd",
                "fn gcd(a, b):\n    if a == b:\n        return a\n    if a > b:\n        return gcd(a - b, b)\n"
                "    return gcd(a, b - a)\ng = gcd(48, 18)\n",
                {{"g", 6}, {"gcd.a", 48}, {"gcd.b", 18}}, kFunctions},
        RunCase{"nested_calls",
                "fn sq(v):\n    return v * v\nfn sum(a, b):\n    return a + b\nz = sum(sq(3), sq(4))\n"
                "w = 2 * sum(1, sum(2, 3))\n",
                {{"z", 25}, {"w", 12}}, kFunctions},
        RunCase{"comparison_returned",
                "fn small(n):\n    return n < 10\ns = small(3) + small(30) * 2 + small(9) * 4\n", {{"s", 5}},
                kFunctions},
        RunCase{"globals_changed_in_a_body",
                "count = 0\nfn bump(k):\n    count = count + k\n    return count\nbump(5)\nbump(2)\nt = bump(1)\n",
                {{"count", 8}, {"t", 8}}, kFunctions},
        RunCase{"sum_loop", "s = 0\ni = 1\nwhile i < 11:\n    s = s + i\n    i = i + 1\n", {{"s", 55}, {"i", 11}},
                kEvalToo},
        RunCase{"nested_loops",
                "n = 0\ni = 0\nwhile i < 4:\n    j = 0\n    while j < 3:\n        n = n + 1\n        j = j + 1\n"
                "    i = i + 1\n",
                {{"n", 12}, {"i", 4}, {"j", 3}}, kEvalToo},
        RunCase{"countdown_with_not_equal", "k = 5\nsteps = 0\nwhile k != 0:\n    k = k - 1\n    steps = steps + 2\n",
                {{"k", 0}, {"steps", 10}}, kEvalToo},
        RunCase{"wrapping_and_truncation",
                "big = 65535 * 65535\nmax = 65535 * 32768 + 32767\nover = max + 1\nneg = 0 - 7\nq = neg / 2\n"
                "r = 7 / 2\nu = -8 * 3\n",
                {{"big", -131071}, {"max", 2147483647}, {"over", INT32_MIN}, {"neg", -7}, {"q", -3}, {"r", 3},
                 {"u", -24}},
                kEvalToo},
        RunCase{"ifs_without_else",
                "a = 3\nb = 0\nif a > 5:\n    b = 1\nif a < 5:\n    b = b + 10\nif a == 3:\n    b = b + 100\n"
                "if a != 3:\n    b = b + 1000\n",
                {{"b", 110}}, kEvalToo},
        RunCase{"bare_conditions",
                "flag = 5\nhit = 0\nif flag:\n    hit = 1\nzero = 0\nmiss = 7\nif zero:\n    miss = 8\nk = 3\n"
                "while k:\n    k = k - 1\n",
                {{"hit", 1}, {"miss", 7}, {"k", 0}}, kEvalToo},
        RunCase{"depth_twelve", "x = 1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + (1 + 1)))))))))))\n",
                {{"x", 13}}, kEvalToo},
        RunCase{"operands_at_depth_two", "a = 2\nb = 3\nc = 4\nx = a + b * c\ny = (a + b) * c\nz = a - (b - c)\n",
                {{"x", 14}, {"y", 20}, {"z", 3}}, kEvalToo}};

// Only these rows reach CpuAgreesWithEval; a row that defines a function has to stay marked
// kFunctions, since eval mode does not run it.
std::vector<RunCase> eval_comparable() {
  std::vector<RunCase> rows;
  for (const RunCase &c : kRuns)
    if (c.comparable == kEvalToo) rows.push_back(c);
  return rows;
}

// GoogleTest appends this name to the test name, so a row name must be unique and use only
// letters, digits and underscores.
std::string run_name(const ::testing::TestParamInfo<RunCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CpuSimulatedRun, ::testing::ValuesIn(kRuns), run_name);
INSTANTIATE_TEST_SUITE_P(Cases, CpuAgreesWithEval, ::testing::ValuesIn(eval_comparable()), run_name);

TEST(CpuSimulatedRun, SeventyNestedCalls) {
  std::string value = "1";
  // Wraps the text from the inside out into f(f(...f(1)...)); each of the 70 calls adds 1, so x is
  // 1 + 70 = 71.
  for (int i = 0; i < 70; i++) value = "f(" + value + ")";
  std::string source = "fn f(v):\n    return v + 1\nx = " + value + "\n";
  Compiled c = compile_source(source.c_str());
  ASSERT_NE(c.program, nullptr) << c.run.output;
  SimResult result = cpu_simulate(c.program, kMaxSteps);
  ASSERT_TRUE(result.halted) << result.fault;
  int32_t x = 0;
  ASSERT_TRUE(sim_word(result, "x", &x));
  EXPECT_EQ(x, 71);
}

// The simulator itself, on hand-built images.
CpuInstruction make(uint32_t opcode, uint16_t a, uint16_t b, uint16_t dest) {
  CpuInstruction in = cpu_make_instruction(opcode);
  in.operand_a = a;
  in.operand_b = b;
  in.dest = dest;
  return in;
}

// Stores REG[reg] into data word `address` of a program with one name "w".
void store(CpuProgram *p, uint16_t reg, uint16_t address) {
  // Writing REG13 also loads REG12 with the old word, so the address goes first and the value
  // second; the other way round the value would be overwritten before RR_STORE. For the same
  // reason reg cannot be 12 or 13.
  cpu_emit(p, make(II_ADD, address, 0, 13));
  cpu_emit(p, make(RI_ADD, reg, 0, 12));
  cpu_emit(p, make(RR_STORE, 0, 0, 0));
}

TEST(CpuSimulator, DividesTowardZeroAndWrapsTheOneOverflow) {
  CpuProgram *p = cpu_new_program();
  cpu_add_name(p, "w");
  // Immediates are unsigned, so -1 is built as 0 - 1 from two registers.
  cpu_emit(p, make(II_ADD, 0, 0, 0));
  cpu_emit(p, make(II_ADD, 1, 0, 1));
  cpu_emit(p, make(RR_SUB, 0, 1, 1));            // REG1 = -1
  // 0x8000 is 32768, or 2^15; one multiplication gives 2^30 and doubling that gives 2^31, a value
  // too large for the immediates of a single II_ADD.
  cpu_emit(p, make(II_ADD, 0x8000, 0, 2));
  cpu_emit(p, make(II_ADD, 0, 0x8000, 3));       // both operands immediate and unsigned
  cpu_emit(p, make(RR_MUL, 2, 3, 2));            // 2^30
  cpu_emit(p, make(II_ADD, 2, 0, 3));
  cpu_emit(p, make(RR_MUL, 2, 3, 2));            // 2^31 wraps to the most negative word
  cpu_emit(p, make(RR_DIV, 2, 1, 2));            // and divided by -1 stays there
  store(p, 2, 0);
  cpu_emit(p, make(RR_HALT, 0, 0, 0));
  SimResult r = cpu_simulate(p, 100);
  ASSERT_TRUE(r.halted) << r.fault;
  ASSERT_EQ(r.words.size(), 1u);
  EXPECT_EQ(r.words[0].value, INT32_MIN);
}

TEST(CpuSimulator, WritingREG13LoadsREG12) {
  CpuProgram *p = cpu_new_program();
  // The first name gets address 0 and the second address 1; the store calls below use those
  // numbers, and the result words come in the same order.
  cpu_add_name(p, "a");
  cpu_add_name(p, "b");
  cpu_emit(p, make(II_ADD, 42, 0, 0));
  store(p, 0, 0);                         // a = 42
  cpu_emit(p, make(II_ADD, 0, 0, 13));    // REG12 = a
  // REG12 is an ordinary source register here: 42 + 1 = 43 goes to REG5, because the next store
  // overwrites REG12.
  cpu_emit(p, make(RI_ADD, 12, 1, 5));    // REG5 = a + 1
  store(p, 5, 1);                         // b = 43
  cpu_emit(p, make(RR_HALT, 0, 0, 0));
  SimResult r = cpu_simulate(p, 100);
  ASSERT_TRUE(r.halted) << r.fault;
  EXPECT_EQ(r.words[0].value, 42);
  EXPECT_EQ(r.words[1].value, 43);
}

TEST(CpuSimulator, ReportsFaults) {
  struct Case {
    std::vector<CpuInstruction> code;
    const char *fault;
  };
  // Writes to register 14 are jumps: 400 is index 100 of a one-instruction image, and 0 returns to
  // the same instruction until the 1000 steps are used up. Register 15 is the first number past
  // the valid ones, and 0x12 is 18 in the message. The last row has no RR_HALT, so after index 0
  // the counter stands at 4, which is index 1 with a count of 1.
  const Case cases[] = {
      {{make(RR_POP, 0, 0, 0)}, "pop of an empty stack"},
      {{make(RR_RET, 0, 0, 0)}, "pop of an empty stack"},
      {{make(II_ADD, 0, 0, 1), make(RR_DIV, 0, 1, 0)}, "division by zero"},
      {{make(II_ADD, 400, 0, 14)}, "program counter 400 outside the code"},
      {{make(II_ADD, 0, 0, 14)}, "step limit reached"},
      {{make(II_ADD, 0, 0, 15)}, "write of register 15"},
      {{make(0x12, 0, 0, 0)}, "unknown opcode 18"},
      {{make(II_ADD, 1, 0, 0)}, "program counter 4 outside the code"},  // runs off the end
  };
  for (const Case &c : cases) {
    // A new image for each case, since emitting appends and the code of the case before would run
    // first.
    CpuProgram *p = cpu_new_program();
    for (const CpuInstruction &in : c.code) cpu_emit(p, in);
    SimResult r = cpu_simulate(p, 1000);
    EXPECT_FALSE(r.halted) << c.fault;
    EXPECT_EQ(r.fault, c.fault);
  }
}

}  // namespace
