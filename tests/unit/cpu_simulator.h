// A test-only model of the register machine that runs a CpuProgram in process
// and reports the final data words by variable name. Words are 32-bit signed
// and wrap; immediates are the unsigned 16-bit operand fields.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/cpu_program.h"

struct SimWord {
  std::string name;
  int32_t value;
};

struct SimResult {
  bool halted;        // false when the run stopped at a fault
  std::string fault;  // what stopped it, empty after RR_HALT
  int64_t steps;
  std::vector<SimWord> words;  // every interned name, in interning order
};

// Stops at RR_HALT, at a fault, or after `max_steps` instructions (a fault).
SimResult cpu_simulate(const CpuProgram *program, int64_t max_steps);

// The final value of `name`'s data word; false when the name was never interned.
bool sim_word(const SimResult &result, const char *name, int32_t *value);
