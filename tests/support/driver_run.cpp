/*
 * Gives a run a sink that appends its printed bytes to the record's own string.
 */
#include "driver_run.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool append(void *user, const char *data, size_t size) {
  static_cast<std::string *>(user)->append(data, size);
  return true;
}

}  // namespace

DriverRun::DriverRun() : run(run_create(OutputSink{append, &text_, nullptr, nullptr}, false)) {
  if (!run) std::abort();
}

DriverRun::~DriverRun() { run_destroy(run); }

int DriverRun::run_body(int (*f)(Run *run, void *arg), void *arg) { return run_status_of(run, f, arg); }

const std::string &DriverRun::output() {
  // Bytes still buffered in the stream reach text_ only through this flush.
  std::fflush(run->context.out.stream);
  return text_;
}
