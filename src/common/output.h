// Everything the program prints goes through out(): standard output unless a
// test or a fuzz harness points it somewhere else. What was printed reaches
// standard output even when the run is stopped by a signal, and the first
// write that fails ends the run with status 1.
#pragma once
#include <cstdio>

FILE *out();
void out_redirect(FILE *stream);  // nullptr restores standard output

// For a program's main, once, before anything is printed: standard output gets
// a stream whose buffer a stop signal (SIGINT, SIGTERM, SIGHUP) writes out
// before the process ends by that signal; a broken pipe is a failed write; on
// a file or a pipe, what is printed is written at a line end once it has waited
// 100 ms or more. Without this call out() is plain stdout.
void out_take_standard_output();

// Writes what is buffered now: after the echo, the tree and a listing.
void out_flush();

// The line end of print functions: a newline to out(), then the buffer is
// written if it has waited long enough (cheap when it has not).
void out_line_end();

// Writes what is left; false when any write of the run failed.
bool out_finish();

// Bytes printed through out() so far, counted on the stream it prints to
// (for a redirected stream, its position); -1 when that stream cannot tell.
long long out_position();

// The next `count` bytes printed through out() are dropped: a run made again
// from its start prints again what its first attempt printed. out() then
// goes on to the stream it printed to before.
void out_drop(long long count);
