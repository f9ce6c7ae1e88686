// Every input gets a run of its own, made and destroyed here: nothing of one
// input's run can reach the next.
#include "fuzz_harness.h"

#include <cstdlib>
#include <cstring>

namespace {

bool drop(void *, const char *, size_t) { return true; }

}  // namespace

char *fuzz_text(const uint8_t *data, size_t size) {
  char *text = static_cast<char *>(std::malloc(size + 1));
  if (!text) return nullptr;
  std::memcpy(text, data, size);
  text[size] = '\0';
  return text;
}

void fuzz_run(const char *text, int (*body)(Run *run, void *context), void *context) {
  Run *run = run_create(OutputSink{drop, nullptr, nullptr, nullptr}, false);
  if (!run) std::abort();
  run->text = text;
  run->context.diagnostics = RunDiagnostics{OutputSink{drop, nullptr, nullptr, nullptr}, true, "zorva", "<fuzz>", text};
  run_status_of(run, body, context);
  run_destroy(run);
}
