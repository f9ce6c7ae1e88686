// Everything is read from the machine's record and its arena as the step hook
// left them; the records come from vm_heap_records (vm/heap_records.h).
#include "stepper_state.h"

#include "common/bytes.h"
#include "heap/value.h"
#include "vm/save_plan.h"
#include "vm/heap_records.h"

namespace {

// Writes type and payload as two bare items with no brackets, so the caller must have an array
// open: value makes [type, payload] of them, slot_value puts the slot in front, and record a
// field's name index.
void value_words(JsonText *j, Value v) {
  json_int(j, v.type);
  if (v.type == VAL_INT) {
    json_int(j, value_int(v));
  } else {
    json_int(j, static_cast<long long>(v.payload));
  }
}

void value(JsonText *j, Value v) {
  json_open(j, '[');
  value_words(j, v);
  json_close(j, ']');
}

void slot_value(JsonText *j, int32_t slot, Value v) {
  json_open(j, '[');
  json_int(j, slot);
  value_words(j, v);
  json_close(j, ']');
}

// The variables that hold a value, by slot.
void table(JsonText *j, const Value *vars) {
  json_open(j, '[');
  for (int32_t i = 0; i < kMaxVars; i++) {
    // Unset variables are skipped, so an entry's place in the array says nothing and each one
    // carries its slot.
    if (vars[i].type != VAL_UNSET) slot_value(j, i, vars[i]);
  }
  json_close(j, ']');
}

// What a call saved of its caller's variables: the slots its plan names
// (the ones the callee may write) that held a value.
void saved_table(JsonText *j, const VM *vm, const CallFrame &frame) {
  json_open(j, '[');
  const SavePlan &plan = vm->plans[frame.plan];
  for (int32_t i = 0; i < plan.count; i++) {
    // `saved` is packed in the plan's order, not indexed by slot: entry i belongs to the variable
    // that saved_slot gives for i.
    if (frame.saved[i].type != VAL_UNSET) slot_value(j, saved_slot(plan, i), frame.saved[i]);
  }
  json_close(j, ']');
}

// Describes one heap object by reading its fields straight from the arena: handles, and the
// addresses stored in objects, are offsets from `base`. A kind other than OBJ_STRING is read with
// the instance layout.
void record(JsonText *j, const VM *vm, const HeapRecord &r) {
  const unsigned char *base = vm->allocator->base;
  Handle h = r.handle;
  json_open(j, '{');
  json_key(j, "h");
  json_int(j, static_cast<long long>(h));
  json_key(j, "kind");
  json_int(j, r.kind);
  json_key(j, "depth");
  json_int(j, r.depth);
  if (r.kind == OBJ_STRING) {
    int32_t length = load_i32(base, h + kObjStringLength);
    Handle chars = load_u64(base, h + kObjStringChars);
    json_key(j, "length");
    json_int(j, length);
    json_key(j, "chars");
    json_int(j, static_cast<long long>(chars));
    json_key(j, "bytes");
    // "length" above stays the full one, so a cut shows: a string of 500 bytes gives length 500
    // and 160 bytes here.
    json_bytes(j, base + chars, static_cast<size_t>(length < kShownTextBytes ? length : kShownTextBytes));
  } else {
    int32_t count = load_i32(base, h + kObjInstanceFieldCount);
    uint64_t names = load_u64(base, h + kObjInstanceFieldNames);
    uint64_t values = load_u64(base, h + kObjInstanceFieldValues);
    json_key(j, "class");
    json_int(j, load_i32(base, h + kObjInstanceClass));
    json_key(j, "count");
    json_int(j, count);
    json_key(j, "capacity");
    json_int(j, load_i32(base, h + kObjInstanceFieldCapacity));
    json_key(j, "names");
    json_int(j, static_cast<long long>(names));
    json_key(j, "values");
    json_int(j, static_cast<long long>(values));
    json_key(j, "fields");
    json_open(j, '[');
    for (int32_t i = 0; i < count; i++) {
      json_open(j, '[');
      // Names and values are parallel arrays, a 4-byte name index and a kValueSize value for each
      // field: field 3 has its name at names + 12. Only the `count` fields in use are read, not
      // the whole capacity.
      json_int(j, load_i32(base, names + 4 * static_cast<uint64_t>(i)));
      value_words(j, load_value(base, values + kValueSize * static_cast<uint64_t>(i)));
      json_close(j, ']');
    }
    json_close(j, ']');
  }
  json_close(j, '}');
}

}  // namespace

