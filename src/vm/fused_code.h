// The machine's own form of a chunk, made once before the run: one entry per
// instruction. The entry of the first instruction of a common straight run
// carries a fused operation that does the whole run at once. Every entry keeps
// its plain instruction: when a fused operation's fast conditions do not hold,
// the machine runs the plain instruction instead, so the behaviour is always
// exactly the plain instructions'. A jump into the middle of a run simply
// starts at that instruction's own entry. Built without fusion, every entry is
// its plain instruction (the machine's reference form, VM::plain).
#pragma once
#include <cstdint>

#include "bytecode/chunk.h"

// A fused arithmetic operation is an arithmetic instruction with what leads
// up to it, its shape, which says where each operand comes from:
//   VK  LOAD_VAR a; CONST_INT b      left a variable, right a constant
//   VV  LOAD_VAR a; LOAD_VAR b       both variables
//   SK  CONST_INT b                  left on the stack, right a constant
//   SV  LOAD_VAR b                   left on the stack, right a variable
//   SS  nothing                      both on the stack, right on top
// and what follows it, its sink: STORE (STORE_VAR c), LOOP (STORE_VAR c; JUMP
// d: the last statement of a loop's body, which goes back to its test),
// BRANCH (JUMP_IF_ZERO c),
// PUSH (no more; only for a shape that reads an operand in place) or CALL (a
// CALL of a user function of one parameter whose body starts by storing it
// and opening its block, and whose call saves that one slot: the result is
// the argument, written straight into the parameter; c the callee's entry,
// d its plan; only for a shape that reads an operand in place). Every
// combination is one body (operations.h), its operands read by their kinds.
#define ZORVA_FUSED_IN_PLACE(X, arith, sink) X(arith, sink, VK) X(arith, sink, VV) X(arith, sink, SK) X(arith, sink, SV)
#define ZORVA_FUSED_ANY(X, arith, sink) ZORVA_FUSED_IN_PLACE(X, arith, sink) X(arith, sink, SS)
#define ZORVA_FUSED_SINKS(X, arith)                                                                 \
  ZORVA_FUSED_IN_PLACE(X, arith, PUSH) ZORVA_FUSED_ANY(X, arith, STORE) ZORVA_FUSED_ANY(X, arith, LOOP)   \
  ZORVA_FUSED_ANY(X, arith, BRANCH) ZORVA_FUSED_IN_PLACE(X, arith, CALL)
// A division's divisor is a variable or on the stack (DIV), or a constant
// other than 0 and -1 (DIVK), which needs neither of the division's tests; a
// division by the constant 0 is the plain instruction.
#define ZORVA_FUSED_VARIABLE_DIVISOR(X, sink) X(DIV, sink, VV) X(DIV, sink, SV)
#define ZORVA_FUSED_CONSTANT_DIVISOR(X, sink) X(DIVK, sink, VK) X(DIVK, sink, SK)
#define ZORVA_FUSED_DIVISIONS(X)                                                                          \
  ZORVA_FUSED_VARIABLE_DIVISOR(X, PUSH) ZORVA_FUSED_VARIABLE_DIVISOR(X, STORE) X(DIV, STORE, SS)           \
  ZORVA_FUSED_VARIABLE_DIVISOR(X, LOOP) X(DIV, LOOP, SS) ZORVA_FUSED_VARIABLE_DIVISOR(X, BRANCH)           \
  X(DIV, BRANCH, SS) ZORVA_FUSED_VARIABLE_DIVISOR(X, CALL) ZORVA_FUSED_CONSTANT_DIVISOR(X, PUSH)           \
  ZORVA_FUSED_CONSTANT_DIVISOR(X, STORE) ZORVA_FUSED_CONSTANT_DIVISOR(X, LOOP)                             \
  ZORVA_FUSED_CONSTANT_DIVISOR(X, BRANCH) ZORVA_FUSED_CONSTANT_DIVISOR(X, CALL)
#define ZORVA_FUSED_OPS(X)                                                                            \
  ZORVA_FUSED_SINKS(X, ADD) ZORVA_FUSED_SINKS(X, SUB) ZORVA_FUSED_SINKS(X, MUL) ZORVA_FUSED_DIVISIONS(X) \
  ZORVA_FUSED_SINKS(X, LT) ZORVA_FUSED_SINKS(X, GT)
// An operation over the two values on top of the stack (ADD, SUB, MUL) whose
// result a second operation takes with a constant, CONST_INT b, before the
// sink (c: the variable stored or the jump target; d: a LOOP's test): one
// step where the result would have been pushed and popped again.
#define ZORVA_FUSED_PAIR_SINKS(X, first, second) \
  X(first, second, PUSH) X(first, second, STORE) X(first, second, LOOP) X(first, second, BRANCH)
#define ZORVA_FUSED_PAIR_SECONDS(X, first)                                                             \
  ZORVA_FUSED_PAIR_SINKS(X, first, ADD) ZORVA_FUSED_PAIR_SINKS(X, first, SUB) ZORVA_FUSED_PAIR_SINKS(X, first, MUL) \
  ZORVA_FUSED_PAIR_SINKS(X, first, LT) ZORVA_FUSED_PAIR_SINKS(X, first, GT)
