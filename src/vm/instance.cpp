// Field access reads and writes the instance's two side blocks by byte offset:
// name indexes as 4-byte integers, values as 16-byte Values. Nothing here
// allocates except new_instance.
#include "vm/instance.h"

#include "heap/value.h"
#include "vm/vm_stack.h"

namespace {

// The slot of field `name`, or -1.
int32_t find_field(const VM *vm, Handle h, int32_t name) {
  const unsigned char *base = vm->allocator->base;
  int32_t count = load_i32(base, h + kObjInstanceFieldCount);
  uint64_t names = load_u64(base, h + kObjInstanceFieldNames);
  for (int32_t i = 0; i < count; i++) {
    if (load_i32(base, names + 4 * static_cast<uint64_t>(i)) == name) return i;
  }
  return -1;
}

uint64_t field_value_offset(const VM *vm, Handle h, int32_t slot) {
  return load_u64(vm->allocator->base, h + kObjInstanceFieldValues) + kValueSize * static_cast<uint64_t>(slot);
}

// The one write of a field's value. On an arena whose references are
// counted, the object it names now gains a reference, then the one it named
// loses one (in that order, so a field set to what it holds keeps its count).
void store_field(VM *vm, Handle h, int32_t slot, Value v) {
  unsigned char *base = vm->allocator->base;
  uint64_t at = field_value_offset(vm, h, slot);
  if (RefCounts *counts = vm->allocator->counts) [[unlikely]] {
    Value old = load_value(base, at);
    if (v.type == VAL_OBJ) rc_increment(counts, h, value_handle(v));
    if (old.type == VAL_OBJ) rc_decrement(counts, h, value_handle(old));
  }
  store_value(base, at, v);
}

// The slot of field `name`, appended when the instance has none and room for
// it; -1 when it has no room.
int32_t slot_to_write(VM *vm, Handle h, int32_t name) {
  unsigned char *base = vm->allocator->base;
  int32_t slot = find_field(vm, h, name);
  if (slot >= 0) return slot;
  slot = load_i32(base, h + kObjInstanceFieldCount);
  if (slot >= load_i32(base, h + kObjInstanceFieldCapacity)) return -1;
  store_i32(base, load_u64(base, h + kObjInstanceFieldNames) + 4 * static_cast<uint64_t>(slot), name);
  store_i32(base, h + kObjInstanceFieldCount, slot + 1);
  return slot;
}

}  // namespace

int32_t instance_references(const unsigned char *base, Handle instance, Handle *out, int32_t room) {
  int32_t count = load_i32(base, instance + kObjInstanceFieldCount);
  uint64_t values = load_u64(base, instance + kObjInstanceFieldValues);
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < room; i++) {
    Value v = load_value(base, values + kValueSize * static_cast<uint64_t>(i));
    if (v.type == VAL_OBJ) out[n++] = value_handle(v);
  }
  return n;
}

Value new_instance(VM *vm, int32_t class_index) {
  return obj_val(obj_new_instance(vm->allocator, class_index, kInstanceFields, kValueSize));
}

bool is_instance(const VM *vm, Value v) {
  return v.type == VAL_OBJ && obj_kind(vm->allocator, value_handle(v)) == OBJ_INSTANCE;
}

int32_t instance_class(const VM *vm, Value instance) {
  return load_i32(vm->allocator->base, value_handle(instance) + kObjInstanceClass);
}

bool read_field(const VM *vm, Value v, int32_t name, Value *field) {
  if (!is_instance(vm, v)) return false;
  Handle h = value_handle(v);
  int32_t slot = find_field(vm, h, name);
  if (slot < 0) return false;
  *field = load_value(vm->allocator->base, field_value_offset(vm, h, slot));
  return true;
}

bool write_field(VM *vm, Value v, int32_t name, Value field) {
  if (!is_instance(vm, v)) return false;
  Handle h = value_handle(v);
  int32_t slot = slot_to_write(vm, h, name);
  if (slot < 0) return false;
  store_field(vm, h, slot, field);
  return true;
}

bool get_field(VM *vm, int32_t name) {
  Value instance{};
  if (!vm_pop(vm, &instance)) return false;
  if (!is_instance(vm, instance)) return vm_fail(vm, "error: not an instance (field '%s')\n", vm->chunk->names[name]);
  Handle h = value_handle(instance);
  int32_t slot = find_field(vm, h, name);
  if (slot < 0) return vm_fail(vm, "error: field '%s' not found\n", vm->chunk->names[name]);
  return vm_push(vm, load_value(vm->allocator->base, field_value_offset(vm, h, slot)));
}

bool set_field(VM *vm, int32_t name) {
  Value instance{};
  Value value{};
  if (!vm_pop(vm, &instance) || !vm_pop(vm, &value)) return false;
  if (!is_instance(vm, instance)) return vm_fail(vm, "error: not an instance (field '%s')\n", vm->chunk->names[name]);
  Handle h = value_handle(instance);
  int32_t slot = slot_to_write(vm, h, name);
  if (slot < 0) return vm_fail(vm, "error: too many fields (max %d)\n", kInstanceFields);
  store_field(vm, h, slot, value);
  return true;
}
