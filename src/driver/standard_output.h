// The process's standard output as a run's sink, for a program's main: what
// a run has printed reaches standard output even when the process is stopped
// by SIGINT, SIGTERM or SIGHUP; on a file or a pipe a line is written at its
// end once output has waited 100 ms. This is the one place that keeps state
// of the process rather than of a run: signals and file descriptor 1 are the
// process's own.
#pragma once

#include "common/output.h"

// Once, before anything is printed: installs the signal handlers (a broken
// pipe becomes a failed write, not a signal) and returns the sink.
OutputSink standard_output_sink();

// True when standard output is a terminal (a run's output is then buffered
// by lines).
bool standard_output_is_terminal();

// The Output printing to the sink now, whose pending bytes a stop signal
// writes; nullptr when none.
void standard_output_attach(Output *output);
