// What a traced evaluation shows of each step: the steps in a window (every
// step outside it is still counted), with the heap dump in a style. The
// defaults show every step with the coloured dump.
#pragma once
#include <cstdint>

#include "heap/dump_style.h"

struct TraceSettings {
  int32_t first_step;  // the first step shown
  int32_t last_step;   // the last step shown
  DumpStyle dump_style;
};

extern TraceSettings trace_settings;

// Called with a shown step's number just before its banner is written, for a
// caller that shows the steps one by one; nullptr calls nothing.
using TraceStepHook = void (*)(int32_t step);
extern TraceStepHook trace_step_hook;

void trace_settings_reset();  // every step, coloured, no hook
