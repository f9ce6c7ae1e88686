// The lexer walks the text once, byte by byte, counting lines as it goes, so
// every token's place is known when it is made. Indentation is measured only
// after a newline; the first line always counts as level 0. The token array
// has room for kMaxTokens and is never written past.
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
  int32_t line;        // the line of the byte at `at`, from 1
  int32_t line_start;  // the offset of that line's first byte
  int32_t at;          // where the token being made starts
};

Span span_of(const Lexer *lx, int32_t start, int32_t length) {
  return Span{start, lx->line, start - lx->line_start + 1, length};
}

// The place of the token being made, for a diagnostic of memory.
bool lexer_place(const void *user, Span *span) {
  const Lexer *lx = static_cast<const Lexer *>(user);
  *span = span_of(lx, lx->at, 1);
  return true;
}

// True when "//" stands among the tokens of the line being read: what
// follows it is a comment.
bool in_comment(const Lexer *lx) {
  for (int32_t i = lx->count - 1; i > 0 && lx->tokens[i].kind != TOKEN_NEWLINE; i--) {
    if (lx->tokens[i].kind == TOKEN_SLASH && lx->tokens[i - 1].kind == TOKEN_SLASH) return true;
  }
  return false;
}

// The README's pitfall a byte outside the language most likely is, or none.
const char *stray_byte_note(const Lexer *lx, unsigned char c) {
  if (c == '\t') return "a tab: indent with spaces only, four a level, and put spaces between words";
  if (c == '\r') return "a carriage return: the file has Windows line ends; convert it first: sed -i 's/\\r$//' FILE";
  if (in_comment(lx)) return "a comment is read as tokens too: write only words, numbers and operators in it";
  return nullptr;
}

[[noreturn]] void refuse_byte(Lexer *lx, unsigned char c, int32_t pos) {
  run_fail_at(lx->run, DiagnosticPlace{span_of(lx, pos, 1), stray_byte_note(lx, c), kNoSpan},
              "WARN: caracter no reconocido '%c' en pos %d\n", c, pos);
}

// Appends a token whose source is text[start, start + length).
void append(Lexer *lx, TokenKind kind, const char *text, int32_t start, int32_t length) {
  if (lx->count == kMaxTokens) {
    const char *note = "every name, number, operator, line end, indent and dedent is a token, comments included: "
                       "use loops and functions instead of repeated lines";
    run_fail_at(lx->run, DiagnosticPlace{span_of(lx, start, length), note, kNoSpan},
                "WARN: demasiados tokens (max %d) en pos %d\n", kMaxTokens, start);
  }
  lx->tokens[lx->count++] = make_token(kind, text, span_of(lx, start, length));
}

void append_fixed(Lexer *lx, TokenKind kind, int32_t start, int32_t length) {
  append(lx, kind, kTokenKinds[kind].text, start, length);
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The single-character tokens, from the token table.
struct CharTokens {
  TokenKind kind_of[256];
  bool present[256];
  // Tokens with rule OTHER are left out: "=" and "==" share a first byte, so tokenize has to look
  // one byte ahead for them.
  CharTokens() : kind_of(), present() {
    for (int k = 0; k < TOKEN_KIND_COUNT; k++) {
      if (kTokenKinds[k].rule != CHAR) continue;
      unsigned char c = static_cast<unsigned char>(kTokenKinds[k].text[0]);
      kind_of[c] = static_cast<TokenKind>(k);
      present[c] = true;
    }
  }
};
// Built during static initialisation from kTokenKinds, which lives in another source file. That is
// sound because kTokenKinds holds only constants and so is initialised before any constructor
// runs.
const CharTokens kCharTokens;

TokenKind keyword_or_id(const char *word) {
  // The whole word must match, so "iffy" stays a TOKEN_ID.
  for (int k = 0; k < TOKEN_KIND_COUNT; k++)
    if (kTokenKinds[k].rule == KEYWORD && std::strcmp(kTokenKinds[k].text, word) == 0) return static_cast<TokenKind>(k);
  return TOKEN_ID;
}

// A line begins at `start`.
void new_line(Lexer *lx, int32_t start) {
  lx->line++;
  lx->line_start = start;
}

}  // namespace

