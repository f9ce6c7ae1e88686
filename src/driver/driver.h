// The command line: `zorva MODE PATH`. Reads the file, echoes it, prints its
// syntax tree and hands the tree to the mode's pipeline.
#pragma once

#include <cstdint>

#include "frontend/node.h"
#include "heap/allocator.h"

// The whole program; returns the exit status of a run that was not ended by a
// diagnostic.
int driver_main(int argc, char **argv);

// The start of every run: "=== CODE ===" and the text, the tokens,
// "=== INFO ===", the syntax tree and its outline. Returns the root block.
Node *echo_and_parse(const char *text);

// The stages of a run, in order, for a caller that shows each stage's output
// apart: the front end (tokens, "=== INFO ===", the tree), then the mode's own
// output, and in vm mode the run of the machine after the listing.
enum RunStage : int32_t { STAGE_FRONT_END, STAGE_MODE, STAGE_RUN };

// Called as each stage begins, before it prints anything; nullptr (the
// default) calls nothing.
using StageHook = void (*)(RunStage stage);
void set_stage_hook(StageHook hook);

// Everything after the file has been read: the echo, the front end and the
// mode's pipeline. Returns the exit status when the run is not ended earlier by
// a diagnostic.
int run_source(const char *mode, const char *text, Allocator *allocator);
