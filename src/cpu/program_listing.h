// The machine program as a hexadecimal listing: a banner, then each
// instruction's comment lines (when asked for) above its four 16-bit groups.
#pragma once
#include <cstdio>

#include "cpu/cpu_program.h"

void cpu_print_code(FILE *o, const CpuProgram *program, int with_comments);
