// What a traced evaluation shows of each step: the steps in a window (every
// step outside it is still counted), with the heap dump in a style; and the
// count of the steps so far, one count per run.
#pragma once
#include <cstdint>

#include "heap/dump_style.h"

struct TraceSettings {
  int32_t first_step;  // the first step shown
  int32_t last_step;   // the last step shown
  DumpStyle dump_style;
  bool lines;  // the banner names the line of the node's place: "===== VM Step: N (line L) ====="
};

// Every step, with the coloured dump and the plain banner.
constexpr TraceSettings kEveryStep = {1, INT32_MAX, DUMP_COLOUR, false};

struct Trace {
  TraceSettings settings;
  int32_t step;  // traced evaluations so far in the run, 0 at its start
};
