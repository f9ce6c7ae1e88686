// libFuzzer entry for zorva-cpu: each input is compiled for the register
// machine and run with the trace on, as `zorva-cpu --trace` runs it, under a
// small instruction budget so that endless loops end with their fault.
#include <cstdint>
#include <cstdlib>

#include "driver/cpu_command.h"
#include "fuzz_harness.h"

namespace {

constexpr int64_t kMaxSteps = 20000;

int run_cpu(Run *run, void *) { return run_cpu_source(run, CpuRunSettings{true, true, kMaxSteps}); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char *text = fuzz_text(data, size);
  if (!text) return 0;
  fuzz_run(text, run_cpu, nullptr);
  std::free(text);
  return 0;
}
