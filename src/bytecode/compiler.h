// Syntax tree to chunk, in one recursive pass in source order. Forward jumps
// are emitted with the target -1 and patched once the target is known.
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"
#include "frontend/node.h"

// A new zero-filled chunk of the run, holding the program and a final OP_HALT,
// with its line table. Its diagnostics are located at the node compiled.
Chunk *compile(RunContext *run, Node *root);
// Appends the code of `node`, every instruction with the place of the
// innermost node it was emitted for; the result is the last instruction's
// index for literals, variables, assignments and calls, 0 otherwise.
int32_t compile_node(Chunk *chunk, Node *node);
