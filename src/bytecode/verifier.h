// The bytecode verifier: checks, from the opcode table, what the compiler
// guarantees of every chunk it makes. It never looks at what a run would do,
// so a program that the machine stops with a run-time error (a stack
// underflow, say) passes. Checked builds run it after every compilation.
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"

struct ChunkCheck {
  bool ok;
  int32_t at;           // the instruction (or table entry) at fault, -1 for the chunk as a whole
  const char *problem;  // nullptr when ok
};

// True (ok) when: every count lies within its table; every op is in the
// instruction set; every constant, name and jump operand indexes its table or
// the code; every call's arg_count is 0 to kMaxArgs; every function and
// method entry lies in the code; the code ends with OP_HALT; and, with the
// table's stack effects, no instruction pops more than the code before it
// pushed, on any path from the start (at height 0) or from a function or
// method entry (at height param_count).
ChunkCheck verify_chunk(const Chunk *chunk);
