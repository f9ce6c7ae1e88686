// libFuzzer entry: each input runs through the echo, lexer, parser and tree
// printer, then through each mode, exactly as `zorva MODE PATH` runs it. Every
// input runs as fresh runs of its own, which give back all they took.
#include <cstdint>
#include <cstdlib>

#include "driver/driver.h"
#include "fuzz_harness.h"

namespace {

const char *const kModeWords[] = {"eval", "vm", "mycpu"};

struct Input {
  const char *mode;
  const char *text;
};

int run_mode(Run *run, void *context) {
  const Input *input = static_cast<const Input *>(context);
  return run_source(run, input->mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = fuzz_text(data, size);
  if (!text) return 0;
  for (const char *mode : kModeWords) {
    Input input{mode, text};
    fuzz_run(text, run_mode, &input);
  }
  std::free(text);
  return 0;
}
