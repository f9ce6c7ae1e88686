// Instances of the program's classes: creation with room for 8 fields of
// 16-byte values, and the field instructions. A field's key is its name index;
// fields keep the order in which they were first set.
#pragma once
#include <cstdint>

#include "vm/vm_state.h"

// May move the arena.
Value new_instance(VM *vm, int32_t class_index);
bool is_instance(const VM *vm, Value v);
int32_t instance_class(const VM *vm, Value instance);

// For the fused field runs: reads or writes field `name` of `v` when `v` is an
// instance that has the field (or, for a write, room to add it), and returns
// false, changing nothing, in every other case.
bool read_field(const VM *vm, Value v, int32_t name, Value *field);
bool write_field(VM *vm, Value v, int32_t name, Value field);

// The objects the fields of `instance` name, at most `room` of them: the
// edges the collector follows (heap/ref_counts.h's FieldReferences).
int32_t instance_references(const unsigned char *base, Handle instance, Handle *out, int32_t room);

// OP_GET_FIELD and OP_SET_FIELD; false after an error.
bool get_field(VM *vm, int32_t name);
bool set_field(VM *vm, int32_t name);
