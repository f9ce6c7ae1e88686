// Tokens to the syntax tree, by recursive descent. The cursor only moves
// forward; it lives in the Parser record, which its run owns, so a process
// parses as many programs as it makes parsers. Every node gets its place
// (Node::span). A syntax error is located at the token the parser could not
// use, with a note when the cause is one of the layout pitfalls; "==" or
// "!=" with a string literal operand is a warning (common/run_exit.h).
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "frontend/node.h"
#include "frontend/token.h"

// Room for a note that names a pitfall of the program's layout.
constexpr size_t kParserNoteMax = 192;

struct Parser {
  RunContext *run;  // the run whose memory the tree takes and whose diagnostics end it
  Token *tokens;
  int32_t count;
  int32_t pos;  // the cursor: index of the current token
  // The first header whose stepped-over tokens are not ':', a line end and an
  // indent: what a later syntax error most likely comes from. Its note names
  // the pitfall; "" while every header so far was well formed.
  char suspect[kParserNoteMax];
  Span suspect_span;
};

// A parser at the first of `count` tokens.
void parser_start(Parser *parser, RunContext *run, Token *tokens, int32_t count);

// The whole program from the cursor on: the root block of its statements.
Node *parse(Parser *parser);
Node *parse_statement(Parser *parser);
Node *parse_expr(Parser *parser);
Node *parse_term(Parser *parser);
Node *parse_factor(Parser *parser);
