// Instances of the program's classes: creation with room for 8 fields of
// 16-byte values, and the field instructions. A field's key is its name index;
// fields keep the order in which they were first set.
//
// Every instance is made by new_instance, and every field value is written by
// write_field_value (a new field's name first by add_field_name): the one
// place each happens.
#pragma once
#include <cstdint>

#include "common/bytes.h"
#include "heap/value.h"
#include "vm/vm_state.h"

// May move the arena.
Value new_instance(VM *vm, int32_t class_index);
bool is_instance(const VM *vm, Value v);
int32_t instance_class(const VM *vm, Value instance);

// The handle of the instance `v` names, or 0 when it names none.
[[gnu::always_inline]] inline Handle instance_of(const unsigned char *base, Value v) {
  if (v.type != VAL_OBJ || load_i32(base, value_handle(v) + kObjKind) != OBJ_INSTANCE) return 0;
  return value_handle(v);
}

// The slot of field `name` of instance `h`, or -1: a scan of its names.
inline int32_t field_slot_scan(const unsigned char *base, Handle h, int32_t name) {
  int32_t count = load_i32(base, h + kObjInstanceFieldCount);
  uint64_t names = load_u64(base, h + kObjInstanceFieldNames);
  for (int32_t i = 0; i < count; i++) {
    if (load_i32(base, names + 4 * static_cast<uint64_t>(i)) == name) return i;
  }
  return -1;
}

// The slot of field `name`, found at once when it is the slot `*last` held
// (an inline cache of the instruction), else by the scan, which then keeps
// the slot found in `*last`. A slot past the fields set holds the name 0 in
// every instance the machine makes (the block is zero-filled and only
// add_field_name writes it), so for any other name the one comparison
// suffices; the builder gives the name 0 no cache (`*last` -1).
[[gnu::always_inline]] inline int32_t field_slot_cached(const unsigned char *base, Handle h, int32_t name,
                                                        int32_t *last) {
  int32_t slot = *last;
  if (slot >= 0 && load_i32(base, load_u64(base, h + kObjInstanceFieldNames) + 4 * static_cast<uint64_t>(slot)) == name) {
    return slot;
  }
  slot = field_slot_scan(base, h, name);
  if (slot >= 0 && *last >= 0) *last = slot;
  return slot;
}

// The value of field `slot`, the values block reached once.
[[gnu::always_inline]] inline Value read_field_value(const unsigned char *base, Handle h, int32_t slot) {
  return load_value(base, load_u64(base, h + kObjInstanceFieldValues) + kValueSize * static_cast<uint64_t>(slot));
}

// On an arena whose references are counted (heap/ref_counts.h): the object
// `v` names gains a reference, then the one `old` named loses one (in that
// order, so a field set to what it holds keeps its count).
void count_field_write(RefCounts *counts, Handle h, Value old, Value v);

// The one write of an instance field's value.
[[gnu::always_inline]] inline void write_field_value(Allocator *allocator, Handle h, int32_t slot, Value v) {
  unsigned char *base = allocator->base;
  const uint64_t at = load_u64(base, h + kObjInstanceFieldValues) + kValueSize * static_cast<uint64_t>(slot);
  if (RefCounts *counts = allocator->counts) [[unlikely]]
    count_field_write(counts, h, load_value(base, at), v);
  store_value(base, at, v);
}

// A new field of name `name` at the end of instance `h`'s names: its slot, or
// -1 (changing nothing) when the instance has no room left.
inline int32_t add_field_name(unsigned char *base, Handle h, int32_t name) {
  int32_t slot = load_i32(base, h + kObjInstanceFieldCount);
  if (slot >= load_i32(base, h + kObjInstanceFieldCapacity)) return -1;
  store_i32(base, load_u64(base, h + kObjInstanceFieldNames) + 4 * static_cast<uint64_t>(slot), name);
  store_i32(base, h + kObjInstanceFieldCount, slot + 1);
  return slot;
}

// For the fused field runs: reads or writes field `name` of `v` when `v` is an
// instance that has the field (or, for a write, room to add it), and returns
// false, changing nothing, in every other case. `last` is the instruction's
// cache (field_slot_cached).
bool read_field(const VM *vm, Value v, int32_t name, int32_t *last, Value *field);
bool write_field(VM *vm, Value v, int32_t name, int32_t *last, Value field);

// The objects the fields of `instance` name, at most `room` of them: the
// edges the collector follows (heap/ref_counts.h's FieldReferences).
int32_t instance_references(const unsigned char *base, Handle instance, Handle *out, int32_t room);

// OP_GET_FIELD and OP_SET_FIELD; false after an error.
bool get_field(VM *vm, int32_t name);
bool set_field(VM *vm, int32_t name);
