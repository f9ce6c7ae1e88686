// The machine's own form of a chunk, made once before the run: one entry per
// instruction. The entry of the first instruction of a common straight run (a
// variable or constant operand, arithmetic or a comparison, then a store or a
// conditional jump) carries a fused operation that does the whole run at once.
// Every entry keeps its plain instruction: when a fused operation's fast
// conditions do not hold, the machine runs the plain instruction instead, so
// the behaviour is always exactly the plain instructions'. A jump into the
// middle of a run simply starts at that instruction's own entry.
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"

// Where a fused operation's two operands come from, before its arithmetic:
//   VK  LOAD_VAR a; CONST_INT b      VV  LOAD_VAR a; LOAD_VAR b
//   SK  CONST_INT b (left on top)    SV  LOAD_VAR b (left on top)
//   SS  both on the stack, right on top
// and where the result goes: PUSH (no more), STORE (STORE_VAR c) or BRANCH
// (JUMP_IF_ZERO c, comparisons only).
#define ZORVA_FUSED_ARITH(X, source, sink) \
  X(source, ADD, sink) X(source, SUB, sink) X(source, MUL, sink) X(source, DIV, sink) \
  X(source, LT, sink) X(source, GT, sink)
#define ZORVA_FUSED_COMPARE(X, source, sink) X(source, LT, sink) X(source, GT, sink)
#define ZORVA_FUSED_OPS(X)                                                                          \
  ZORVA_FUSED_ARITH(X, VK, PUSH) ZORVA_FUSED_ARITH(X, VV, PUSH) ZORVA_FUSED_ARITH(X, SK, PUSH)     \
  ZORVA_FUSED_ARITH(X, SV, PUSH) ZORVA_FUSED_ARITH(X, VK, STORE) ZORVA_FUSED_ARITH(X, VV, STORE)   \
  ZORVA_FUSED_ARITH(X, SK, STORE) ZORVA_FUSED_ARITH(X, SV, STORE) ZORVA_FUSED_ARITH(X, SS, STORE)  \
  ZORVA_FUSED_COMPARE(X, VK, BRANCH) ZORVA_FUSED_COMPARE(X, VV, BRANCH)                            \
  ZORVA_FUSED_COMPARE(X, SK, BRANCH) ZORVA_FUSED_COMPARE(X, SV, BRANCH)                            \
  ZORVA_FUSED_COMPARE(X, SS, BRANCH)

// Calls and the instructions around block starts and returns:
//   CALL_FUNCTION   CALL of a name that is a user function: a its entry, b its parameter count
//   LOAD_RETURN     LOAD_VAR a; RETURN
//   STORE_NOP       STORE_VAR a; NOP
//   LOAD_GET_FIELD  LOAD_VAR a; GET_FIELD b
//   LOAD_SET_FIELD  LOAD_VAR a; SET_FIELD b (the value beneath)
//   APPEND_STRING   LOAD_VAR a; CONST_STRING (its own entry follows); ADD; STORE_VAR c
#define ZORVA_FUSED_CONTROL(X) \
  X(CALL_FUNCTION) X(LOAD_RETURN) X(STORE_NOP) X(LOAD_GET_FIELD) X(LOAD_SET_FIELD) X(APPEND_STRING)

// The plain opcodes keep their numbers; FOP_SKIP stands for an op outside the
// instruction set, which has no effect.
enum FusedOp : int32_t {
#define ZORVA_FUSED_PLAIN(number, name, ...) F##name = name,
  ZORVA_OPCODES(ZORVA_FUSED_PLAIN)
#undef ZORVA_FUSED_PLAIN
  FOP_SKIP = OP_COUNT,
#define ZORVA_FUSED_ENUM(source, arith, sink) FOP_##source##_##arith##_##sink,
  ZORVA_FUSED_OPS(ZORVA_FUSED_ENUM)
#undef ZORVA_FUSED_ENUM
#define ZORVA_FUSED_CONTROL_ENUM(name) FOP_##name,
  ZORVA_FUSED_CONTROL(ZORVA_FUSED_CONTROL_ENUM)
#undef ZORVA_FUSED_CONTROL_ENUM
  FOP_COUNT
};

struct FusedInstruction {
  FusedOp op;      // the fused operation, or the plain one
  FusedOp plain;   // what the instruction alone does
  int32_t operand;    // the plain instruction's
  int32_t arg_count;  // the plain instruction's
  int32_t a;  // left variable
  int32_t b;  // right variable or constant; for CONST_STRING the text's length, or -1
  int32_t c;  // variable stored, or jump target
  int32_t length;  // instructions the fused operation stands for
};

// Fills code[0..chunk->count) from the chunk. A call's callee is the first
// user function of its name, as the machine's lookup finds it.
void build_fused_code(const Chunk *chunk, FusedInstruction *code);
