// libFuzzer entry for zorva-trace: each input runs as `zorva-trace` runs it.
// The input's last byte also picks the dump style and the window of steps
// shown, so that every combination is reached.
#include <cstdint>
#include <cstdlib>

#include "driver/trace_command.h"
#include "fuzz_harness.h"

namespace {

struct Run {
  const char *text;
  TraceSettings settings;
};

void run_trace(void *context, Allocator *allocator) {
  const Run *run = static_cast<const Run *>(context);
  run_trace_source(run->text, run->settings, allocator);
}

// Bit 0: plain or coloured; bits 1-3: the first step shown (1 to 8);
// bits 4-6: how many more (0 to 6, or 7 for every later step).
TraceSettings settings_from(uint8_t b) {
  int32_t first = 1 + ((b >> 1) & 7);
  int32_t more = (b >> 4) & 7;
  return TraceSettings{first, more == 7 ? INT32_MAX : first + more, (b & 1) ? DUMP_PLAIN : DUMP_COLOUR};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = fuzz_text(data, size);
  if (!text) return 0;
  Run run{text, settings_from(size > 0 ? data[size - 1] : 0)};
  fuzz_run(run_trace, &run);
  std::free(text);
  return 0;
}
