// Source text to tokens. Indentation becomes INDENT and DEDENT tokens, four
// spaces to a level; the lexer stops at the first NUL.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "frontend/token.h"

// Returns an array of up to kMaxTokens tokens and stores their number in
// `count`. An unrecognised character, an unterminated string or a text that
// needs too many tokens ends the run with a "WARN:" line, located at the byte
// its "en pos N" names.
Token *tokenize(RunContext *run, const char *text, int32_t *count);

Token make_token(TokenKind kind, const char *text, Span span);

// A new NUL-terminated copy of text[start, end).
char *substr(RunContext *run, const char *text, int32_t start, int32_t end);
