// The machine's fused form of a chunk: which runs get one fused operation, and
// that every fused operation whose fast conditions fail behaves exactly like
// its plain instructions (errors at the same instruction, concatenation of
// strings, division by zero, a stack at its limit).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture.h"
#include "vm/fused_code.h"
#include "vm/write_sets.h"
#include "vm_fixture.h"

namespace {

// The worked while loop: 0 NOP; 1 CONST_INT 1; 2 STORE_VAR 0; 3 LOAD_VAR 0;
// 4 CONST_INT 3; 5 CMP_LT; 6 JUMP_IF_ZERO 13; 7 NOP; 8 LOAD_VAR 0;
// 9 CONST_INT 1; 10 ADD; 11 STORE_VAR 0; 12 JUMP 3; 13 HALT. The body's last
// statement stores and jumps back to the test (LOOP: c the variable, d 3).
TEST(FusedCode, RunsOfTheWorkedWhileLoop) {
  Chunk *chunk = compile(test_run(), parse_text("x = 1\nwhile x < 3:\n    x = x + 1\n"));
  ASSERT_EQ(chunk->count, 14);
  FusedInstruction code[14];
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);

  struct Want {
    int32_t at;
    FusedOp op;
    int32_t a, b, c, length;
  };
  const Want wants[] = {
      {3, FOP_LT_BRANCH_VK, 0, 3, 13, 4},  // the loop test in one step
      {4, FOP_LT_BRANCH_SK, 0, 3, 13, 3},  // reached only after a fallback at 3
      {5, FOP_LT_BRANCH_SS, 0, 0, 13, 2},
      {8, FOP_ADD_LOOP_VK, 0, 1, 0, 5},  // x = x + 1, then back to the test
      {9, FOP_ADD_LOOP_SK, 0, 1, 0, 4},
      {10, FOP_ADD_LOOP_SS, 0, 0, 0, 3},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.at);
    EXPECT_EQ(code[w.at].op, w.op);
    EXPECT_EQ(code[w.at].a, w.a);
    EXPECT_EQ(code[w.at].b, w.b);
    EXPECT_EQ(code[w.at].c, w.c);
    EXPECT_EQ(code[w.at].length, w.length);
    if (w.op == FOP_ADD_LOOP_VK || w.op == FOP_ADD_LOOP_SK || w.op == FOP_ADD_LOOP_SS) {
      EXPECT_EQ(code[w.at].d, 3);
    }
  }
  for (int32_t at : {0, 1, 2, 6, 7, 11, 12, 13}) {
    SCOPED_TRACE(at);
    EXPECT_EQ(code[at].op, static_cast<FusedOp>(chunk->code[at].op));
    EXPECT_EQ(code[at].length, 1);
  }
  // Every entry keeps its own instruction for the plain way.
  for (int32_t at = 0; at < chunk->count; at++) {
    EXPECT_EQ(code[at].plain, static_cast<FusedOp>(chunk->code[at].op));
    EXPECT_EQ(code[at].operand, chunk->code[at].operand);
  }
}

// Two variables; a variable on the right of a stack operand; a difference
// tested by a branch: the equality's SUB and JUMP_IF_ZERO.
// 0 NOP; 1 LOAD_VAR a; 2 LOAD_VAR b; 3 MUL; 4 LOAD_VAR a; 5 SUB; 6 STORE_VAR c;
// 7 LOAD_VAR a; 8 LOAD_VAR b; 9 SUB; 10 JUMP_IF_ZERO 13; ...
TEST(FusedCode, OperandsFromVariablesAndTheStack) {
  Chunk *chunk = compile(test_run(), parse_text("c = a * b - a\nd = a == b\n"));
  FusedInstruction code[32];
  ASSERT_LE(chunk->count, 32);
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  EXPECT_EQ(code[1].op, FOP_MUL_PUSH_VV);
  EXPECT_EQ(code[1].a, var_operand(0));
  EXPECT_EQ(code[1].b, var_operand(1));
  EXPECT_EQ(code[1].length, 3);
  EXPECT_EQ(code[4].op, FOP_SUB_STORE_SV);
  EXPECT_EQ(code[4].b, var_operand(0));
  EXPECT_EQ(code[4].c, var_operand(2));
  EXPECT_EQ(code[4].length, 3);
  EXPECT_EQ(code[7].op, FOP_SUB_BRANCH_VV);
  EXPECT_EQ(code[7].c, 13);
  EXPECT_EQ(code[7].length, 4);
  EXPECT_EQ(code[9].op, FOP_SUB_BRANCH_SS) << "reached only after a fallback at 7";
}

