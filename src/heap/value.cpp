// Constructors, release and printing of value records. A constructor writes the
// record's fields through addresses computed again after each of its
// allocations, since any of them may move the arena.
#include "heap/value.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/run_exit.h"
#include "heap/value_inline.h"

namespace {

// memcpy for the short texts most strings are: up to 16 bytes as two
// overlapping loads and stores, every byte read inside [from, from + n).
inline void copy_text(unsigned char *to, const unsigned char *from, size_t n) {
  // Both loads finish before either store, and the two halves overlap when n is below 16: for n =
  // 11 the head covers bytes 0 to 7 and the tail bytes 3 to 10, so bytes 3 to 7 are written twice
  // with the same values.
  if (n >= 8 && n <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + n - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
  } else if (n >= 4 && n < 8) {
    // The same with 4-byte halves: n = 5 takes bytes 0 to 3 and 1 to 4.
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
  } else if (n < 4) {
    for (size_t i = 0; i < n; i++) to[i] = from[i];
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace

Handle obj_new_int(Allocator *allocator, int32_t value) { return obj_new_int_inline(allocator, value); }

Handle obj_new_float(Allocator *allocator, float value) {
  Handle h = obj_record_block(allocator);
  store_i32(allocator->base, h + kObjKind, OBJ_FLOAT);
  // Widening to double is exact, and obj_print reads the field back as an f64.
  store_f64(allocator->base, h + kObjFloatValue, static_cast<double>(value));
  return h;
}

Handle obj_new_string(Allocator *allocator, const char *text) {
  return obj_new_string_sized(allocator, text, static_cast<int32_t>(std::strlen(text)));
}

// Copies length + 1 bytes, so text[length] must be readable and be the terminating zero: obj_print
// writes the characters with fputs, which looks for that zero and not at the length field.
Handle obj_new_string_sized(Allocator *allocator, const char *text, int32_t length) {
  Handle h = obj_record_block(allocator);
  store_i32(allocator->base, h + kObjKind, OBJ_STRING);
  Handle chars = ZORVA_malloc(allocator, static_cast<uint64_t>(length) + 1);
  // The base is read here, after the second allocation; `h` and `chars` are offsets from it, so
  // they still hold if the arena moved.
  copy_text(allocator->base + chars, reinterpret_cast<const unsigned char *>(text), static_cast<size_t>(length) + 1);
  store_u64(allocator->base, h + kObjStringChars, chars);
  store_i32(allocator->base, h + kObjStringLength, length);
  return h;
}

Handle obj_new_string_of_length(Allocator *allocator, int32_t length) {
  Handle h = obj_record_block(allocator);
  store_i32(allocator->base, h + kObjKind, OBJ_STRING);
  // The block's bytes are left as the allocation gives them, zero; a caller that fills in `length`
  // characters thereby keeps the last byte as the terminator.
  Handle chars = ZORVA_malloc(allocator, static_cast<uint64_t>(length) + 1);
  store_u64(allocator->base, h + kObjStringChars, chars);
  store_i32(allocator->base, h + kObjStringLength, length);
  return h;
}

namespace {

// The string of `left`'s characters followed by `right_length` more, which
// right_chars(base) gives once both blocks are allocated; a length below 1
// contributes nothing.
template <typename RightChars>
[[gnu::always_inline]] inline Handle new_concat(Allocator *allocator, Handle left, int32_t right_length,
                                                RightChars right_chars) {
  int32_t left_length = obj_string_length(allocator, left);
  uint64_t l = left_length > 0 ? static_cast<uint64_t>(left_length) : 0;
  uint64_t r = right_length > 0 ? static_cast<uint64_t>(right_length) : 0;
  // The sum is taken in 64 bits, so it cannot wrap: 2147483647 + 1 gives 2147483648 and fails
  // here, before anything is allocated.
  if (l + r > INT32_MAX) run_fail(allocator->run, "ERROR: out of memory\n");  // no length field could hold it
  Handle h = obj_new_string_of_length(allocator, static_cast<int32_t>(l + r));
  // One read of the base serves both copies, since nothing allocates after this point.
  unsigned char *base = allocator->base;
  unsigned char *to = base + load_u64(base, h + kObjStringChars);
  // Neither copy brings a terminator. For "ab" and "cde", l = 2 and r = 3: the bytes go to offsets
  // 0 and 2 of a 6-byte block, whose byte 5 stays zero.
  copy_text(to, base + load_u64(base, left + kObjStringChars), l);
  copy_text(to + l, right_chars(base), r);
  return h;
}

}  // namespace

Handle obj_new_string_concat(Allocator *allocator, Handle left, Handle right) {
  // The lambda captures the handle, not an address, so the right operand's characters are found
  // from the base as it is after the allocations.
  return new_concat(allocator, left, obj_string_length(allocator, right),
                    [right](const unsigned char *base) { return base + load_u64(base, right + kObjStringChars); });
}

Handle obj_new_string_append(Allocator *allocator, Handle left, const char *text, int32_t length) {
  // The base is ignored: the text lies outside the arena and does not move with it.
  return new_concat(allocator, left, length,
                    [text](const unsigned char *) { return reinterpret_cast<const unsigned char *>(text); });
}

Handle obj_new_list(Allocator *allocator, int32_t count) {
  Handle h = obj_record_block(allocator);
  store_i32(allocator->base, h + kObjKind, OBJ_LIST);
  // A negative count gets a block of 0 bytes but is stored as given; obj_print's loop then runs no
  // rounds.
  uint64_t slots = count > 0 ? static_cast<uint64_t>(count) : 0;
  Handle items = ZORVA_malloc(allocator, slots * 8);
  store_i32(allocator->base, h + kObjListCount, count);
  store_u64(allocator->base, h + kObjListItems, items);
  store_i32(allocator->base, h + kObjListReserved, 0);
  return h;
}

Handle obj_new_instance(Allocator *allocator, int32_t class_index, int32_t field_capacity,
                        uint64_t value_size) {
  // The flag matters only where references are counted: it gives the record an age in the count
  // table, which the search for cycles compares.
  Handle h = obj_record_block(allocator, true);
  store_i32(allocator->base, h + kObjKind, OBJ_INSTANCE);
  store_i32(allocator->base, h + kObjInstanceClass, class_index);
  store_i32(allocator->base, h + kObjInstanceFieldCount, 0);
  store_i32(allocator->base, h + kObjInstanceFieldCapacity, field_capacity);
  // Names and values are parallel arrays of the same capacity: 4 fields with a value size of 16
  // take 16 and 64 bytes. A negative capacity counts as 0 here.
  uint64_t capacity = field_capacity > 0 ? static_cast<uint64_t>(field_capacity) : 0;
  Handle names = ZORVA_malloc(allocator, capacity * 4);
  Handle values = ZORVA_malloc(allocator, capacity * value_size);
  store_u64(allocator->base, h + kObjInstanceFieldNames, names);
  store_u64(allocator->base, h + kObjInstanceFieldValues, values);
  return h;
}

void obj_list_append(uint64_t, uint64_t) {}

// Frees the record and the side blocks it owns, but not the objects that a list's items or an
// instance's fields name. Handle 0 is ignored, and a record of unknown kind loses only its own
// block.
void obj_free(Allocator *allocator, Handle handle) {
  if (handle == 0) return;
  int32_t kind = obj_kind(allocator, handle);
  if (obj_kind_known(kind)) {
    switch (static_cast<ObjKind>(kind)) {
      case OBJ_STRING:
        ZORVA_free(allocator, load_u64(allocator->base, handle + kObjStringChars));
        break;
      case OBJ_LIST:
        ZORVA_free(allocator, load_u64(allocator->base, handle + kObjListItems));
        break;
      case OBJ_INSTANCE:
        ZORVA_free(allocator, load_u64(allocator->base, handle + kObjInstanceFieldNames));
        ZORVA_free(allocator, load_u64(allocator->base, handle + kObjInstanceFieldValues));
        break;
      case OBJ_INT:
      case OBJ_FLOAT:
        break;
    }
  }
  // The record goes last because the handles of its side blocks are read from it.
  ZORVA_free(allocator, handle);
}

// Prefix and suffix apply to strings alone. Handle 0, an unknown kind and an instance print
// nothing.
void obj_print(FILE *o, Allocator *allocator, Handle handle, const char *prefix, const char *suffix) {
  if (handle == 0) return;
  int32_t kind = obj_kind(allocator, handle);
  if (!obj_kind_known(kind)) return;
  switch (static_cast<ObjKind>(kind)) {
    case OBJ_INT:
      std::fprintf(o, "%d", obj_int_value(allocator, handle));
      break;
    case OBJ_FLOAT:
      std::fprintf(o, "%f", load_f64(allocator->base, handle + kObjFloatValue));
      break;
    case OBJ_STRING:
      if (prefix[0]) std::fputs(prefix, o);
      std::fputs(obj_string_chars(allocator, handle), o);
      if (suffix[0]) std::fputs(suffix, o);
      break;
    case OBJ_LIST: {
      std::fputc('[', o);
      int32_t count = load_i32(allocator->base, handle + kObjListCount);
      Handle items = load_u64(allocator->base, handle + kObjListItems);
      for (int32_t i = 0; i < count; i++) {
        Handle item = load_u64(allocator->base, items + static_cast<uint64_t>(i) * 8);
        // A list that holds itself gets a marker, as descending into it would never end.
        if (item == handle) {
          std::fprintf(o, "<self:0x%zu>", static_cast<size_t>(handle));
        } else {
          // Strings inside a list are quoted, whatever prefix and suffix the list itself was
          // given.
          obj_print(o, allocator, item, "\"", "\"");
        }
        if (i + 1 < count) std::fputs(", ", o);
      }
      // The line end belongs to every list, nested ones too: a list of [1] and 2 prints "[[1]", a
      // line end, then ", 2]" and another line end.
      std::fputs("]\n", o);
      break;
    }
    case OBJ_INSTANCE:
      break;
  }
}
