// The command line: `zorva MODE PATH`. Reads the file, echoes it, prints its
// syntax tree and hands the tree to the mode's pipeline.
#pragma once

#include "frontend/node.h"
#include "heap/allocator.h"

// The whole program; returns the exit status of a run that was not ended by a
// diagnostic.
int driver_main(int argc, char **argv);

// The start of every run: "=== CODE ===" and the text, the tokens,
// "=== INFO ===", the syntax tree and its outline. Returns the root block.
Node *echo_and_parse(const char *text);

// Everything after the file has been read: the echo, the front end and the
// mode's pipeline. Returns the exit status when the run is not ended earlier by
// a diagnostic.
int run_source(const char *mode, const char *text, Allocator *allocator);
