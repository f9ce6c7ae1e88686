// libFuzzer entry for zorva-trace: each input runs as `zorva-trace` runs it.
// The input's last byte also picks the dump style, the window of steps shown
// and the banner, so that every combination is reached.
#include <cstdint>
#include <cstdlib>

#include "driver/trace_command.h"
#include "fuzz_harness.h"

namespace {

struct Input {
  const char *text;
  TraceSettings settings;
};

int run_trace(Run *run, void *context) {
  const Input *input = static_cast<const Input *>(context);
  return run_trace_source(run, input->settings);
}

// Bit 0: plain or coloured; bits 1-3: the first step shown (1 to 8);
// bits 4-6: how many more (0 to 6, or 7 for every later step); bit 7: the
// banner with the node's line.
TraceSettings settings_from(uint8_t b) {
  int32_t first = 1 + ((b >> 1) & 7);
  int32_t more = (b >> 4) & 7;
  return TraceSettings{first, more == 7 ? INT32_MAX : first + more, (b & 1) ? DUMP_PLAIN : DUMP_COLOUR, (b & 0x80) != 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = fuzz_text(data, size);
  if (!text) return 0;
  Input input{text, settings_from(size > 0 ? data[size - 1] : 0)};
  fuzz_run(text, run_trace, &input);
  std::free(text);
  return 0;
}
