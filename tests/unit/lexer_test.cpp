/*
 * Runs short source texts through tokenize and compares the token kinds, the token texts and the
 * diagnostics with fixed expectations. Accepted texts go mostly through lex, which copies the
 * tokens into vectors that compare and print easily. Refused texts run inside capture, so that a
 * diagnostic that ends the run becomes a RunResult to check and the test goes on. The last test
 * goes through parse_text instead, because it checks the located form of the diagnostics, with
 * file, line and column.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "capture.h"
#include "frontend/lexer.h"

// A failure names token kinds by the token table's names.
void PrintTo(TokenKind kind, std::ostream *os) {
  // The unsigned cast turns a negative kind into a huge number, so this one comparison keeps both
  // ends of the table from being overrun.
  if (static_cast<uint32_t>(kind) < static_cast<uint32_t>(TOKEN_KIND_COUNT)) {
    *os << kTokenKinds[kind].name;
  } else {
    *os << "token kind " << static_cast<int>(kind);
  }
}

namespace {

// Parallel lists: the same index in both is the same token.
struct Lexed {
  std::vector<TokenKind> kinds;
  std::vector<std::string> texts;
};

Lexed lex(const char *text) {
  // If tokenize left the count unset, -1 would give the loop no turns, so no token would be read.
  int32_t count = -1;
  Token *tokens = tokenize(test_run(), text, &count);
  Lexed result;
  for (int32_t i = 0; i < count; i++) {
    result.kinds.push_back(tokens[i].kind);
    result.texts.push_back(tokens[i].text);
  }
  return result;
}

// Indent and dedent stand for no source characters, so they carry the words INDENT and DEDENT as
// text. The print at index 14 is a plain identifier, and no token marks the end of the text: the
// list stops at the last line end.
TEST(Lexer, WhileLoopExampleYieldsNineteenTokens) {
  Lexed got = lex("while x < 3:\n    x = x + 1\nprint(x)\n");
  std::vector<TokenKind> want = {
      TOKEN_WHILE, TOKEN_ID,     TOKEN_LT,     TOKEN_INT,    TOKEN_COLON,  TOKEN_NEWLINE, TOKEN_INDENT,
      TOKEN_ID,    TOKEN_ASSIGN, TOKEN_ID,     TOKEN_PLUS,   TOKEN_INT,    TOKEN_NEWLINE, TOKEN_DEDENT,
      TOKEN_ID,    TOKEN_LPAREN, TOKEN_ID,     TOKEN_RPAREN, TOKEN_NEWLINE};
  EXPECT_EQ(got.kinds, want);
  EXPECT_EQ(got.texts[1], "x");
  EXPECT_EQ(got.texts[3], "3");
  EXPECT_EQ(got.texts[5], "\n");
  EXPECT_EQ(got.texts[6], "INDENT");
  EXPECT_EQ(got.texts[13], "DEDENT");
  EXPECT_EQ(got.texts[14], "print");
}

// The name becomes the suffix of the test's name, so GoogleTest needs it unique and made of
// letters, digits and underscores.
struct KindsCase {
  const char *name;
  const char *text;
  std::vector<TokenKind> kinds;
};

void PrintTo(const KindsCase &c, std::ostream *os) { *os << c.name; }

class LexerKinds : public ::testing::TestWithParam<KindsCase> {};

TEST_P(LexerKinds, YieldsExactly) { EXPECT_EQ(lex(GetParam().text).kinds, GetParam().kinds); }

// Leading spaces count in whole fours with the rest dropped: 3 give level 0, 6 give level 1, and 8
// give level 2 with one INDENT for each level. Blank lines yield only their NEWLINE, so in
// blank_lines_keep_level the DEDENT waits until just before c. The first line's spaces open no
// level, and levels still open at the end are closed even without a final newline.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerKinds,
    ::testing::Values(
        KindsCase{"empty", "", {}},
        KindsCase{"no_final_newline", "x = 1", {TOKEN_ID, TOKEN_ASSIGN, TOKEN_INT}},
        KindsCase{"six_spaces_one_level", "a\n      b", {TOKEN_ID, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_ID, TOKEN_DEDENT}},
        KindsCase{"three_spaces_level_zero", "a\n   b", {TOKEN_ID, TOKEN_NEWLINE, TOKEN_ID}},
        KindsCase{"eight_spaces_two_levels",
                  "a\n        b\n",
                  {TOKEN_ID, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_INDENT, TOKEN_ID, TOKEN_NEWLINE, TOKEN_DEDENT,
                   TOKEN_DEDENT}},
        KindsCase{"blank_lines_keep_level",
                  "a\n    b\n\n   \nc\n",
                  {TOKEN_ID, TOKEN_NEWLINE, TOKEN_INDENT, TOKEN_ID, TOKEN_NEWLINE, TOKEN_NEWLINE, TOKEN_NEWLINE,
                   TOKEN_DEDENT, TOKEN_ID, TOKEN_NEWLINE}},
        KindsCase{"leading_spaces_first_line", "    x", {TOKEN_ID}},
        KindsCase{"fraction", "3.14", {TOKEN_INT, TOKEN_DOT, TOKEN_INT}},
        KindsCase{"digits_then_letters", "12ab", {TOKEN_INT, TOKEN_ID}},
        KindsCase{"keywords_exact", "if iffy If while fn return class",
                  {TOKEN_IF, TOKEN_ID, TOKEN_ID, TOKEN_WHILE, TOKEN_FN, TOKEN_RETURN, TOKEN_CLASS}},
        KindsCase{"equals", "== = = !=", {TOKEN_EQ, TOKEN_ASSIGN, TOKEN_ASSIGN, TOKEN_NEQ}},
        KindsCase{"punctuation", "+-*/<>:,.()",
                  {TOKEN_PLUS, TOKEN_MINUS, TOKEN_STAR, TOKEN_SLASH, TOKEN_LT, TOKEN_GT, TOKEN_COLON, TOKEN_COMMA,
                   TOKEN_DOT, TOKEN_LPAREN, TOKEN_RPAREN}},
        KindsCase{"comment_is_two_slashes", "// a b", {TOKEN_SLASH, TOKEN_SLASH, TOKEN_ID, TOKEN_ID}},
        KindsCase{"string_holds_newline_without_indent", "\"a\n    b\" c", {TOKEN_STRING, TOKEN_ID}}),
    [](const ::testing::TestParamInfo<KindsCase> &info) { return std::string(info.param.name); });

