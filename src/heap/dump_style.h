// How the heap dump marks what each byte belongs to: by ANSI colour (the
// default, for a terminal) or by a plain character in front of each cell, for
// text that has to be read without colours.
#pragma once
#include <cstdint>

enum DumpStyle : uint8_t { DUMP_COLOUR, DUMP_PLAIN };
