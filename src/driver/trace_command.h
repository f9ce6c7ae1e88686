// zorva-trace: runs a program as `zorva eval` does, with the evaluator's trace
// on: before every step its banner, the subtree being evaluated and the heap
// dump. Everything else it prints is byte for byte what `zorva eval` prints.
#pragma once

#include "heap/allocator.h"
#include "interp/trace_settings.h"

// Runs `text` with the trace shown as `settings` say; returns the exit status
// of a run that no diagnostic ended.
int run_trace_source(const char *text, const TraceSettings &settings, Allocator *allocator);

int trace_command_main(int argc, char **argv);
