// Standard output as a stdio stream over our own buffer and our own write
// function. stdio formats into the buffer as usual; only writing it out goes
// through write_out(). Invariant: the bytes printed and not yet written are
// always the first __fpending() bytes of g_buffer, and write_out() marks them
// written (__fpurge) before it returns, so a signal handler can write exactly
// what is pending with write(2) at any moment when write_out() is not running.
// Bytes to be dropped go to an unbuffered stream of their own, which hands on
// what follows them as it comes, so nothing is held back from that invariant.
#include "common/output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <stdio_ext.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/fatal.h"

namespace {

FILE *g_stream = nullptr;    // what out() returns; stdout while null
FILE *g_standard = nullptr;  // our stream over standard output, once taken

char g_buffer[64 * 1024];

// Shared with the signal handlers.
volatile sig_atomic_t g_writing = 0;      // write_out() is running
volatile sig_atomic_t g_failed = 0;       // a write failed: nothing more is written
volatile sig_atomic_t g_stop_signal = 0;  // the first stop signal, once one came
volatile sig_atomic_t g_flush_due = 0;    // the timer ran out: write at the next line end
bool g_timed = false;                     // a file or a pipe: the timer is in use
long long g_written = 0;                  // bytes write_out() has taken from g_buffer

FILE *g_dropper = nullptr;      // out() while bytes are being dropped
FILE *g_drop_target = nullptr;  // where out() goes on once they are
long long g_drop_left = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr long kFlushDelayMicroseconds = 100 * 1000;

// write(2) until all is written; false at the first error.
bool write_all(const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  sigaction(signal_number, &action, nullptr);
}

// Ends the process by the signal, with its default action.
[[noreturn]] void end_by_signal(int signal_number) {
  handle(signal_number, SIG_DFL, 0);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the default action of a stop signal ends the process
}

// The stream's write function: stdio calls it with what it flushes. A failed
// write ends the run at once with status 1; nothing more is printed.
ssize_t write_out(void *, const char *data, size_t size) {
  if (g_failed) return static_cast<ssize_t>(size);  // the run is ending: drop it
  g_writing = 1;
  if (write_all(data, size)) {
    __fpurge(g_standard);  // out: a stop signal from here on must not write it again
  } else {
    g_failed = 1;
  }
  g_writing = 0;
  g_written += static_cast<long long>(size);
  if (g_failed) end_run(1);
  // A stop signal that came while this was writing waited for it.
  if (g_stop_signal) end_by_signal(g_stop_signal);
  return static_cast<ssize_t>(size);
}

// SIGINT, SIGTERM, SIGHUP: write what is pending, then end by the first of
// them. While a handler runs the others wait (sa_mask); a repeated signal
// (timeout(1) sends one to the process and one to its group) changes nothing.
void on_stop(int signal_number) {
  if (!g_stop_signal) g_stop_signal = signal_number;
  if (g_writing) return;  // write_out() finishes its write, then ends the process
  if (!g_failed) write_all(g_buffer, __fpending(g_standard));
  end_by_signal(g_stop_signal);
}

void on_timer(int) { g_flush_due = 1; }

// The dropping stream's write function. Unbuffered, it sees each call's bytes
// before the call returns; once the last byte to drop has gone by, out() is
// the target again.
ssize_t drop_out(void *, const char *data, size_t size) {
  size_t skip = g_drop_left < static_cast<long long>(size) ? static_cast<size_t>(g_drop_left) : size;
  g_drop_left -= static_cast<long long>(skip);
  if (g_drop_left == 0) g_stream = g_drop_target;
  if (size > skip) std::fwrite(data + skip, 1, size - skip, g_drop_target);
  return static_cast<ssize_t>(size);
}

void arm_timer() {
  itimerval once{};
  once.it_value.tv_usec = kFlushDelayMicroseconds;
  setitimer(ITIMER_REAL, &once, nullptr);
}

}  // namespace

FILE *out() { return g_stream ? g_stream : stdout; }

void out_redirect(FILE *stream) {
  g_stream = stream ? stream : g_standard;
  g_drop_left = 0;
}

void out_take_standard_output() {
  if (g_standard) return;
  // A broken pipe or a file past its size limit is a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  cookie_io_functions_t functions{nullptr, write_out, nullptr, nullptr};
  FILE *stream = fopencookie(nullptr, "w", functions);
  if (!stream) return;  // plain stdout then
  bool terminal = isatty(STDOUT_FILENO) == 1;
  setvbuf(stream, g_buffer, terminal ? _IOLBF : _IOFBF, sizeof g_buffer);
  __fsetlocking(stream, FSETLOCKING_BYCALLER);  // one thread prints: no lock per call
  g_standard = stream;
  if (!g_stream) g_stream = stream;
  for (int signal_number : kStopSignals) {
    // A signal the caller ignores (a background job's SIGINT, nohup's SIGHUP) stays ignored.
    struct sigaction now {};
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    handle(signal_number, on_stop, SA_RESTART);
  }
  // A terminal gets every line at its end already.
  if (!terminal) {
    handle(SIGALRM, on_timer, SA_RESTART);
    g_timed = true;
  }
}

void out_flush() {
  std::fflush(out());
  if (g_timed && g_stream == g_standard) {
    g_flush_due = 0;
    arm_timer();
  }
}

void out_line_end() {
  std::fputc('\n', out());
  if (g_flush_due) out_flush();
}

bool out_finish() {
  if (g_drop_left > 0) {  // a run that ended before it printed again all it had printed
    g_stream = g_drop_target;
    g_drop_left = 0;
  }
  FILE *stream = out();
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  return ok && !(stream == g_standard && g_failed);
}

long long out_position() {
  FILE *stream = out();
  if (g_drop_left > 0) return -1;
  if (stream == g_standard) return g_written + static_cast<long long>(__fpending(stream));
  return ftello(stream);
}

void out_drop(long long count) {
  if (count <= 0) return;
  if (!g_dropper) {
    cookie_io_functions_t functions{nullptr, drop_out, nullptr, nullptr};
    g_dropper = fopencookie(nullptr, "w", functions);
    if (!g_dropper) fail("ERROR: out of memory\n");
    setvbuf(g_dropper, nullptr, _IONBF, 0);
    __fsetlocking(g_dropper, FSETLOCKING_BYCALLER);
  }
  g_drop_target = out();
  g_drop_left = count;
  g_stream = g_dropper;
}
