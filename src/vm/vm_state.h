// The stack machine's state: its tagged values, call frames and the whole
// machine record, apart from the loop that runs it (vm.h). The record is one
// large fixed-size block, zero-filled once by its owner; strings and instances
// live in the arena and are held as handles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytecode/chunk.h"
#include "common/bytes.h"
#include "heap/allocator.h"
#include "heap/collection_schedule.h"

struct FusedInstruction;  // vm/fused_code.h

constexpr int32_t kStackMax = 1024;
constexpr int32_t kMaxVars = kMaxNames;  // a variable's slot is its name index
constexpr int32_t kMaxFrames = 64;
constexpr int32_t kInstanceFields = 8;

enum ValueType : int32_t {
  VAL_INT = 0,
  // Only in the variable table and the entries a frame saves of it: the
  // variable holds no value. Its `defined` flag is folded into the type word,
  // so one load of the word tells both, and an integer test of two operands
  // (their types or'ed, compared with 0) also finds one that is not defined.
  // No value on the stack or in a field has it.
  VAL_UNSET = 1,
  VAL_OBJ = 2,  // a string or an instance
};

// 16 bytes, the same in a stack slot and in an instance's field block:
// type in bytes 0-3, bytes 4-7 zero, payload in bytes 8-15 (an integer in the
// low half with the high half zero, or a handle). The all-zero value is 0.
struct Value {
  ValueType type;
  uint32_t unused;
  uint64_t payload;
};
static_assert(sizeof(Value) == 16 && offsetof(Value, payload) == 8, "a value is 16 bytes, payload at 8");
constexpr uint64_t kValueSize = sizeof(Value);

inline Value int_val(int32_t i) { return Value{VAL_INT, 0, static_cast<uint32_t>(i)}; }
inline Value unset_val() { return Value{VAL_UNSET, 0, 0}; }
inline Value obj_val(Handle h) { return Value{VAL_OBJ, 0, h}; }
// Arithmetic and conditions read the low 32 bits whatever the type.
inline int32_t value_int(Value v) { return static_cast<int32_t>(static_cast<uint32_t>(v.payload)); }
inline Handle value_handle(Value v) { return v.payload; }

// A value written into the machine's own tables (stack, variables, frames) as
// two 8-byte words: its type with the zero word beside it, then its payload.
// A later read of the same widths is served from the store queue; a read of
// a wider word than one store wrote, or of one word that two stores wrote,
// waits until the stores reach the cache.
inline void put_value(Value *to, Value v) {
  const uint64_t head = static_cast<uint32_t>(v.type);  // bytes 4-7 zero, little-endian
  std::memcpy(to, &head, sizeof head);
  std::memcpy(reinterpret_cast<unsigned char *>(to) + offsetof(Value, payload), &v.payload, sizeof v.payload);
}

// A copy by the same two words.
inline void copy_value(Value *to, const Value *from) {
  uint64_t words[2];
  std::memcpy(words, from, sizeof words);
  std::memcpy(to, &words[0], sizeof words[0]);
  std::memcpy(reinterpret_cast<unsigned char *>(to) + sizeof words[0], &words[1], sizeof words[1]);
}

inline Value load_value(const unsigned char *base, uint64_t offset) {
  return Value{static_cast<ValueType>(load_i32(base, offset)), 0, load_u64(base, offset + 8)};
}
inline void store_value(unsigned char *base, uint64_t offset, Value v) {
  store_i32(base, offset, v.type);
  store_u32(base, offset + 4, 0);
  store_u64(base, offset + 8, v.payload);
}

struct CallFrame {
  int32_t return_ip;
  int32_t stack_base;  // the height the return restores; the callee never pops below it
  int32_t is_init;
  int32_t caller_floor;  // the caller's floor, which the return restores
  // Index into VM::plans of what the call saved (vm/save_plan.h): the
  // caller's values of the slots its callee may write, in `saved`.
  int32_t plan;
  int32_t unused;
  Value instance;  // the new instance, for a constructor's init frame (set only then)
  Value saved[kMaxVars];  // the plan's entries, from the first
};

