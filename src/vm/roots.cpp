// The roots: the live variables, every stack slot, the saved variables and the
// instances of suspended frames, and the field values of every listed
// instance, however deep. The list itself is the worklist: each object is
// listed once (a bit per 8 arena bytes, since two records lie at least 56
// bytes apart), and the walk over it appends the fields of each instance. A
// program with no class has nothing to walk: there an object is listed once
// per name, since marking twice is marking once.
// Tables are read only at the variables that ever held an object, and a
// frame's saved objects are gathered once, since its saved table never changes.
#include "vm/roots.h"

#include <bit>
#include <cstring>

#include "common/run_memory.h"
#include "heap/arena_query.h"
#include "heap/collector.h"
#include "heap/value.h"

namespace {

void grow(RootList *roots) {
  int32_t capacity = roots->capacity > 0 ? roots->capacity * 2 : 256;
  Handle *handles = run_new_array<Handle>(static_cast<size_t>(capacity));
  if (roots->count > 0) std::memcpy(handles, roots->handles, sizeof(Handle) * static_cast<size_t>(roots->count));
  roots->handles = handles;
  roots->capacity = capacity;
}

// Lists the object once; inlined, since a collection makes one call per
// variable, stack slot and field.
[[gnu::always_inline]] inline void add_handle(RootList *roots, Handle h) {
  if (h == 0) return;
  uint64_t bit = h >> 3;
  unsigned char mask = static_cast<unsigned char>(1u << (bit & 7));
  unsigned char &seen = roots->seen[bit >> 3];
  if (seen & mask) return;
  seen |= mask;
  if (roots->count == roots->capacity) grow(roots);
  roots->handles[roots->count++] = h;
}

[[gnu::always_inline]] inline void add_root(RootList *roots, Value v) {
  if (v.type == VAL_OBJ) add_handle(roots, value_handle(v));
}

// Only the variables that ever held an object can hold one now.
// The words of object_slots that cover the chunk's names.
int32_t slot_words(const VM *vm) { return (vm->chunk->name_count + 63) / 64; }

void add_table(RootList *roots, const VM *vm, const Value *vars, const int32_t *defined) {
  for (int32_t word = 0, words = slot_words(vm); word < words; word++) {
    for (uint64_t bits = vm->object_slots[word]; bits != 0; bits &= bits - 1) {
      int32_t i = word * 64 + std::countr_zero(bits);
      if (defined[i] && vars[i].type == VAL_OBJ) add_handle(roots, value_handle(vars[i]));
    }
  }
}

void gather_frame(const VM *vm, const CallFrame &frame, FrameRoots *cached) {
  cached->count = 0;
  for (int32_t word = 0, words = slot_words(vm); word < words; word++) {
    for (uint64_t bits = vm->object_slots[word]; bits != 0; bits &= bits - 1) {
      int32_t i = word * 64 + std::countr_zero(bits);
      if (frame.saved_defined[i] && frame.saved_vars[i].type == VAL_OBJ) {
        cached->handles[cached->count++] = value_handle(frame.saved_vars[i]);
      }
    }
  }
  if (frame.is_init && frame.instance.type == VAL_OBJ) cached->handles[cached->count++] = value_handle(frame.instance);
}

// Run memory is never released; a new map is taken only when the arena has
// grown, so the maps together stay below twice the final one.
void size_seen_map(RootList *roots, uint64_t arena_capacity) {
  if (roots->seen_capacity == arena_capacity) return;
  roots->seen = static_cast<unsigned char *>(run_alloc(static_cast<size_t>(arena_capacity / 64 + 1)));
  roots->seen_capacity = arena_capacity;
}

// Appends the object without the dedup map: for a program with no class, whose
// list needs no dedup, since marking twice is marking once and only instances
// are walked further.
[[gnu::always_inline]] inline void append_handle(RootList *roots, Handle h) {
  if (h == 0) return;
  if (roots->count == roots->capacity) grow(roots);
  roots->handles[roots->count++] = h;
}

// The list for a program with no class: no instance can exist, so the roots
// are the objects in the tables, on the stack and in the suspended frames,
// each listed as often as it is named.
void list_without_instances(VM *vm, RootList *roots) {
  const int32_t words = slot_words(vm);
  for (int32_t word = 0; word < words; word++) {
    for (uint64_t bits = vm->object_slots[word]; bits != 0; bits &= bits - 1) {
      int32_t i = word * 64 + std::countr_zero(bits);
      if (vm->defined[i] && vm->vars[i].type == VAL_OBJ) append_handle(roots, value_handle(vm->vars[i]));
    }
  }
  for (int32_t i = 0; i < vm->sp; i++) {
    if (vm->stack[i].type == VAL_OBJ) append_handle(roots, value_handle(vm->stack[i]));
  }
  for (int32_t f = 0; f < vm->frame_count; f++) {
    FrameRoots &cached = vm->frame_roots[f];
    if (cached.count < 0) gather_frame(vm, vm->frames[f], &cached);
    for (int32_t i = 0; i < cached.count; i++) append_handle(roots, cached.handles[i]);
  }
}

}  // namespace

void collect_garbage(VM *vm) {
  Allocator *allocator = vm->allocator;
  // No block in use means no object exists, so no value can name one: the
  // collection would list nothing and leave every header as it is.
  if (arena_nothing_in_use(allocator)) return;
  RootList *roots = &vm->roots;
  roots->count = 0;
  if (vm->chunk->class_count == 0) {
    list_without_instances(vm, roots);
    gc_collect(allocator, roots->handles, roots->count);
    return;
  }
  size_seen_map(roots, allocator->capacity);

  add_table(roots, vm, vm->vars, vm->defined);
  for (int32_t i = 0; i < vm->sp; i++) add_root(roots, vm->stack[i]);
  for (int32_t f = 0; f < vm->frame_count; f++) {
    FrameRoots &cached = vm->frame_roots[f];
    if (cached.count < 0) gather_frame(vm, vm->frames[f], &cached);
    for (int32_t i = 0; i < cached.count; i++) add_handle(roots, cached.handles[i]);
  }

  // Nothing allocates in the arena while the list is built, so `base` holds.
  const unsigned char *base = allocator->base;
  for (int32_t i = 0; i < roots->count; i++) {
    Handle h = roots->handles[i];
    if (load_i32(base, h + kObjKind) != OBJ_INSTANCE) continue;
    int32_t fields = load_i32(base, h + kObjInstanceFieldCount);
    uint64_t values = load_u64(base, h + kObjInstanceFieldValues);
    for (int32_t j = 0; j < fields; j++) add_root(roots, load_value(base, values + kValueSize * static_cast<uint64_t>(j)));
  }

  gc_collect(allocator, roots->handles, roots->count);

  for (int32_t i = 0; i < roots->count; i++) {
    uint64_t bit = roots->handles[i] >> 3;
    roots->seen[bit >> 3] = 0;
  }
}
