// The code generator: snippet to instructions (opcode by name, then a, b and
// dest), comment lines, data addresses, and the runs that end with one of the
// generator's diagnostics.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cpu/cpu_opcode.h"
#include "cpu_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// The store of REG0 into the data word at `address`, then nothing but the halt.
Lines store_and_halt(int address) {
  return {"II_ADD " + std::to_string(address) + " 0 13", "RI_ADD 0 0 12", "RR_STORE 0 0 0", "RR_HALT 0 0 0"};
}

Lines concat(Lines a, const Lines &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct CodeCase {
  const char *name;
  const char *source;
  Lines code;
};

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

class CpuGeneratorCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CpuGeneratorCode, EmitsExactly) {
  Compiled c = compile_source(GetParam().source);
  ASSERT_NE(c.program, nullptr) << c.run.output;
  EXPECT_EQ(instruction_lines(c.program), GetParam().code);
}

// a and b are data words 0 and 1, x is word 2. As a value, a comparison yields
// 1 or 0 through the branch that is taken when it is false.
Lines comparison_value(const char *branch) {
  return concat({"II_ADD 0 0 13", "RI_ADD 12 0 0", "II_ADD 1 0 13", "RI_ADD 12 0 1", std::string(branch) + " 0 1 28",
                 "II_ADD 1 0 0", "II_ADD 32 0 14", "II_ADD 0 0 0"},
                store_and_halt(2));
}

