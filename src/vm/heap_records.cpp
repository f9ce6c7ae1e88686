// The arena's blocks are listed once, in chain order, so that a handle finds
// its block by a binary search; a block is taken for a record only when its
// bytes have a record's shape (a string's character block, an instance's two
// side blocks in use, each of the size its request gave it), so a block of
// characters or field values that happens to start with a kind number is
// not one.
#include "vm/heap_records.h"
#include "vm/save_plan.h"

#include <cstdlib>

#include "common/bytes.h"
#include "heap/value.h"

namespace {

struct Block {
  uint64_t header;
  uint64_t size;
  bool in_use;
};

enum Seen : unsigned char { SEEN_NOT, SEEN_RECORD, SEEN_SIDE };

struct Walk {
  const VM *vm;
  const unsigned char *base;
  Block *blocks;
  int32_t count;
  unsigned char *seen;  // by block
  HeapRecord *found;    // every record, reachable ones first
  int32_t found_count;
};

// The blocks of the chain, as every walk of it finds them; `blocks` null
// only counts them.
int32_t chain_blocks(const Allocator *allocator, Block *blocks) {
  const unsigned char *base = allocator->base;
  uint64_t capacity = allocator->capacity;
  int32_t n = 0;
  uint64_t p = 0;
  while (p + kBlockHeaderSize <= capacity) {
    uint64_t size = load_u64(base, p + kHeaderSizeOffset);
    if (size == 0) break;
    uint64_t end = size > capacity - p - kBlockHeaderSize ? capacity : p + kBlockHeaderSize + size;
    if (blocks) blocks[n] = Block{p, end - p - kBlockHeaderSize, load_u32(base, p + kHeaderInUseOffset) == 1};
    n++;
    p = end;
  }
  return n;
}

// The block whose payload starts at `h`, or -1.
int32_t block_of(const Walk &w, Handle h) {
  if (h < kBlockHeaderSize) return -1;
  uint64_t header = h - kBlockHeaderSize;
  int32_t low = 0;
  int32_t high = w.count - 1;
  while (low <= high) {
    int32_t mid = low + (high - low) / 2;
    if (w.blocks[mid].header == header) return mid;
    if (w.blocks[mid].header < header) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return -1;
}

// The block in use at `h` that a request of `size` bytes was given, or -1:
// first fit hands a free block out whole only when it exceeds the request by
// at most a header's size.
int32_t side_block(const Walk &w, Handle h, uint64_t size) {
  int32_t b = block_of(w, h);
  if (b < 0 || !w.blocks[b].in_use) return -1;
  return w.blocks[b].size >= size && w.blocks[b].size <= size + kBlockHeaderSize ? b : -1;
}

// The record's kind when block `b` holds one, else -1; its side blocks in
// `sides` (-1 for none).
int32_t record_kind(const Walk &w, int32_t b, int32_t sides[2]) {
  sides[0] = sides[1] = -1;
  const Block &block = w.blocks[b];
  if (!block.in_use || block.size < kObjSize || block.size > kObjSize + kBlockHeaderSize) return -1;
  const unsigned char *base = w.base;
  Handle h = block.header + kBlockHeaderSize;
  if (load_u32(base, h + 4) != 0) return -1;
  int32_t kind = load_i32(base, h + kObjKind);
  if (kind == OBJ_STRING) {
    int32_t length = load_i32(base, h + kObjStringLength);
    if (length < 0) return -1;
    Handle chars = load_u64(base, h + kObjStringChars);
    sides[0] = side_block(w, chars, static_cast<uint64_t>(length) + 1);
    return sides[0] >= 0 && base[chars + static_cast<uint64_t>(length)] == 0 ? kind : -1;
  }
  if (kind == OBJ_INSTANCE) {
    int32_t class_index = load_i32(base, h + kObjInstanceClass);
    int32_t count = load_i32(base, h + kObjInstanceFieldCount);
    int32_t capacity = load_i32(base, h + kObjInstanceFieldCapacity);
    if (class_index < 0 || class_index >= w.vm->chunk->class_count || count < 0 || count > capacity) return -1;
    if (capacity == 0) return kind;
    uint64_t slots = static_cast<uint64_t>(capacity);
    sides[0] = side_block(w, load_u64(base, h + kObjInstanceFieldNames), 4 * slots);
    sides[1] = side_block(w, load_u64(base, h + kObjInstanceFieldValues), kValueSize * slots);
    return sides[0] >= 0 && sides[1] >= 0 ? kind : -1;
  }
  return -1;
}

// Lists the record at `h` once, `depth` fields from a root.
void reach(Walk &w, Value v, int32_t depth) {
  if (v.type != VAL_OBJ) return;
  int32_t b = block_of(w, value_handle(v));
  if (b < 0 || w.seen[b] != SEEN_NOT) return;
  int32_t sides[2];
  int32_t kind = record_kind(w, b, sides);
  if (kind < 0) return;
  w.seen[b] = SEEN_RECORD;
  for (int32_t side : sides) {
    if (side >= 0) w.seen[side] = SEEN_SIDE;
  }
  w.found[w.found_count++] = HeapRecord{value_handle(v), kind, depth};
}

// Values that are no object (an integer, an unset slot) reach nothing.
void reach_values(Walk &w, const Value *values, int32_t count) {
  for (int32_t i = 0; i < count; i++) reach(w, values[i], 0);
}

}  // namespace

int32_t vm_heap_records(const VM *vm, HeapRecord *out, int32_t room) {
  const Allocator *allocator = vm->allocator;
  Walk w{vm, allocator->base, nullptr, chain_blocks(allocator, nullptr), nullptr, nullptr, 0};
  size_t n = static_cast<size_t>(w.count > 0 ? w.count : 1);
  w.blocks = static_cast<Block *>(std::malloc(n * sizeof(Block)));
  w.seen = static_cast<unsigned char *>(std::calloc(n, 1));
  w.found = static_cast<HeapRecord *>(std::malloc(n * sizeof(HeapRecord)));
  int32_t total = -1;
  if (w.blocks && w.seen && w.found) {
    chain_blocks(allocator, w.blocks);
    reach_values(w, vm->vars, kMaxVars);
    for (int32_t i = 0; i < vm->sp; i++) reach(w, vm->stack[i], 0);
    for (int32_t f = 0; f < vm->frame_count; f++) {
      const CallFrame &frame = vm->frames[f];
      reach_values(w, frame.saved, vm->plans[frame.plan].count);
      if (frame.is_init) reach(w, frame.instance, 0);
    }
    // The list is its own queue: each instance's fields, one level further.
    for (int32_t i = 0; i < w.found_count; i++) {
      const HeapRecord record = w.found[i];
      if (record.kind != OBJ_INSTANCE) continue;
      int32_t fields = load_i32(w.base, record.handle + kObjInstanceFieldCount);
      uint64_t values = load_u64(w.base, record.handle + kObjInstanceFieldValues);
      for (int32_t j = 0; j < fields; j++) {
        reach(w, load_value(w.base, values + kValueSize * static_cast<uint64_t>(j)), record.depth + 1);
      }
    }
    int32_t reached = w.found_count;
    for (int32_t b = 0; b < w.count; b++) {
      if (w.seen[b] == SEEN_NOT) reach(w, obj_val(w.blocks[b].header + kBlockHeaderSize), -1);
    }
    for (int32_t i = reached; i < w.found_count; i++) w.found[i].depth = -1;
    total = w.found_count;
    for (int32_t i = 0; i < total && i < room; i++) out[i] = w.found[i];
  }
  std::free(w.blocks);
  std::free(w.seen);
  std::free(w.found);
  return total;
}
