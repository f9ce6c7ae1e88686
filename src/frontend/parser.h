// Tokens to the syntax tree, by recursive descent. The cursor `pos` is one
// process-wide index that only moves forward; parser_reset() rewinds it so that
// a test or a harness can parse another program in the same process.
#pragma once
#include <cstdint>

#include "frontend/node.h"
#include "frontend/token.h"

Node *parse(Token *tokens, int32_t count);
Node *parse_statement(Token *tokens);
Node *parse_expr(Token *tokens);
Node *parse_term(Token *tokens);
Node *parse_factor(Token *tokens);

void parser_reset();