// The text lives in `j`'s buffer, so the returned pointer holds only until `j` is written, cleared
// or released again. Failures to grow are not checked along the way, since json_end reports them
// once at the end.
const char *stepper_state_json(JsonText *j, const SteppedRun *r) {
  json_clear(j);
  if (!r || !r->vm) return nullptr;
  const VM *vm = r->vm;
  json_open(j, '{');
  json_key(j, "steps");
  json_int(j, r->steps);
  json_key(j, "status");
  json_int(j, r->status);
  json_key(j, "ip");
  json_int(j, vm->ip);
  json_key(j, "sp");
  json_int(j, vm->sp);
  json_key(j, "floor");
  json_int(j, vm->stack_floor);
  json_key(j, "stack");
  json_open(j, '[');
  for (int32_t i = 0; i < vm->sp; i++) value(j, vm->stack[i]);
  json_close(j, ']');
  json_key(j, "vars");
  table(j, vm->vars);
  json_key(j, "frames");
  json_open(j, '[');
  for (int32_t f = 0; f < vm->frame_count; f++) {
    const CallFrame &frame = vm->frames[f];
    json_open(j, '{');
    json_key(j, "returnIp");
    json_int(j, frame.return_ip);
    json_key(j, "base");
    json_int(j, frame.stack_base);
    json_key(j, "init");
    json_bool(j, frame.is_init != 0);
    json_key(j, "instance");
    // `instance` is read only for an init frame; other frames write null, so the key is present in
    // each frame.
    if (frame.is_init) {
      value(j, frame.instance);
    } else {
      json_null(j);
    }
    json_key(j, "saved");
    saved_table(j, vm, frame);
    json_close(j, '}');
  }
  json_close(j, ']');
  HeapRecord records[kShownRecords];
  // The total can exceed the array, so the loop below is bounded by both: with 1000 objects, 400
  // are described and "recordCount" still says 1000.
  int32_t total = vm_heap_records(vm, records, kShownRecords);
  json_key(j, "records");
  json_open(j, '[');
  for (int32_t i = 0; i < total && i < kShownRecords; i++) record(j, vm, records[i]);
  json_close(j, ']');
  json_key(j, "recordCount");
  json_int(j, total);
  json_key(j, "capacity");
  json_int(j, static_cast<long long>(vm->allocator->capacity));
  json_key(j, "output");
  // `output` also holds what was printed before the machine started, so that part is taken off:
  // 1500 bytes with a run_offset of 1200 give 300. A negative offset means the machine's output
  // has no start yet, and gives 0.
  json_int(j, r->run_offset >= 0 ? static_cast<long long>(r->output.size) - r->run_offset : 0);
  json_close(j, '}');
  return json_end(j);
}

// Starts by clearing `j`, so a state text made in the same `j` is lost; use another one, or copy
// the first text, to keep both.
const char *stepper_tables_json(JsonText *j, const SteppedRun *r) {
  json_clear(j);
  if (!r || !r->vm) return nullptr;
  const Chunk *chunk = r->vm->chunk;
  json_open(j, '{');
  json_key(j, "count");
  json_int(j, chunk->count);
  json_key(j, "names");
  json_open(j, '[');
  for (int32_t i = 0; i < chunk->name_count; i++) json_cstring(j, chunk->names[i]);
  json_close(j, ']');
  json_key(j, "classes");
  json_open(j, '[');
  for (int32_t i = 0; i < chunk->class_count; i++) json_cstring(j, chunk->classes[i].name);
  json_close(j, ']');
  json_key(j, "code");
  json_open(j, '[');
  // One entry for each instruction, in order, so that the "ip" of the state text indexes this
  // array directly.
  for (int32_t i = 0; i < chunk->count; i++) {
    const Instruction &ins = chunk->code[i];
    json_open(j, '[');
    json_int(j, ins.op);
    json_int(j, ins.operand);
    json_int(j, ins.arg_count);
    json_int(j, chunk_span(chunk, i).line);
    json_close(j, ']');
  }
  json_close(j, ']');
  json_key(j, "listingOffset");
  json_int(j, r->listing_offset);
  json_key(j, "runOffset");
  json_int(j, r->run_offset);
  json_close(j, '}');
  return json_end(j);
}
