// The colour choice is made here, once: "auto" colours the dump only when
// standard output is a terminal, as the NO_COLOR and TERM conventions allow.
// The window hides steps, never runs fewer.
#include "driver/trace_command.h"

#include <unistd.h>

#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/source_file.h"
#include "driver/terminal_colour.h"
#include "interp/evaluator.h"

namespace {

enum ColourChoice { COLOUR_AUTO, COLOUR_ALWAYS, COLOUR_NEVER };

// What the option handlers fill in through their untyped pointer; trace_command sets the defaults
// first and turns the result into TraceSettings. Both step bounds are inclusive, with 1 <=
// first_step <= last_step.
struct Settings {
  ColourChoice colour;
  int32_t first_step;
  int32_t last_step;
  bool lines;
};

bool take_lines(const char *, void *settings) {
  static_cast<Settings *>(settings)->lines = true;
  return true;
}

// A null value is "--color" given alone and counts as "always". An unknown word returns false and
// leaves the earlier choice as it was.
bool take_colour(const char *value, void *settings) {
  ColourChoice &colour = static_cast<Settings *>(settings)->colour;
  if (!value || std::strcmp(value, "always") == 0) {
    colour = COLOUR_ALWAYS;
  } else if (std::strcmp(value, "never") == 0) {
    colour = COLOUR_NEVER;
  } else if (std::strcmp(value, "auto") == 0) {
    colour = COLOUR_AUTO;
  } else {
    return false;
  }
  return true;
}

// "A-B", "A-" (from A on) or "A" (that step alone), with 1 <= A <= B.
bool take_steps(const char *value, void *settings) {
  Settings *s = static_cast<Settings *>(settings);
  const char *dash = std::strchr(value, '-');
  size_t first_length = dash ? static_cast<size_t>(dash - value) : std::strlen(value);
  // An empty first part refuses "-5". Ten characters are enough for INT32_MAX (2147483647) and,
  // with the NUL, just fill first_text, so this test must come before the copy.
  if (first_length == 0 || first_length > 10) return false;
  char first_text[11];
  std::memcpy(first_text, value, first_length);
  first_text[first_length] = '\0';
  // The open end is the default: "5-" leaves last at INT32_MAX, while "5" alone sets it to 5
  // below.
  int64_t first = 0, last = INT32_MAX;
  if (!parse_whole_number(first_text, 1, INT32_MAX, &first)) return false;
  if (!dash) {
    last = first;
  } else if (dash[1] != '\0' && !parse_whole_number(dash + 1, first, INT32_MAX, &last)) {
    return false;
  }
  // Stored only once both parts are accepted, so a refused value changes neither bound. B is
  // parsed with A as its minimum: "3-7" gives 3 and 7, "7-3" is refused.
  s->first_step = static_cast<int32_t>(first);
  s->last_step = static_cast<int32_t>(last);
  return true;
}

// The entry count in kProgram follows this table through sizeof, but the help text there is
// written by hand and must be kept in step.
const OptionEntry kOptions[] = {
    {"--color", VALUE_AFTER_EQUALS, take_colour, "auto, always or never"},
    {"--steps", VALUE_NEEDED, take_steps, "A-B, A- or A, steps counted from 1 with A <= B"},
    {"--lines", VALUE_NONE, take_lines, ""},
};

const ProgramOptions kProgram = {
    "zorva-trace",
    "[--color[=auto|always|never]] [--steps A-B] [--lines] PATH",
    "Runs PATH as `zorva eval` does, with the evaluator's trace on: before every\n"
    "step, \"===== VM Step: N =====\", \"executing node:\", the subtree, an empty\n"
    "line and the heap dump. The program's own output stays in place.\n"
    "  --color=WHEN    colour the heap dump: auto (the default; only when standard\n"
    "                  output is a terminal, NO_COLOR is not set and TERM is not\n"
    "                  dumb), always (also --color alone) or never;\n"
    "                  without colour each cell starts with its kind: '.' untouched,\n"
    "                  'h' header in use, 'p' payload in use, '~' free\n"
    "  --steps A-B     show only steps A to B (A- from A on, A alone); the program\n"
    "                  still runs whole and every step is counted\n"
    "  --lines         the banner names the source line of the step's node:\n"
    "                  \"===== VM Step: N (line L) =====\"\n"
    "  --help, -h      this text\n"
    "  --version       the version\n"
    "Exit status: 0 when the program ran to its end, 1 after any diagnostic.\n",
    kOptions,
    sizeof kOptions / sizeof kOptions[0],
};

// Carries main's arguments through the single void pointer that a run's body receives.
struct CommandLine {
  int argc;
  char **argv;
};

// "auto" colours only a terminal, and never when NO_COLOR is set (to anything
// but the empty string) or TERM is "dumb".
bool colour_wanted(ColourChoice choice) {
  // An explicit choice settles it here, without looking at the terminal or the environment.
  if (choice != COLOUR_AUTO) return choice == COLOUR_ALWAYS;
  return colour_allowed(STDOUT_FILENO);
}

int trace_command(Run *run, void *arg) {
  const CommandLine &c = *static_cast<CommandLine *>(arg);
  // With no options every step is shown, from 1 to INT32_MAX, and the banners name no line.
  Settings settings{COLOUR_AUTO, 1, INT32_MAX, false};
  const char *path = parse_command_line(&run->context, kProgram, c.argc, c.argv, &settings);
  read_source(run, path);
  bool colour = colour_wanted(settings.colour);
  return run_trace_source(
      run, TraceSettings{settings.first_step, settings.last_step, colour ? DUMP_COLOUR : DUMP_PLAIN, settings.lines});
}

}  // namespace

// The text must already be in the run. The step counter starts again from 0, and the tree is built
// before the attempt begins, since eval walks it. attempt_begin has to precede the Env, because it
// gives back the previous attempt's records and supplies the arena. There is one attempt only,
// without the restart of run_eval_scheduled.
int run_trace_source(Run *run, const TraceSettings &settings) {
  run->trace = Trace{settings, 0};
  echo_and_parse(run);
  attempt_begin(run);
  run->attempt.env = run_new_array<Env>(&run->context, 1);
  eval(run->root, run->attempt.env, run->attempt.allocator, &run->trace, 1);
  return 0;
}

// An empty argument list has no argv[0] to pass on, so null goes in its place.
int trace_command_main(int argc, char **argv) {
  CommandLine c{argc, argv};
  return run_on_standard_output(argc > 0 ? argv[0] : nullptr, "zorva-trace", trace_command, &c);
}
