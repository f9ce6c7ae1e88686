// Random ZORVA programs for the differential tests: seeded and deterministic,
// so a failing seed can be run again. Every program parses; most run to their
// end (loops are bounded by counters nothing else writes, functions call only
// those defined before them, recursion is bounded by its argument), and a few
// stop with a run-time error on purpose (a variable never assigned, a division
// by zero, a string where a number is expected).
#pragma once
#include <cstdint>
#include <string>

enum class ProgramsFor {
  kEval,  // integers, strings, if, while, the built-ins print, println and len
  kVm,    // and functions, recursion, classes, fields, methods and debugHeap
};

std::string generate_program(uint32_t seed, ProgramsFor mode);