// The quotes are dropped from a string's text, and a number keeps its leading zeros because the
// text is not converted here.
TEST(Lexer, TokenTextsAreTheSourceCharacters) {
  Lexed got = lex("\"a\\nb\" 007 _x9");
  ASSERT_EQ(got.texts.size(), 3u);
  EXPECT_EQ(got.texts[0], "a\\nb");  // no escape is decoded
  EXPECT_EQ(got.texts[1], "007");
  EXPECT_EQ(got.texts[2], "_x9");
}

TEST(Lexer, TwoOpenLevelsCloseAtTheEnd) {
  Lexed got = lex("a\n    b\n        c\n");
  ASSERT_GE(got.kinds.size(), 3u);
  // Stepping back three from the end is valid only because of the size check above.
  std::vector<TokenKind> tail(got.kinds.end() - 3, got.kinds.end());
  EXPECT_EQ(tail, (std::vector<TokenKind>{TOKEN_NEWLINE, TOKEN_DEDENT, TOKEN_DEDENT}));
}

struct ErrorCase {
  const char *name;
  std::string text;
  const char *message;
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class LexerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LexerErrors, EndTheRunWithOneLine) {
  const std::string &text = GetParam().text;
  RunResult r = capture([&] {
    int32_t count = 0;
    tokenize(test_run(), text.c_str(), &count);
  });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, GetParam().message);
}

// Each "+" is a token of its own, so the token with index i stands at offset i.
std::string many_tokens(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "+";
  return s;
}