// What a name means as a callee, found once per run.
enum CalleeKind : int32_t { CALLEE_UNKNOWN, CALLEE_FUNCTION, CALLEE_CLASS, CALLEE_BUILTIN };

struct Callee {
  CalleeKind kind;
  int32_t index;  // into functions, classes or the built-in table
};

// Object handles gathered for one collection; grows as needed.
struct RootList {
  Handle *handles;
  int32_t count;
  int32_t capacity;
};

// The objects a suspended frame's saved entries name: they cannot change while
// the frame waits, so they are gathered once, at the first collection that
// sees the frame (VM::frames_gathered).
struct FrameRoots {
  int32_t count;
  Handle handles[kMaxVars + 1];  // the saved variables' objects, then the init frame's instance
};

struct SavePlan;   // vm/save_plan.h
struct CallPlans;  // vm/write_sets.h

struct VM {
  RunContext *run;  // set by the owner: where it prints, and how a diagnostic ends the run
  const Chunk *chunk;
  // Set by the owner before the run, 0 when zero-filled. 1 runs the machine's
  // reference form: every instruction alone (no fused operation, no text
  // measured ahead), every callee and method looked up by its text at each
  // call, the whole variable table saved by every call and scanned for roots,
  // and a full collection at every NOP whatever `schedule` says. It must
  // behave exactly as the fast form (0) on the full schedule does: the same
  // output, the same end, the same arena.
  int32_t plain;
  // Set by the owner before the run, 0 when zero-filled. 1 builds the fast
  // form without fused operations, so that every operation the loop
  // dispatches is one instruction of the listing (the explorer's stepper);
  // everything else is the fast form's.
  int32_t unfused;
  // Set by the owner before the run: which NOPs collect (zero-filled: every
  // one). On the schedule driven by allocation the run must be made under
  // run_attempts (driver/run.h), so that it starts again on the full
  // schedule before anything shows a handle.
  CollectionSchedule schedule;
  int32_t ip;
  Value stack[kStackMax];
  int32_t sp;
  Value vars[kMaxVars];  // VAL_UNSET where no value is held (run_vm sets every slot so at the start)
  CallFrame frames[kMaxFrames];
  int32_t frame_count;
  Allocator *allocator;

  // Derived state, kept by the machine itself.
  int32_t stack_floor;  // stack_base of the newest frame, 0 at the top level
  int32_t failed;  // 1 once a run-time error has stopped the machine
  Callee callees[kMaxNames];                      // by name index
  int8_t methods[kMaxClasses][kMaxNames];         // method index by class and name index, or -1
  int8_t init_methods[kMaxClasses];               // the class's first "init", or -1
  RootList roots;
  FrameRoots frame_roots[kMaxFrames];  // by frame index
  int32_t frames_gathered;  // the frames below this index have their objects in frame_roots
  // Bit i is set once an object has been stored in variable i; a variable
  // whose bit is clear holds no object in the live table or in any frame.
  uint64_t object_slots[kMaxVars / 64];
  // What every call saves (vm/write_sets.h), made at the first run; the
  // reference form's plans save the whole table.
  const CallPlans *calls;
  const SavePlan *plans;  // calls->plans
  // The entry of the method of each class and name index, or -1: what
  // CALL_METHOD jumps to, found once.
  int16_t method_entries[kMaxClasses][kMaxNames];
  FusedInstruction *code;  // the chunk in the machine's own form, made at the first run
  // Bytes that records the run did not make would have requested (a string
  // constant joined straight from its text, fused_code.h: APPEND_TEXT): with
  // the allocator's count, what the full schedule has requested at the same
  // point, on which whether handles are small depends.
  uint64_t unmade;
};

// Whether variable `slot` holds a value.
inline bool var_defined(const VM *vm, int32_t slot) { return vm->vars[slot].type != VAL_UNSET; }

// No variable holds a value yet: how a machine starts.
inline void clear_vars(VM *vm) {
  for (int32_t i = 0; i < kMaxVars; i++) vm->vars[i] = unset_val();
}
