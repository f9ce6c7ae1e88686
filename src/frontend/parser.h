// Tokens to the syntax tree, by recursive descent. The cursor only moves
// forward; it lives in the Parser record, which its run owns, so a process
// parses as many programs as it makes parsers.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "frontend/node.h"
#include "frontend/token.h"

struct Parser {
  RunContext *run;  // the run whose memory the tree takes and whose diagnostics end it
  Token *tokens;
  int32_t count;
  int32_t pos;  // the cursor: index of the current token
};

// A parser at the first of `count` tokens.
void parser_start(Parser *parser, RunContext *run, Token *tokens, int32_t count);

// The whole program from the cursor on: the root block of its statements.
Node *parse(Parser *parser);
Node *parse_statement(Parser *parser);
Node *parse_expr(Parser *parser);
Node *parse_term(Parser *parser);
Node *parse_factor(Parser *parser);
