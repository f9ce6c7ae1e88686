/*
 * Compiles short programs and checks the resulting chunk: its instructions, its name, constant,
 * function and class tables, or the message with which compilation stops. compile_text makes the
 * chunk, and ops_of and names_of turn it into vectors that gtest can compare and print. Programs
 * expected to fail, and tables filled past their limit, run inside capture, which hands back
 * whether the run ended, its status and its output. Jump targets and entries in the expected
 * values are absolute instruction indexes, so one instruction more or less in the generated code
 * shifts the numbers after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "capture.h"

namespace {

// An instruction without its argument count: two calls of one name with different numbers of
// arguments compare equal here.
struct Op {
  OpCode op;
  int32_t operand;
  bool operator==(const Op &other) const { return op == other.op && operand == other.operand; }
};

// gtest uses this to print the elements of a vector that differs. The op indexes kOpcodes, so it
// has to be one of the instruction set.
std::ostream &operator<<(std::ostream &os, const Op &o) {
  return os << kOpcodes[o.op].mnemonic << " " << o.operand;
}

// Tests do not free this chunk, unlike the ones they make by hand with calloc. Both calls run
// outside capture unless the caller wraps them.
Chunk *compile_text(const char *text) { return compile(test_run(), parse_text(text)); }

// The opcode and operand of every instruction; operands of the opcodes that
// use none are shown as 0.
std::vector<Op> ops_of(const Chunk *chunk) {
  std::vector<Op> ops;
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    ops.push_back({ins.op, kOpcodes[ins.op].operand == OPERAND_NONE ? 0 : ins.operand});
  }
  return ops;
}

// Keeps the table's order, so a position in the result is the operand that instructions use for
// that name.
std::vector<std::string> names_of(const Chunk *chunk) {
  return std::vector<std::string>(chunk->names, chunk->names + chunk->name_count);
}

// The condition starts at 3 and is evaluated again on each pass, because the JUMP at 12 goes back
// to it. When x reaches 3, CMP_LT leaves 0 and JUMP_IF_ZERO leaves the loop for HALT at 13. The
// NOPs at 0 and 7 open the program and the loop body.
TEST(Compiler, WhileLoopExampleIsFourteenInstructions) {
  Chunk *chunk = compile_text("x = 1\nwhile x < 3:\n    x = x + 1\n");
  std::vector<Op> want = {
      {OP_NOP, 0},        {OP_CONST_INT, 1},  {OP_STORE_VAR, 0}, {OP_LOAD_VAR, 0},    {OP_CONST_INT, 3},
      {OP_CMP_LT, 0},     {OP_JUMP_IF_ZERO, 13}, {OP_NOP, 0},    {OP_LOAD_VAR, 0},    {OP_CONST_INT, 1},
      {OP_ADD, 0},        {OP_STORE_VAR, 0},  {OP_JUMP, 3},      {OP_HALT, 0}};
  EXPECT_EQ(ops_of(chunk), want);
  EXPECT_EQ(names_of(chunk), std::vector<std::string>{"x"});
  // Integers travel in the operand of CONST_INT; only strings enter the constant table.
  EXPECT_EQ(chunk->constant_count, 0);
}

TEST(Compiler, EmptyProgramIsNopAndHalt) {
  Chunk *chunk = compile_text("");
  EXPECT_EQ(ops_of(chunk), (std::vector<Op>{{OP_NOP, 0}, {OP_HALT, 0}}));
  EXPECT_EQ(chunk->name_count, 0);
  EXPECT_EQ(chunk->constant_count, 0);
  EXPECT_EQ(chunk->function_count, 0);
  EXPECT_EQ(chunk->class_count, 0);
}

TEST(Compiler, EqualStringLiteralsShareOneConstant) {
  Chunk *chunk = compile_text("a = \"hi\"\nb = \"ho\"\nc = \"hi\"\n");
  ASSERT_EQ(chunk->constant_count, 2);
  EXPECT_STREQ(chunk->constants[0], "hi");
  EXPECT_STREQ(chunk->constants[1], "ho");
  // Index 5 is the third literal: NOP at 0, then a CONST_STRING and STORE_VAR pair for a at 1 and
  // 2 and for b at 3 and 4.
  EXPECT_EQ(ops_of(chunk)[5], (Op{OP_CONST_STRING, 0}));
}

TEST(Compiler, InterningComparesContentsNotAddresses) {
  // calloc leaves the counts at 0, which makes an empty chunk. The run is set before anything is
  // added.
  Chunk *chunk = static_cast<Chunk *>(calloc(1, sizeof(Chunk)));
  chunk->run = test_run();
  // Two arrays with equal bytes at different addresses: comparing pointers would give the second
  // one index 1.
  char first[] = "same";
  char second[] = "same";
  EXPECT_EQ(add_constant(chunk, first), 0);
  EXPECT_EQ(add_constant(chunk, second), 0);
  EXPECT_EQ(chunk->constant_count, 1);
  // "other" takes name 0 first, so "same" becomes name 1 while it is constant 0. This shows that
  // the two tables number their entries separately.
  EXPECT_EQ(add_name(chunk, "other"), 0);
  EXPECT_EQ(add_name(chunk, second), 1);
  EXPECT_EQ(add_name(chunk, first), 1);
  EXPECT_EQ(chunk->name_count, 2);
  free(chunk);
}

// The right side is compiled before the target, so o is interned before v. In o.v = 1 the value is
// pushed first and the object second, the order SET_FIELD expects.
TEST(Compiler, VariableFieldAndMethodOfOneTextShareAName) {
  Chunk *chunk = compile_text("v = o.v\no.v = 1\no.v()\n");
  EXPECT_EQ(names_of(chunk), (std::vector<std::string>{"o", "v"}));
  std::vector<Op> want = {{OP_NOP, 0},      {OP_LOAD_VAR, 0},  {OP_GET_FIELD, 1}, {OP_STORE_VAR, 1},
                          {OP_CONST_INT, 1}, {OP_LOAD_VAR, 0}, {OP_SET_FIELD, 1}, {OP_LOAD_VAR, 0},
                          {OP_CALL_METHOD, 1}, {OP_HALT, 0}};
  EXPECT_EQ(ops_of(chunk), want);
}

// Equality has no opcode of its own: SUB leaves 0 exactly when the two integers are equal. For a
// == b with 4 and 4, the 0 jumps to 7 and pushes 1; with 4 and 5, the -1 falls through to 5,
// pushes 0 and jumps over the other constant to 8. For != the two constants change places.
struct EqualityCase {
  const char *text;
  int32_t when_different;
  int32_t when_equal;
};

class CompilerEquality : public ::testing::TestWithParam<EqualityCase> {};

// left, right, SUB, JUMP_IF_ZERO L1, CONST 0|1, JUMP L2, L1: CONST 1|0, L2.
TEST_P(CompilerEquality, UsesSubtractionAndAJump) {
  Chunk *chunk = compile_text(GetParam().text);
  std::vector<Op> want = {{OP_NOP, 0},        {OP_LOAD_VAR, 0}, {OP_LOAD_VAR, 1},
                          {OP_SUB, 0},        {OP_JUMP_IF_ZERO, 7}, {OP_CONST_INT, GetParam().when_different},
                          {OP_JUMP, 8},       {OP_CONST_INT, GetParam().when_equal}, {OP_STORE_VAR, 2},
                          {OP_HALT, 0}};
  EXPECT_EQ(ops_of(chunk), want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CompilerEquality,
                         ::testing::Values(EqualityCase{"r = a == b\n", 0, 1}, EqualityCase{"r = a != b\n", 1, 0}));

// The skip lands on the instruction after the body. HALT is emitted last, so there is one to land
// on even when no statement follows.
TEST(Compiler, IfAsLastStatementJumpsToHalt) {
  Chunk *chunk = compile_text("if 1:\n    x = 2\n");
  std::vector<Op> want = {{OP_NOP, 0}, {OP_CONST_INT, 1}, {OP_JUMP_IF_ZERO, 6}, {OP_NOP, 0},
                          {OP_CONST_INT, 2}, {OP_STORE_VAR, 0}, {OP_HALT, 0}};
  EXPECT_EQ(ops_of(chunk), want);
}

// The two calls stand side by side, directly before HALT, so each result stays on the stack when
// the next statement begins.
TEST(Compiler, ExpressionStatementIsNotDiscarded) {
  Chunk *chunk = compile_text("fn f():\n    return 1\nf()\nf()\n");
  for (int32_t i = 0; i < chunk->count; i++) EXPECT_NE(chunk->code[i].op, OP_POP);
  EXPECT_EQ(chunk->code[chunk->count - 2].op, OP_CALL);
  EXPECT_EQ(chunk->code[chunk->count - 3].op, OP_CALL);
}

// HALT is still added after a RETURN that no path passes, which keeps the rule that code ends with
// HALT.
TEST(Compiler, ReturnAtTopLevelCompiles) {
  Chunk *chunk = compile_text("return 4\n");
  EXPECT_EQ(ops_of(chunk), (std::vector<Op>{{OP_NOP, 0}, {OP_CONST_INT, 4}, {OP_RETURN, 0}, {OP_HALT, 0}}));
}

TEST(Compiler, NestedDefinitionEntersTheSameFunctionTable) {
  Chunk *chunk = compile_text("fn outer():\n    fn inner(q):\n        return q\n    return 0\n");
  // outer takes its table entry before its body is compiled, which is why it comes before inner.
  // Both are listed flat, with nothing to tell that one is nested.
  ASSERT_EQ(chunk->function_count, 2);
  EXPECT_STREQ(chunk->functions[0].name, "outer");
  EXPECT_STREQ(chunk->functions[1].name, "inner");
  // outer: JUMP at 1, entry 2 (NOP); inner: JUMP at 3, entry 4.
  EXPECT_EQ(chunk->functions[0].entry, 2);
  EXPECT_EQ(chunk->functions[1].entry, 4);
  // inner fills 4 to 8: STORE_VAR q, NOP, LOAD_VAR q, RETURN and the closing RETURN. outer then
  // goes on at 9 with CONST_INT 0, RETURN and its own closing RETURN at 11.
  EXPECT_EQ(chunk->code[3].operand, 9);   // inner's skip lands past its closing RETURN
  EXPECT_EQ(chunk->code[1].operand, 12);  // outer's skip lands on HALT
  EXPECT_EQ(chunk->code[12].op, OP_HALT);
}

TEST(Compiler, EveryJumpLandsInsideTheCode) {
  const char *programs[] = {
      "x = 1\nwhile x < 3:\n    if x == 2:\n        print(x)\n    x = x + 1\n",
      "class A:\n    fn m(self):\n        if self.v != 1:\n            return 2\n        return 3\n",
      "fn f(a):\n    while a > 0:\n        a = a - 1\n    return a\nprint(f(3))\n",
  };
  for (const char *text : programs) {
    Chunk *chunk = compile_text(text);
    EXPECT_EQ(chunk->code[chunk->count - 1].op, OP_HALT) << text;
    for (int32_t i = 0; i < chunk->count; i++) {
      const Instruction &ins = chunk->code[i];
      // Operands of other opcodes are values or table indexes, which have nothing to do with the
      // code's length.
      if (kOpcodes[ins.op].operand != OPERAND_TARGET) continue;
      EXPECT_GE(ins.operand, 0) << text << " at " << i;
      EXPECT_LT(ins.operand, chunk->count) << text << " at " << i;
    }
  }
}

// self is interned before the parameters although m does not declare it. E and m are absent, as a
// definition alone interns no name, and m is counted in its class rather than in the function
// table.
TEST(Compiler, ClassAlwaysInternsSelf) {
  Chunk *chunk = compile_text("x = 1\nclass E:\n    fn m(a):\n        return a\n");
  EXPECT_EQ(names_of(chunk), (std::vector<std::string>{"x", "self", "a"}));
  ASSERT_EQ(chunk->class_count, 1);
  EXPECT_EQ(chunk->classes[0].method_count, 1);
  EXPECT_EQ(chunk->function_count, 0);
}

TEST(Compiler, CommentLineInClassBodyIsSkipped) {
  Chunk *chunk = compile_text("class C:\n    // note\n    fn m(self):\n        return 1\n");
  ASSERT_EQ(chunk->class_count, 1);
  ASSERT_EQ(chunk->classes[0].method_count, 1);
  EXPECT_STREQ(chunk->classes[0].methods[0].name, "m");
  // The comment line emits nothing: NOP is at 0, the JUMP over the method at 1, and the method
  // begins at 2.
  EXPECT_EQ(chunk->classes[0].methods[0].entry, 2);
}

// message is the entire expected output, not a part of it.
struct FailCase {
  const char *name;
  const char *text;
  const char *message;
};

class CompilerFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(CompilerFails, WithMessageAndStatusOne) {
  // Parsing stays outside capture, so only compilation can supply the expected end. The listing is
  // printed inside it: had compile returned, the listing would be in the output and the comparison
  // would fail.
  Node *root = parse_text(GetParam().text);
  RunResult r = capture([&] { print_chunk(test_out(), compile(test_run(), root)); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, GetParam().message);
}

// self is not counted, so init(self, x) expects 1 argument. In ctor_inside_own_method the class is
// still being compiled when P() is met, yet init's parameters are already known and the check
// applies.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerFails,
    ::testing::Values(
        FailCase{"ctor_too_few", "class P:\n    fn init(self, x):\n        self.x = x\np = P()\n",
                 "error: P() espera 1 args, pero recibio 0\n"},
        FailCase{"ctor_too_many", "class P:\n    fn init(self):\n        return 0\np = P(1, 2)\n",
                 "error: P() espera 0 args, pero recibio 2\n"},
        FailCase{"ctor_inside_own_method",
                 "class P:\n    fn init(self, x):\n        return 0\n    fn copy(self):\n        return P()\n",
                 "error: P() espera 1 args, pero recibio 0\n"},
        FailCase{"assignment_in_class", "class K:\n    x = 1\n", "error: solo se admiten metodos en la clase 'K'\n"},
        FailCase{"call_in_class_after_method", "class K:\n    fn m(self):\n        return 1\n    print(1)\n",
                 "error: solo se admiten metodos en la clase 'K'\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// The count is checked at the point where the call is compiled, against an init seen by then.
// Without one the call compiles, whatever its arguments.
TEST(Compiler, ConstructorCheckSkipsUnknownAndInitlessClasses) {
  const char *programs[] = {
      // called before the definition: not checked
      "p = P()\nclass P:\n    fn init(self, x):\n        return 0\n",
      // no init: any number
      "class Q:\n    fn get(self):\n        return 1\nq = Q(1, 2, 3)\n",
      // matching count
      "class R:\n    fn init(self, a, b):\n        return 0\nr = R(1, 2)\n",
      // a function is never checked
      "fn f(a):\n    return a\nf(1, 2, 3)\n",
  };
  for (const char *text : programs) {
    Node *root = parse_text(text);
    RunResult r = capture([&] { compile(test_run(), root); });
    EXPECT_FALSE(r.ended) << text << r.output;
    EXPECT_EQ(r.output, "") << text;
  }
}

// add makes the entry numbered i. The number matters for names and constants: they are interned,
// so repeating one text would never fill the table.
struct CapacityCase {
  const char *name;
  int32_t capacity;
  const char *message;
  void (*add)(Chunk *chunk, int32_t i);
};

class ChunkCapacity : public ::testing::TestWithParam<CapacityCase> {};

// The table holds exactly `capacity` entries; one more ends the run.
TEST_P(ChunkCapacity, HoldsTheLimitAndStopsPastIt) {
  const CapacityCase &c = GetParam();
  Chunk *chunk = static_cast<Chunk *>(calloc(1, sizeof(Chunk)));
  chunk->run = test_run();
  // Filling and overflowing are captured separately, so a limit that strikes one entry early is
  // told from one that strikes in time. With 256 names, 0 to 255 must fit and 256 must stop the
  // run.
  RunResult at = capture([&] {
    for (int32_t i = 0; i < c.capacity; i++) c.add(chunk, i);
  });
  EXPECT_FALSE(at.ended);
  EXPECT_EQ(at.output, "");
  RunResult past = capture([&] { c.add(chunk, c.capacity); });
  EXPECT_TRUE(past.ended);
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.output, c.message);
  free(chunk);
}

// Filled once and not changed afterwards, so the c_str pointers handed to a chunk stay valid. The
// 301 texts cover index 256, the highest the name and constant cases ask for.
std::vector<std::string> &distinct_texts() {
  static std::vector<std::string> texts;
  if (texts.empty()) {
    for (int i = 0; i <= 300; i++) texts.push_back(std::to_string(i).append("t"));
  }
  return texts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkCapacity,
    ::testing::Values(
        CapacityCase{"instructions", 4096, "error: demasiadas instrucciones (max 4096)\n",
                     [](Chunk *chunk, int32_t) { emit(chunk, make_instruction(OP_NOP)); }},
        CapacityCase{"constants", 256, "error: demasiadas constantes (max 256)\n",
                     [](Chunk *chunk, int32_t i) { add_constant(chunk, distinct_texts()[i].c_str()); }},
        CapacityCase{"names", 256, "error: demasiados nombres (max 256)\n",
                     [](Chunk *chunk, int32_t i) { add_name(chunk, distinct_texts()[i].c_str()); }},
        CapacityCase{"functions", 64, "error: demasiadas funciones (max 64)\n",
                     [](Chunk *chunk, int32_t) { add_function(chunk); }},
        CapacityCase{"classes", 16, "error: demasiadas clases (max 16)\n",
                     [](Chunk *chunk, int32_t) { add_class(chunk); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Programs at and past the function and class limits, through the compiler.
std::string definitions(const char *keyword, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    // Only the first letter is looked at: f gives functions, anything else gives classes. The
    // number in each name keeps the definitions distinct.
    if (keyword[0] == 'f') {
      text.append("fn f").append(std::to_string(i)).append("():\n    return 0\n");
    } else {
      text.append("class C").append(std::to_string(i)).append(":\n    fn m(self):\n        return 0\n");
    }
  }
  return text;
}

TEST(Compiler, DefinitionLimitsThroughPrograms) {
  struct Case {
    const char *keyword;
    int limit;
    const char *message;
  } cases[] = {{"fn", 64, "error: demasiadas funciones (max 64)\n"}, {"class", 16, "error: demasiadas clases (max 16)\n"}};
  for (const Case &c : cases) {
    // The limit under test is reached well before the others. A function here takes 5
    // instructions, so 65 of them with the opening NOP and HALT make 327 of the 4096 allowed; 17
    // classes at 6 instructions make 104.
    std::string at = definitions(c.keyword, c.limit);
    Node *root = parse_text(at.c_str());
    RunResult ok = capture([&] { compile(test_run(), root); });
    EXPECT_FALSE(ok.ended) << c.keyword << ok.output;
    std::string past = definitions(c.keyword, c.limit + 1);
    root = parse_text(past.c_str());
    RunResult bad = capture([&] { compile(test_run(), root); });
    EXPECT_TRUE(bad.ended);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, c.message);
  }
}

}  // namespace
