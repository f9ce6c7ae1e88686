// libFuzzer entry: each input runs through the echo, lexer, parser and tree
// printer, then through each mode, exactly as `zorva MODE PATH` runs it. Every
// run starts from fresh process-wide state and gives back all it allocated.
#include <cstdint>
#include <cstdlib>

#include "driver/driver.h"
#include "fuzz_harness.h"

namespace {

const char *const kModeWords[] = {"eval", "vm", "mycpu"};

struct Run {
  const char *mode;
  const char *text;
};

void run_mode(void *context, Allocator *allocator) {
  const Run *run = static_cast<const Run *>(context);
  run_source(run->mode, run->text, allocator);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = fuzz_text(data, size);
  if (!text) return 0;
  for (const char *mode : kModeWords) {
    Run run{mode, text};
    fuzz_run(run_mode, &run);
  }
  std::free(text);
  return 0;
}
