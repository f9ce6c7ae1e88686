// One program run in process by eval, by vm and by the register machine, each
// from a fresh arena, reduced to how it ended and the final integer value of
// every variable, so that the three can be compared.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct BackendEnd {
  bool completed;          // false: a diagnostic, a run-time error or a fault stopped it
  bool division_by_zero;   // ... and it was a division by zero
  bool budget_spent;       // the fuzz build's step budget ended the run; nothing to compare
  std::string output;      // what the run printed (the listing aside)
  std::vector<std::pair<std::string, int32_t>> variables;  // by name
};

struct ThreeEnds {
  BackendEnd eval;
  BackendEnd vm;
  BackendEnd cpu;
};

// Releases all run memory first: nothing from an earlier run may be in use.
ThreeEnds run_three_backends(const char *text, int64_t cpu_max_steps);

// "" when the three agree; otherwise what differs, for a failure message.
std::string three_ends_disagree(const ThreeEnds &ends);
