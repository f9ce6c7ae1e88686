// The chunk listing of vm mode: names, constants, instructions, user functions,
// classes and an end line, written to out(). Reads the chunk, changes nothing.
#pragma once

#include "bytecode/chunk.h"

void print_chunk(const Chunk *chunk);