// Without fusion every entry is its plain instruction, and no text is measured.
TEST(FusedCode, TheReferenceFormFusesNothing) {
  Chunk *chunk = compile(test_run(), parse_text("s = \"abc\"\nx = 1\nwhile x < 3:\n    x = x + 1\n"));
  FusedInstruction code[32];
  ASSERT_LE(chunk->count, 32);
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, false);
  for (int32_t at = 0; at < chunk->count; at++) {
    SCOPED_TRACE(at);
    EXPECT_EQ(code[at].op, static_cast<FusedOp>(chunk->code[at].op));
    EXPECT_EQ(code[at].plain, code[at].op);
    EXPECT_EQ(code[at].length, 1);
    if (code[at].op == FOP_CONST_STRING) {
      EXPECT_EQ(code[at].b, -1);
    }
  }
}

// 0 NOP; 1 JUMP 7; 2 STORE_VAR n; 3 NOP; 4 LOAD_VAR n; 5 RETURN; 6 RETURN;
// 7 CONST_INT 1; 8 CALL f(1); 9 CALL print(1); 10 HALT; names n, f, print.
// f writes only n (slot 0), so its call saves that one slot, and it binds n
// itself; the returns its frames run restore that slot, the RETURN that no
// flow reaches goes by the frame's plan.
TEST(FusedCode, CallsBlockStartsAndReturns) {
  Chunk *chunk = compile(test_run(), parse_text("fn f(n):\n    return n\nprint(f(1))\n"));
  ASSERT_EQ(chunk->count, 11);
  FusedInstruction code[11];
  const CallPlans *calls = build_call_plans(test_run(), chunk, false);
  build_fused_code(chunk, calls, code, true);
  ASSERT_EQ(calls->plan_count, 1);
  EXPECT_EQ(calls->plans[0].form, SAVE_SLOTS);
  EXPECT_EQ(calls->plans[0].count, 1);
  EXPECT_EQ(calls->plans[0].slots[0], 0);
  EXPECT_EQ(code[2].op, FOP_STORE_NOP);
  EXPECT_EQ(code[2].a, 0);
  EXPECT_EQ(code[4].op, FOP_LOAD_RETURN_1);
  EXPECT_EQ(code[4].a, 0);
  EXPECT_EQ(code[4].c, 0);  // the slot restored
  EXPECT_EQ(code[5].op, FOP_RETURN_1);
  EXPECT_EQ(code[6].op, FOP_RETURN_ANY);
  EXPECT_EQ(code[8].op, FOP_CALL_BIND_1);
  EXPECT_EQ(code[8].a, 2);  // the entry
  EXPECT_EQ(code[8].b, 1);  // one parameter
  EXPECT_EQ(code[8].c, 0);  // the slot saved
  EXPECT_EQ(code[8].d, 0);  // f's plan
  EXPECT_EQ(code[9].op, FOP_CALL);  // a built-in goes the plain way
  EXPECT_EQ(code[3].op, FOP_NOP);
}

// ... 5 LOAD_VAR v; 6 LOAD_VAR self; 7 SET_FIELD v; 8 LOAD_VAR self;
// 9 GET_FIELD v; 10 RETURN; names self (interned by the class), v.
TEST(FusedCode, FieldsOfAVariable) {
  Chunk *chunk = compile(test_run(), parse_text("class B:\n    fn init(self, v):\n        self.v = v\n        return self.v\n"));
  ASSERT_GE(chunk->count, 11);
  FusedInstruction code[16];
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  EXPECT_EQ(code[6].op, FOP_LOAD_SET_FIELD);
  EXPECT_EQ(code[6].a, 0);
  EXPECT_EQ(code[6].b, 1);
  EXPECT_EQ(code[8].op, FOP_LOAD_GET_FIELD);
  EXPECT_EQ(code[8].a, 0);
  EXPECT_EQ(code[8].b, 1);
}

