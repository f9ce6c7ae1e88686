// The lexer walks the text once, byte by byte. Indentation is measured only
// after a newline; the first line always counts as level 0. The token array has
// room for kMaxTokens and is never written past.
#include "frontend/lexer.h"

#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"

namespace {

struct Lexer {
  RunContext *run;
  const char *text;
  Token *tokens;
  int32_t count;
};

// Appends a token whose source starts at byte `start`.
void append(Lexer *lx, TokenKind kind, const char *text, int32_t start) {
  if (lx->count == kMaxTokens) run_fail(lx->run, "WARN: demasiados tokens (max %d) en pos %d\n", kMaxTokens, start);
  lx->tokens[lx->count++] = make_token(kind, text);
}

void append_fixed(Lexer *lx, TokenKind kind, int32_t start) { append(lx, kind, kTokenKinds[kind].text, start); }

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The single-character tokens, from the token table.
struct CharTokens {
  TokenKind kind_of[256];
  bool present[256];
  CharTokens() : kind_of(), present() {
    for (int k = 0; k < TOKEN_KIND_COUNT; k++) {
      if (kTokenKinds[k].rule != CHAR) continue;
      unsigned char c = static_cast<unsigned char>(kTokenKinds[k].text[0]);
      kind_of[c] = static_cast<TokenKind>(k);
      present[c] = true;
    }
  }
};
const CharTokens kCharTokens;

TokenKind keyword_or_id(const char *word) {
  for (int k = 0; k < TOKEN_KIND_COUNT; k++)
    if (kTokenKinds[k].rule == KEYWORD && std::strcmp(kTokenKinds[k].text, word) == 0) return static_cast<TokenKind>(k);
  return TOKEN_ID;
}

}  // namespace

Token make_token(TokenKind kind, const char *text) {
  Token token;
  token.kind = kind;
  token.text = text;
  return token;
}

char *substr(RunContext *run, const char *text, int32_t start, int32_t end) {
  return run_strndup(run, text + start, static_cast<size_t>(end - start));
}

Token *tokenize(RunContext *run, const char *text, int32_t *count) {
  Lexer lx{run, text, run_new_array<Token>(run, kMaxTokens), 0};
  int32_t pos = 0;
  int32_t level = 0;
  for (;;) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '\0') break;
    if (c == ' ') {
      pos++;
    } else if (c == '\n') {
      append_fixed(&lx, TOKEN_NEWLINE, pos);
      pos++;
      int32_t spaces = 0;
      while (text[pos] == ' ') {
        spaces++;
        pos++;
      }
      if (text[pos] == '\n' || text[pos] == '\0') continue;  // blank line: level unchanged
      int32_t new_level = spaces / 4;
      for (; level < new_level; level++) append_fixed(&lx, TOKEN_INDENT, pos);
      for (; level > new_level; level--) append_fixed(&lx, TOKEN_DEDENT, pos);
    } else if (kCharTokens.present[c]) {
      append_fixed(&lx, kCharTokens.kind_of[c], pos);
      pos++;
    } else if (c == '=') {
      if (text[pos + 1] == '=') {
        append_fixed(&lx, TOKEN_EQ, pos);
        pos += 2;
      } else {
        append_fixed(&lx, TOKEN_ASSIGN, pos);
        pos++;
      }
    } else if (c == '!') {
      if (text[pos + 1] != '=') run_fail(run, "WARN: caracter no reconocido '!' en pos %d\n", pos);
      append_fixed(&lx, TOKEN_NEQ, pos);
      pos += 2;
    } else if (c == '"') {
      int32_t start = pos + 1;
      int32_t end = start;
      while (text[end] != '"' && text[end] != '\0') end++;
      if (text[end] == '\0') run_fail(run, "WARN: string sin cerrar en pos %d\n", pos);
      append(&lx, TOKEN_STRING, substr(run, text, start, end), pos);
      pos = end + 1;
    } else if (is_digit(c)) {
      int32_t end = pos;
      while (is_digit(static_cast<unsigned char>(text[end]))) end++;
      append(&lx, TOKEN_INT, substr(run, text, pos, end), pos);
      pos = end;
    } else if (is_letter(c)) {
      int32_t end = pos;
      while (is_letter(static_cast<unsigned char>(text[end])) || is_digit(static_cast<unsigned char>(text[end]))) end++;
      char *word = substr(run, text, pos, end);
      append(&lx, keyword_or_id(word), word, pos);
      pos = end;
    } else {
      run_fail(run, "WARN: caracter no reconocido '%c' en pos %d\n", c, pos);
    }
  }
  for (; level > 0; level--) append_fixed(&lx, TOKEN_DEDENT, pos);
  *count = lx.count;
  return lx.tokens;
}
