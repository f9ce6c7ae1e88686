// The source text lives in run memory until the run ends; it holds no more
// bytes than the read returned.
#include "driver/source_file.h"

#include <cstdint>
#include <cstdio>

#include "common/fatal.h"
#include "common/run_memory.h"

char *read_source(const char *path) {
  FILE *file = std::fopen(path, "r");
  if (!file) fail("error leyendo: %s\n", path);
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || size >= INT32_MAX || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    fail("error leyendo: %s\n", path);
  }
  char *text = static_cast<char *>(run_alloc(static_cast<size_t>(size) + 1));
  size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
  bool read_failed = std::ferror(file) != 0;
  std::fclose(file);
  if (read_failed) fail("error leyendo: %s\n", path);
  text[got] = '\0';
  return text;
}
