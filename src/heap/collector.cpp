// Mark, sweep and merge over the block chain. Afterwards every reached block is
// unchanged, no two free blocks are adjacent, every free payload is zero and
// every mark is 0. Never allocates, so the arena never moves here.
#include "heap/collector.h"

#include <cstring>

#include "common/bytes.h"
#include "heap/value.h"

namespace {

void mark_block(Allocator *allocator, Handle handle) {
  if (handle < kBlockHeaderSize) return;  // an empty side block has no block
  store_i32(allocator->base, handle - kBlockHeaderSize + kHeaderMarkedOffset, 1);
}

void mark_root(Allocator *allocator, Handle root) {
  mark_block(allocator, root);
  int32_t kind = obj_kind(allocator, root);
  if (!obj_kind_known(kind)) return;
  const unsigned char *base = allocator->base;
  switch (static_cast<ObjKind>(kind)) {
    case OBJ_STRING:
      mark_block(allocator, load_u64(base, root + kObjStringChars));
      break;
    case OBJ_LIST:
      mark_block(allocator, load_u64(base, root + kObjListItems));
      break;
    case OBJ_INSTANCE:
      mark_block(allocator, load_u64(base, root + kObjInstanceFieldNames));
      mark_block(allocator, load_u64(base, root + kObjInstanceFieldValues));
      break;
    case OBJ_INT:
    case OBJ_FLOAT:
      break;
  }
}

void sweep(Allocator *allocator) {
  unsigned char *base = allocator->base;
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= allocator->capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    if (load_i32(base, p + kHeaderMarkedOffset) == 0 && load_u32(base, p + kHeaderInUseOffset) != 0) {
      store_u32(base, p + kHeaderInUseOffset, 0);
      std::memset(base + p + kBlockHeaderSize, 0, size);
    }
    store_i32(base, p + kHeaderMarkedOffset, 0);
    p += kBlockHeaderSize + size;
  }
}

void merge(Allocator *allocator) {
  unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    uint64_t end = p + kBlockHeaderSize + size;
    if (load_u32(base, p + kHeaderInUseOffset) == 1) {
      p = end;
      continue;
    }
    bool absorbed = false;
    while (end + kBlockHeaderSize <= capacity) {
      uint64_t next_size = load_u64(base, end + kHeaderSizeOffset);
      if (next_size == 0 || load_u32(base, end + kHeaderInUseOffset) == 1) break;
      end += kBlockHeaderSize + next_size;
      absorbed = true;
    }
    // A lone free block is already zero; a run loses its inner headers.
    if (absorbed) {
      std::memset(base + p, 0, end - p);
      store_u64(base, p + kHeaderSizeOffset, end - p - kBlockHeaderSize);
    }
    p = end;
  }
}

}  // namespace

void gc_collect(Allocator *allocator, const Handle *roots, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (roots[i] != 0) mark_root(allocator, roots[i]);
  }
  sweep(allocator);
  merge(allocator);
}

bool gc_chain_is_tidy(const Allocator *allocator) {
  const unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  uint64_t p = 0;
  bool previous_free = false;
  while (p + kBlockHeaderSize <= capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    if (size > capacity - p - kBlockHeaderSize) return false;
    if (load_i32(base, p + kHeaderMarkedOffset) != 0) return false;
    bool is_free = load_u32(base, p + kHeaderInUseOffset) != 1;
    if (is_free) {
      if (previous_free) return false;
      for (uint64_t i = p + kBlockHeaderSize; i < p + kBlockHeaderSize + size; i++) {
        if (base[i] != 0) return false;
      }
    }
    previous_free = is_free;
    p += kBlockHeaderSize + size;
  }
  for (uint64_t i = p; i < capacity; i++) {
    if (base[i] != 0) return false;
  }
  return true;
}
