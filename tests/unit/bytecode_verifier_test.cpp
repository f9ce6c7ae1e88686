// The verifier: every fault it exists to catch, on a compiled chunk changed by
// hand, and chunks it must accept although their runs stop with an error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bytecode/compiler.h"
#include "bytecode/verifier.h"
#include "capture.h"

namespace {

struct FaultCase {
  const char *name;
  const char *text;
  std::function<void(Chunk *)> change;
  int32_t at;
  const char *problem;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class VerifierFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(VerifierFaults, NamesTheInstructionAndTheFault) {
  const FaultCase &c = GetParam();
  Chunk *chunk = compile(test_run(), parse_text(c.text));
  ASSERT_TRUE(verify_chunk(chunk).ok) << "as compiled";
  c.change(chunk);
  ChunkCheck check = verify_chunk(chunk);
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.at, c.at);
  EXPECT_STREQ(check.problem, c.problem);
}

// x = 1: 0 NOP; 1 CONST_INT 1; 2 STORE_VAR x; 3 HALT.
const char *const kAssign = "x = 1\n";
// x = a == b: 0 NOP; 1 LOAD_VAR a; 2 LOAD_VAR b; 3 SUB; 4 JUMP_IF_ZERO 7;
// 5 CONST_INT 0; 6 JUMP 8; 7 CONST_INT 1; 8 STORE_VAR x; 9 HALT.
const char *const kEquality = "x = a == b\n";
// 0 NOP; 1 JUMP 7; 2 STORE_VAR a (f's entry); 3 NOP; 4 LOAD_VAR a; 5 RETURN;
// 6 RETURN; 7 CONST_INT 1; 8 CALL f(1 args); 9 HALT.
const char *const kFunction = "fn f(a):\n    return a\nf(1)\n";
const char *const kClass = "class P:\n    fn init(self):\n        self.x = 1\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VerifierFaults,
    ::testing::Values(
        FaultCase{"jump_past_the_code", kEquality, [](Chunk *c) { c->code[6].operand = 10; }, 6,
                  "a jump target outside the code"},
        FaultCase{"jump_never_patched", kEquality, [](Chunk *c) { c->code[4].operand = -1; }, 4,
                  "a jump target outside the code"},
        FaultCase{"name_past_the_table", kAssign, [](Chunk *c) { c->code[2].operand = 1; }, 2,
                  "a name index outside the names"},
        FaultCase{"constant_past_the_table", "s = \"a\"\n", [](Chunk *c) { c->code[1].operand = 1; }, 1,
                  "a constant index outside the constants"},
        FaultCase{"callee_past_the_table", kFunction, [](Chunk *c) { c->code[8].operand = 2; }, 8,
                  "a callee index outside the names"},
        FaultCase{"negative_argument_count", kFunction, [](Chunk *c) { c->code[8].arg_count = -1; }, 8,
                  "an argument count outside 0 to 16"},
        FaultCase{"seventeen_arguments", kFunction, [](Chunk *c) { c->code[8].arg_count = 17; }, 8,
                  "an argument count outside 0 to 16"},
        FaultCase{"op_outside_the_set", kAssign, [](Chunk *c) { c->code[1].op = static_cast<OpCode>(21); }, 1,
                  "an op outside the instruction set"},
        FaultCase{"no_halt_at_the_end", kAssign, [](Chunk *c) { c->code[3].op = OP_NOP; }, 3,
                  "code that does not end with HALT"},
        FaultCase{"no_code", kAssign, [](Chunk *c) { c->count = 0; }, -1, "an instruction count outside 1 to 4096"},
        FaultCase{"names_past_their_capacity", kAssign, [](Chunk *c) { c->name_count = kMaxNames + 1; }, -1,
                  "a name count outside its table"},
        FaultCase{"function_entry_past_the_code", kFunction, [](Chunk *c) { c->functions[0].entry = 10; }, 0,
                  "a function or method entry outside the code"},
        FaultCase{"method_entry_before_the_code", kClass, [](Chunk *c) { c->classes[0].methods[0].entry = -1; }, 0,
                  "a function or method entry outside the code"},
        FaultCase{"seventeen_parameters", kFunction, [](Chunk *c) { c->functions[0].param_count = 17; }, 0,
                  "a parameter count outside 0 to 16"},
        // The stored value is never pushed.
        FaultCase{"store_of_nothing", kAssign, [](Chunk *c) { c->code[1].op = OP_NOP; }, 2,
                  "a pop below what the code before it pushed"},
        // One way to the store pushes 1, the other nothing: the lower counts.
        FaultCase{"one_path_of_a_join_pushes_nothing", kEquality, [](Chunk *c) { c->code[7].op = OP_NOP; }, 8,
                  "a pop below what the code before it pushed"},
        // The entry binds one parameter, but the table says it has none.
        FaultCase{"body_binds_more_than_its_parameters", kFunction, [](Chunk *c) { c->functions[0].param_count = 0; },
                  2, "a pop below what the code before it pushed"},
        // A call with more arguments than the code pushed.
        FaultCase{"call_of_more_arguments_than_pushed", kFunction, [](Chunk *c) { c->code[8].arg_count = 2; }, 8,
                  "a pop below what the code before it pushed"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// Programs the compiler makes that stop at run time, or leave values behind,
// or hold code no path reaches: the verifier checks only what the compiler
// guarantees, so each passes.
class VerifierAccepts : public ::testing::TestWithParam<const char *> {};

TEST_P(VerifierAccepts, ProgramsThatFailOnlyAtRunTime) {
  ChunkCheck check = verify_chunk(compile(test_run(), parse_text(GetParam())));
  EXPECT_TRUE(check.ok) << check.at << ": " << (check.problem ? check.problem : "");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VerifierAccepts,
    ::testing::Values("p = P(1)\nclass P:\n    fn init(self, a, b):\n        self.a = a\n",  // underflow in init
                      "x = print(1)\n",                                                   // print gives no value
                      "len()\n", "fn f(a):\n    return a\nprint(f())\n",                 // a missing argument
                      "return 1\nx = 2\n",                                                // a return at the top
                      "fn g():\n    return 1\n    y = 2\nprint(g())\n",                   // dead code
                      "i = 0\nwhile i < 3:\n    p.x\n    i = i + 1\n",                    // a body leaves a value
                      "if 1:\n    f()\nprintln(1)\n", "fn f(a, b, c):\n    fn g(d):\n        return d\n    return g(a)\n"));

}  // namespace
