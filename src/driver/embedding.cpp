// The library's entry: each call makes a Run over the caller's sink, runs the
// source in the mode as zorva does, and destroys the run before it returns.
// The located form of its diagnostics goes to a string of the call, which the
// result carries: it is written as the run ends (a warning as the parser
// meets it), so a sink of its own would give nothing a string does not.
#include <zorva/zorva.h>

#include <new>

#include "common/run_exit.h"
#include "driver/driver.h"
#include "driver/options.h"
#include "driver/run.h"

namespace zorva {
namespace {

const char *mode_word(Mode mode) {
  switch (mode) {
    case Mode::eval: return "eval";
    case Mode::vm: return "vm";
    case Mode::mycpu: return "mycpu";
  }
  return "";
}

bool to_sink(void *user, const char *data, size_t size) {
  const Sink *sink = static_cast<const Sink *>(user);
  return sink->write(sink->user, data, size);
}

bool to_string(void *user, const char *data, std::size_t size) {
  std::string *output = static_cast<std::string *>(user);
  try {
    output->append(data, size);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

struct Call {
  std::string_view source;
  const char *mode;
};

int run_call(Run *run, void *arg) {
  const Call *call = static_cast<const Call *>(arg);
  run_take_text(run, call->source.data(), call->source.size());
  return run_source(run, call->mode);
}

}  // namespace

Result run(std::string_view source, Mode mode, Sink sink) {
  Run *r = run_create(OutputSink{to_sink, &sink, nullptr, nullptr}, false);
  if (!r) return Result{1, "ERROR: out of memory", 0, 0, 0, "<source>: error: ERROR: out of memory\n"};
  std::string located;
  RunDiagnostics &d = r->context.diagnostics;
  d.sink = OutputSink{to_string, &located, nullptr, nullptr};
  d.path = "<source>";
  Call call{source, mode_word(mode)};
  int status = run_status_of(r, run_call, &call);
  const Span &place = r->context.exit.place;
  Result result{status, r->context.exit.diagnostic, place.line, place.column, place.length, located};
  if (!run_destroy(r)) result.status = 1;
  return result;
}

Result run(std::string_view source, Mode mode, std::string &output) {
  return run(source, mode, Sink{to_string, &output});
}

const char *version() { return kToolchainVersion; }

}  // namespace zorva