// A string constant's entry carries the text's length; an index that names no
// constant carries -1, so that the machine falls back to measuring at run time.
TEST(FusedCode, AStringConstantCarriesItsLength) {
  Chunk *chunk = compile(test_run(), parse_text("s = \"abc\"\nt = \"\"\n"));
  FusedInstruction code[8];
  ASSERT_LE(chunk->count, 8);
  int32_t strings = 0;
  for (int32_t i = 0; i < chunk->count; i++) {
    if (chunk->code[i].op == OP_CONST_STRING) chunk->code[i].operand = strings++ == 0 ? 0 : 200;
  }
  ASSERT_EQ(strings, 2);
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  int32_t seen = 0;
  for (int32_t i = 0; i < chunk->count; i++) {
    if (code[i].op != FOP_CONST_STRING) continue;
    EXPECT_EQ(code[i].b, seen++ == 0 ? 3 : -1) << "at " << i;
  }
  EXPECT_EQ(seen, 2);
}

// 0 NOP; 1 CONST_STRING; 2 STORE_VAR s; 3 LOAD_VAR s; 4 LOAD_VAR s; 5 ADD;
// 6 STORE_VAR t; 7 LOAD_VAR t; 8 CALL len(1); 9 STORE_VAR n; 10 HALT.
TEST(FusedCode, LenOfAVariableAndAJoinOfTwo) {
  Chunk *chunk = compile(test_run(), parse_text("s = \"ab\"\nt = s + s\nn = len(t)\n"));
  ASSERT_EQ(chunk->count, 11);
  ASSERT_EQ(chunk->code[8].op, OP_CALL);
  FusedInstruction code[11];
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  EXPECT_EQ(code[7].op, FOP_LEN_VAR);
  EXPECT_EQ(code[7].a, var_operand(chunk->code[7].operand));
  EXPECT_EQ(code[7].length, 2);
  // An integer addition until s holds an object, then a join of two strings.
  EXPECT_EQ(code[3].op, FOP_ADD_STORE_VV);
  const int32_t s = chunk->code[2].operand;
  unfuse_variable(code, chunk->count, s);
  EXPECT_EQ(code[3].op, FOP_CONCAT_STORE);
  EXPECT_EQ(code[3].a, var_operand(s));
  EXPECT_EQ(code[3].b, var_operand(s));
  EXPECT_EQ(code[3].c, var_operand(chunk->code[6].operand));
  EXPECT_EQ(code[3].length, 4);
  EXPECT_EQ(code[4].op, FOP_LOAD_VAR) << "the run from the second LOAD_VAR reads s: plain from now on";
  unfuse_variable(code, chunk->count, s);
  EXPECT_EQ(code[3].op, FOP_CONCAT_STORE) << "a join stays a join";

  // The same sum pushed, in `print(a + b)`: 3 LOAD_VAR a; 4 LOAD_VAR b; 5 ADD; 6 CALL print.
  Chunk *pushed = compile(test_run(), parse_text("a = 1\nb = 2\nprint(a + b)\n"));
  FusedInstruction sum[16];
  ASSERT_LE(pushed->count, 16);
  build_fused_code(pushed, build_call_plans(test_run(), pushed, false), sum, true);
  ASSERT_EQ(sum[5].op, FOP_ADD_PUSH_VV);
  unfuse_variable(sum, pushed->count, pushed->code[5].operand);
  EXPECT_EQ(sum[5].op, FOP_CONCAT_PUSH);
  EXPECT_EQ(sum[5].length, 3);
}

// len of a name that a user function or class takes is not the built-in.
TEST(FusedCode, LenOfAUserFunctionIsACall) {
  Chunk *chunk = compile(test_run(), parse_text("fn len(v):\n    return 7\nt = 1\nprint(len(t))\n"));
  FusedInstruction code[32];
  ASSERT_LE(chunk->count, 32);
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  int32_t calls = 0;
  for (int32_t at = 0; at < chunk->count; at++) {
    EXPECT_NE(code[at].op, FOP_LEN_VAR) << at;
    if (code[at].op >= FOP_CALL_BIND_1 && code[at].op <= FOP_CALL_BIND_ANY) calls++;
  }
  EXPECT_EQ(calls, 1);
}