#define ZORVA_FUSED_PAIRS(X) \
  ZORVA_FUSED_PAIR_SECONDS(X, ADD) ZORVA_FUSED_PAIR_SECONDS(X, SUB) ZORVA_FUSED_PAIR_SECONDS(X, MUL)

// The integer operation of each name in the list above, and whether its
// divisor is known to be safe.
#define ZORVA_FUSED_ARITH_ADD ARITH_ADD, false
#define ZORVA_FUSED_ARITH_SUB ARITH_SUB, false
#define ZORVA_FUSED_ARITH_MUL ARITH_MUL, false
#define ZORVA_FUSED_ARITH_DIV ARITH_DIV, false
#define ZORVA_FUSED_ARITH_LT ARITH_LT, false
#define ZORVA_FUSED_ARITH_GT ARITH_GT, false
#define ZORVA_FUSED_ARITH_DIVK ARITH_DIV, true

// Calls and returns come in one form per save plan (vm/save_plan.h) that the
// code fixes when it is built: 1 to 4 slots copied one by one, the slots
// packed in c (the callee's, at a call; at a return, those of the one plan
// whose frames can run it, vm/write_sets.h), or ANY, the plan's own form from
// the plan (a call's d, a return's frame), which a return shared by frames of
// several plans, or reachable at the top level, always takes.
#define ZORVA_SAVE_FORMS(X, name) X(name, 1) X(name, 2) X(name, 3) X(name, 4) X(name, ANY)
// The number of slots a form copies one by one; 0 for ANY.
#define ZORVA_SAVE_SLOTS_1 1
#define ZORVA_SAVE_SLOTS_2 2
#define ZORVA_SAVE_SLOTS_3 3
#define ZORVA_SAVE_SLOTS_4 4
#define ZORVA_SAVE_SLOTS_ANY 0
constexpr int32_t kSaveFromPlan = 0;

// Calls, in every save form:
//   CALL_BIND       CALL of a user function, with as many arguments as it
//                   has parameters, whose body starts by storing its
//                   b parameters and opening its block (as every compiled one
//                   does): a its entry, c the slots saved, d its plan; the
//                   call does the stores
//   METHOD_CALL     CALL_METHOD of a name some class has a method of, every
//                   method of the name taking as many arguments as the call
//                   gives: c, d as above (every method of a name shares one
//                   plan)
//   CONSTRUCT_BIND  CALL of a class whose "init" takes the instance and the
//                   arguments and starts by storing them: a the class, b
//                   init's entry, c, d init's plan
// A call of any other shape is the plain CALL.
// Returns, in every save form (c the slots restored):
//   RETURN          RETURN
//   LOAD_RETURN     LOAD_VAR a; RETURN
//   ADD_RETURN      ADD; RETURN (both operands on the stack)
#define ZORVA_FUSED_CALLS(X)                                                                               \
  ZORVA_SAVE_FORMS(X, CALL_BIND) ZORVA_SAVE_FORMS(X, METHOD_CALL) ZORVA_SAVE_FORMS(X, CONSTRUCT_BIND)      \
  ZORVA_SAVE_FORMS(X, RETURN) ZORVA_SAVE_FORMS(X, LOAD_RETURN) ZORVA_SAVE_FORMS(X, ADD_RETURN)

// The instructions around block starts, fields and strings:
//   CONSTRUCT_BARE  CALL of a class without "init": a the class
//   STORE_NOP       STORE_VAR a; NOP
//   STORE_PARAMS    2 to 4 STORE_VARs (a, b, c, d in order); NOP
//   GET_FIELD_AT    GET_FIELD: c the field's slot last found
//   SET_FIELD_AT    SET_FIELD: c the field's slot last found
//   LOAD_GET_FIELD  LOAD_VAR a; GET_FIELD b: c the field's slot last found
//   LOAD_SET_FIELD  LOAD_VAR a; SET_FIELD b (the value beneath): c the same
//   APPEND_STRING   LOAD_VAR a; CONST_STRING (its own entry follows); ADD; STORE_VAR c
//   APPEND_TEXT     the same, the constant's record left unmade: the join is
//                   made from its text (only where the run may, VM::unmade)
//   LEN_VAR         LOAD_VAR a; CALL of a name that is the built-in len
//   REMAINDER_PUSH_V, REMAINDER_STORE_V, REMAINDER_PUSH_S, REMAINDER_STORE_S
//                   left - (v / k) * k, the remainder the language writes
//                   without an operator of its own: LOAD_VAR a (V) or the
//                   left on the stack (S); LOAD_VAR d; CONST_INT b; DIV;
//                   CONST_INT b; MUL; SUB; then nothing or STORE_VAR c; b a
//                   constant other than 0 and -1
// and two that no chunk is built with: the additions of two variables
// (ADD_PUSH_VV, ADD_STORE_VV) become these once a variable they read holds an
// object (unfuse_variable), so that joining two strings stays one step:
//   CONCAT_PUSH     LOAD_VAR a; LOAD_VAR b; ADD
//   CONCAT_STORE    LOAD_VAR a; LOAD_VAR b; ADD; STORE_VAR c
#define ZORVA_FUSED_CONTROL(X)                                                                              \
  X(CONSTRUCT_BARE) X(STORE_NOP) X(STORE_PARAMS) X(GET_FIELD_AT) X(SET_FIELD_AT) X(LOAD_GET_FIELD)          \
      X(LOAD_SET_FIELD) X(APPEND_STRING) X(APPEND_TEXT) X(LEN_VAR) X(REMAINDER_PUSH_V) X(REMAINDER_STORE_V)                  \
          X(REMAINDER_PUSH_S) X(REMAINDER_STORE_S) X(CONCAT_PUSH) X(CONCAT_STORE)

