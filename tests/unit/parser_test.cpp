// Snippet -> tree outline, and snippet -> parser diagnostic.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "capture.h"
#include "frontend/parser.h"
#include "frontend/tree_printer.h"

namespace {

// Parsing and printing share one capture, so a parser diagnostic would land in the same output as
// the tree; the check on ended makes such a run fail here, with the diagnostic shown, before the
// caller compares outlines.
std::string outline(const char *text) {
  RunResult r = capture([&] { ast_debug(test_out(), parse_text(text)); });
  EXPECT_FALSE(r.ended) << r.output;
  return r.output;
}

// Despite its name it does not require a failure: the warning and capacity tests pass texts that
// parse and then check that ended is false. The tree is dropped, so only the captured result
// remains.
RunResult parse_failure(const std::string &text) {
  return capture([&] { parse_text(text.c_str()); });
}

// The expected outline is the whole printed text with its final line end, since the test compares
// for equality.
struct OutlineCase {
  const char *name;
  const char *text;
  const char *outline;
};

// Without this overload GoogleTest would print the struct as raw bytes in a failure message.
void PrintTo(const OutlineCase &c, std::ostream *os) { *os << c.name; }

class ParserOutline : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(ParserOutline, PrintsTheExpectedTree) { EXPECT_EQ(outline(GetParam().text), GetParam().outline); }

// The outline draws the last child with "`--" and earlier siblings with "|--". Several cases pin
// down surprising trees. The token after a statement's leading name is not checked, so "x + 1"
// becomes an assignment of 1. Comparison and addition share one left-associative level, so "a < b
// + c" groups as (a < b) + c. Unary minus is 0 minus a whole term, so "-x * y" is 0 - (x * y). A
// function's body sits in a NODE_BLOCK, while class members hang directly under NODE_CLASS_DEF.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserOutline,
    ::testing::Values(
        OutlineCase{"empty", "", "`-- NODE_BLOCK\n"},
        OutlineCase{"blank_lines_at_end", "x = 1\n\n\n\n",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"x\" }\n"
                    "        `-- NODE_INT_LIT(1)\n"},
        OutlineCase{"comment_on_last_line", "// note", "`-- NODE_BLOCK\n    `-- NODE_NOOP\n"},
        OutlineCase{"plus_stands_for_equals", "x + 1",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"x\" }\n"
                    "        `-- NODE_INT_LIT(1)\n"},
        OutlineCase{"two_statements_one_line", "x = 1 y = 2",
                    "`-- NODE_BLOCK\n"
                    "    |-- NODE_ASSIGN { name:\"x\" }\n"
                    "    |   `-- NODE_INT_LIT(1)\n"
                    "    `-- NODE_ASSIGN { name:\"y\" }\n"
                    "        `-- NODE_INT_LIT(2)\n"},
        OutlineCase{"comparison_shares_additive_level", "r = a < b + c",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"r\" }\n"
                    "        `-- NODE_BINOP('+')\n"
                    "            |-- NODE_BINOP('<')\n"
                    "            |   |-- NODE_VAR(\"a\")\n"
                    "            |   `-- NODE_VAR(\"b\")\n"
                    "            `-- NODE_VAR(\"c\")\n"},
        OutlineCase{"equality_letters", "r = a == b != c",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"r\" }\n"
                    "        `-- NODE_BINOP('n')\n"
                    "            |-- NODE_BINOP('e')\n"
                    "            |   |-- NODE_VAR(\"a\")\n"
                    "            |   `-- NODE_VAR(\"b\")\n"
                    "            `-- NODE_VAR(\"c\")\n"},
        OutlineCase{"unary_minus_takes_a_term", "r = -x * y",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"r\" }\n"
                    "        `-- NODE_BINOP('-')\n"
                    "            |-- NODE_INT_LIT(0)\n"
                    "            `-- NODE_BINOP('*')\n"
                    "                |-- NODE_VAR(\"x\")\n"
                    "                `-- NODE_VAR(\"y\")\n"},
        OutlineCase{"parentheses_leave_no_node", "r = (1 + 2) * 3",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"r\" }\n"
                    "        `-- NODE_BINOP('*')\n"
                    "            |-- NODE_BINOP('+')\n"
                    "            |   |-- NODE_INT_LIT(1)\n"
                    "            |   `-- NODE_INT_LIT(2)\n"
                    "            `-- NODE_INT_LIT(3)\n"},
        OutlineCase{"dot_assign", "obj.f = 5",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_DOT_ASSIGN(.f)\n"
                    "        |-- NODE_VAR(\"obj\")\n"
                    "        `-- NODE_INT_LIT(5)\n"},
        OutlineCase{"dot_assign_through_access", "obj.f.g = 5",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_DOT_ASSIGN(.g)\n"
                    "        |-- NODE_DOT_ACCESS(.f)\n"
                    "        |   `-- NODE_VAR(\"obj\")\n"
                    "        `-- NODE_INT_LIT(5)\n"},
        OutlineCase{"dot_assign_drops_method_arguments", "obj.m(1) = 2",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_DOT_ASSIGN(.m)\n"
                    "        |-- NODE_VAR(\"obj\")\n"
                    "        `-- NODE_INT_LIT(2)\n"},
        OutlineCase{"method_call_statement", "obj.m(1)",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_METHOD_CALL(.m, 1 args)\n"
                    "        |-- NODE_VAR(\"obj\")\n"
                    "        `-- NODE_INT_LIT(1)\n"},
        OutlineCase{"method_call_without_arguments", "p.q.r()",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_METHOD_CALL(.r, 0 args)\n"
                    "        `-- NODE_DOT_ACCESS(.q)\n"
                    "            `-- NODE_VAR(\"p\")\n"},
        OutlineCase{"member_chain_on_a_call", "a = f(x).y + f(x).g(2)",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"a\" }\n"
                    "        `-- NODE_BINOP('+')\n"
                    "            |-- NODE_DOT_ACCESS(.y)\n"
                    "            |   `-- NODE_CALL(\"f\")\n"
                    "            |       `-- NODE_VAR(\"x\")\n"
                    "            `-- NODE_METHOD_CALL(.g, 1 args)\n"
                    "                |-- NODE_CALL(\"f\")\n"
                    "                |   `-- NODE_VAR(\"x\")\n"
                    "                `-- NODE_INT_LIT(2)\n"},
        OutlineCase{"call_without_arguments", "f()", "`-- NODE_BLOCK\n    `-- NODE_CALL(\"f\")\n"},
        OutlineCase{"functions_with_and_without_parameters", "fn f(a, b):\n    return a\nfn g():\n    // x\n",
                    "`-- NODE_BLOCK\n"
                    "    |-- NODE_FN_DEF(\"f\", a, b)\n"
                    "    |   `-- NODE_BLOCK\n"
                    "    |       `-- NODE_RETURN\n"
                    "    |           `-- NODE_VAR(\"a\")\n"
                    "    `-- NODE_FN_DEF(\"g\")\n"
                    "        `-- NODE_BLOCK\n"
                    "            `-- NODE_NOOP\n"},
        OutlineCase{"class_body_takes_any_statement", "class C:\n    x = 1\n    fn m(self):\n        return 1\n",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_CLASS_DEF(\"C\")\n"
                    "        |-- NODE_ASSIGN { name:\"x\" }\n"
                    "        |   `-- NODE_INT_LIT(1)\n"
                    "        `-- NODE_FN_DEF(\"m\", self)\n"
                    "            `-- NODE_BLOCK\n"
                    "                `-- NODE_RETURN\n"
                    "                    `-- NODE_INT_LIT(1)\n"},
        OutlineCase{"string_label_prints_raw", "s = \"a\nb\"",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"s\" }\n"
                    "        `-- NODE_STRING_LIT(\"a\nb\")\n"},
        OutlineCase{"largest_literal", "x = 2147483647",
                    "`-- NODE_BLOCK\n"
                    "    `-- NODE_ASSIGN { name:\"x\" }\n"
                    "        `-- NODE_INT_LIT(2147483647)\n"}),
    [](const ::testing::TestParamInfo<OutlineCase> &info) { return std::string(info.param.name); });

// The text is a std::string because the capacity cases build theirs with repeated and list_of; the
// message is the run's complete output, so a second diagnostic would fail the comparison.
struct ErrorCase {
  const char *name;
  std::string text;
  const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class ParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParserErrors, EndTheRunWithOneLine) {
  // Ending, status and output are checked separately with EXPECT, so one mismatch still lets the
  // others be reported.
  RunResult r = parse_failure(GetParam().text);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, GetParam().message);
}