// Positions are byte offsets from 0, and an unclosed string is reported at its opening quote. For
// indent_past_the_limit, 1023 pluses and the line end make 1024 tokens, and the INDENT that no
// longer fits is reported after the four spaces, at 1023 + 1 + 4 = 1028. For
// final_dedent_past_the_limit, 1021 pluses, the line end, the INDENT and x fill the table, so the
// closing DEDENT fails at the text's length, 1027.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerErrors,
    ::testing::Values(ErrorCase{"lone_bang", "x ! y", "WARN: caracter no reconocido '!' en pos 2\n"},
                      ErrorCase{"tab", "x\t", "WARN: caracter no reconocido '\t' en pos 1\n"},
                      ErrorCase{"carriage_return", "x = 1\r\n", "WARN: caracter no reconocido '\r' en pos 5\n"},
                      ErrorCase{"apostrophe_in_comment", "// it's", "WARN: caracter no reconocido ''' en pos 5\n"},
                      ErrorCase{"high_byte", "a\xC3", "WARN: caracter no reconocido '\xC3' en pos 1\n"},
                      ErrorCase{"unterminated_string", "x = \"abc", "WARN: string sin cerrar en pos 4\n"},
                      ErrorCase{"token_1025", many_tokens(1025), "WARN: demasiados tokens (max 1024) en pos 1024\n"},
                      ErrorCase{"indent_past_the_limit", many_tokens(1023) + "\n    x",
                                "WARN: demasiados tokens (max 1024) en pos 1028\n"},
                      ErrorCase{"final_dedent_past_the_limit", many_tokens(1021) + "\n    x",
                                "WARN: demasiados tokens (max 1024) en pos 1027\n"}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

// The lexer knows no comments, so a comment line is tokenized like any other
// text. Of the 95 printable ASCII characters these 18 stop it wherever they
// stand outside a string ("!" only when no "=" follows it); the README's
// pitfalls list the same 18. A double quote opens a string that never closes
// here, so it ends the run with the other message.
TEST(Lexer, RefusesEighteenPrintableCharactersEvenInAComment) {
  const std::string refused = "!#$%&';?@[\\]^`{|}~";
  ASSERT_EQ(refused.size(), 18u);
  for (char c = ' '; c <= '~'; c++) {
    // The "// " puts the character at offset 3, which every expected message names, and the line
    // end after it keeps "!" from pairing with an "=".
    std::string text = std::string("// ") + c + "\nx = 1\n";
    RunResult r = capture([&] {
      int32_t count = 0;
      tokenize(test_run(), text.c_str(), &count);
    });
    if (refused.find(c) != std::string::npos) {
      EXPECT_EQ(r.output, std::string("WARN: caracter no reconocido '") + c + "' en pos 3\n") << "character " << c;
      EXPECT_EQ(r.status, 1) << "character " << c;
    } else if (c == '"') {
      EXPECT_EQ(r.output, "WARN: string sin cerrar en pos 3\n");
    } else {
      EXPECT_FALSE(r.ended) << "character " << c << " was refused: " << r.output;
    }
  }
}

TEST(Lexer, ExactlyTheLimitFits) {
  int32_t count = 0;
  std::string text = many_tokens(1024);
  tokenize(test_run(), text.c_str(), &count);
  EXPECT_EQ(count, 1024);
}

// The lexer's diagnostics are located at the byte their "en pos N" names,
// with the note of the pitfall a byte outside the language most likely is.
TEST(Lexer, LocatesTheByteItRefusesAndNamesItsPitfall) {
  struct Case {
    const char *text;
    const char *heading;  // the located form's first line
    const char *note;     // its note's line, or nullptr for none
  };
  const Case cases[] = {
      {"x = 1 // don't\n", "test.zv:1:13: error: WARN: caracter no reconocido ''' en pos 12",
       "test.zv:1:13: note: a comment is read as tokens too: write only words, numbers and operators in it"},
      {"// a\nx = 1 $\n", "test.zv:2:7: error: WARN: caracter no reconocido '$' en pos 11", nullptr},
      {"x = 1\n    \ty\n", "test.zv:2:5: error: WARN: caracter no reconocido '\t' en pos 10",
       "test.zv:2:5: note: a tab: indent with spaces only, four a level, and put spaces between words"},
      {"s = \"abc\n", "test.zv:1:5: error: WARN: string sin cerrar en pos 4", nullptr},
  };
  for (const Case &c : cases) {
    RunResult r = capture([&] { parse_text(c.text); });
    ASSERT_TRUE(r.ended) << c.text;
    EXPECT_EQ(r.located.substr(0, r.located.find('\n')), c.heading);
    if (c.note) {
      // The added line end makes the note match up to the end of its line, not just as a prefix.
      EXPECT_NE(r.located.find(std::string(c.note) + "\n"), std::string::npos) << r.located;
    } else {
      EXPECT_EQ(r.located.find(": note: "), std::string::npos) << r.located;
    }
  }
  // The 1025th token: the 1025th "+", at offset 1024.
  std::string text = many_tokens(1025);
  RunResult r = capture([&] { parse_text(text.c_str()); });
  EXPECT_EQ(r.located.rfind("test.zv:1:1025: error: ", 0), 0u);
  EXPECT_NE(r.located.find(": note: every name, number, operator, line end, indent and dedent is a token"),
            std::string::npos)
      << r.located;
}

}  // namespace
