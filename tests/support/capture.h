// In-process runs for unit tests: out() goes to a string, and a diagnostic's
// end_run() comes back here instead of ending the test process.
#pragma once
#include <string>

#include "frontend/node.h"

struct RunResult {
  std::string output;
  int status;  // the status a diagnostic ended the run with; 0 if none did
  bool ended;  // true when a diagnostic ended the run
};

RunResult capture_run(void (*body)(void *context), void *context);

template <typename F>
RunResult capture(F &&body) {
  return capture_run([](void *context) { (*static_cast<F *>(context))(); }, &body);
}

// Tokenizes and parses `text` from a fresh parser cursor. The text must end the
// run normally (use capture() for texts that fail).
Node *parse_text(const char *text);
