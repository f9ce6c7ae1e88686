// Field access reads and writes the instance's two side blocks by byte offset:
// name indexes as 4-byte integers, values as 16-byte Values. Nothing here
// allocates except new_instance.
#include "vm/instance.h"

#include "vm/vm_stack.h"

// The new reference is counted before the old one is dropped, so a field overwritten with the
// object it already holds goes from 1 to 2 and back to 1, not through 0.
void count_field_write(RefCounts *counts, Handle h, Value old, Value v) {
  if (v.type == VAL_OBJ) rc_increment(counts, h, value_handle(v));
  if (old.type == VAL_OBJ) rc_decrement(counts, h, value_handle(old));
}

// Fills `out` in slot order, skipping values that are no object; an object held by two fields is
// listed twice. A result equal to `room` may mean that some were left out.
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

// Room for kInstanceFields fields is asked for here, at creation; the writes below add names but
// request no larger blocks.
Value new_instance(VM *vm, int32_t class_index) {
  return obj_val(obj_new_instance(vm->allocator, class_index, kInstanceFields, kValueSize));
}

bool is_instance(const VM *vm, Value v) { return instance_of(vm->allocator->base, v) != 0; }

// Does not check the type: the caller must know that the value is an instance, as is_instance
// tells.
int32_t instance_class(const VM *vm, Value instance) {
  return load_i32(vm->allocator->base, value_handle(instance) + kObjInstanceClass);
}

// On false, `*field` is left as it was and no error is raised, so the caller chooses what to do
// next.
bool read_field(const VM *vm, Value v, int32_t name, int32_t *last, Value *field) {
  const unsigned char *base = vm->allocator->base;
  Handle h = instance_of(base, v);
  if (h == 0) return false;
  int32_t slot = field_slot_cached(base, h, name, last);
  if (slot < 0) return false;
  *field = read_field_value(base, h, slot);
  return true;
}

bool write_field(VM *vm, Value v, int32_t name, int32_t *last, Value field) {
  unsigned char *base = vm->allocator->base;
  Handle h = instance_of(base, v);
  if (h == 0) return false;
  int32_t slot = field_slot_cached(base, h, name, last);
  // The first write to a name adds it to the instance; a slot still negative after that means no
  // room.
  if (slot < 0) slot = add_field_name(base, h, name);
  if (slot < 0) return false;
  write_field_value(vm->allocator, h, slot, field);
  return true;
}

// Replaces the instance on top of the stack with the field's value, so a success leaves the depth
// unchanged.
bool get_field(VM *vm, int32_t name) {
  Value instance{};
  if (!vm_pop(vm, &instance)) return false;
  if (!is_instance(vm, instance)) return vm_fail(vm, "error: not an instance (field '%s')\n", vm->chunk->names[name]);
  const unsigned char *base = vm->allocator->base;
  Handle h = value_handle(instance);
  int32_t slot = field_slot_scan(base, h, name);
  if (slot < 0) return vm_fail(vm, "error: field '%s' not found\n", vm->chunk->names[name]);
  return vm_push(vm, read_field_value(base, h, slot));
}

bool set_field(VM *vm, int32_t name) {
  Value instance{};
  Value value{};
  // The instance is on top and the value beneath it, so the order of these pops matters; nothing
  // is pushed back.
  if (!vm_pop(vm, &instance) || !vm_pop(vm, &value)) return false;
  if (!is_instance(vm, instance)) return vm_fail(vm, "error: not an instance (field '%s')\n", vm->chunk->names[name]);
  unsigned char *base = vm->allocator->base;
  Handle h = value_handle(instance);
  int32_t slot = field_slot_scan(base, h, name);
  if (slot < 0) slot = add_field_name(base, h, name);
  if (slot < 0) return vm_fail(vm, "error: too many fields (max %d)\n", kInstanceFields);
  write_field_value(vm->allocator, h, slot, value);
  return true;
}
