// The chunk listing of vm mode: names, constants, instructions, user functions,
// classes and an end line, written to `o`. Reads the chunk, changes nothing.
#pragma once
#include <cstdio>

#include "bytecode/chunk.h"

void print_chunk(FILE *o, const Chunk *chunk);
