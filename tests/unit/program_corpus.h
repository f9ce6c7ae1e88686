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
// Every benchmark program (and the chain program), with its loop bounds cut
// to a few hundred turns and fib(32) to fib(12).
std::vector<CorpusProgram> bench_programs();
// Seeds 0 to count - 1.
std::vector<CorpusProgram> generated_programs(ProgramsFor mode, uint32_t count);
// Seeds 0 to count - 1 of the schedule programs (schedule_programs.h).
std::vector<CorpusProgram> schedule_programs(ProgramsFor mode, uint32_t count);

// The tree of `text` from a fresh parser cursor, or nullptr when the front
// end ends the run (a lexer or parser diagnostic).
Node *parse_or_null(const std::string &text);

// Where two runs' texts first differ, for a failure message.
std::string first_difference(const std::string &a, const std::string &b);
