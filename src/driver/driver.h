// The command line: `zorva MODE PATH`. Reads the file, echoes it, prints its
// syntax tree and hands the tree to the mode's pipeline.
#pragma once

#include "driver/run.h"

// The whole program; returns its exit status.
int driver_main(int argc, char **argv);

// Runs body(run, arg) on a run printing to the process's standard output
// (driver/standard_output.h), with its diagnostics located on standard error
// (driver/standard_error.h), coloured as colour_allowed() says for it, and
// returns the exit status: what the body returns, or the status a diagnostic
// ended it with, or 1 when a write to standard output failed. `argv0` names
// the program in a diagnostic before any source is read (its last path
// component; `fallback` when it is null). For every program's main.
int run_on_standard_output(const char *argv0, const char *fallback, int (*body)(Run *run, void *arg), void *arg);

// The start of every run of the run's text: "=== CODE ===" and the text, the
// tokens, "=== INFO ===", the syntax tree and its outline. Sets and returns
// the root block.
Node *echo_and_parse(Run *run);

// Everything after the text has been read: the echo, the front end and the
// mode's pipeline. Returns the exit status when the run is not ended earlier
// by a diagnostic.
int run_source(Run *run, const char *mode);
