/*
 * Expands the token list into a table indexed by TokenKind, which the lexer reads.
 */
#include "frontend/token.h"

const TokenKindInfo kTokenKinds[TOKEN_KIND_COUNT] = {
#define ZORVA_TOKEN_INFO(kind, text, rule) {#kind, text, rule},
    ZORVA_TOKEN_KINDS(ZORVA_TOKEN_INFO)
#undef ZORVA_TOKEN_INFO
};