TEST(FusedCode, AnOpOutsideTheSetIsSkipped) {
  Chunk *chunk = compile(test_run(), parse_text("x = 1\n"));
  chunk->code[1].op = static_cast<OpCode>(99);
  FusedInstruction code[4];
  build_fused_code(chunk, build_call_plans(test_run(), chunk, false), code, true);
  EXPECT_EQ(code[1].op, FOP_SKIP);
  EXPECT_EQ(code[1].plain, FOP_SKIP);
}

struct Case {
  const char *name;
  const char *text;
  const char *output;
  bool halted;
};

class FusedRuns : public ::testing::TestWithParam<Case> {};

TEST_P(FusedRuns, BehaveAsThePlainInstructions) {
  VmRun run(GetParam().text);
  EXPECT_EQ(run.output, GetParam().output);
  EXPECT_EQ(run.halted, GetParam().halted);
  VmRun plain(GetParam().text, true);
  EXPECT_EQ(plain.output, run.output);
  EXPECT_EQ(plain.halted, run.halted);
  ASSERT_EQ(plain.allocator->capacity, run.allocator->capacity);
  EXPECT_EQ(std::memcmp(plain.allocator->base, run.allocator->base, run.allocator->capacity), 0) << "the arena";
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, FusedRuns,
    ::testing::Values(
        // variable plus constant, stored: the variable holds a string
        Case{"string_variable_plus_constant", "s = \"a\"\nt = s + 1\nprint(t)\n", "panic: var types mismatch on OP_ADD\n",
             false},
        Case{"two_string_variables_concatenate", "a = \"x\"\nb = \"y\"\nc = a + b\nprintln(c, a, b)\n", "xyxy\n", true},
        Case{"two_string_literals_concatenate_and_store", "c = \"p\" + \"q\"\nprintln(c)\n", "pq\n", true},
        Case{"string_on_the_stack_plus_variable", "a = \"m\"\nb = \"n\"\nprintln(\"l\" + a + b)\n", "lmn\n", true},
        Case{"two_string_variables_joined_and_pushed", "a = \"x\"\nb = \"y\"\nprintln(a + b + a)\n", "xyx\n", true},
        Case{"string_and_integer_variables_do_not_join", "s = \"a\"\nn = 1\nt = s + n\nprint(t)\n",
             "panic: var types mismatch on OP_ADD\n", false},
        Case{"string_and_instance_variables_do_not_join",
             "class A:\n    fn m(self):\n        return 0\na = A()\ns = \"x\"\nt = s + a\nprint(t)\n",
             "panic: var types mismatch on OP_ADD\n", false},
        Case{"join_with_an_undefined_right_variable", "a = \"x\"\nc = a + z\n", "error: variable 'z' no definida\n",
             false},
        // a held a string, so its sum with b is a join until both are integers
        Case{"integers_added_after_a_variable_held_a_string", "a = \"s\"\na = 2\nb = 3\nc = a + b\nprint(c, a + b)\n",
             "55", true},
        Case{"len_of_string_variables", "s = \"abcd\"\nt = \"\"\nprint(len(s) + len(s), len(t))\n", "80", true},
        // len pops n and pushes nothing, so the addition has one operand
        Case{"len_of_an_integer_variable_pushes_nothing", "n = 3\nx = 1 + len(n)\nprint(x)\n",
             "error: stack underflow\n", false},
        Case{"len_of_an_instance_variable",
             "class A:\n    fn m(self):\n        return 0\na = A()\nprint(len(a))\n", "error: len() needs a string\n",
             false},
        Case{"len_of_an_undefined_variable", "print(len(q))\n", "error: variable 'q' no definida\n", false},
        Case{"len_of_a_variable_with_a_user_len", "fn len(s):\n    return 7\nt = \"ab\"\nprint(len(t))\n", "7", true},
        Case{"undefined_left_variable", "y = x + 1\n", "error: variable 'x' no definida\n", false},
        Case{"undefined_right_variable", "a = 1\nb = a + z\n", "error: variable 'z' no definida\n", false},
        Case{"undefined_variable_after_a_stack_operand", "a = 1\nprint(2 * a + w)\n",
             "error: variable 'w' no definida\n", false},
        Case{"undefined_variable_in_a_loop_test", "while n < 3:\n    print(1)\n", "error: variable 'n' no definida\n",
             false},
        Case{"variable_divided_by_constant_zero", "a = 5\nprint(1)\nb = a / 0\nprint(2)\n", "1error: division by zero\n",
             false},
        Case{"variable_divided_by_zero_variable", "a = 5\nz = 0\nprint(a / z)\n", "error: division by zero\n", false},
        Case{"most_negative_divided_by_minus_one", "m = 0 - 2147483647 - 1\nn = 0 - 1\nprint(m / n, \" \", m / (0 - 1))\n",
             "-2147483648 -2147483648", true},
        Case{"fused_results_wrap", "a = 2147483647\nb = a + 1\nc = a * 2\nprint(b, \" \", c, \" \", b - 1)\n",
             "-2147483648 -2 2147483647", true},
        Case{"comparisons_store_and_branch",
             "a = 3\nb = 5\nl = a < b\ng = a > b\nprint(l, g)\nif b > a:\n    print(\"y\")\nif a > 4:\n    print(\"n\")\n",
             "10y", true},
        Case{"a_jump_lands_inside_a_run", "i = 0\nwhile i < 3:\n    if i > 0:\n        print(i)\n    i = i + 1\n", "12",
             true},
        // len pops the 1 and pushes nothing, so the addition has one operand
        Case{"addition_with_too_few_values", "x = 1 + len()\nprint(x)\n", "error: stack underflow\n", false},
        Case{"arguments_computed_by_fused_runs", "fn f(a, b):\n    return a - b\nx = 10\nprint(f(x + 2, x / 5))\n", "10",
             true},
        Case{"callee_variable_undefined_after_return", "fn f():\n    z = 1\n    return 0\nf()\nprint(z)\n",
             "error: variable 'z' no definida\n", false},
        Case{"return_of_a_variable_at_the_top_level", "x = 1\nprint(x)\nreturn x\nprint(2)\n", "1", true},
        Case{"return_of_an_undefined_variable", "fn f():\n    return q\nprint(f())\n",
             "error: variable 'q' no definida\n", false},
        Case{"init_returning_a_variable_yields_the_instance",
             "class P:\n    fn init(self, x):\n        self.x = x\n        return x\np = P(5)\nprint(p.x)\n", "5", true},
        Case{"user_function_named_like_a_builtin", "fn len(s):\n    return 7\nprint(len(\"abc\"))\n", "7", true},
        Case{"parameter_store_then_collection_keeps_the_argument",
             "fn f(s):\n    t = \"x\" + \"y\"\n    return s\nprintln(f(\"a\" + \"b\"))\n", "ab\n", true},
        Case{"field_of_a_string_variable", "s = \"a\"\nprint(s.x)\n", "error: not an instance (field 'x')\n", false},
        Case{"missing_field_of_a_variable", "class A:\n    fn m(self):\n        return 0\na = A()\nprint(a.z)\n",
             "error: field 'z' not found\n", false},
        Case{"field_set_on_an_integer_variable", "n = 1\nn.x = 2\n", "error: not an instance (field 'x')\n", false},
        Case{"field_of_an_undefined_variable", "print(u.x)\n", "error: variable 'u' no definida\n", false},
        Case{"field_set_with_no_value_beneath", "class A:\n    fn m(self):\n        return 0\na = A()\nfn g():\n    a.x = len(1)\n"
             "    return 0\nprint(g())\n", "error: stack underflow\n", false},
        Case{"fields_set_replaced_and_read", "class A:\n    fn m(self):\n        return self.x + self.y\na = A()\na.x = 1\n"
             "a.y = 2\na.x = 40\nprint(a.m(), a.x)\n", "4240", true},
        // The loop test at 1023 values pushes i as the 1024th value and then
        // cannot push the constant.
        Case{"loop_test_with_the_stack_one_below_full",
             "fn one():\n    return 1\ni = 0\nwhile i < 1023:\n    one()\n    i = i + 1\nprint(i)\n",
             "error: stack overflow\n", false},
        // Here the last test fits exactly, and the fused sum then needs the
        // 1023rd and 1024th slots, which it has.
        Case{"sum_with_the_stack_two_below_full",
             "fn one():\n    return 1\ni = 0\nwhile i < 1022:\n    one()\n    i = i + 1\nprint(i + i)\n", "2044", true}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    SavedEntries, FusedRuns,
    ::testing::Values(
        // f writes only a and b; the caller's b and c come back, c never touched.
        Case{"disjoint_slots_come_back", "b = 1\nc = 2\nfn f(a):\n    b = a + 1\n    return b\nprint(f(5), b, c)\n",
             "612", true},
        // g writes x; f reads x after g returns: the value f started with, and
        // after f the caller's x and y are as before the call.
        Case{"inner_call_writes_the_outer_slots",
             "x = 3\ny = 4\nfn g():\n    x = 9\n    return 0\nfn f():\n    y = 8\n    t = g()\n    return x + y\n"
             "print(f(), x, y)\n",
             "1134", true},
        // A variable first made inside a call is undefined again after it,
        // also when a call it makes made it.
        Case{"made_by_an_inner_call_then_undefined",
             "fn g():\n    z = 1\n    return z\nfn f():\n    return g()\nprint(f())\nprint(z)\n",
             "1error: variable 'z' no definida\n", false},
        // A method and a constructor that write program variables leave them as
        // they were; the fields they set stay set.
        Case{"method_and_init_writes_come_back",
             "k = 1\nclass C:\n    fn init(self, v):\n        k = v\n        self.v = v\n    fn bump(self):\n"
             "        k = k + 10\n        self.v = self.v + k\n        return self.v\nc = C(7)\nprint(k, c.v)\n"
             "print(c.bump(), k, c.v)\n",
             "1718118", true},
        // Two classes with a method of one name and different writes: each call
        // restores what either could write.
        Case{"one_method_name_in_two_classes",
             "a = 1\nb = 2\nclass P:\n    fn m(self):\n        a = 5\n        return a\nclass Q:\n    fn m(self):\n"
             "        b = 6\n        return b\np = P()\nq = Q()\nprint(p.m(), q.m(), a, b)\n",
             "5612", true},
        // Recursion 60 deep, each level writing five variables of its own: the
        // saves are more than four slots, and every level gets its own back
        // (each level adds e - d + c - b = 2 to the one below, which gives 0).
        Case{"deep_recursion_writing_many_slots",
             "fn r(n):\n    a = n\n    b = n + 1\n    c = n + 2\n    d = n + 3\n    e = n + 4\n    if n < 1:\n"
             "        return 0\n    t = r(n - 1)\n    return t + e - d + c - b + a - a\n"
             "a = 100\nprint(r(59), a)\n",
             "118100", true},
        // 64 frames are the most: the 65th call stops the machine.
        Case{"too_deep", "fn r(n):\n    return r(n + 1)\nprint(r(0))\n", "error: too many nested calls (max 64)\n",
             false},
        // A call's argument computed straight into a parameter that the caller
        // also names: the caller's n comes back.
        Case{"argument_into_a_parameter_the_caller_names",
             "n = 10\nfn f(n):\n    return n * 2\nprint(f(n - 3), n)\n", "1410", true},
        // An object held only in a variable the callee overwrites survives the
        // collections inside the call, from the frame's saved entries.
        Case{"saved_entries_are_roots",
             "s = \"keep\" + \"me\"\nfn f():\n    s = \"x\" + \"y\"\n    i = 0\n    while i < 3:\n"
             "        t = \"a\" + \"b\"\n        i = i + 1\n    return 0\nprint(f())\nprintln(s)\n",
             "0keepme\n", true}),
    case_name);

}  // namespace
