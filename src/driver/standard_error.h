// The process's standard error as the sink of a run's located diagnostics
// (common/diagnostic.h), for a program's main. A write that fails is dropped:
// the run's output and its status are what count.
#pragma once

#include "common/output.h"

OutputSink standard_error_sink();
