// The free blocks of an arena by address, outside the arena, for a collector
// that frees blocks one by one and merges each with its free neighbours in
// place: where the free block before an offset lies, and first fit (the free
// block of lowest offset that holds a request) without walking the blocks in
// use. A block takes at least 17 bytes, so no two blocks start in one 16-byte
// window: a bit per window says a free block starts there, a byte gives where
// in the window. Over pages of 256 windows a tree keeps a bound on the
// largest free block that starts in each page, which searches make exact
// where they find it too high. Sizes are read from the blocks' own headers,
// so the map holds no copy of them. While there are few free blocks (as in a
// heap that frees a block or two a turn and fills the holes again) they are
// also listed by offset, and searches read the list alone.
#pragma once
#include <cstdint>

// The most free blocks listed apart from the bits.
constexpr int32_t kFewFreeBlocks = 8;

struct FreeMap {
  uint64_t capacity;  // the arena bytes it covers
  int64_t count;      // the free blocks it knows
  // While `listed`, `few` holds the offsets of every free block, ascending;
  // it stops listing when a block would make one too many, and starts again
  // from an empty map.
  bool listed;
  int32_t few_count;
  uint64_t few[kFewFreeBlocks];
  uint64_t *bits;     // a bit per 16-byte window
  uint8_t *offset;    // per window: where in it the free block starts
  uint64_t *largest;  // the tree: leaves from `leaves` on, one per page
  uint64_t leaves;    // a power of two, at least the page count
  bool valid;         // false when it could not get memory: its owner walks instead
};

// A map of no free block for an arena of `capacity` bytes; false (and the map
// not valid) when there is no memory for it.
bool free_map_create(FreeMap *map, uint64_t capacity);
void free_map_release(FreeMap *map);
// The arena grew to `capacity` bytes: the blocks it knows stay.
bool free_map_grow(FreeMap *map, uint64_t capacity);

// A free block of `size` payload bytes starts at header offset `p` (not known
// before), is gone, or changed its size (its header already says so).
void free_map_add(FreeMap *map, const unsigned char *base, uint64_t p);
void free_map_remove(FreeMap *map, const unsigned char *base, uint64_t p);
void free_map_resized(FreeMap *map, const unsigned char *base, uint64_t p);

// The header offset of the last free block that starts before `p`, or
// UINT64_MAX when there is none.
uint64_t free_map_before(FreeMap *map, const unsigned char *base, uint64_t p);
// The header offset of the free block of lowest offset whose payload holds
// `size` bytes, or UINT64_MAX when there is none.
uint64_t free_map_first_fit(FreeMap *map, const unsigned char *base, uint64_t size);

// Forgets every block and learns again every free block of the chain `base`
// holds up to `end` (after a sweep that did not tell it).
void free_map_rebuild(FreeMap *map, const unsigned char *base, uint64_t end);

// True when the map knows exactly the free blocks of the chain `base` holds
// up to `end`, and its tree bounds them. For tests and checked builds.
bool free_map_matches(const FreeMap *map, const unsigned char *base, uint64_t end);
