// ZORVA as a library: run a program's text in one of zorva's modes, with
// everything it prints going to a sink you give. Each call is a run of its
// own, made from a fresh context and released before it returns, so calls
// share nothing: make as many as you like in one process, one after another
// or at the same time on several threads.
//
//   #include <zorva/zorva.h>
//   std::string output;
//   zorva::Result r = zorva::run(source, zorva::Mode::vm, output);
//   // output holds what `zorva vm FILE` prints; r.status its exit status
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zorva {

// The modes of `zorva MODE PATH`.
enum class Mode { eval, vm, mycpu };

// Where a run's output goes: write(user, data, size) takes each piece as it is
// written, in order; it returns false when it could not take them, which ends
// the run with status 1, as a failed write to standard output ends zorva.
struct Sink {
  bool (*write)(void *user, const char *data, std::size_t size);
  void *user;
};

struct Result {
  int status;              // the exit status `zorva MODE` gives: 0 after a completed run, 1 after a diagnostic
  std::string diagnostic;  // the diagnostic line that ended the run, without its line end; empty for none
  // Where in the source the diagnostic points: its line and column (from 1,
  // the column in bytes) and the bytes it covers; line 0 when it names no
  // place, or when there is no diagnostic.
  int line;
  int column;
  int length;
  // What `zorva MODE FILE` writes to standard error for the run, without
  // colour and with the source named "<source>": for a diagnostic
  // "<source>:LINE:COLUMN: error: " and its words, the source line, a caret
  // line under the place and any note; before it, any warning. Empty when
  // there is none of them.
  std::string located;
};

// Runs `source` (read up to its first NUL byte, as zorva reads a file) in
// `mode`. The output is byte for byte what `zorva MODE FILE` prints for a FILE
// holding the text: "=== CODE ===", the text, "=== INFO ===", the syntax
// tree, then the mode's own output and any diagnostic.
Result run(std::string_view source, Mode mode, Sink sink);
// The same, with the output appended to `output`.
Result run(std::string_view source, Mode mode, std::string &output);

// The toolchain's version, as `zorva --version` prints it.
const char *version();

}  // namespace zorva
