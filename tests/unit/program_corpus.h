// The programs the differential tests run both ways: every golden program and
// every example of the repository, and generated ones.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/node.h"
#include "program_generator.h"

struct CorpusProgram {
  std::string name;  // the path below the repository, or "generated N"
  std::string text;  // ends at the first NUL, as the driver's text does
};

// Every golden program that zorva itself runs (an expected output for eval,
// vm or mycpu beside it; a program only a companion program runs may never end
// in these modes) and every example, in path order.
std::vector<CorpusProgram> repository_programs();
// Seeds 0 to count - 1.
std::vector<CorpusProgram> generated_programs(ProgramsFor mode, uint32_t count);

// The tree of `text` from a fresh parser cursor, or nullptr when the front
// end ends the run (a lexer or parser diagnostic).
Node *parse_or_null(const std::string &text);

// Where two runs' texts first differ, for a failure message.
std::string first_difference(const std::string &a, const std::string &b);
