// The process-wide trace settings, read by the traced walk at every step.
#include "interp/trace_settings.h"

TraceSettings trace_settings = {1, INT32_MAX, DUMP_COLOUR};

TraceStepHook trace_step_hook = nullptr;

void trace_settings_reset() {
  trace_settings = TraceSettings{1, INT32_MAX, DUMP_COLOUR};
  trace_step_hook = nullptr;
}
