// The arrays grow to the most gaps a sweep left and are kept for the next
// sweep. Epochs are 32-bit; when they wrap, every class's gap is cleared, so
// a gap of the epoch with the same number 2^32 sweeps ago never counts.
#include "heap/free_index.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "heap/allocator.h"

bool free_index_grow(FreeIndex *index) {
  int32_t capacity = index->capacity > 0 ? index->capacity * 2 : 64;
  auto *gaps = static_cast<FreeGap *>(std::realloc(index->gaps, sizeof(FreeGap) * static_cast<size_t>(capacity)));
  if (!gaps) return false;
  index->gaps = gaps;
  index->capacity = capacity;
  return true;
}

void free_index_clear(FreeIndex *index) {
  index->count = 0;
  index->valid = true;
  if (++index->epoch == 0) std::fill(std::begin(index->from), std::end(index->from), 0);
}

void free_index_release(FreeIndex *index) {
  std::free(index->gaps);
  *index = FreeIndex{};
}
