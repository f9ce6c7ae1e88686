// Invariant: while an Output is attached, the bytes it has printed and not
// handed on are the first __fpending() bytes of its buffer, less the first
// Output::drop of them, and the sink marks what it has written as written
// (__fpurge) before it returns, so a stop signal's handler writes exactly
// what is pending whenever the sink is not writing.
#include "driver/standard_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <stdio_ext.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Shared with the signal handlers.
volatile sig_atomic_t g_writing = 0;      // the sink is writing
volatile sig_atomic_t g_stop_signal = 0;  // the first stop signal, once one came
volatile sig_atomic_t g_flush_due = 0;    // the timer ran out: write at the next line end
Output *volatile g_attached = nullptr;
bool g_timed = false;  // a file or a pipe: the timer is in use
bool g_terminal = false;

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

void write_pending() {
  Output *o = g_attached;
  if (!o || o->failed || !o->stream) return;
  long long pending = static_cast<long long>(__fpending(o->stream));
  long long skip = o->drop < pending ? o->drop : pending;
  write_all(o->buffer + skip, static_cast<size_t>(pending - skip));
}

// SIGINT, SIGTERM, SIGHUP: write what is pending, then end by the first of
// them. While a handler runs the others wait (sa_mask); a repeated signal
// (timeout(1) sends one to the process and one to its group) changes nothing.
void on_stop(int signal_number) {
  if (!g_stop_signal) g_stop_signal = signal_number;
  if (g_writing) return;  // the sink finishes its write, then ends the process
  write_pending();
  end_by_signal(g_stop_signal);
}

void on_timer(int) { g_flush_due = 1; }

bool write_standard(void *, const char *data, size_t size) {
  g_writing = 1;
  bool ok = write_all(data, size);
  Output *o = g_attached;
  if (o && o->stream) __fpurge(o->stream);  // out: a stop signal from here on must not write it again
  g_writing = 0;
  // A stop signal that came while this was writing waited for it.
  if (g_stop_signal) end_by_signal(g_stop_signal);
  return ok;
}

void arm_timer(void *) {
  if (!g_timed) return;
  g_flush_due = 0;
  itimerval once{};
  once.it_value.tv_usec = kFlushDelayMicroseconds;
  setitimer(ITIMER_REAL, &once, nullptr);
}

}  // namespace

OutputSink standard_output_sink() {
  // A broken pipe or a file past its size limit is a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  g_terminal = isatty(STDOUT_FILENO) == 1;
  for (int signal_number : kStopSignals) {
    // A signal the caller ignores (a background job's SIGINT, nohup's SIGHUP) stays ignored.
    struct sigaction now {};
    if (sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    handle(signal_number, on_stop, SA_RESTART);
  }
  // A terminal gets every line at its end already.
  if (!g_terminal) {
    handle(SIGALRM, on_timer, SA_RESTART);
    g_timed = true;
  }
  return OutputSink{write_standard, nullptr, g_timed ? &g_flush_due : nullptr, arm_timer};
}

bool standard_output_is_terminal() { return g_terminal; }

void standard_output_attach(Output *output) { g_attached = output; }
