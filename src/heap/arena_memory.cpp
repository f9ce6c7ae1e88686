// Whole pages mapped for the arena's bytes on Linux; the C library's heap
// elsewhere.
#include "heap/arena_memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define ZORVA_ARENA_MAPPED 1
#include <sys/mman.h>
#include <unistd.h>
#else
#define ZORVA_ARENA_MAPPED 0
#endif

namespace {

#if ZORVA_ARENA_MAPPED
// The bytes mapped for a capacity: whole pages. The bytes past the capacity
// in its last page are zero and nothing writes them.
uint64_t mapped(uint64_t capacity) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return (capacity + page - 1) / page * page;
}

// A large arena asks for the system's large pages where it has them: a
// fault then fills 2 MiB at once instead of 4 KiB, a few hundred faults for a
// large heap rather than tens of thousands. Only the speed of touching it
// changes.
void ask_for_large_pages(unsigned char *buffer, uint64_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr uint64_t kLargePage = uint64_t{2} << 20;
  if (size >= kLargePage) madvise(buffer, size, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)size;
#endif
}
#endif

}  // namespace

unsigned char *arena_memory_new(uint64_t capacity) {
#if ZORVA_ARENA_MAPPED
  void *p = mmap(nullptr, mapped(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  ask_for_large_pages(static_cast<unsigned char *>(p), mapped(capacity));
  return static_cast<unsigned char *>(p);
#else
  return static_cast<unsigned char *>(std::calloc(1, capacity));
#endif
}

unsigned char *arena_memory_grow(unsigned char *buffer, uint64_t old_capacity, uint64_t capacity) {
#if ZORVA_ARENA_MAPPED
  // The pages of an anonymous mapping that mremap adds read as zero.
  void *p = mremap(buffer, mapped(old_capacity), mapped(capacity), MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return nullptr;
  ask_for_large_pages(static_cast<unsigned char *>(p), mapped(capacity));
  return static_cast<unsigned char *>(p);
#else
  unsigned char *grown = static_cast<unsigned char *>(std::realloc(buffer, capacity));
  if (!grown) return nullptr;
  std::memset(grown + old_capacity, 0, capacity - old_capacity);
  return grown;
#endif
}

void arena_memory_release(unsigned char *buffer, uint64_t capacity) {
  if (!buffer) return;
#if ZORVA_ARENA_MAPPED
  munmap(buffer, mapped(capacity));
#else
  (void)capacity;
  std::free(buffer);
#endif
}
