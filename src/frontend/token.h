// Token kinds, declared once. The numbers are part of the interface: the
// parser's error message prints them.
#pragma once
#include <cstdint>

#include "common/span.h"

// X(kind, fixed text or nullptr when the text is the source's own, lexer rule)
//   LITERAL: text copied from the source; KEYWORD: an identifier that is this
//   word; CHAR: the single character in the text; OTHER: produced by its own rule.
#define ZORVA_TOKEN_KINDS(X)       \
  X(TOKEN_INT, nullptr, LITERAL)   \
  X(TOKEN_STRING, nullptr, LITERAL) \
  X(TOKEN_ID, nullptr, LITERAL)    \
  X(TOKEN_IF, "if", KEYWORD)       \
  X(TOKEN_WHILE, "while", KEYWORD) \
  X(TOKEN_FN, "fn", KEYWORD)       \
  X(TOKEN_RETURN, "return", KEYWORD) \
  X(TOKEN_CLASS, "class", KEYWORD) \
  X(TOKEN_ASSIGN, "=", OTHER)      \
  X(TOKEN_PLUS, "+", CHAR)         \
  X(TOKEN_MINUS, "-", CHAR)        \
  X(TOKEN_STAR, "*", CHAR)         \
  X(TOKEN_SLASH, "/", CHAR)        \
  X(TOKEN_EQ, "==", OTHER)         \
  X(TOKEN_NEQ, "!=", OTHER)        \
  X(TOKEN_LT, "<", CHAR)           \
  X(TOKEN_GT, ">", CHAR)           \
  X(TOKEN_LPAREN, "(", CHAR)       \
  X(TOKEN_RPAREN, ")", CHAR)       \
  X(TOKEN_COLON, ":", CHAR)        \
  X(TOKEN_COMMA, ",", CHAR)        \
  X(TOKEN_DOT, ".", CHAR)          \
  X(TOKEN_NEWLINE, "\n", OTHER)    \
  X(TOKEN_INDENT, "INDENT", OTHER) \
  X(TOKEN_DEDENT, "DEDENT", OTHER)

enum TokenKind : int32_t {
#define ZORVA_TOKEN_ENUM(kind, text, rule) kind,
  ZORVA_TOKEN_KINDS(ZORVA_TOKEN_ENUM)
#undef ZORVA_TOKEN_ENUM
  TOKEN_KIND_COUNT
};
static_assert(TOKEN_KIND_COUNT == 25, "token kinds are numbered 0 to 24");

enum TokenRule : int32_t { LITERAL, KEYWORD, CHAR, OTHER };

struct TokenKindInfo {
  const char *name;  // "TOKEN_INT"
  const char *text;  // the shared text of fixed tokens, nullptr for literals
  TokenRule rule;
};

extern const TokenKindInfo kTokenKinds[TOKEN_KIND_COUNT];

struct Token {
  TokenKind kind;
  const char *text;  // NUL-terminated; lives until the process ends
  // Where it stands: its bytes (a string's with both quotes); for an INDENT or
  // DEDENT, the place after the line's leading spaces (the end of the text for
  // the last DEDENTs), with length 0; for a NEWLINE, the line end itself.
  Span span;
};

// A token that only lays out the lines, and so ends no node.
inline bool token_is_layout(TokenKind kind) {
  return kind == TOKEN_NEWLINE || kind == TOKEN_INDENT || kind == TOKEN_DEDENT;
}

constexpr int32_t kMaxTokens = 1024;