// The plain opcodes keep their numbers; FOP_SKIP stands for an op outside the
// instruction set, which has no effect.
enum FusedOp : int16_t {
#define ZORVA_FUSED_PLAIN(number, name, ...) F##name = name,
  ZORVA_OPCODES(ZORVA_FUSED_PLAIN)
#undef ZORVA_FUSED_PLAIN
  FOP_SKIP = OP_COUNT,
#define ZORVA_FUSED_ENUM(arith, sink, shape) FOP_##arith##_##sink##_##shape,
  ZORVA_FUSED_OPS(ZORVA_FUSED_ENUM)
#undef ZORVA_FUSED_ENUM
#define ZORVA_FUSED_PAIR_ENUM(first, second, sink) FOP_##first##_THEN_##second##_##sink,
  ZORVA_FUSED_PAIRS(ZORVA_FUSED_PAIR_ENUM)
#undef ZORVA_FUSED_PAIR_ENUM
#define ZORVA_FUSED_CALL_ENUM(name, form) FOP_##name##_##form,
  ZORVA_FUSED_CALLS(ZORVA_FUSED_CALL_ENUM)
#undef ZORVA_FUSED_CALL_ENUM
#define ZORVA_FUSED_CONTROL_ENUM(name) FOP_##name,
  ZORVA_FUSED_CONTROL(ZORVA_FUSED_CONTROL_ENUM)
#undef ZORVA_FUSED_CONTROL_ENUM
  FOP_COUNT
};


enum FusedSink : int32_t { SINK_PUSH, SINK_STORE, SINK_LOOP, SINK_BRANCH, SINK_CALL };

enum OperandShape : int32_t { SHAPE_VK, SHAPE_VV, SHAPE_SK, SHAPE_SV, SHAPE_SS };

// An entry names a variable by its byte offset in the machine's table, so
// that the machine reaches it in one step.
constexpr int32_t var_operand(int32_t slot) { return slot * 16; }

struct FusedInstruction {
  FusedOp op;         // the fused operation, or the plain one
  FusedOp plain;      // what the instruction alone does
  int32_t operand;    // the plain instruction's
  int32_t arg_count;  // the plain instruction's
  // Variables are var_operands; a LOAD_VAR or STORE_VAR entry, fused or not,
  // carries its own variable in a.
  int32_t a;  // left variable; a control operation's variable or callee entry
  int32_t b;  // right variable or constant; a field's name, a parameter count; for CONST_STRING the text's length, or -1
  int32_t c;  // variable stored, jump target, a field's slot last found, the slots a call saves or a return restores
  int32_t d;  // a call's plan (VM::plans); a fused call's callee entry is a or c
  int16_t length;  // instructions the operation stands for (checked builds compare it with the body's own)
  // The plain instructions the operation runs when it completes: its length,
  // and for a call that stores its callee's parameters, those stores and the
  // block start after them. A build that counts steps charges these, so a
  // run spends the same steps fused or plain, on every schedule.
  int16_t steps;
};
// A power of two, so that an entry's index and address are a shift apart.
static_assert(sizeof(FusedInstruction) == 32, "an entry is 32 bytes");
static_assert(FOP_COUNT < INT16_MAX, "an operation fits its 16-bit word");

struct CallPlans;  // vm/write_sets.h

// Fills code[0..chunk->count) from the chunk, with the fused operations when
// `fuse` is true. A call's callee is the first user function or class of its
// name, as the machine's lookup finds it; what each call saves and each
// return restores comes from `calls` (which a build without fusion does not
// read, and may be nullptr then).
// `unmade_literals`: a join of a variable and a string constant may leave the
// constant's record unmade (APPEND_TEXT).
void build_fused_code(const Chunk *chunk, const CallPlans *calls, FusedInstruction *code, bool fuse,
                      bool unmade_literals = false);

// Every entry whose fused arithmetic reads variable `slot` in place runs its
// plain instruction from now on, but for an addition of two variables, which
// becomes its CONCAT form. The machine calls it when the variable first holds
// an object, so a fused arithmetic operation never finds an object in a
// variable it reads and need not look at those operands' types.
void unfuse_variable(FusedInstruction *code, int32_t count, int32_t slot);
