// The syntax tree as an outline, one line per node behind its ancestors'
// branch marks, written to `o`.
#pragma once
#include <cstdint>
#include <cstdio>

#include "frontend/node.h"

void ast_debug(FILE *o, const Node *node);  // ast_print(o, node, "", 1)
void ast_print(FILE *o, const Node *node, const char *prefix, int32_t is_last);