Lines arithmetic(const char *op) {
  return concat({"II_ADD 0 0 13", "RI_ADD 12 0 0", "II_ADD 1 0 13", "RI_ADD 12 0 1", std::string(op) + " 0 1 0"},
                store_and_halt(2));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuGeneratorCode,
    ::testing::Values(
        CodeCase{"empty_program", "", {"RR_HALT 0 0 0"}},
        CodeCase{"less_as_value", "x = a < b", comparison_value("RR_JGE")},
        CodeCase{"greater_as_value", "x = a > b", comparison_value("RR_JLE")},
        CodeCase{"equal_as_value", "x = a == b", comparison_value("RR_JNE")},
        CodeCase{"not_equal_as_value", "x = a != b", comparison_value("RR_JEQ")},
        CodeCase{"add", "x = a + b", arithmetic("RR_ADD")},
        CodeCase{"subtract", "x = a - b", arithmetic("RR_SUB")},
        CodeCase{"multiply", "x = a * b", arithmetic("RR_MUL")},
        CodeCase{"divide", "x = a / b", arithmetic("RR_DIV")},
        // A left-nested chain never goes past depth 1.
        CodeCase{"left_chain",
                 "x = 1 + 2 + 3 + 4",
                 concat({"II_ADD 1 0 0", "II_ADD 2 0 1", "RR_ADD 0 1 0", "II_ADD 3 0 1", "RR_ADD 0 1 0", "II_ADD 4 0 1",
                         "RR_ADD 0 1 0"},
                        store_and_halt(0))},
        // In a + b * c the operand c is compiled at depth 2.
        CodeCase{"product_in_sum",
                 "x = a + b * c",
                 concat({"II_ADD 0 0 13", "RI_ADD 12 0 0", "II_ADD 1 0 13", "RI_ADD 12 0 1", "II_ADD 2 0 13",
                         "RI_ADD 12 0 2", "RR_MUL 1 2 1", "RR_ADD 0 1 0"},
                        store_and_halt(3))},
        CodeCase{"unary_minus", "x = -5", concat({"II_ADD 0 0 0", "II_ADD 5 0 1", "RR_SUB 0 1 0"}, store_and_halt(0))},
        CodeCase{"return_outside_function", "return 5", {"II_ADD 5 0 0", "RR_RET 0 0 255", "RR_HALT 0 0 0"}},
        // A literal keeps only its low 16 bits.
        CodeCase{"large_literal", "x = 65536", concat({"II_ADD 0 0 0"}, store_and_halt(0))},
        // A condition that is not an operator node is true when it is not 0.
        CodeCase{"while_call_condition",
                 "fn f():\n    return 0\nwhile f():\n    x = 1\n",
                 {"II_ADD 24 0 14", "RR_POP 0 0 11", "RR_PUSH 11 0 0", "II_ADD 0 0 0", "RR_RET 0 0 255", "RR_RET 0 0 0",
                  "IR_CALL 4 0 0", "II_ADD 0 0 1", "RR_JEQ 0 1 56", "II_ADD 1 0 0", "II_ADD 0 0 13", "RI_ADD 0 0 12",
                  "RR_STORE 0 0 0", "II_ADD 24 0 14", "RR_HALT 0 0 0"}},
        CodeCase{"if_literal_condition",
                 "if 0:\n    x = 1\n",
                 {"II_ADD 0 0 0", "II_ADD 0 0 1", "RR_JEQ 0 1 28", "II_ADD 1 0 0", "II_ADD 0 0 13", "RI_ADD 0 0 12",
                  "RR_STORE 0 0 0", "RR_HALT 0 0 0"}},
        // A string literal has no code, so the test sees whatever REG0 last held.
        CodeCase{"if_string_condition",
                 "if \"s\":\n    x = 1\n",
                 {"II_ADD 0 0 1", "RR_JEQ 0 1 24", "II_ADD 1 0 0", "II_ADD 0 0 13", "RI_ADD 0 0 12", "RR_STORE 0 0 0",
                  "RR_HALT 0 0 0"}},
        // After a second definition, calls go to the second one.
        CodeCase{"second_definition_wins",
                 "fn f():\n    return 1\nfn f():\n    return 2\nf()\n",
                 {"II_ADD 24 0 14", "RR_POP 0 0 11", "RR_PUSH 11 0 0", "II_ADD 1 0 0", "RR_RET 0 0 255", "RR_RET 0 0 0",
                  "II_ADD 48 0 14", "RR_POP 0 0 11", "RR_PUSH 11 0 0", "II_ADD 2 0 0", "RR_RET 0 0 255", "RR_RET 0 0 0",
                  "IR_CALL 28 0 0", "RR_HALT 0 0 0"}},
        // A call at depth 2 in a function body keeps REG0 and REG1 and the
        // body's parameter word h.q (word 1) around the call.
        CodeCase{"call_at_depth_two_in_a_body",
                 "fn g(p):\n    return p\nfn h(q):\n    return 1 + (2 + g(q))\n",
                 {// g: words g.p = 0
                  "II_ADD 44 0 14", "RR_POP 0 0 11", "RR_POP 0 0 0", "II_ADD 0 0 13", "RI_ADD 0 0 12", "RR_STORE 0 0 0",
                  "RR_PUSH 11 0 0", "II_ADD 0 0 13", "RI_ADD 12 0 0", "RR_RET 0 0 255", "RR_RET 0 0 0",
                  // h: prologue, h.q = 1
                  "II_ADD 160 0 14", "RR_POP 0 0 11", "RR_POP 0 0 0", "II_ADD 1 0 13", "RI_ADD 0 0 12",
                  "RR_STORE 0 0 0", "RR_PUSH 11 0 0",
                  // 1 and 2 in REG0 and REG1
                  "II_ADD 1 0 0", "II_ADD 2 0 1",
                  // keep the registers, then the parameter word
                  "RI_PUSH 0 0 255", "RI_PUSH 1 0 255", "II_ADD 1 0 13", "RI_ADD 12 0 11", "RR_PUSH 11 0 0",
                  // the argument q at depth 2, the call
                  "II_ADD 1 0 13", "RI_ADD 12 0 2", "RI_PUSH 2 0 255", "IR_CALL 4 0 0",
                  // the parameter word back, the result into REG2, the registers back
                  "RR_POP 0 0 11", "II_ADD 1 0 13", "RI_ADD 11 0 12", "RR_STORE 0 0 0", "RI_ADD 0 0 2",
                  "RR_POP 0 0 1", "RR_POP 0 0 0",
                  // the sums and the return
                  "RR_ADD 1 2 1", "RR_ADD 0 1 0", "RR_RET 0 0 255", "RR_RET 0 0 0", "RR_HALT 0 0 0"}},
        // Parameter words are saved in order and restored last first.
        CodeCase{"two_parameter_words_around_a_call",
                 "fn k(a, b):\n    k(b, a)\n",
                 {"II_ADD 132 0 14", "RR_POP 0 0 11", "RR_POP 0 0 0", "II_ADD 0 0 13", "RI_ADD 0 0 12",
                  "RR_STORE 0 0 0", "RR_POP 0 0 0", "II_ADD 1 0 13", "RI_ADD 0 0 12", "RR_STORE 0 0 0",
                  "RR_PUSH 11 0 0",
                  "II_ADD 1 0 13", "RI_ADD 12 0 11", "RR_PUSH 11 0 0",  // k.a
                  "II_ADD 0 0 13", "RI_ADD 12 0 11", "RR_PUSH 11 0 0",  // k.b
                  "II_ADD 0 0 13", "RI_ADD 12 0 0", "RI_PUSH 0 0 255", "II_ADD 1 0 13", "RI_ADD 12 0 0",
                  "RI_PUSH 0 0 255", "IR_CALL 4 0 0",
                  "RR_POP 0 0 11", "II_ADD 0 0 13", "RI_ADD 11 0 12", "RR_STORE 0 0 0",  // k.b
                  "RR_POP 0 0 11", "II_ADD 1 0 13", "RI_ADD 11 0 12", "RR_STORE 0 0 0",  // k.a
                  "RR_RET 0 0 0", "RR_HALT 0 0 0"}},
        // Classes, member assignments and method calls emit nothing; a string
        // value stores whatever REG0 holds.
        CodeCase{"classes_and_members_emit_nothing",
                 "class C:\n    fn m():\n        return 1\nc.f = 1\nc.m(2)\ns = \"text\"\n",
                 store_and_halt(0)}),
    [](const ::testing::TestParamInfo<CodeCase> &info) { return std::string(info.param.name); });

