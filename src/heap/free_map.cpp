// Windows of 16 bytes, 64 to a word of bits, 256 (four words) to a page. The
// tree holds upper bounds: a block that joins or grows raises its page's leaf
// and the nodes above it at once, but one that leaves or shrinks lowers
// nothing. A search that follows a bound too high to a page finds no block
// there that fits, makes that page's leaf exact, corrects the nodes above it
// and starts again; each correction pays for an earlier change, so a search
// costs the tree's height in the end.
#include "heap/free_map.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"

namespace {

constexpr uint64_t kWindowBits = 4;  // 16-byte windows
constexpr uint64_t kWordsPerPage = 4;
constexpr uint64_t kNone = UINT64_MAX;

uint64_t windows_of(uint64_t capacity) { return (capacity + 15) >> kWindowBits; }
uint64_t words_of(uint64_t capacity) { return (windows_of(capacity) + 63) / 64; }
uint64_t pages_of(uint64_t capacity) { return (words_of(capacity) + kWordsPerPage - 1) / kWordsPerPage; }

uint64_t leaves_for(uint64_t pages) {
  uint64_t leaves = 1;
  while (leaves < pages) leaves *= 2;
  return leaves;
}

uint64_t start_of(const FreeMap *map, uint64_t window) { return (window << kWindowBits) + map->offset[window]; }

uint64_t size_at(const unsigned char *base, uint64_t p) { return load_u64(base, p); }

// The largest free block that starts in the page.
uint64_t page_largest(const FreeMap *map, const unsigned char *base, uint64_t page) {
  uint64_t largest = 0;
  uint64_t words = words_of(map->capacity);
  for (uint64_t w = page * kWordsPerPage; w < (page + 1) * kWordsPerPage && w < words; w++) {
    for (uint64_t bits = map->bits[w]; bits != 0; bits &= bits - 1) {
      uint64_t size = size_at(base, start_of(map, w * 64 + static_cast<uint64_t>(std::countr_zero(bits))));
      if (size > largest) largest = size;
    }
  }
  return largest;
}

// A block of `size` bytes now starts in the page: the bounds above it rise to it.
void raise(FreeMap *map, uint64_t page, uint64_t size) {
  for (uint64_t i = map->leaves + page; i >= 1 && map->largest[i] < size; i /= 2) map->largest[i] = size;
}

// The page's leaf made exact, and every node above it the largest of its two.
void repair(FreeMap *map, const unsigned char *base, uint64_t page) {
  uint64_t i = map->leaves + page;
  map->largest[i] = page_largest(map, base, page);
  for (i /= 2; i >= 1; i /= 2) {
    uint64_t left = map->largest[2 * i], right = map->largest[2 * i + 1];
    map->largest[i] = left > right ? left : right;
  }
}

uint64_t page_of(uint64_t p) { return (p >> kWindowBits) / 64 / kWordsPerPage; }

void build_tree(FreeMap *map) {
  for (uint64_t i = map->leaves - 1; i >= 1; i--) {
    uint64_t left = map->largest[2 * i], right = map->largest[2 * i + 1];
    map->largest[i] = left > right ? left : right;
  }
}

// The highest set bit of the page's words below window `below` (all of the
// page for kNone), as a window, or kNone.
uint64_t last_in_page(const FreeMap *map, uint64_t page, uint64_t below) {
  uint64_t first_word = page * kWordsPerPage;
  uint64_t w = below == kNone ? first_word + kWordsPerPage : below / 64 + 1;
  uint64_t words = words_of(map->capacity);
  if (w > words) w = words;
  while (w > first_word) {
    w--;
    uint64_t bits = map->bits[w];
    if (below != kNone && w == below / 64) {
      uint64_t keep = below % 64;
      bits &= keep == 0 ? 0 : (~uint64_t{0} >> (64 - keep));
    }
    if (bits != 0) return w * 64 + 63 - static_cast<uint64_t>(std::countl_zero(bits));
  }
  return kNone;
}

void list_add(FreeMap *map, uint64_t p) {
  if (!map->listed) return;
  if (map->few_count == kFewFreeBlocks) {
    map->listed = false;
    return;
  }
  int32_t i = map->few_count++;
  for (; i > 0 && map->few[i - 1] > p; i--) map->few[i] = map->few[i - 1];
  map->few[i] = p;
}

void list_remove(FreeMap *map, uint64_t p) {
  if (!map->listed) {
    if (map->count == 0) {  // empty again: the list is exact once more
      map->listed = true;
      map->few_count = 0;
    }
    return;
  }
  int32_t i = 0;
  while (i < map->few_count && map->few[i] != p) i++;
  for (map->few_count--; i < map->few_count; i++) map->few[i] = map->few[i + 1];
}

bool take(uint64_t **to, uint64_t count) {
  *to = static_cast<uint64_t *>(std::calloc(count, sizeof(uint64_t)));
  return *to != nullptr;
}

}  // namespace

