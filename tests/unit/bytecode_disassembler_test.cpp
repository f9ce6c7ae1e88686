/*
 * Compares the complete text that print_chunk writes with a listing written out by hand, so a
 * change of spacing, order or numbering in a section shows up. listing_of serves the tests that
 * start from a program, and their listings therefore also depend on the order in which the
 * compiler interns names and emits code. The last test fills a chunk by hand instead, which lets
 * it reach instructions that no program yields.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bytecode/compiler.h"
#include "bytecode/disassembler.h"
#include "capture.h"

namespace {

// Compilation happens before capture, so the returned text is the listing alone. A failed
// expectation here does not stop the test; the caller still compares the text.
std::string listing_of(const char *text) {
  Chunk *chunk = compile(test_run(), parse_text(text));
  RunResult r = capture([&] { print_chunk(test_out(), chunk); });
  EXPECT_FALSE(r.ended);
  return r.output;
}

// Arguments are pushed left to right and bound from the top of the stack, so the last parameter is
// stored first: add(1, 2) enters at 2, where b takes 2 and then a takes 1. That is also why b is
// name 0. The RETURN at 8 is the statement's, the one at 9 closes the body.
TEST(Disassembler, AddFunctionListingIsTwentySixLines) {
  const char *want =
      "=== Names (4) ===\n"
      "  [0] b\n"
      "  [1] a\n"
      "  [2] add\n"
      "  [3] print\n"
      "=== Constants (0) ===\n"
      "=== Bytecode (15 instructions) ===\n"
      "0000  NOP\n"
      "0001  JUMP -> 0010\n"
      "0002  STORE_VAR [0] b\n"
      "0003  STORE_VAR [1] a\n"
      "0004  NOP\n"
      "0005  LOAD_VAR [1] a\n"
      "0006  LOAD_VAR [0] b\n"
      "0007  ADD\n"
      "0008  RETURN\n"
      "0009  RETURN\n"
      "0010  CONST_INT 1\n"
      "0011  CONST_INT 2\n"
      "0012  CALL add(2 args)\n"
      "0013  CALL print(1 args)\n"
      "0014  HALT\n"
      "=== User Functions ===\n"
      "[0002] add(a, b)\n"
      "=== Classes ===\n"
      "=== End ===\n";
  EXPECT_EQ(listing_of("fn add(a, b):\n    return a + b\nprint(add(1, 2))\n"), want);
}

// self is name 0 although the store of x comes first in the code. Parameter x and field x share
// name 1. init has no return statement and so only the closing RETURN at 8, while get has two. P(1
// args) agrees with init(self, x) because self is not passed by the caller.
TEST(Disassembler, ClassListingPutsSelfFirstAndEachMethodPastItsJump) {
  const char *want =
      "=== Names (6) ===\n"
      "  [0] self\n"
      "  [1] x\n"
      "  [2] P\n"
      "  [3] p\n"
      "  [4] get\n"
      "  [5] println\n"
      "=== Constants (0) ===\n"
      "=== Bytecode (23 instructions) ===\n"
      "0000  NOP\n"
      "0001  JUMP -> 0009\n"
      "0002  STORE_VAR [1] x\n"
      "0003  STORE_VAR [0] self\n"
      "0004  NOP\n"
      "0005  LOAD_VAR [1] x\n"
      "0006  LOAD_VAR [0] self\n"
      "0007  SET_FIELD [1] x\n"
      "0008  RETURN\n"
      "0009  JUMP -> 0016\n"
      "0010  STORE_VAR [0] self\n"
      "0011  NOP\n"
      "0012  LOAD_VAR [0] self\n"
      "0013  GET_FIELD [1] x\n"
      "0014  RETURN\n"
      "0015  RETURN\n"
      "0016  CONST_INT 5\n"
      "0017  CALL P(1 args)\n"
      "0018  STORE_VAR [3] p\n"
      "0019  LOAD_VAR [3] p\n"
      "0020  CALL_METHOD get(0 args)\n"
      "0021  CALL println(1 args)\n"
      "0022  HALT\n"
      "=== User Functions ===\n"
      "=== Classes ===\n"
      "class P (2 methods)\n"
      "  [0002] init(self, x)\n"
      "  [0010] get(self)\n"
      "=== End ===\n";
  EXPECT_EQ(listing_of("class P:\n"
                       "    fn init(self, x):\n"
                       "        self.x = x\n"
                       "    fn get(self):\n"
                       "        return self.x\n"
                       "p = P(5)\n"
                       "println(p.get())\n"),
            want);
}

// The function's body is compiled where it stands, so its literal is constant 0. Its name is
// interned only at the call, at 8, after the store to s has taken index 0.
TEST(Disassembler, ConstantsAreQuotedAndNoParametersPrintEmptyParentheses) {
  const char *want =
      "=== Names (2) ===\n"
      "  [0] s\n"
      "  [1] f\n"
      "=== Constants (2) ===\n"
      "  [0] \"a b\"\n"
      "  [1] \"\"\n"
      "=== Bytecode (10 instructions) ===\n"
      "0000  NOP\n"
      "0001  JUMP -> 0006\n"
      "0002  NOP\n"
      "0003  CONST_STRING [0] \"a b\"\n"
      "0004  RETURN\n"
      "0005  RETURN\n"
      "0006  CONST_STRING [1] \"\"\n"
      "0007  STORE_VAR [0] s\n"
      "0008  CALL f(0 args)\n"
      "0009  HALT\n"
      "=== User Functions ===\n"
      "[0002] f()\n"
      "=== Classes ===\n"
      "=== End ===\n";
  EXPECT_EQ(listing_of("fn f():\n    return \"a b\"\ns = \"\"\nf()\n"), want);
}

// Every opcode's text, from a chunk made by hand, and a value outside the set.
TEST(Disassembler, EveryInstructionText) {
  Chunk *chunk = static_cast<Chunk *>(calloc(1, sizeof(Chunk)));
  chunk->run = test_run();
  // The operands in the rows below index these tables: names 0 and 1 and constant 0 have to exist.
  add_name(chunk, "n0");
  add_name(chunk, "n1");
  add_constant(chunk, "c0");
  struct Row {
    // A plain integer, so that a row can hold 21 and -1, which lie just past either end of the
    // opcodes.
    int32_t op;
    int32_t operand;
    int32_t arg_count;
    const char *text;
  } rows[] = {
      {OP_CONST_INT, -7, 0, "CONST_INT -7"},     {OP_CONST_STRING, 0, 0, "CONST_STRING [0] \"c0\""},
      {OP_POP, 0, 0, "POP"},                     {OP_ADD, 0, 0, "ADD"},
      {OP_SUB, 0, 0, "SUB"},                     {OP_MUL, 0, 0, "MUL"},
      {OP_DIV, 0, 0, "DIV"},                     {OP_NEG, 0, 0, "NEG"},
      {OP_CMP_LT, 0, 0, "CMP_LT"},               {OP_CMP_GT, 0, 0, "CMP_GT"},
      {OP_LOAD_VAR, 1, 0, "LOAD_VAR [1] n1"},    {OP_STORE_VAR, 0, 0, "STORE_VAR [0] n0"},
      {OP_JUMP, 3, 0, "JUMP -> 0003"},           {OP_JUMP_IF_ZERO, 12, 0, "JUMP_IF_ZERO -> 0012"},
      {OP_CALL, 1, 3, "CALL n1(3 args)"},        {OP_RETURN, 0, 0, "RETURN"},
      {OP_NOP, 0, 0, "NOP"},                     {OP_HALT, 0, 0, "HALT"},
      {OP_GET_FIELD, 0, 0, "GET_FIELD [0] n0"},  {OP_SET_FIELD, 1, 0, "SET_FIELD [1] n1"},
      {OP_CALL_METHOD, 0, 0, "CALL_METHOD n0(0 args)"}, {21, 0, 0, "UNKNOWN op=21"},
      {-1, 0, 0, "UNKNOWN op=-1"},
  };
  // The count in the heading is the number of rows, 21 opcodes and 2 unknown values; a new row has
  // to raise it.
  std::string want = "=== Names (2) ===\n  [0] n0\n  [1] n1\n=== Constants (1) ===\n  [0] \"c0\"\n"
                     "=== Bytecode (23 instructions) ===\n";
  int i = 0;
  for (const Row &row : rows) {
    Instruction ins = make_instruction(static_cast<OpCode>(row.op));
    ins.operand = row.operand;
    ins.arg_count = row.arg_count;
    emit(chunk, ins);
    char index[16];
    // Rows are emitted in order, so a row's position is its instruction index, printed with four
    // digits like the jump targets.
    snprintf(index, sizeof index, "%04d  ", i++);
    want.append(index);
    want.append(row.text);
    want.push_back('\n');
  }
  want += "=== User Functions ===\n=== Classes ===\n=== End ===\n";
  // The chunk is printed and never run, so the rows need not make sense as a program.
  RunResult r = capture([&] { print_chunk(test_out(), chunk); });
  EXPECT_EQ(r.output, want);
  free(chunk);
}

}  // namespace