// Data words are handed out in the order names are first met: names in an
// assignment's value before its target, a function's parameters (qualified)
// from the last to the first, and after a nested definition the rest of the
// outer body uses global names.
TEST(CpuGenerator, DataWordsInTheOrderNamesAreMet) {
  struct Case {
    const char *source;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"x = y + z\n", {"y", "z", "x"}},
      {"fn add(a, b):\n    return a + b\nx = add(1, 2)\n", {"add.b", "add.a", "x"}},
      {"fn outer(a):\n    fn inner(b):\n        return b\n    c = a\n", {"outer.a", "inner.b", "a", "c"}},
  };
  for (const Case &k : cases) {
    Compiled c = compile_source(k.source);
    ASSERT_NE(c.program, nullptr) << k.source;
    std::vector<std::string> got(c.program->var_names, c.program->var_names + c.program->var_count);
    EXPECT_EQ(got, k.names) << k.source;
  }
}

TEST(CpuGenerator, FunctionEntryAndCurrentFunction) {
  Compiled c = compile_source("fn add(a, b):\n    return a + b\nx = add(1, 2)\n");
  ASSERT_NE(c.program, nullptr);
  ASSERT_EQ(c.program->function_count, 1);
  EXPECT_STREQ(c.program->functions[0].name, "add");
  EXPECT_EQ(c.program->functions[0].entry, 1);
  EXPECT_EQ(c.program->functions[0].param_count, 2);
  EXPECT_EQ(c.program->current_function, nullptr);
}

TEST(CpuGenerator, CommentsAreAttachedAboveTheConstructsFirstInstruction) {
  Compiled c = compile_source("fn f(v):\n    return v\nwhile f(1) < 2:\n    y = f(3)\n");
  ASSERT_NE(c.program, nullptr);
  const CpuProgram *p = c.program;
  std::vector<std::string> all;
  for (int32_t i = 0; i < p->count; i++) {
    std::string line = std::to_string(i) + ":";
    for (int32_t k = 0; k < p->comment_counts[i]; k++) line += std::string(" ") + p->comments[i][k] + ";";
    if (p->comment_counts[i] > 0) all.push_back(line);
  }
  // 0 jump; 1-6 prologue; 7-8 read v; 9 return; 10 end; then the loop.
  EXPECT_EQ(all, (std::vector<std::string>{
                     "0: NODE_FN_DEF f;", "7: REG13 = var_addr;", "11: NODE_WHILE; NODE_CALL f; NODE_INT_LIT 1;",
                     "12: RI_PUSH;", "13: IR_CALL;", "14: NODE_INT_LIT 2;",
                     "16: ASSIGN y; NODE_CALL f; NODE_INT_LIT 3;", "17: RI_PUSH;", "18: IR_CALL;", "23: HALT;"}));
}