bool free_map_create(FreeMap *map, uint64_t capacity) {
  *map = FreeMap{};
  map->capacity = capacity;
  map->listed = true;
  map->leaves = leaves_for(pages_of(capacity));
  map->offset = static_cast<uint8_t *>(std::calloc(windows_of(capacity), 1));
  map->valid = map->offset && take(&map->bits, words_of(capacity)) && take(&map->largest, 2 * map->leaves);
  if (!map->valid) free_map_release(map);
  return map->valid;
}

void free_map_release(FreeMap *map) {
  std::free(map->bits);
  std::free(map->offset);
  std::free(map->largest);
  *map = FreeMap{};
}

bool free_map_grow(FreeMap *map, uint64_t capacity) {
  if (!map->valid) return false;
  FreeMap grown;
  if (!free_map_create(&grown, capacity)) {
    free_map_release(map);
    return false;
  }
  std::memcpy(grown.bits, map->bits, words_of(map->capacity) * sizeof(uint64_t));
  std::memcpy(grown.offset, map->offset, windows_of(map->capacity));
  for (uint64_t page = 0; page < pages_of(map->capacity); page++) {
    grown.largest[grown.leaves + page] = map->largest[map->leaves + page];
  }
  build_tree(&grown);
  grown.count = map->count;
  grown.listed = map->listed;
  grown.few_count = map->few_count;
  std::memcpy(grown.few, map->few, sizeof(map->few));
  free_map_release(map);
  *map = grown;
  return true;
}

void free_map_add(FreeMap *map, const unsigned char *base, uint64_t p) {
  uint64_t window = p >> kWindowBits;
  map->bits[window / 64] |= uint64_t{1} << (window % 64);
  map->offset[window] = static_cast<uint8_t>(p & 15);
  raise(map, page_of(p), size_at(base, p));
  map->count++;
  list_add(map, p);
}

void free_map_remove(FreeMap *map, const unsigned char *, uint64_t p) {
  uint64_t window = p >> kWindowBits;
  map->bits[window / 64] &= ~(uint64_t{1} << (window % 64));
  map->count--;
  list_remove(map, p);
}

void free_map_resized(FreeMap *map, const unsigned char *base, uint64_t p) { raise(map, page_of(p), size_at(base, p)); }

void free_map_rebuild(FreeMap *map, const unsigned char *base, uint64_t end) {
  if (!map->valid) return;
  std::memset(map->bits, 0, words_of(map->capacity) * sizeof(uint64_t));
  std::memset(map->largest, 0, 2 * map->leaves * sizeof(uint64_t));
  map->count = 0;
  map->listed = true;
  map->few_count = 0;
  for (uint64_t p = 0; p < end;) {
    uint64_t size = load_u64(base, p);
    if (load_u32(base, p + 8) == 0) {
      map->count++;
      list_add(map, p);
      uint64_t window = p >> kWindowBits;
      map->bits[window / 64] |= uint64_t{1} << (window % 64);
      map->offset[window] = static_cast<uint8_t>(p & 15);
      uint64_t &leaf = map->largest[map->leaves + window / 64 / kWordsPerPage];
      if (size > leaf) leaf = size;
    }
    p += 16 + size;
  }
  build_tree(map);
}

