// Option words are matched whole, so "--trace" never matches "--tracer"; a
// word that starts with "-" and is not "-" itself is an option until "--".
#include "driver/options.h"

#include <cstdio>
#include <cstring>

#include "common/run_exit.h"

namespace {

const char *program_name(int argc, char **argv, const ProgramOptions &program) {
  return argc > 0 && argv[0] ? argv[0] : program.name;
}

[[noreturn]] void usage_error(RunContext *run, const ProgramOptions &program, int argc, char **argv) {
  run_fail(run, "usage: %s %s\n", program_name(argc, argv, program), program.usage);
}

// The length lets a word match without its value: "--max-steps=50" is looked up by its first 11
// characters. Comparing lengths first keeps "--max" from matching "--max-steps".
const OptionEntry *find_option(const ProgramOptions &program, const char *word, size_t length) {
  for (int32_t i = 0; i < program.option_count; i++) {
    const OptionEntry &o = program.options[i];
    if (std::strlen(o.name) == length && std::strncmp(o.name, word, length) == 0) return &o;
  }
  return nullptr;
}

}  // namespace

const char *parse_command_line(RunContext *run, const ProgramOptions &program, int argc, char **argv,
                               void *settings) {
  const char *path = nullptr;
  bool options_end = false;
  for (int i = 1; i < argc; i++) {
    const char *word = argv[i];
    if (options_end || word[0] != '-' || std::strcmp(word, "-") == 0) {
      if (path) usage_error(run, program, argc, argv);
      path = word;
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      options_end = true;
      continue;
    }
    // Acts as soon as it is reached, so a bad option earlier on the line is reported instead, and
    // words after it are not looked at.
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      std::fprintf(run->out.stream, "usage: %s %s\n%s", program_name(argc, argv, program), program.usage,
                   program.help);
      run_end(run, 0);
    }
    if (std::strcmp(word, "--version") == 0) {
      std::fprintf(run->out.stream, "%s (ZORVA toolchain) %s\n", program.name, kToolchainVersion);
      run_end(run, 0);
    }
    const char *equals = std::strchr(word, '=');
    // For "--max-steps=50" the length is 11 and the value "50". "--max-steps=" gives an empty
    // value, not a null one, so the next word is not taken in its place.
    size_t length = equals ? static_cast<size_t>(equals - word) : std::strlen(word);
    const OptionEntry *option = find_option(program, word, length);
    if (!option) run_fail(run, "error: unknown option '%.*s'\n", static_cast<int>(length), word);
    const char *value = equals ? equals + 1 : nullptr;
    if (option->value == VALUE_NONE && value) run_fail(run, "error: %s takes no value\n", option->name);
    if (option->value == VALUE_NEEDED && !value) {
      // The next word is the value even when it starts with "-": in "--max-steps --trace" the
      // number parser gets "--trace" and refuses it.
      if (i + 1 >= argc) run_fail(run, "error: %s needs %s\n", option->name, option->needs);
      value = argv[++i];
    }
    if (!option->take(value, settings)) {
      run_fail(run, "error: %s needs %s, not '%s'\n", option->name, option->needs, value ? value : "");
    }
  }
  if (!path) usage_error(run, program, argc, argv);
  return path;
}

bool parse_whole_number(const char *text, int64_t min, int64_t max, int64_t *value) {
  if (!text || !*text) return false;
  int64_t n = 0;
  for (const char *c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    int digit = *c - '0';
    // Tested before multiplying so that n * 10 + digit cannot overflow. With max 255 and n 25,
    // digit 5 passes (250 / 10 = 25) and digit 6 is refused (249 / 10 = 24).
    if (n > (max - digit) / 10) return false;
    n = n * 10 + digit;
  }
  // The minimum can be judged only on the whole number, since the first digits of a valid one may
  // be below it. On any refusal *value is left as it was.
  if (n < min) return false;
  *value = n;
  return true;
}