TEST(CpuGenerator, FormattedCommentsKeepAt63Characters) {
  std::string name(70, 'f');
  std::string source = "fn " + name + "():\n    return 1\n";
  Compiled c = compile_source(source.c_str());
  ASSERT_NE(c.program, nullptr);
  ASSERT_EQ(c.program->comment_counts[0], 1);
  EXPECT_EQ(std::string(c.program->comments[0][0]), ("NODE_FN_DEF " + name).substr(0, 63));
}

TEST(CpuGenerator, QualifiedNamesKeepAt127Characters) {
  std::string name(120, 'g');
  std::string source = "fn " + name + "(parameter):\n    return parameter\n";
  Compiled c = compile_source(source.c_str());
  ASSERT_NE(c.program, nullptr);
  ASSERT_EQ(c.program->var_count, 1);  // the read in the body finds the cut name too
  EXPECT_EQ(std::string(c.program->var_names[0]), (name + ".parameter").substr(0, 127));
}

TEST(CpuGenerator, NestedCallsPutEveryCommentOnTheFirstInstruction) {
  std::string value = "1";
  for (int i = 0; i < 70; i++) value = "f(" + value + ")";
  std::string source = "fn f(v):\n    return v\nx = " + value + "\n";
  Compiled c = compile_source(source.c_str());
  ASSERT_NE(c.program, nullptr) << c.run.output;
  const int32_t first = 11;  // after the definition's eleven instructions
  ASSERT_EQ(c.program->comment_counts[first], 72);
  EXPECT_STREQ(c.program->comments[first][0], "ASSIGN x");
  for (int i = 1; i <= 70; i++) EXPECT_STREQ(c.program->comments[first][i], "NODE_CALL f") << i;
  EXPECT_STREQ(c.program->comments[first][71], "NODE_INT_LIT 1");
}

struct ErrorCase {
  const char *name;
  const char *source;
  const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class CpuGeneratorError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CpuGeneratorError, EndsTheRun) {
  Compiled c = compile_source(GetParam().source);
  EXPECT_TRUE(c.run.ended);
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.output, GetParam().message);
}

std::string nested_sum(int additions) {
  std::string s = "1";
  for (int i = 0; i < additions; i++) s = "1 + (" + s + ")";
  return "x = " + s + "\n";
}

// 16 functions of 16 parameters each fill the 256 data words.
std::string sixteen_by_sixteen(const char *tail) {
  std::string s;
  for (int f = 0; f < 16; f++) {
    s += "fn f" + std::to_string(f) + "(a,b,c,d,e,g,h,i,j,k,l,m,n,o,p,q):\n    return 0\n";
  }
  return s + tail;
}

std::string many_functions(int count) {
  std::string s;
  for (int f = 0; f < count; f++) s += "fn f" + std::to_string(f) + "():\n    return 0\n";
  return s;
}

// g's definition takes 8 instructions (its jump, the return address popped and
// pushed back, the assignment's 4, its end), f's 68 (its jump, the return
// address, 4 for each of the sixteen parameters, its end), each call of g in
// f's body 113 (it keeps f's sixteen parameter words: 48 to save them, the call,
// 64 to restore them), each assignment after them 4, and the halt 1: 35 calls
// and 16 assignments make exactly 4096. g takes no argument, so every call
// passes as many as it has parameters.
std::string many_calls(int calls, int assignments) {
  std::string s = "fn g():\n    x = 1\nfn f(a,b,c,d,e,g,h,i,j,k,l,m,n,o,p,q):\n";
  for (int i = 0; i < calls; i++) s += "    g()\n";
  for (int i = 0; i < assignments; i++) s += "x = 1\n";
  return s;
}

