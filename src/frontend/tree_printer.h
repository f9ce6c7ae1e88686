// The syntax tree as an outline, one line per node behind its ancestors'
// branch marks.
#pragma once
#include <cstdint>

#include "frontend/node.h"

void ast_debug(const Node *node);  // ast_print(node, "", 1)
void ast_print(const Node *node, const char *prefix, int32_t is_last);
