// zorva-cpu: compiles a program for the register machine as `zorva mycpu`
// does, runs it, and prints each data word and the number of instructions
// executed.
#pragma once
#include <cstdint>

struct CpuRunSettings {
  bool trace;  // one line per executed instruction
  int64_t max_steps;
};

// Compiles and runs `text`; returns the exit status of a run that no
// diagnostic or fault ended.
int run_cpu_source(const char *text, const CpuRunSettings &settings);

int cpu_command_main(int argc, char **argv);
