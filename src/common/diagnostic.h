// A diagnostic in the form compilers use, beside the line a run prints on its
// output: "PATH:LINE:COLUMN: error: TEXT", then the source line and a caret
// line under the span ("^~~~"), then any note in the same form. It goes to
// the run's diagnostics sink: standard error for a program, a string for the
// embedding library, a buffer for the explorer, a string for a test. Nothing
// of it reaches the run's output.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/output.h"
#include "common/span.h"

enum Severity : int32_t { SEVERITY_ERROR, SEVERITY_WARNING, SEVERITY_NOTE };

struct RunDiagnostics {
  OutputSink sink;      // where the located form goes; a null write: nowhere
  bool colour;          // ANSI colours, as the owner decided (a terminal, NO_COLOR)
  const char *program;  // names a diagnostic made before any source is known ("zorva")
  const char *path;     // the source's name in every other ("prog.zv", "<source>")
  const char *text;     // the text the spans refer to, for the source line; nullptr for none
};

// What a diagnostic points at, and the note that names its likely cause.
struct DiagnosticPlace {
  Span span;         // line 0: no place in the source
  const char *note;  // nullptr: no note
  Span note_span;    // line 0: the note is at the diagnostic's own place
};

// A source line shown in full up to this many bytes; past it the line is cut,
// and a place beyond the cut shows no source line.
constexpr int32_t kShownLineMax = 4096;

// Writes the located form of `text` (its trailing line ends dropped) to the
// sink, with its note if it has one.
void diagnostic_write(const RunDiagnostics &d, Severity severity, const DiagnosticPlace &place, const char *text);
