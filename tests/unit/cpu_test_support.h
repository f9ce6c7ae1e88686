// Helpers shared by the machine back end's tests: compile a source text in
// process, and show an image's instructions as "NAME a b dest" lines.
#pragma once
#include <string>
#include <vector>

#include "capture.h"
#include "cpu/cpu_program.h"

struct Compiled {
  CpuProgram *program;  // nullptr when a diagnostic ended the run
  RunResult run;
};

Compiled compile_source(const char *source);

// One line per instruction, the opcode by its name and the fields in decimal.
std::vector<std::string> instruction_lines(const CpuProgram *program);
