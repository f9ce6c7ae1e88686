// zorva-trace: runs a program as `zorva eval` does, with the evaluator's trace
// on: before every step its banner, the subtree being evaluated and the heap
// dump. Everything else it prints is byte for byte what `zorva eval` prints.
#pragma once

#include "driver/run.h"
#include "interp/trace_settings.h"

// Runs the run's text with the trace shown as `settings` say (counting the
// steps in Run::trace); returns the exit status of a run that no diagnostic
// ended.
int run_trace_source(Run *run, const TraceSettings &settings);

int trace_command_main(int argc, char **argv);