Token make_token(TokenKind kind, const char *text, Span span) {
  Token token;
  token.kind = kind;
  token.text = text;
  token.span = span;
  return token;
}

char *substr(RunContext *run, const char *text, int32_t start, int32_t end) {
  return run_strndup(run, text + start, static_cast<size_t>(end - start));
}

Token *tokenize(RunContext *run, const char *text, int32_t *count) {
  Lexer lx{run, text, nullptr, 0, 1, 0, 0};
  const RunPlace outer = run_place_set(run, RunPlace{lexer_place, &lx});
  lx.tokens = run_new_array<Token>(run, kMaxTokens);
  int32_t pos = 0;
  int32_t level = 0;
  for (;;) {
    lx.at = pos;
    unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '\0') break;
    if (c == ' ') {
      pos++;
    } else if (c == '\n') {
      append_fixed(&lx, TOKEN_NEWLINE, pos, 1);
      pos++;
      new_line(&lx, pos);
      int32_t spaces = 0;
      while (text[pos] == ' ') {
        spaces++;
        pos++;
      }
      if (text[pos] == '\n' || text[pos] == '\0') continue;  // blank line: level unchanged
      int32_t new_level = spaces / 4;
      for (; level < new_level; level++) append_fixed(&lx, TOKEN_INDENT, pos, 0);
      for (; level > new_level; level--) append_fixed(&lx, TOKEN_DEDENT, pos, 0);
    } else if (kCharTokens.present[c]) {
      append_fixed(&lx, kCharTokens.kind_of[c], pos, 1);
      pos++;
    } else if (c == '=') {
      if (text[pos + 1] == '=') {
        append_fixed(&lx, TOKEN_EQ, pos, 2);
        pos += 2;
      } else {
        append_fixed(&lx, TOKEN_ASSIGN, pos, 1);
        pos++;
      }
    } else if (c == '!') {
      if (text[pos + 1] != '=') refuse_byte(&lx, '!', pos);
      append_fixed(&lx, TOKEN_NEQ, pos, 2);
      pos += 2;
    } else if (c == '"') {
      int32_t start = pos + 1;
      int32_t end = start;
      while (text[end] != '"' && text[end] != '\0') end++;
      if (text[end] == '\0') {
        run_fail_at(run, DiagnosticPlace{span_of(&lx, pos, 1), nullptr, kNoSpan}, "WARN: string sin cerrar en pos %d\n",
                    pos);
      }
      append(&lx, TOKEN_STRING, substr(run, text, start, end), pos, end + 1 - pos);
      // A string may span lines: the line count goes on past its line ends.
      for (int32_t i = start; i < end; i++) {
        if (text[i] == '\n') new_line(&lx, i + 1);
      }
      pos = end + 1;
    } else if (is_digit(c)) {
      int32_t end = pos;
      while (is_digit(static_cast<unsigned char>(text[end]))) end++;
      append(&lx, TOKEN_INT, substr(run, text, pos, end), pos, end - pos);
      pos = end;
    } else if (is_letter(c)) {
      int32_t end = pos;
      while (is_letter(static_cast<unsigned char>(text[end])) || is_digit(static_cast<unsigned char>(text[end]))) end++;
      char *word = substr(run, text, pos, end);
      append(&lx, keyword_or_id(word), word, pos, end - pos);
      pos = end;
    } else {
      refuse_byte(&lx, c, pos);
    }
  }
  for (; level > 0; level--) append_fixed(&lx, TOKEN_DEDENT, pos, 0);
  run_place_set(run, outer);
  *count = lx.count;
  return lx.tokens;
}
