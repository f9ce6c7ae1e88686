// The stream is a stdio cookie stream whose buffer is Output::buffer, so the
// bytes printed and not yet handed on are always its first __fpending() bytes
// (a sink that writes them from a signal handler relies on it). The write
// function counts, drops and hands on; it never ends anything.
#include "common/output.h"

#include <stdio_ext.h>

namespace {

ssize_t hand_on(void *cookie, const char *data, size_t size) {
  Output *o = static_cast<Output *>(cookie);
  o->handed += static_cast<long long>(size);
  size_t skip = 0;
  if (o->drop > 0) {
    skip = o->drop < static_cast<long long>(size) ? static_cast<size_t>(o->drop) : size;
    o->drop -= static_cast<long long>(skip);
  }
  if (!o->failed && size > skip && !o->sink.write(o->sink.user, data + skip, size - skip)) o->failed = true;
  return static_cast<ssize_t>(size);
}

}  // namespace

bool output_open(Output *o, OutputSink sink, bool by_lines) {
  o->sink = sink;
  o->handed = 0;
  o->drop = 0;
  o->failed = false;
  cookie_io_functions_t functions{nullptr, hand_on, nullptr, nullptr};
  o->stream = fopencookie(o, "w", functions);
  if (!o->stream) return false;
  setvbuf(o->stream, o->buffer, by_lines ? _IOLBF : _IOFBF, sizeof o->buffer);
  __fsetlocking(o->stream, FSETLOCKING_BYCALLER);  // one thread prints to it: no lock per call
  return true;
}

bool output_close(Output *o) {
  if (!o->stream) return !o->failed;
  bool ok = std::fflush(o->stream) == 0 && !std::ferror(o->stream);
  std::fclose(o->stream);
  o->stream = nullptr;
  return ok && !o->failed;
}

void output_flush(Output *o) {
  std::fflush(o->stream);
  if (o->sink.flushed) o->sink.flushed(o->sink.user);
}

void output_line_end(Output *o) {
  std::fputc('\n', o->stream);
  if (o->sink.flush_due && *o->sink.flush_due) output_flush(o);
}

long long output_position(const Output *o) {
  return o->handed + static_cast<long long>(__fpending(o->stream));
}

// What is buffered was printed before the drop: it is handed on first.
void output_drop(Output *o, long long count) {
  if (count <= 0) return;
  std::fflush(o->stream);
  o->drop += count;
}

void output_end_drop(Output *o) {
  if (o->drop == 0) return;
  std::fflush(o->stream);
  o->drop = 0;
}
