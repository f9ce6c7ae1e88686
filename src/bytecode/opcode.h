// The stack machine's instruction set, declared once: number, enum name,
// listing mnemonic, what the operand means, the stack effect, where control
// goes next, whether a variable is written, and the integer operation it
// applies. The enum, the listing, the machine's dispatch, the machine's choice
// of variables a call saves and the bytecode verifier all derive from this
// table; a row's number is its position.
#pragma once
#include <cstdint>

#include "common/arith.h"

// What an instruction's `operand` (and `arg_count`) mean; the listing formats
// each use its own way.
enum OperandUse : int32_t {
  OPERAND_NONE,      // "ADD"
  OPERAND_INT,       // "CONST_INT 7": the integer itself
  OPERAND_CONSTANT,  // "CONST_STRING [0] \"a\"": index into constants
  OPERAND_NAME,      // "LOAD_VAR [0] x": index into names
  OPERAND_TARGET,    // "JUMP -> 0003": index into code
  OPERAND_CALL,      // "CALL f(2 args)": index into names, arg_count used
};

// Whether an instruction pops its `arg_count` values on top of its fixed pops.
enum ArgPops : int32_t { NO_ARGS, PLUS_ARGS };

// Where control goes after the instruction.
enum Flow : int32_t {
  FLOW_NEXT,    // the next instruction (a call: once the callee returns)
  FLOW_JUMP,    // the operand's target only
  FLOW_BRANCH,  // the operand's target or the next instruction
  FLOW_STOP,    // nowhere in this body: the machine stops, or the frame ends
};

enum VarWrite : int32_t { NO_WRITE, WRITES_VAR };

// The stack effect is the one the compiler builds on, with every call giving
// one value. At run time a built-in that gives none pushes nothing, len of an
// integer pushes nothing, and a user function pops as many values as it has
// parameters, so the machine checks every pop and push itself.
//
//  number opcode              mnemonic        operand           pops args       pushes flow         writes      arith
#define ZORVA_OPCODES(X)                                                                                                  \
  X(0, OP_CONST_INT, "CONST_INT", OPERAND_INT, 0, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT)                          \
  X(1, OP_CONST_STRING, "CONST_STRING", OPERAND_CONSTANT, 0, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT) /* new */     \
  X(2, OP_POP, "POP", OPERAND_NONE, 0, NO_ARGS, 0, FLOW_NEXT, NO_WRITE, ARITH_COUNT)      /* no effect; never emitted */ \
  X(3, OP_ADD, "ADD", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_ADD)        /* or concatenates */          \
  X(4, OP_SUB, "SUB", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_SUB)                                       \
  X(5, OP_MUL, "MUL", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_MUL)                                       \
  X(6, OP_DIV, "DIV", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_DIV)                                       \
  X(7, OP_NEG, "NEG", OPERAND_NONE, 0, NO_ARGS, 0, FLOW_NEXT, NO_WRITE, ARITH_COUNT)      /* no effect; never emitted */ \
  X(8, OP_CMP_LT, "CMP_LT", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_LT)                                  \
  X(9, OP_CMP_GT, "CMP_GT", OPERAND_NONE, 2, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_GT)                                  \
  X(10, OP_LOAD_VAR, "LOAD_VAR", OPERAND_NAME, 0, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT)                          \
  X(11, OP_STORE_VAR, "STORE_VAR", OPERAND_NAME, 1, NO_ARGS, 0, FLOW_NEXT, WRITES_VAR, ARITH_COUNT)                      \
  X(12, OP_JUMP, "JUMP", OPERAND_TARGET, 0, NO_ARGS, 0, FLOW_JUMP, NO_WRITE, ARITH_COUNT)                                \
  X(13, OP_JUMP_IF_ZERO, "JUMP_IF_ZERO", OPERAND_TARGET, 1, NO_ARGS, 0, FLOW_BRANCH, NO_WRITE, ARITH_COUNT)              \
  X(14, OP_CALL, "CALL", OPERAND_CALL, 0, PLUS_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT)                                \
  X(15, OP_RETURN, "RETURN", OPERAND_NONE, 0, NO_ARGS, 0, FLOW_STOP, NO_WRITE, ARITH_COUNT) /* the caller gets 1 */      \
  X(16, OP_NOP, "NOP", OPERAND_NONE, 0, NO_ARGS, 0, FLOW_NEXT, NO_WRITE, ARITH_COUNT)     /* collects garbage */         \
  X(17, OP_HALT, "HALT", OPERAND_NONE, 0, NO_ARGS, 0, FLOW_STOP, NO_WRITE, ARITH_COUNT)                                  \
  X(18, OP_GET_FIELD, "GET_FIELD", OPERAND_NAME, 1, NO_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT) /* instance */         \
  X(19, OP_SET_FIELD, "SET_FIELD", OPERAND_NAME, 2, NO_ARGS, 0, FLOW_NEXT, NO_WRITE, ARITH_COUNT) /* instance, value */  \
  X(20, OP_CALL_METHOD, "CALL_METHOD", OPERAND_CALL, 1, PLUS_ARGS, 1, FLOW_NEXT, NO_WRITE, ARITH_COUNT) /* + receiver */

enum OpCode : int32_t {
#define ZORVA_OPCODE_ENUM(number, name, ...) name,
  ZORVA_OPCODES(ZORVA_OPCODE_ENUM)
#undef ZORVA_OPCODE_ENUM
  OP_COUNT
};

#define ZORVA_OPCODE_NUMBER_CHECK(number, name, ...) \
  static_assert(name == (number), "opcode rows are in numeric order");
ZORVA_OPCODES(ZORVA_OPCODE_NUMBER_CHECK)
#undef ZORVA_OPCODE_NUMBER_CHECK
static_assert(OP_COUNT == 21, "opcodes are numbered 0 to 20");

struct OpcodeInfo {
  const char *mnemonic;
  OperandUse operand;
  int32_t pops;
  ArgPops args;
  int32_t pushes;
  Flow flow;
  VarWrite writes;
  ArithOp arith;  // ARITH_COUNT when it applies none
};

extern const OpcodeInfo kOpcodes[OP_COUNT];
