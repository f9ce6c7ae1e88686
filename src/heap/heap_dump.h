// The coloured hexadecimal dump of the whole arena, 40 bytes to a row.
#pragma once
#include <cstdint>

#include "heap/allocator.h"

void ZORVA_visualize(Allocator *allocator);

// Integer part of x plus 1 when x exceeds it: the dump's row count.
int32_t _ceil(float x);
