// The syntax tree to a machine program in one recursive pass. An expression
// compiled at register depth d leaves its value in REG[d]; statements are
// compiled at depth 0; variables are data words, a function's parameters under
// the qualified names "function.parameter".
#pragma once

#include "cpu/cpu_program.h"
#include "frontend/node.h"

// A new image holding the whole program followed by RR_HALT.
CpuProgram *compileAST(RunContext *run, Node *root);
void cpu_compile_node(CpuProgram *program, Node *node, int depth);
