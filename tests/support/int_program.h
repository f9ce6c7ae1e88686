// Generated integer programs in the part of the language that eval, vm and
// zorva-cpu all run alike: assignments, + - * / (wrapping, truncating),
// comparisons as values, unary minus, if over a comparison, and while loops
// that count a counter of their own up to a small bound or down to 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Where the generator's choices come from: a seeded generator, or the bytes of
// a fuzz input (0 for every choice once they run out, which ends the program).
struct Choices {
  const uint8_t *bytes;  // nullptr: use the seed
  size_t size;
  size_t at;
  uint64_t seed;
};

Choices seeded_choices(uint64_t seed);
Choices byte_choices(const uint8_t *bytes, size_t size);

// A number from 0 to count - 1.
uint32_t choose(Choices &choices, uint32_t count);

// The program's text. Every variable and counter is assigned before any other
// statement, so every run (one that stops at a division by zero included)
// ends with the same set of names in all three back ends.
std::string generate_int_program(Choices &choices);