uint64_t free_map_before(FreeMap *map, const unsigned char *base, uint64_t p) {
  if (map->listed) {
    uint64_t found = kNone;
    for (int32_t i = 0; i < map->few_count && map->few[i] < p; i++) found = map->few[i];
    return found;
  }
  uint64_t window = p >> kWindowBits;
  uint64_t page = window / 64 / kWordsPerPage;
  uint64_t found = last_in_page(map, page, window);
  if (found != kNone) return start_of(map, found);
  // The nearest page to the left that holds a free block, up the tree and
  // down its rightmost side; a page whose bound was too high is repaired.
  for (;;) {
    uint64_t i = map->leaves + page;
    while (i > 1 && !((i & 1) == 1 && map->largest[i - 1] > 0)) i /= 2;
    if (i <= 1) return kNone;
    i--;
    while (i < map->leaves) i = map->largest[2 * i + 1] > 0 ? 2 * i + 1 : 2 * i;
    found = last_in_page(map, i - map->leaves, kNone);
    if (found != kNone) return start_of(map, found);
    repair(map, base, i - map->leaves);
  }
}

uint64_t free_map_first_fit(FreeMap *map, const unsigned char *base, uint64_t size) {
  if (map->listed) {
    for (int32_t i = 0; i < map->few_count; i++) {
      if (size_at(base, map->few[i]) >= size) return map->few[i];
    }
    return kNone;
  }
  uint64_t words = words_of(map->capacity);
  while (map->largest[1] >= size) {
    uint64_t i = 1;
    while (i < map->leaves) i = map->largest[2 * i] >= size ? 2 * i : 2 * i + 1;
    uint64_t page = i - map->leaves;
    for (uint64_t w = page * kWordsPerPage; w < (page + 1) * kWordsPerPage && w < words; w++) {
      for (uint64_t bits = map->bits[w]; bits != 0; bits &= bits - 1) {
        uint64_t p = start_of(map, w * 64 + static_cast<uint64_t>(std::countr_zero(bits)));
        if (size_at(base, p) >= size) return p;
      }
    }
    repair(map, base, page);  // its bound was too high
  }
  return kNone;
}

bool free_map_matches(const FreeMap *map, const unsigned char *base, uint64_t end) {
  if (!map->valid) return false;
  uint64_t words = words_of(map->capacity);
  uint64_t *seen = nullptr;
  if (!take(&seen, words)) return false;
  bool ok = true;
  int64_t count = 0;
  for (uint64_t p = 0; p < end && ok;) {
    uint64_t size = load_u64(base, p);
    if (load_u32(base, p + 8) == 0) {
      if (map->listed) ok = count < map->few_count && map->few[count] == p;
      count++;
      uint64_t window = p >> kWindowBits;
      ok = (map->bits[window / 64] >> (window % 64) & 1) != 0 && map->offset[window] == (p & 15);
      seen[window / 64] |= uint64_t{1} << (window % 64);
    }
    p += 16 + size;
  }
  ok = ok && count == map->count && (!map->listed || count == map->few_count);
  for (uint64_t w = 0; w < words && ok; w++) ok = seen[w] == map->bits[w];
  std::free(seen);
  for (uint64_t page = 0; page < pages_of(map->capacity) && ok; page++) {
    ok = map->largest[map->leaves + page] >= page_largest(map, base, page);
  }
  for (uint64_t i = 1; i < map->leaves && ok; i++) {
    uint64_t left = map->largest[2 * i], right = map->largest[2 * i + 1];
    ok = map->largest[i] >= (left > right ? left : right);
  }
  return ok;
}
