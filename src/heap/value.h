// Value records: a 40-byte payload per value, little-endian, fields at fixed
// byte offsets. Strings, lists and instances own side blocks named by handles
// in the record. Every constructor allocates and so may move the arena.
#pragma once
#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "heap/allocator.h"

// The value kinds and their tag numbers; 4 is not assigned.
#define ZORVA_OBJ_KINDS(X) \
  X(OBJ_INT, 0)            \
  X(OBJ_FLOAT, 1)          \
  X(OBJ_STRING, 2)         \
  X(OBJ_LIST, 3)           \
  X(OBJ_INSTANCE, 5)

enum ObjKind : int32_t {
#define ZORVA_OBJ_ENUM(kind, number) kind = number,
  ZORVA_OBJ_KINDS(ZORVA_OBJ_ENUM)
#undef ZORVA_OBJ_ENUM
};

// True for the tag numbers above: checked before any switch over a record's kind.
constexpr bool obj_kind_known(int32_t kind) {
#define ZORVA_OBJ_KNOWN(name, number) kind == number ||
  return ZORVA_OBJ_KINDS(ZORVA_OBJ_KNOWN) false;
#undef ZORVA_OBJ_KNOWN
}

constexpr uint64_t kObjSize = 40;

// Byte offsets inside the record.
constexpr uint64_t kObjKind = 0;               // i32, all kinds (bytes 4-7 zero)
constexpr uint64_t kObjIntValue = 8;           // i32
constexpr uint64_t kObjFloatValue = 8;         // f64
constexpr uint64_t kObjStringChars = 8;        // Handle of length + 1 bytes
constexpr uint64_t kObjStringLength = 16;      // i32
constexpr uint64_t kObjListItems = 8;          // Handle of count * 8 bytes
constexpr uint64_t kObjListReserved = 16;      // i32
constexpr uint64_t kObjListCount = 20;         // i32
constexpr uint64_t kObjInstanceClass = 8;      // i32
constexpr uint64_t kObjInstanceFieldNames = 16;   // Handle of capacity * 4 bytes
constexpr uint64_t kObjInstanceFieldValues = 24;  // Handle of capacity * value size bytes
constexpr uint64_t kObjInstanceFieldCount = 32;   // i32
constexpr uint64_t kObjInstanceFieldCapacity = 36;  // i32

Handle obj_new_int(Allocator *allocator, int32_t value);
Handle obj_new_float(Allocator *allocator, float value);
Handle obj_new_string(Allocator *allocator, const char *text);  // text must lie outside the arena
// obj_new_string for a text whose strlen is already known to be `length`.
Handle obj_new_string_sized(Allocator *allocator, const char *text, int32_t length);
// The string obj_new_string would make from the characters of `left` followed
// by those of `right`, without a copy outside the arena: the record first, then
// the character block, both operands read after both allocations. Both are read
// as strings whatever their kind; a length below 1 contributes nothing.
Handle obj_new_string_concat(Allocator *allocator, Handle left, Handle right);
// The string obj_new_string_concat would make had `right` been a string of the
// `length` characters at `text` (outside the arena).
Handle obj_new_string_append(Allocator *allocator, Handle left, const char *text, int32_t length);
// The same record with `length` zero characters, for a caller that fills them
// in place: a string built from strings already in the arena needs no copy
// outside it.
Handle obj_new_string_of_length(Allocator *allocator, int32_t length);
Handle obj_new_list(Allocator *allocator, int32_t count);
Handle obj_new_instance(Allocator *allocator, int32_t class_index, int32_t field_capacity,
                        uint64_t value_size);
void obj_list_append(uint64_t list, uint64_t item);  // has no effect
void obj_free(Allocator *allocator, Handle handle);
void obj_print(FILE *o, Allocator *allocator, Handle handle, const char *prefix, const char *suffix);

// Field reads of the record at `handle` (never 0). They do not allocate; a
// pointer they return is valid until the arena next moves.
inline int32_t obj_kind(const Allocator *allocator, Handle handle) {
  return load_i32(allocator->base, handle + kObjKind);
}
inline int32_t obj_int_value(const Allocator *allocator, Handle handle) {
  return load_i32(allocator->base, handle + kObjIntValue);
}
inline int32_t obj_string_length(const Allocator *allocator, Handle handle) {
  return load_i32(allocator->base, handle + kObjStringLength);
}
inline const char *obj_string_chars(const Allocator *allocator, Handle handle) {
  return reinterpret_cast<const char *>(allocator->base + load_u64(allocator->base, handle + kObjStringChars));
}
