// The command lines of the companion programs: options, each as --name or
// --name VALUE or --name=VALUE, and exactly one PATH; "--" ends the options.
// --help (or -h) and --version are every program's. A usage error is one
// line and status 1.
#pragma once
#include <cstdint>

#include "common/run_context.h"

// The toolchain's version, from the build (the project's version in CMake).
constexpr const char *kToolchainVersion = ZORVA_VERSION;

enum OptionValue : int32_t {
  VALUE_NONE,          // --trace
  VALUE_NEEDED,        // --max-steps N or --max-steps=N
  VALUE_AFTER_EQUALS,  // --color or --color=WHEN
};

struct OptionEntry {
  const char *name;  // "--max-steps"
  OptionValue value;
  // Takes the value (nullptr when none was given) into the settings; false
  // when the value is not one the option accepts.
  bool (*take)(const char *value, void *settings);
  const char *needs;  // what the option accepts, for its diagnostic
};

struct ProgramOptions {
  const char *name;   // "zorva-cpu", for --version
  const char *usage;  // the options and PATH, after the program name
  const char *help;   // the lines --help prints after the usage line
  const OptionEntry *options;
  int32_t option_count;
};

// Applies every option in order and returns PATH. --help, -h and --version
// print their text and end the run with status 0; a usage error ends it with 1.
const char *parse_command_line(RunContext *run, const ProgramOptions &program, int argc, char **argv,
                               void *settings);

// A whole decimal number from `min` to `max`, with nothing around it.
bool parse_whole_number(const char *text, int64_t min, int64_t max, int64_t *value);
