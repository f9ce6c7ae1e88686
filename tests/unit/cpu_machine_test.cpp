// Compiled programs run on the register machine: each leaves the variable
// values the language gives the program. Rows marked
// kEvalToo use only what eval mode runs (no user functions), so eval mode must
// end with the same values; the other rows' values follow from calls binding
// arguments to parameters and returning the value of "return".
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "capture.h"
#include "cpu/cpu_machine.h"
#include "cpu/cpu_opcode.h"
#include "cpu/machine_report.h"
#include "cpu_test_support.h"
#include "heap/allocator.h"
#include "heap/value.h"
#include "interp/env.h"
#include "interp/evaluator.h"

namespace {

// An upper bound, so that a program whose loop does not end stops with a step fault and fails the
// CPU_HALTED check instead of hanging the test.
constexpr int64_t kMaxSteps = 2000000;

// One data word to look up after the run. Globals go by their own name and parameters by
// "function.parameter", as in "add.a".
struct Expected {
  const char *name;
  int32_t value;
};

enum Comparable { kEvalToo, kFunctions };

// One row of the table. A program may leave variables that its words do not list, as
// "bare_conditions" does with flag and zero; CpuMachineRun then says nothing about them.
struct RunCase {
  const char *name;
  const char *source;
  std::vector<Expected> words;
  Comparable comparable;
};

// GoogleTest finds this overload by argument type and prints a row by its name in place of a dump
// of the struct.
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

// The machine is too large for a test's stack frame; one run at a time.
CpuMachine *machine_for(const CpuProgram *program, int64_t max_steps) {
  // The object is shared by every caller: loading it again overwrites the last run, and pointers
  // returned earlier then show the new one. Read what a run left before asking for the next
  // machine.
  static CpuMachine machine;
  cpu_machine_load(&machine, program, max_steps);
  return &machine;
}

std::string fault_text(const CpuMachine *m) {
  // The text is formatted into a local buffer and copied into the returned string, so the result
  // may outlive both the buffer and the machine's next load.
  char line[kCpuReportLine];
  cpu_format_fault(m, line, sizeof line);
  return line;
}

// Compiles and runs a program to its halt.
void run_source(const char *source, CpuMachine **result) {
  // The machine comes back through a parameter because ASSERT_ macros need a function returning
  // void. It is set only after a halt; on a failed compile or a fault the caller's pointer stays
  // as it was.
  Compiled c = compile_source(source);
  ASSERT_NE(c.program, nullptr) << c.run.output;
  CpuMachine *m = machine_for(c.program, kMaxSteps);
  cpu_machine_run(m);
  ASSERT_EQ(m->status, CPU_HALTED) << fault_text(m);
  *result = m;
}

class CpuMachineRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(CpuMachineRun, LeavesTheExpectedWords) {
  CpuMachine *m = nullptr;
  // A fatal failure inside the helper returns from the helper alone. Without this wrapper the test
  // would go on and use m while it is still null.
  ASSERT_NO_FATAL_FAILURE(run_source(GetParam().source, &m));
  for (const Expected &want : GetParam().words) {
    int32_t got = 0;
    // A missing name is fatal, since got would still be 0 and could pass for a row that expects 0.
    ASSERT_TRUE(cpu_machine_word(m, want.name, &got)) << want.name << " has no data word";
    EXPECT_EQ(got, want.value) << want.name;
  }
}

// The same program in eval mode ends with the same value in every variable.
class CpuAgreesWithEval : public ::testing::TestWithParam<RunCase> {};

// The machine runs first, then eval, and the loop walks eval's variables and looks each one up by
// name in the machine. The check goes one way: a word that only the machine has would go
// unnoticed.
TEST_P(CpuAgreesWithEval, EveryVariable) {
  CpuMachine *m = nullptr;
  ASSERT_NO_FATAL_FAILURE(run_source(GetParam().source, &m));

  static Env env;
  // The environment is static and outlives a row, so it is emptied here; otherwise variables of
  // the previous row would be looked up in this row's machine.
  env = Env{};
  Allocator *allocator = ZORVA_CreateAllocator(test_run());
  const char *source = GetParam().source;
  // The source is parsed afresh for eval, apart from the tree that was compiled. capture turns a
  // diagnostic that ends the run into run.ended, which the next line checks.
  RunResult run = capture([&] { eval(parse_text(source), &env, allocator, 0, 1); });
  ASSERT_FALSE(run.ended) << run.output;
  // With no variables the loop below would compare nothing and the test would pass.
  ASSERT_GT(env.count, 0);
  for (int32_t i = 0; i < env.count; i++) {
    Handle value = env.slots[i].value;
    // The kind is settled before the integer is read from the handle, because a data word can only
    // be compared with an integer.
    ASSERT_EQ(obj_kind(allocator, value), OBJ_INT) << env.slots[i].name;
    int32_t word = 0;
    ASSERT_TRUE(cpu_machine_word(m, env.slots[i].name, &word)) << env.slots[i].name << " has no data word";
    EXPECT_EQ(word, obj_int_value(allocator, value)) << env.slots[i].name;
  }
  // The handles in env are read through this allocator, so it has to last until the loop is done.
  ZORVA_DestroyAllocator(allocator);
}

// Some values worked out: "comparisons_in_a_sum" is 1 + 0 + 1 * 10 = 11. "comparison_returned" is
// 1 + 0 * 2 + 1 * 4 = 5. In "wrapping_and_truncation", 65535 * 65535 is 4294836225, and less 2^32
// that is -131071. The rows that expect "fib.n" to be 10 or "gcd.a" to be 48 check that a
// recursive call gives the caller's parameters back: inner calls bind smaller values to the same
// words, yet the outermost arguments are there at the end.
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

// Picks the rows that eval mode can run, in table order. A new row joins the comparison through
// its tag alone, so a program with a user function must be tagged kFunctions.
std::vector<RunCase> eval_comparable() {
  std::vector<RunCase> rows;
  for (const RunCase &c : kRuns)
    if (c.comparable == kEvalToo) rows.push_back(c);
  return rows;
}

// The name becomes the last part of the test's name, so a row's name has to be unique and made of
// letters, digits and underscores.
std::string run_name(const ::testing::TestParamInfo<RunCase> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, CpuMachineRun, ::testing::ValuesIn(kRuns), run_name);
INSTANTIATE_TEST_SUITE_P(Cases, CpuAgreesWithEval, ::testing::ValuesIn(eval_comparable()), run_name);

TEST(CpuMachineRun, SeventyNestedCalls) {
  std::string value = "1";
  // Each pass wraps the text once more: "f(1)", then "f(f(1))", up to 70 calls. Each call adds 1,
  // so x ends at 1 + 70 = 71.
  for (int i = 0; i < 70; i++) value = "f(" + value + ")";
  std::string source = "fn f(v):\n    return v + 1\nx = " + value + "\n";
  Compiled c = compile_source(source.c_str());
  ASSERT_NE(c.program, nullptr) << c.run.output;
  CpuMachine *m = machine_for(c.program, kMaxSteps);
  ASSERT_EQ(cpu_machine_run(m), CPU_HALTED) << fault_text(m);
  int32_t x = 0;
  ASSERT_TRUE(cpu_machine_word(m, "x", &x));
  EXPECT_EQ(x, 71);
}


// The machine itself, on hand-built images.
CpuInstruction make(uint32_t opcode, uint16_t a, uint16_t b, uint16_t dest) {
  // What a field means depends on the opcode: the branches take their target in dest, IR_CALL
  // takes it in operand_a, and the arithmetic opcodes name the register they write in dest.
  CpuInstruction in = cpu_make_instruction(opcode);
  in.operand_a = a;
  in.operand_b = b;
  in.dest = dest;
  return in;
}

// Builds an image from a list of instructions. The names are interned first, so "w" is data word 0
// and "v" is word 1, and names = 0 gives an image without data words, which some fault cases need.
// At most 2 names can be asked for, the length of kNames.
CpuProgram *image(const std::vector<CpuInstruction> &code, int names = 0) {
  CpuProgram *p = cpu_new_program(test_run());
  static const char *const kNames[] = {"w", "v"};
  for (int i = 0; i < names; i++) cpu_add_name(p, kNames[i]);
  for (const CpuInstruction &in : code) cpu_emit(p, in);
  return p;
}

// Stores REG[reg] into data word `address`.
void store(CpuProgram *p, uint16_t reg, uint16_t address) {
  // The address goes in first because a write to REG13 also loads that word into REG12. In the
  // other order the load would replace the value about to be stored. For the same reason reg must
  // not be 12 or 13.
  cpu_emit(p, make(II_ADD, address, 0, 13));
  cpu_emit(p, make(RI_ADD, reg, 0, 12));
  cpu_emit(p, make(RR_STORE, 0, 0, 0));
}

TEST(CpuMachine, DividesTowardZeroAndWrapsTheOneOverflow) {
  CpuProgram *p = image({}, 1);
  cpu_emit(p, make(II_ADD, 0, 0, 0));
  cpu_emit(p, make(II_ADD, 1, 0, 1));
  cpu_emit(p, make(RR_SUB, 0, 1, 1));       // REG1 = -1
  // Immediates have 16 bits and are unsigned, so 0x8000 is +32768 and larger or negative values
  // have to be computed, as the -1 above is by 0 - 1.
  cpu_emit(p, make(II_ADD, 0x8000, 0, 2));
  cpu_emit(p, make(II_ADD, 0, 0x8000, 3));  // both operands immediate and unsigned
  cpu_emit(p, make(RR_MUL, 2, 3, 2));       // 2^30
  cpu_emit(p, make(II_ADD, 2, 0, 3));
  cpu_emit(p, make(RR_MUL, 2, 3, 2));  // 2^31 wraps to the most negative word
  cpu_emit(p, make(RR_DIV, 2, 1, 2));  // and divided by -1 stays there
  store(p, 2, 0);
  cpu_emit(p, make(II_ADD, 7, 0, 4));
  cpu_emit(p, make(RR_SUB, 0, 4, 4));  // -7
  cpu_emit(p, make(II_ADD, 2, 0, 5));
  cpu_emit(p, make(RR_DIV, 4, 5, 4));  // -3, toward zero
  cpu_emit(p, make(RR_HALT, 0, 0, 0));
  CpuMachine *m = machine_for(p, 100);
  ASSERT_EQ(cpu_machine_run(m), CPU_HALTED) << fault_text(m);
  EXPECT_EQ(m->data[0], INT32_MIN);
  // The cast makes the register's word compare as a signed number.
  EXPECT_EQ(static_cast<int32_t>(m->reg[4]), -3);
  // Thirteen emits plus the one store, which counts for three, would make 16; with RR_HALT it is
  // 17.
  EXPECT_EQ(m->steps, 17);
}

TEST(CpuMachine, WritingREG13LoadsREG12) {
  CpuProgram *p = image({}, 2);
  cpu_emit(p, make(II_ADD, 42, 0, 0));
  store(p, 0, 0);                       // w = 42
  cpu_emit(p, make(II_ADD, 0, 0, 13));  // REG12 = w
  // REG12 is 42 here, so REG5 becomes 43.
  cpu_emit(p, make(RI_ADD, 12, 1, 5));  // REG5 = w + 1
  store(p, 5, 1);                       // v = 43
  cpu_emit(p, make(RR_HALT, 0, 0, 0));
  CpuMachine *m = machine_for(p, 100);
  ASSERT_EQ(cpu_machine_run(m), CPU_HALTED) << fault_text(m);
  int32_t w = 0, v = 0;
  ASSERT_TRUE(cpu_machine_word(m, "w", &w));
  ASSERT_TRUE(cpu_machine_word(m, "v", &v));
  EXPECT_EQ(w, 42);
  EXPECT_EQ(v, 43);
  // This image interned only "w" and "v", so the lookup of "x" reports false. Its output goes to
  // w, whose value has been checked already.
  EXPECT_FALSE(cpu_machine_word(m, "x", &w));
}

// Each fault is one line naming where the machine stopped.
TEST(CpuMachine, ReportsFaults) {
  // One image with its step budget and the exact line its fault must give. The number of names is
  // also the number of data words.
  struct Case {
    std::vector<CpuInstruction> code;
    int names;
    int64_t max_steps;
    const char *fault;
  };
  // An instruction takes 4 bytes of address, so the second one is at 0x0004, and address 2 is
  // refused though it is below the code's end. For a bad code address the line names the
  // instruction that led there, and an empty image has none to name. The budget of 5000 leaves
  // room for the stack to fill first: the push loop spends 2 steps a word, so 1024 words take 2048
  // steps and the next push faults.
  const Case cases[] = {
      {{make(RR_POP, 0, 0, 0)}, 0, 10, "error: pop of an empty stack at 0x0000 RR_POP REG0"},
      {{make(RR_RET, 0, 0, 255)}, 0, 10, "error: pop of an empty stack at 0x0000 RR_RET"},
      {{make(II_ADD, 0, 0, 1), make(RR_DIV, 0, 1, 0)}, 0, 10,
       "error: division by zero at 0x0004 RR_DIV REG0, REG1, REG0"},
      {{make(II_ADD, 400, 0, 14)}, 0, 10,
       "error: code address 0x0190 outside the code, reached from 0x0000 II_ADD 400, 0, REG14"},
      {{make(II_ADD, 2, 0, 14), make(RR_HALT, 0, 0, 0)}, 0, 10,
       "error: code address 0x0002 outside the code, reached from 0x0000 II_ADD 2, 0, REG14"},
      {{make(II_ADD, 1, 0, 0)}, 0, 10,  // runs off the end
       "error: code address 0x0004 outside the code, reached from 0x0000 II_ADD 1, 0, REG0"},
      {{make(II_ADD, 9, 0, 0), make(RI_PUSH, 0, 0, 255), make(RR_RET, 0, 0, 0)}, 0, 10,
       "error: code address 0x0009 outside the code, reached from 0x0008 RR_RET"},
      {{}, 0, 10, "error: code address 0x0000 outside the code"},
      {{make(II_ADD, 0, 0, 14)}, 0, 1000, "error: max steps reached (1000) at 0x0000 II_ADD 0, 0, REG14"},
      {{make(II_ADD, 0, 0, 15)}, 0, 10, "error: register 15 does not exist at 0x0000 II_ADD 0, 0, REG15"},
      {{make(RR_ADD, 255, 0, 0)}, 0, 10, "error: register 255 does not exist at 0x0000 RR_ADD REG255, REG0, REG0"},
      {{make(0x12, 0, 0, 0)}, 0, 10, "error: unknown opcode 0x0012 at 0x0000"},
      {{make(II_ADD, 0, 0, 13)}, 0, 10,
       "error: data address 0 outside the data words (none) at 0x0000 II_ADD 0, 0, REG13"},
      {{make(RR_STORE, 0, 0, 0)}, 0, 10, "error: data address 0 outside the data words (none) at 0x0000 RR_STORE"},
      {{make(II_ADD, 2, 0, 13)}, 2, 10,
       "error: data address 2 outside the data words (0 to 1) at 0x0000 II_ADD 2, 0, REG13"},
      {{make(RR_PUSH, 0, 0, 0), make(II_ADD, 0, 0, 14)}, 0, 5000,
       "error: stack full (1024 words) at 0x0000 RR_PUSH REG0"},
      {{make(IR_CALL, 0, 0, 0)}, 0, 5000, "error: stack full (1024 words) at 0x0000 IR_CALL 0x0000"},
  };
  for (const Case &c : cases) {
    // Loading also clears the previous case's fault, so the rows do not depend on their order.
    CpuMachine *m = machine_for(image(c.code, c.names), c.max_steps);
    EXPECT_EQ(cpu_machine_run(m), CPU_FAULTED) << c.fault;
    EXPECT_EQ(fault_text(m), c.fault);
  }
}

// A budget of N instructions runs N, RR_HALT included, and stops before the next.
TEST(CpuMachine, StepBudgetCountsEveryInstruction) {
  const std::vector<CpuInstruction> code = {make(II_ADD, 1, 0, 0), make(II_ADD, 2, 0, 1), make(RR_HALT, 0, 0, 0)};
  CpuMachine *m = machine_for(image(code), 3);
  ASSERT_EQ(cpu_machine_run(m), CPU_HALTED);
  EXPECT_EQ(m->steps, 3);
  // This reloads the shared machine, so the checks on the first run have to come before it.
  m = machine_for(image(code), 2);
  ASSERT_EQ(cpu_machine_run(m), CPU_FAULTED);
  EXPECT_EQ(m->steps, 2);
  // The address is that of the instruction that was not run: two instructions of 4 bytes were, so
  // 0x0008.
  EXPECT_EQ(fault_text(m), "error: max steps reached (2) at 0x0008 RR_HALT");
}

// A faulting instruction leaves every word as it was; a stopped machine stays stopped.
TEST(CpuMachine, AFaultChangesNothing) {
  // The fourth instruction divides 6 by 0 with REG13 as its destination, a register whose write
  // would also touch REG12. The push before it leaves a word on the stack, so the comparison
  // covers a stack in use.
  CpuProgram *p = image({make(II_ADD, 6, 0, 0), make(RI_PUSH, 0, 0, 255), make(II_ADD, 0, 0, 1),
                         make(RR_DIV, 0, 1, 13)});
  CpuMachine *m = machine_for(p, 10);
  for (int i = 0; i < 3; i++) ASSERT_EQ(cpu_machine_step(m), CPU_RUNNING);
  // A copy by value, since m points at the machine that is about to be stepped.
  CpuMachine before = *m;
  EXPECT_EQ(cpu_machine_step(m), CPU_FAULTED);
  EXPECT_EQ(m->fault.kind, FAULT_DIVISION);
  // Three instructions of 4 bytes come before the division, hence 12; the program counter checked
  // below stays there too.
  EXPECT_EQ(m->fault.at, 12u);
  EXPECT_EQ(std::memcmp(m->reg, before.reg, sizeof m->reg), 0);
  EXPECT_EQ(std::memcmp(m->stack, before.stack, sizeof m->stack), 0);
  EXPECT_EQ(m->depth, 1);
  EXPECT_EQ(m->steps, 3);
  EXPECT_EQ(m->reg[REG_PC], 12u);
  // Stepping again reports the same status and does not count a step.
  EXPECT_EQ(cpu_machine_step(m), CPU_FAULTED);
  EXPECT_EQ(m->steps, 3);
}

std::vector<std::string> trace_lines(const CpuProgram *p) {
  CpuMachine *m = machine_for(p, 100);
  std::vector<std::string> lines;
  // RR_HALT gets its own line: its step returns a status other than CPU_FAULTED, the line is
  // added, and the loop then ends. A fault adds its message in place of a step line and is the
  // last entry.
  while (m->status == CPU_RUNNING) {
    if (cpu_machine_step(m) == CPU_FAULTED) {
      lines.push_back(fault_text(m));
      break;
    }
    char line[kCpuReportLine];
    cpu_format_step(m, line, sizeof line);
    lines.push_back(line);
  }
  return lines;
}

// Every word an instruction writes, old -> new, in the column after it; a pop
// clears the slot it takes; REG14 only when control jumps.
TEST(CpuMachine, TraceLinesShowEveryWrite) {
  // RR_RET is instruction 7, at 7 * 4 = 0x1C, the target of the call. REG13 starts at 0, so
  // RR_STORE writes to w without an address being set first.
  CpuProgram *p = image({make(II_ADD, 7, 0, 12), make(RR_STORE, 0, 0, 0), make(II_ADD, 0, 0, 0),
                         make(RI_PUSH, 0, 0, 255), make(IR_CALL, 0x1C, 0, 0), make(RR_POP, 0, 0, 13),
                         make(RR_HALT, 0, 0, 0), make(RR_RET, 0, 0, 0)},
                        1);
  // A write is shown even when the value stays the same, as in "REG0 0 -> 0". The call pushes
  // 0x0010 + 4, shown as 20 because stack words are in decimal while REG14 is in hex. The pop into
  // REG13 also lists REG12, which is loaded from w.
  const std::vector<std::string> want = {
      "0x0000  II_ADD 7, 0, REG12           REG12 0 -> 7",
      "0x0004  RR_STORE                     [w] 0 -> 7",
      "0x0008  II_ADD 0, 0, REG0            REG0 0 -> 0",
      "0x000C  RI_PUSH REG0                 stack[0] 0 -> 0",
      "0x0010  IR_CALL 0x001C               stack[1] 0 -> 20, REG14 0x0010 -> 0x001C",
      "0x001C  RR_RET                       stack[1] 20 -> 0, REG14 0x001C -> 0x0014",
      "0x0014  RR_POP REG13                 stack[0] 0 -> 0, REG13 0 -> 0, REG12 7 -> 7",
      "0x0018  RR_HALT",
  };
  EXPECT_EQ(trace_lines(p), want);
}

TEST(CpuMachine, TraceLinesOfBranches) {
  // REG0 is 0 and REG1 is 1, so RR_JEQ falls through and RR_JNE jumps over the first RR_HALT. The
  // subtraction makes REG0 -1; as a signed number that is below 1, so RR_JLE jumps over the second
  // RR_HALT and RR_JGE falls through, off the end at 8 * 4 = 0x20.
  CpuProgram *p = image({make(II_ADD, 1, 0, 1), make(RR_JEQ, 0, 1, 0x0C), make(RR_JNE, 0, 1, 0x10),
                         make(RR_HALT, 0, 0, 0), make(RR_SUB, 0, 1, 0), make(RR_JLE, 0, 1, 0x1C),
                         make(RR_HALT, 0, 0, 0), make(RR_JGE, 0, 1, 0x0C)});
  const std::vector<std::string> want = {
      "0x0000  II_ADD 1, 0, REG1            REG1 0 -> 1",
      "0x0004  RR_JEQ REG0, REG1, 0x000C",  // not taken: nothing written
      "0x0008  RR_JNE REG0, REG1, 0x0010    REG14 0x0008 -> 0x0010",
      "0x0010  RR_SUB REG0, REG1, REG0      REG0 0 -> -1",
      "0x0014  RR_JLE REG0, REG1, 0x001C    REG14 0x0014 -> 0x001C",
      "0x001C  RR_JGE REG0, REG1, 0x000C",
      "error: code address 0x0020 outside the code, reached from 0x001C RR_JGE REG0, REG1, 0x000C",
  };
  EXPECT_EQ(trace_lines(p), want);
}

}  // namespace
