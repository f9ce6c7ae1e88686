// The roots: the live variables, every stack slot, the saved variables and the
// instances of suspended frames, and the field values of every listed
// instance, however deep. Listing an object marks it, so its header's mark
// says whether it is listed already, and the list is the worklist whose
// instances' fields are listed in turn; then the collector sweeps.
// The live table is read only at the variables that ever held an object; a
// frame's roots come from the entries it saved (its plan's, vm/save_plan.h),
// gathered once, since they never change while it waits. The machine's
// reference form (VM::plain) reads everything every time.
#include "vm/roots.h"

#include <bit>
#include <cstring>

#include "common/run_memory.h"
#include "heap/arena_query.h"
#include "heap/collector.h"
#include "heap/listed_sweep.h"
#include "heap/rc_collector.h"
#include "heap/value.h"
#include "vm/save_plan.h"

namespace {

void grow(RunContext *run, RootList *roots) {
  int32_t capacity = roots->capacity > 0 ? roots->capacity * 2 : 256;
  Handle *handles = run_new_array<Handle>(run, static_cast<size_t>(capacity));
  if (roots->count > 0) std::memcpy(handles, roots->handles, sizeof(Handle) * static_cast<size_t>(roots->count));
  run_free(run, roots->handles);  // the list of a large heap is most of the machine's own memory
  roots->handles = handles;
  roots->capacity = capacity;
}

// Marks and lists the object once; inlined, since a collection makes one call
// per variable, stack slot and field.
[[gnu::always_inline]] inline void add_handle(Allocator *allocator, RootList *roots, Handle h) {
  if (!gc_mark(allocator, h)) return;
  if (roots->count == roots->capacity) grow(allocator->run, roots);
  roots->handles[roots->count++] = h;
}

[[gnu::always_inline]] inline void add_root(Allocator *allocator, RootList *roots, Value v) {
  if (v.type == VAL_OBJ) add_handle(allocator, roots, value_handle(v));
}

// Only the variables that ever held an object can hold one now.
// The words of object_slots that cover the chunk's names.
int32_t slot_words(const VM *vm) { return (vm->chunk->name_count + 63) / 64; }

void add_table(Allocator *allocator, RootList *roots, const VM *vm, const Value *vars) {
  for (int32_t word = 0, words = slot_words(vm); word < words; word++) {
    for (uint64_t bits = vm->object_slots[word]; bits != 0; bits &= bits - 1) {
      int32_t i = word * 64 + std::countr_zero(bits);
      if (vars[i].type == VAL_OBJ) add_handle(allocator, roots, value_handle(vars[i]));
    }
  }
}

[[gnu::noinline]] void gather_frame(const VM *vm, const CallFrame &frame, FrameRoots *cached) {
  cached->count = 0;
  const SavePlan &plan = vm->plans[frame.plan];
  for (int32_t i = 0; i < plan.count; i++) {
    if (frame.saved[i].type == VAL_OBJ) cached->handles[cached->count++] = value_handle(frame.saved[i]);
  }
  if (frame.is_init && frame.instance.type == VAL_OBJ) cached->handles[cached->count++] = value_handle(frame.instance);
}

// Lists the field values of every listed instance, however deep: the list is
// the worklist, since each object is listed once.
[[gnu::always_inline]] inline void add_fields(Allocator *allocator, RootList *roots) {
  // Marking never allocates, so `base` holds.
  const unsigned char *base = allocator->base;
  for (int32_t i = 0; i < roots->count; i++) {
    Handle h = roots->handles[i];
    if (load_i32(base, h + kObjKind) != OBJ_INSTANCE) continue;
    int32_t fields = load_i32(base, h + kObjInstanceFieldCount);
    uint64_t values = load_u64(base, h + kObjInstanceFieldValues);
    for (int32_t j = 0; j < fields; j++) {
      add_root(allocator, roots, load_value(base, values + kValueSize * static_cast<uint64_t>(j)));
    }
  }
}

// The reference form's collection: every slot of every table is read, every
// time, with no shortcut. Kept out of line, away from the fast collection.
[[gnu::noinline, gnu::cold]] void collect_everything(VM *vm) {
  Allocator *allocator = vm->allocator;
  RootList *roots = &vm->roots;
  roots->count = 0;
  for (int32_t i = 0; i < kMaxVars; i++) add_root(allocator, roots, vm->vars[i]);
  for (int32_t i = 0; i < vm->sp; i++) add_root(allocator, roots, vm->stack[i]);
  for (int32_t f = 0; f < vm->frame_count; f++) {
    const CallFrame &frame = vm->frames[f];
    for (int32_t i = 0; i < vm->plans[frame.plan].count; i++) add_root(allocator, roots, frame.saved[i]);
    if (frame.is_init) add_root(allocator, roots, frame.instance);
  }
  add_fields(allocator, roots);
  gc_sweep(allocator);
}

// The roots of a counted arena (heap/rc_collector.h): the objects the machine
// holds itself, each listed as often as it is held; the fields are the
// counts' to follow.
void list_direct(RunContext *run, RootList *roots, Value v) {
  if (v.type != VAL_OBJ) return;
  if (roots->count == roots->capacity) grow(run, roots);
  roots->handles[roots->count++] = value_handle(v);
}

// False when the heap has become small and the counts were given up.
[[gnu::noinline]] bool collect_counted(VM *vm) {
  RootList *roots = &vm->roots;
  roots->count = 0;
  RunContext *run = vm->run;
  for (int32_t word = 0, words = slot_words(vm); word < words; word++) {
    for (uint64_t bits = vm->object_slots[word]; bits != 0; bits &= bits - 1) {
      int32_t i = word * 64 + std::countr_zero(bits);
      list_direct(run, roots, vm->vars[i]);  // an unset slot is no object
    }
  }
  for (int32_t i = 0; i < vm->sp; i++) list_direct(run, roots, vm->stack[i]);
  for (int32_t f = 0; f < vm->frame_count; f++) {
    FrameRoots &cached = vm->frame_roots[f];
    if (f >= vm->frames_gathered) gather_frame(vm, vm->frames[f], &cached);
    for (int32_t i = 0; i < cached.count; i++) list_direct(run, roots, obj_val(cached.handles[i]));
  }
  vm->frames_gathered = vm->frame_count;
  return rc_collect(vm->allocator, roots->handles, roots->count);
}

void collect(VM *vm) {
  if (vm->plain) return collect_everything(vm);
  if (vm->allocator->counts && collect_counted(vm)) return;
  Allocator *allocator = vm->allocator;
  // No block in use means no object exists, so no value can name one: the
  // collection would list nothing and leave every header as it is.
  if (arena_nothing_in_use(allocator)) return;
  RootList *roots = &vm->roots;
  roots->count = 0;
  add_table(allocator, roots, vm, vm->vars);
  for (int32_t i = 0; i < vm->sp; i++) add_root(allocator, roots, vm->stack[i]);
  for (int32_t f = 0; f < vm->frame_count; f++) {
    FrameRoots &cached = vm->frame_roots[f];
    if (f >= vm->frames_gathered) gather_frame(vm, vm->frames[f], &cached);
    for (int32_t i = 0; i < cached.count; i++) add_handle(allocator, roots, cached.handles[i]);
  }
  vm->frames_gathered = vm->frame_count;

  // Without a class no instance exists (a constructor is the only maker of
  // one), so there are no fields to follow.
  if (vm->chunk->class_count != 0) add_fields(allocator, roots);

  collection_done(&vm->schedule, allocator, gc_sweep_listed(allocator, roots->handles, roots->count));
  // Every live record is listed: past many, the arena may go on counted.
  if (allocator->references) rc_begin(allocator, roots->handles, roots->count);
}

}  // namespace

void collect_garbage(VM *vm) {
  collect(vm);
  const RunHooks &hooks = vm->run->hooks;
  if (hooks.collected) hooks.collected(hooks.user, vm->allocator->base, vm->allocator->capacity);
}