// The pieces are joined with nothing between them, so a piece must bring its own separator: "x=1 "
// ends in a space, and the class member piece ends in a line end.
std::string repeated(const std::string &piece, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += piece;
  return s;
}

// Commas go only between items, so 17 items have 16 commas. A trailing comma would be a syntax
// error of its own and hide the limit being tested.
std::string list_of(int n, const char *item) {
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += ",";
    s += item;
  }
  return s;
}

// A message that quotes a line end finishes with two: the token's text and the message's own. In
// else_is_a_variable, "else" is read as a name, the ":" is taken where "=" belongs, and the line
// end then fails as the value. In assignment_error_before_value, the target is refused before the
// missing value is noticed, or the message would be the one for an unexpected end. 2147483648 is
// one more than the largest 32-bit signed integer. The class limit counts plain assignments too,
// although its message speaks of methods.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserErrors,
    ::testing::Values(
        ErrorCase{"statement_starts_with_integer", "1", "ERROR: statement inesperado\n"},
        ErrorCase{"call_then_dot", "f(x).y = 1", "ERROR: statement inesperado\n"},
        ErrorCase{"blank_line_after_header", "while x:\n\n    y = 1\n", "ERROR: statement inesperado\n"},
        ErrorCase{"body_on_header_line", "while x: y = 1\n", "ERROR: statement inesperado\n"},
        ErrorCase{"trailing_comma", "f(1,)", "ERROR: esperaba INT o ID, encontre tipo 18 value: )\n"},
        ErrorCase{"return_without_value", "fn f():\n    return\n",
                  "ERROR: esperaba INT o ID, encontre tipo 22 value: \n\n"},
        ErrorCase{"else_is_a_variable", "if x:\n    y = 1\nelse:\n    y = 2\n",
                  "ERROR: esperaba INT o ID, encontre tipo 22 value: \n\n"},
        ErrorCase{"dedent_as_operand", "if x:\n    y = \n", "ERROR: esperaba INT o ID, encontre tipo 22 value: \n\n"},
        ErrorCase{"identifier_alone_at_end", "x", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"header_without_body", "while x < 3:", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"unclosed_parenthesis", "x = (1 +", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"fn_without_name", "fn", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"class_without_name", "class", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"parameter_missing", "fn f(a,", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"member_missing", "a = b.", "ERROR: fin inesperado del programa\n"},
        ErrorCase{"assignment_to_arithmetic", "a.b + 1 = 2", "ERROR: asignacion invalida\n"},
        ErrorCase{"assignment_error_before_value", "a.b + 1 = ", "ERROR: asignacion invalida\n"},
        ErrorCase{"literal_too_large", "x = 2147483648", "ERROR: entero fuera de rango: 2147483648\n"},
        ErrorCase{"literal_far_too_large", "x = 99999999999999999999999",
                  "ERROR: entero fuera de rango: 99999999999999999999999\n"},
        ErrorCase{"statement_257", repeated("x=1 ", 257), "ERROR: demasiados statements en un bloque (max 256)\n"},
        ErrorCase{"body_statement_257", "if 1:\n    " + repeated("x=1 ", 257),
                  "ERROR: demasiados statements en un bloque (max 256)\n"},
        ErrorCase{"argument_17", "f(" + list_of(17, "1") + ")", "ERROR: demasiados argumentos (max 16)\n"},
        ErrorCase{"parameter_17", "fn f(" + list_of(17, "a") + "):\n    x=1\n", "ERROR: demasiados parametros (max 16)\n"},
        ErrorCase{"class_member_17", "class C:\n" + repeated("    x=1\n", 17), "ERROR: demasiados metodos (max 16)\n"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

// A syntax error is located at the token the parser could not use; when a
// header stepped over other tokens than ':', a line end and an indent, the
// note names that header's pitfall at the token where it shows.
struct NoteCase {
  // Both positions count lines and columns from 1, and they can differ: the error stands where
  // parsing stopped, the note where the mistake in the header shows.
  const char *name;
  const char *text;
  const char *error_at;  // "LINE:COLUMN"
  const char *note_at;   // "LINE:COLUMN", or nullptr for no note
  const char *note;      // how the note begins
};

void PrintTo(const NoteCase &c, std::ostream *os) { *os << c.name; }

class ParserNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(ParserNotes, NameThePitfallOfTheFirstMalformedHeader) {
  const NoteCase &c = GetParam();
  RunResult r = parse_failure(c.text);
  ASSERT_TRUE(r.ended);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // fixes the error's place and leaves its wording to the ParserErrors cases.
  EXPECT_EQ(r.located.rfind(std::string("test.zv:") + c.error_at + ": error: ", 0), 0u) << r.located;
  size_t note = r.located.find(": note: ");
  // The return also protects the concatenation below, since a case without a note has a null note
  // text, which must not be added to a string.
  if (!c.note_at) {
    EXPECT_EQ(note, std::string::npos) << r.located;
    return;
  }
  // The leading line end requires the note to start a line of its own. What follows is only a
  // prefix of the note, except where the case's text ends in a line end and so fixes the whole
  // line.
  EXPECT_NE(r.located.find(std::string("\ntest.zv:") + c.note_at + ": note: " + c.note), std::string::npos) << r.located;
}

// In body_on_the_header_line the header steps over three tokens, expecting a colon, a line end and
// an indent, but gets ":", "y" and "=". The body therefore starts at the 1 in column 14, which
// cannot begin a statement, while the note points at the y in column 10, the first token out of
// place.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParserNotes,
    ::testing::Values(
        // The blank line's end is stepped over, so the body starts at its indent.
        NoteCase{"blank_line_after_header", "while x:\n\n    y = 1\n", "3:5", "2:1",
                 "a blank line between the 'while' header and its body"},
        NoteCase{"body_on_the_header_line", "while x: y = 1\n", "1:14", "1:10",
                 "the body of 'while' must start on the next line"},
        NoteCase{"parameters_without_a_comma", "fn f(a b):\n    return a\n", "2:5", "1:8",
                 "the parameters of 'fn' must be names separated by ','"},
        // m(self) parses as a call; the ':' after it cannot start a statement.
        NoteCase{"class_without_a_colon", "class P\n    fn m(self):\n        return 1\n", "2:15", "1:8",
                 "the 'class' header must end with ':'"},
        NoteCase{"body_as_deep_as_its_header", "if 1:\n    if 2:\n    x = 1\n", "3:7", "3:5",
                 "the body of 'if' is indented by 4 spaces, not 8: a body is four spaces deeper than its header\n"},
        // The dedent is stepped over: the next line is taken as the body, and
        // the text ends before the body does.
        NoteCase{"body_not_indented", "if 1:\n    if 2:\nx = 1\n", "4:1", "3:1",
                 "the body of 'if' is not indented: indent it by 8 spaces"},
        NoteCase{"or_in_a_condition", "while x or y:\n    x = 0\n", "1:14", "1:9", "there is no 'and', 'or' or 'not'"},
        NoteCase{"no_pitfall", "x = )\n", "1:5", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<NoteCase> &info) { return std::string(info.param.name); });

// "==" and "!=" with a string literal warn, on the located form only; with
// names they do not, since the parser cannot tell what the names hold.
TEST(Parser, ComparingAStringLiteralIsAWarning) {
  // The run goes on to its end and the plain output stays empty; only the located text shows the
  // warning, placed at column 5, where the comparison's left operand starts.
  RunResult warned = parse_failure("x = \"a\" != y\n");
  EXPECT_FALSE(warned.ended);
  EXPECT_EQ(warned.output, "");
  EXPECT_EQ(warned.located.rfind("test.zv:1:5: warning: '!=' compares strings by identity, not by their text\n", 0), 0u)
      << warned.located;
  // Two texts that must stay silent: a comparison between names, and string literals joined with
  // "+", which is no comparison.
  EXPECT_EQ(parse_failure("x = a == b\ny = \"a\" + \"b\"\n").located, "");
}

// Counterpart of the 17 and 257 cases in ParserErrors: each limit is tried at exactly its value,
// so the two tests together catch a bound that is off by one in either direction.
TEST(Parser, CapacitiesHoldExactlyTheLimit) {
  struct Case {
    std::string text;
  };
  // The second case holds 256 statements inside the "if" body, while the outer block holds only
  // the "if", so the count is kept for each block. The parameter list repeats one name sixteen
  // times, which the parser accepts.
  const Case cases[] = {
      {repeated("x=1 ", 256)},
      {"if 1:\n    " + repeated("x=1 ", 256)},
      {"f(" + list_of(16, "1") + ")"},
      {"fn f(" + list_of(16, "a") + "):\n    x=1\n"},
      {"class C:\n" + repeated("    x=1\n", 16)},
  };
  for (const Case &c : cases) {
    RunResult r = parse_failure(c.text);
    EXPECT_FALSE(r.ended) << c.text << "\n" << r.output;
  }
}

// Reads the tree directly instead of its printed outline, so it checks the fields that other code
// uses: counts, parameter names, the function's body and the literal's converted value.
TEST(Parser, FieldsOfTheNodes) {
  Node *root = parse_text("fn f(a, b):\n    return a\nx = 7\n");
  // The counts are checked with ASSERT because the lines below index these arrays; a wrong count
  // stops the test before an element that may not exist is read.
  ASSERT_EQ(root->statement_count, 2);
  Node *fn = root->statements[0];
  EXPECT_EQ(fn->kind, NODE_FN_DEF);
  ASSERT_EQ(fn->param_count, 2);
  EXPECT_STREQ(fn->params[1], "b");
  // A function's body is itself a block, so its statements are reached through the same array as
  // the root's.
  EXPECT_EQ(fn->body->statements[0]->kind, NODE_RETURN);
  EXPECT_EQ(root->statements[1]->value->int_value, 7);
}

}  // namespace
