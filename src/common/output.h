// What a run prints goes through its Output: a stdio stream over a buffer of
// the run's own, whose bytes go on to the sink the run's owner gives (the
// process's standard output, a string, the explorer's page). The output layer
// calls nothing above it: a sink that cannot take bytes says so, the output
// notes it in `failed` and drops what follows, and its callers decide what the
// failure ends (run_exit.h, stop_if_output_failed).
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdio>

struct OutputSink {
  // Takes `size` bytes; false when they could not all be written.
  bool (*write)(void *user, const char *data, size_t size);
  void *user;
  // For a sink that wants a line written once it has waited (the process's
  // standard output): when not null, a line end flushes while it reads 1;
  // `flushed`, when not null, is told after every flush.
  volatile std::sig_atomic_t *flush_due;
  void (*flushed)(void *user);
};

constexpr size_t kOutputBuffer = 64 * 1024;

struct Output {
  FILE *stream;       // what every printer of the run writes to
  OutputSink sink;
  long long handed;   // bytes the stream has handed on, those dropped included
  long long drop;     // bytes still to be dropped before the sink sees any
  bool failed;        // a write to the sink failed: nothing more reaches it
  char buffer[kOutputBuffer];
};

// Opens the stream over the sink, buffered by lines (a terminal) or fully.
// False when no stream could be made.
bool output_open(Output *o, OutputSink sink, bool by_lines);
// Writes what is left and closes the stream; false when any write failed.
bool output_close(Output *o);

// Writes what is buffered now: after the echo, the tree and a listing.
void output_flush(Output *o);
// The line end of print functions: a newline, then the buffer is written if
// the sink says it has waited long enough (cheap when it has not).
void output_line_end(Output *o);

// Bytes printed so far, those still buffered included.
long long output_position(const Output *o);

// The next `count` bytes printed are dropped: a run made again from its
// start prints again what its first attempt printed.
void output_drop(Output *o, long long count);
// Ends a drop: what is buffered is handed on (and dropped as far as the drop
// goes), and nothing printed after this is dropped. A diagnostic is printed
// after it, so a run that ends sooner on its second attempt than on its first
// still shows its whole diagnostic after all the first attempt printed.
void output_end_drop(Output *o);
