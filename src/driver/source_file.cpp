// Reads with read(2) into a buffer that grows by doubling as the text comes,
// so a source of any kind is read the same way and memory follows what was
// read, never what a file's size says; a buffer always keeps one byte free
// for the NUL. Reading stops at the first NUL, so an endless source such as
// /dev/zero ends, and a large file whose text ends early costs one read.
#include "driver/source_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "common/run_exit.h"

namespace {

constexpr size_t kFirstCapacity = 64 * 1024;
// Reads are at most this long, so that a NUL early in a large source ends the
// reading without the rest being read.
constexpr size_t kLongestRead = 1024 * 1024;

// What is read so far; given back before any diagnostic, so that nothing is
// held when the run ends.
struct Reading {
  Run *run;
  const char *path;
  int fd;
  char *text;
};

enum Failure { UNREADABLE, NO_MEMORY };

[[noreturn]] void give_up(Reading *r, Failure failure) {
  std::free(r->text);
  close(r->fd);
  if (failure == NO_MEMORY) run_fail(&r->run->context, "ERROR: out of memory\n");
  run_fail(&r->run->context, "error leyendo: %s\n", r->path);
}

void grow(Reading *r, size_t capacity) {
  char *grown = static_cast<char *>(std::realloc(r->text, capacity));
  if (!grown) give_up(r, NO_MEMORY);
  r->text = grown;
}

}  // namespace

void read_source(Run *run, const char *path) { read_source_limited(run, path, kSourceMaxBytes); }

void read_source_limited(Run *run, const char *path, size_t max_bytes) {
  run->context.diagnostics.path = path;
  int fd = open(path, O_RDONLY);
  if (fd < 0) run_fail(&run->context, "error leyendo: %s\n", path);
  Reading r{run, path, fd, nullptr};
  // At most max_bytes + 1 bytes are ever stored: the one past the limit shows
  // that the source is too long.
  size_t largest = max_bytes + 2;
  size_t capacity = kFirstCapacity < largest ? kFirstCapacity : largest;
  grow(&r, capacity);
  size_t length = 0;
  for (;;) {
    if (length == capacity - 1) {
      capacity = capacity > largest / 2 ? largest : capacity * 2;
      grow(&r, capacity);
    }
    size_t room = capacity - 1 - length;
    ssize_t got = read(fd, r.text + length, room < kLongestRead ? room : kLongestRead);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A source left non-blocking by whoever opened it: wait as a blocking
        // read would.
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, -1);
        continue;
      }
      give_up(&r, UNREADABLE);
    }
    if (got == 0) break;
    const void *nul = std::memchr(r.text + length, '\0', static_cast<size_t>(got));
    if (nul) {
      length = static_cast<size_t>(static_cast<const char *>(nul) - r.text);
      break;
    }
    length += static_cast<size_t>(got);
    if (length > max_bytes) give_up(&r, UNREADABLE);
  }
  close(fd);
  r.text[length] = '\0';
  std::free(run->text_buffer);
  run->text_buffer = r.text;
  run->text = r.text;
  run->context.diagnostics.text = r.text;
}
