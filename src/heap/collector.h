// Mark-and-sweep collection with merging of free neighbours. The caller lists
// every record that must survive; a record's own side blocks survive with it,
// but references stored inside records are not followed. Never moves the arena.
#pragma once
#include <cstdint>

#include "common/bytes.h"
#include "heap/allocator.h"
#include "heap/value.h"

void gc_collect(Allocator *allocator, const Handle *roots, int32_t count);

// The same collection in two steps, for a caller that finds its roots by
// following references stored in records: mark every root with gc_mark (or
// gc_mark_record), then gc_sweep frees, merges and unmarks. Returns the bytes
// of the blocks left in use, headers included.
uint64_t gc_sweep(Allocator *allocator);

inline void gc_mark_block(Allocator *allocator, Handle handle) {
  if (handle < kBlockHeaderSize) return;  // an empty side block has no block
  store_i32(allocator->base, handle - kBlockHeaderSize + kHeaderMarkedOffset, 1);
}

// Marks the record and its own side blocks. Integers and strings, the
// commonest records, are told apart first.
inline void gc_mark_record(Allocator *allocator, Handle root) {
  gc_mark_block(allocator, root);
  const unsigned char *base = allocator->base;
  int32_t kind = obj_kind(allocator, root);
  if (kind == OBJ_INT) return;
  if (kind == OBJ_STRING) {
    gc_mark_block(allocator, load_u64(base, root + kObjStringChars));
    return;
  }
  if (kind == OBJ_LIST) {
    gc_mark_block(allocator, load_u64(base, root + kObjListItems));
  } else if (kind == OBJ_INSTANCE) {
    gc_mark_block(allocator, load_u64(base, root + kObjInstanceFieldNames));
    gc_mark_block(allocator, load_u64(base, root + kObjInstanceFieldValues));
  }
  // A float has no side block, and an unknown kind marks only its own.
}

// gc_mark_record for a record that no other record names as a side block:
// returns false and marks nothing when the record is marked already (or the
// handle names no block), so that a caller can list each record once.
inline bool gc_mark(Allocator *allocator, Handle root) {
  if (root < kBlockHeaderSize || load_i32(allocator->base, root - kBlockHeaderSize + kHeaderMarkedOffset) != 0) {
    return false;
  }
  gc_mark_record(allocator, root);
  return true;
}

// The state every collection leaves: a well-formed chain, no marks, no two
// adjacent blocks that are not in use (in_use other than 1: the merge would
// have joined them), every free payload (in_use 0) and the space behind the
// chain all zero. A block whose in_use word is neither 0 nor 1 (no allocation
// writes one) survives a collection only when it was reached and stands
// alone, and then keeps its bytes. For tests and checked builds; reads only.
bool gc_chain_is_tidy(const Allocator *allocator);