const std::string kDepth13 = nested_sum(13);  // the innermost operand at depth 13
const std::string kVariables257 = sixteen_by_sixteen("z = 0\n");
const std::string kFunctions65 = many_functions(65);
const std::string kInstructions4100 = many_calls(35, 17);

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuGeneratorError,
    ::testing::Values(ErrorCase{"depth_13", kDepth13.c_str(), "error: max register depth reached\n"},
                      ErrorCase{"plus_in_if", "if a + b:\n    x = 1\n", "error: binop op not supported '+'\n"},
                      ErrorCase{"minus_in_if", "if a - b:\n    x = 1\n", "error: binop op not supported '-'\n"},
                      ErrorCase{"divide_in_while", "while a / b:\n    x = 1\n", "error: binop op not supported '/'\n"},
                      ErrorCase{"print", "print(1)\n", "error: funcion 'print' no definida\n"},
                      ErrorCase{"len_as_value", "x = len(s)\n", "error: funcion 'len' no definida\n"},
                      ErrorCase{"defined_further_down", "f()\nfn f():\n    return 1\n",
                                "error: funcion 'f' no definida\n"},
                      // Arguments are compiled before the name is looked up.
                      ErrorCase{"argument_error_first", "x = outer(inner(1))\n", "error: funcion 'inner' no definida\n"},
                      // The operands of a condition are compiled before its operator is checked.
                      ErrorCase{"operand_error_first", "if g(1) * 2:\n    x = 1\n", "error: funcion 'g' no definida\n"},
                      ErrorCase{"variables_257", kVariables257.c_str(), "error: max variables reached (256)\n"},
                      ErrorCase{"functions_65", kFunctions65.c_str(), "error: max functions reached (64)\n"},
                      ErrorCase{"instructions_past_4096", kInstructions4100.c_str(), "error: max instructions reached (4096)\n"},
                      // A call passes exactly the callee's parameters.
                      ErrorCase{"more_arguments", "fn add(a, b):\n    return a + b\nx = add(1, 2, 3)\n",
                                "error: add() espera 2 args, pero recibio 3\n"},
                      ErrorCase{"fewer_arguments", "fn add(a, b):\n    return a + b\nx = add(1)\n",
                                "error: add() espera 2 args, pero recibio 1\n"},
                      ErrorCase{"no_argument_given", "fn one(a):\n    return a\nx = one()\n",
                                "error: one() espera 1 args, pero recibio 0\n"},
                      ErrorCase{"none_expected", "fn seven():\n    return 7\nx = seven(1)\n",
                                "error: seven() espera 0 args, pero recibio 1\n"},
                      // A body is compiled whether or not it is ever called.
                      ErrorCase{"in_a_body_never_called", "fn add(a, b):\n    return a + b\nfn twice(a):\n    return add(a)\n",
                                "error: add() espera 2 args, pero recibio 1\n"},
                      // The arguments are compiled before the count is checked.
                      ErrorCase{"argument_error_before_the_count", "fn one(a):\n    return a\nx = one(g(1), 2)\n",
                                "error: funcion 'g' no definida\n"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST(CpuGeneratorLimits, TheLastAllowedOfEachCompiles) {
  std::string depth12 = nested_sum(12);
  std::string variables256 = sixteen_by_sixteen("");
  std::string functions64 = many_functions(64);
  std::string instructions4096 = many_calls(35, 16);
  for (const std::string *source : {&depth12, &variables256, &functions64, &instructions4096}) {
    Compiled c = compile_source(source->c_str());
    EXPECT_FALSE(c.run.ended) << c.run.output;
  }
  Compiled c = compile_source(variables256.c_str());
  ASSERT_NE(c.program, nullptr);
  EXPECT_EQ(c.program->var_count, 256);
  Compiled calls = compile_source(instructions4096.c_str());
  ASSERT_NE(calls.program, nullptr);
  EXPECT_EQ(calls.program->count, 4096);
}

}  // namespace
