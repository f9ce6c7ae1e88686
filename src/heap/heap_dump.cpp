// The dump: each arena byte classified by the block it belongs to, then written
// as a two-digit cell marked by its class (a colour, or a plain character in
// front), 40 to a row. The whole dump is assembled in one buffer and written at
// once; no byte past capacity is read.
#include "heap/heap_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "common/run_exit.h"

namespace {

constexpr uint64_t kRowBytes = 40;

enum ByteClass : unsigned char { CLASS_UNTOUCHED, CLASS_HEADER, CLASS_PAYLOAD, CLASS_FREE, CLASS_COUNT };

// What goes before and after a cell's two digits.
struct Mark {
  const char *before;
  size_t before_length;
  const char *after;
  size_t after_length;
};

constexpr char kReset[] = "\x1b[0m";
constexpr size_t kResetLength = sizeof kReset - 1;
constexpr size_t kLongestCell = 11 + 2 + kResetLength;

constexpr Mark kMarks[2][CLASS_COUNT] = {
    // DUMP_COLOUR
    {
        {"\x1b[32m", 5, kReset, kResetLength},
        {"\x1b[46m", 5, kReset, kResetLength},
        {"\x1b[41m", 5, kReset, kResetLength},
        {"\x1b[47;5;224m", 11, kReset, kResetLength},
    },
    // DUMP_PLAIN: none of the characters is a hexadecimal digit.
    {
        {".", 1, "", 0},
        {"h", 1, "", 0},
        {"p", 1, "", 0},
        {"~", 1, "", 0},
    },
};

// A buffer of the dump's own, given back before it returns. `held`, taken
// before, is given back too when there is no memory.
void *scratch(Allocator *allocator, size_t bytes, void *held) {
  void *memory = std::malloc(bytes);
  if (!memory) {
    std::free(held);
    run_fail(allocator->run, "ERROR: out of memory\n");
  }
  return memory;
}

void classify(const Allocator *allocator, unsigned char *classes) {
  const unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  std::memset(classes, CLASS_UNTOUCHED, capacity);
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    uint64_t end = size > capacity - p - kBlockHeaderSize ? capacity : p + kBlockHeaderSize + size;
    if (load_u32(base, p + kHeaderInUseOffset) == 1) {
      std::memset(classes + p, CLASS_HEADER, kBlockHeaderSize);
      std::memset(classes + p + kBlockHeaderSize, CLASS_PAYLOAD, end - p - kBlockHeaderSize);
    } else {
      std::memset(classes + p, CLASS_FREE, end - p);
    }
    p = end;
  }
}

}  // namespace

int32_t _ceil(float x) {
  int32_t whole = static_cast<int32_t>(x);
  return x > static_cast<float>(whole) ? whole + 1 : whole;
}

void ZORVA_visualize(FILE *o, Allocator *allocator) { heap_dump(o, allocator, DUMP_COLOUR); }

void heap_dump(FILE *o, Allocator *allocator, DumpStyle style) {
  static const char kHex[] = "0123456789abcdef";
  const Mark *marks = kMarks[style == DUMP_PLAIN ? 1 : 0];
  uint64_t capacity = allocator->capacity;
  const unsigned char *base = allocator->base;
  unsigned char *classes = static_cast<unsigned char *>(scratch(allocator, capacity, nullptr));
  classify(allocator, classes);

  int32_t rows = _ceil(static_cast<float>(capacity) / static_cast<float>(kRowBytes));
  size_t limit = capacity * kLongestCell + static_cast<size_t>(rows) * 3;
  char *text = static_cast<char *>(scratch(allocator, limit, classes));
  char *w = text;
  for (int32_t row = 0; row < rows; row++) {
    *w++ = '[';
    uint64_t start = static_cast<uint64_t>(row) * kRowBytes;
    uint64_t stop = start + kRowBytes < capacity ? start + kRowBytes : capacity;
    for (uint64_t i = start; i < stop; i++) {
      const Mark &mark = marks[classes[i]];
      std::memcpy(w, mark.before, mark.before_length);
      w += mark.before_length;
      *w++ = kHex[base[i] >> 4];
      *w++ = kHex[base[i] & 15];
      std::memcpy(w, mark.after, mark.after_length);
      w += mark.after_length;
    }
    *w++ = ']';
    *w++ = '\n';
  }
  std::fwrite(text, 1, static_cast<size_t>(w - text), o);
  std::free(text);
  std::free(classes);
}

void heap_dump_on_output(Allocator *allocator, DumpStyle style) {
  RunContext *run = allocator->run;
  long long from = output_position(&run->out);
  heap_dump(run->out.stream, allocator, style);
  if (run->hooks.dumped) run->hooks.dumped(run->hooks.user, from, output_position(&run->out), allocator->capacity);
}
