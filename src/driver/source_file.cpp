// Reads with read(2) into a buffer that grows as needed, so a source of any
// kind is read the same way; a buffer always keeps one byte free for the NUL.
// Reading stops at the first NUL, so an endless source such as /dev/zero ends.
#include "driver/source_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fatal.h"

namespace {

constexpr size_t kFirstCapacity = 64 * 1024;
// Reads are at most this long, so that a NUL early in a large file ends the
// reading without the rest of the file being read.
constexpr size_t kLongestRead = 1024 * 1024;

char *grow(char *text, size_t capacity) {
  char *grown = static_cast<char *>(std::realloc(text, capacity));
  if (!grown) fail("ERROR: out of memory\n");
  return grown;
}

[[noreturn]] void unreadable(int fd, const char *path) {
  close(fd);
  fail("error leyendo: %s\n", path);
}

}  // namespace

char *read_source(const char *path) { return read_source_limited(path, kSourceMaxBytes); }

char *read_source_limited(const char *path, size_t max_bytes) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) fail("error leyendo: %s\n", path);
  // A regular file gets room for its whole size, one byte more to see that it
  // has ended and one for the NUL: one allocation, however many reads.
  // Other sources, and files whose size reads 0, start small and grow.
  size_t capacity = kFirstCapacity;
  struct stat info;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    size_t size = static_cast<size_t>(info.st_size);
    capacity = (size < max_bytes ? size : max_bytes) + 2;
  }
  // At most max_bytes + 1 bytes are ever stored: the one past the limit shows
  // that the source is too long.
  size_t largest = max_bytes + 2;
  if (capacity > largest) capacity = largest;
  char *text = grow(nullptr, capacity);
  size_t length = 0;
  for (;;) {
    if (length == capacity - 1) {
      capacity = capacity > largest / 2 ? largest : capacity * 2;
      text = grow(text, capacity);
    }
    size_t room = capacity - 1 - length;
    ssize_t got = read(fd, text + length, room < kLongestRead ? room : kLongestRead);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A source left non-blocking by whoever opened it: wait as a blocking
        // read would.
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, -1);
        continue;
      }
      unreadable(fd, path);
    }
    if (got == 0) break;
    const void *nul = std::memchr(text + length, '\0', static_cast<size_t>(got));
    if (nul) {
      length = static_cast<size_t>(static_cast<const char *>(nul) - text);
      break;
    }
    length += static_cast<size_t>(got);
    if (length > max_bytes) unreadable(fd, path);
  }
  close(fd);
  text[length] = '\0';
  return text;
}
