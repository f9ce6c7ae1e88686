// In-process runs for unit tests. Each test thread has one run context whose
// records live until the process ends (or until test_release_memory());
// everything a test makes against it (an allocator, a chunk, a machine)
// prints through it. capture() points its output at a string and gives it a
// landing, so a diagnostic comes back there instead of ending the test.
// A capture's body must own nothing when it calls code that can end the run
// (common/run_exit.h): keep strings and vectors outside the lambda.
#pragma once
#include <cstdio>
#include <string>

#include "common/run_context.h"
#include "frontend/node.h"

struct RunResult {
  std::string output;
  int status;  // the status a diagnostic ended the run with; 0 if none did
  bool ended;  // true when a diagnostic (or run_end) ended the run
  bool restarted;  // schedule_matters() left the run (on a cheaper schedule)
  // What the diagnostics sink took (the located form, without colour, the
  // source named "test.zv"), and the place of the last diagnostic.
  std::string located;
  Span place;
};

// This thread's test context, and the stream it prints to.
RunContext *test_run();
FILE *test_out();

RunResult capture_run(void (*body)(void *context), void *context);

template <typename F>
RunResult capture(F &&body) {
  return capture_run([](void *context) { (*static_cast<F *>(context))(); }, &body);
}

// Tokenizes and parses a copy of `text` in this thread's memory with a parser
// of its own. The text must end the run normally (use capture() for texts
// that fail). The copy is the text the located diagnostics of later captures
// show lines of, until the next parse_text() or test_release_memory().
Node *parse_text(const char *text);

// Gives back every record made against this thread's context so far: nothing
// made before may be used after.
void test_release_memory();
