// Each piece is written at once with write(2): a diagnostic comes as the run
// ends, after the output before it has been written.
#include "driver/standard_error.h"

#include <unistd.h>

#include <cerrno>

namespace {

bool write_error(void *, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

OutputSink standard_error_sink() { return OutputSink{write_error, nullptr, nullptr, nullptr}; }
