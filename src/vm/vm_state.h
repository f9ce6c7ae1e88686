// The stack machine's state: its tagged values, call frames and the whole
// machine record, apart from the loop that runs it (vm.h). The record is one
// large fixed-size block, zero-filled once by its owner; strings and instances
// live in the arena and are held as handles.
#pragma once
#include <cstddef>
#include <cstdint>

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
inline Value obj_val(Handle h) { return Value{VAL_OBJ, 0, h}; }
// Arithmetic and conditions read the low 32 bits whatever the type.
inline int32_t value_int(Value v) { return static_cast<int32_t>(static_cast<uint32_t>(v.payload)); }
inline Handle value_handle(Value v) { return v.payload; }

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
  Value saved_vars[kMaxVars];  // only the first VM::table_names entries, in whole blocks, are copied
  int32_t saved_defined[kMaxVars];
  int32_t is_init;
  int32_t caller_floor;  // the caller's floor, which the return restores
  Value instance;        // the new instance, for a constructor's init frame (set only then)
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

// The objects a suspended frame's saved table names: that table cannot change
// while the frame waits, so they are gathered once, at the first collection
// that sees the frame (VM::frames_gathered).
struct FrameRoots {
  int32_t count;
  Handle handles[kMaxVars + 1];  // the saved variables' objects, then the init frame's instance
};

// Variables are copied between the live table and a frame in blocks of this
// many; the slots past table_names that a block also copies are never stored
// to, so they stay zero everywhere.
constexpr int32_t kVarBlock = 4;
static_assert(kMaxVars % kVarBlock == 0, "whole blocks fit in the table");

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
  // Set by the owner before the run: which NOPs collect (zero-filled: every
  // one). On the schedule driven by allocation the run must be made under
  // run_attempts (driver/run.h), so that it starts again on the full
  // schedule before anything shows a handle.
  CollectionSchedule schedule;
  int32_t ip;
  Value stack[kStackMax];
  int32_t sp;
  Value vars[kMaxVars];
  int32_t defined[kMaxVars];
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
  // One more than the highest slot any instruction that writes a variable
  // names (the opcode table's writes column; 0 for none): the only slots that
  // can ever be defined, so the only ones a call saves and a return restores.
  // The reference form takes the whole table.
  int32_t table_names;
  FusedInstruction *code;  // the chunk in the machine's own form, made at the first run
};
