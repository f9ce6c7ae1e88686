// zorva-cpu: compiles a program for the register machine as `zorva mycpu`
// does, runs it, and prints each data word and the number of instructions
// executed.
#pragma once
#include <cstdint>

#include "cpu/cpu_machine.h"
#include "driver/run.h"

struct CpuRunSettings {
  bool trace;  // one line per executed instruction
  bool lines;  // in the trace, the source line an instruction came from, above it when it changes
  int64_t max_steps;
};

// Compiles the run's text as `zorva mycpu` does (its diagnostics end the run)
// and returns a machine loaded with the program, in the run's memory, ready
// to step.
CpuMachine *load_cpu_source(Run *run, int64_t max_steps);

// What zorva-cpu prints once the machine has stopped: every data word by name
// and the instruction count, or, for a faulted machine, the fault line, which
// ends the run with status 1.
void print_cpu_result(Run *run, const CpuMachine *machine);

// Compiles and runs the run's text; returns the exit status of a run that no
// diagnostic or fault ended.
int run_cpu_source(Run *run, const CpuRunSettings &settings);

int cpu_command_main(int argc, char **argv);
