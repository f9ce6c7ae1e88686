// The stack machine's instruction set, declared once: number, enum name,
// listing mnemonic and what the operand means. The enum, the listing and the
// machine's dispatch all derive from this table; a row's number is its position.
#pragma once
#include <cstdint>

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

//  number  opcode             mnemonic          operand           stack effect
#define ZORVA_OPCODES(X)                                                                         \
  X(0, OP_CONST_INT, "CONST_INT", OPERAND_INT)          /* pushes the integer */               \
  X(1, OP_CONST_STRING, "CONST_STRING", OPERAND_CONSTANT) /* pushes a new string */             \
  X(2, OP_POP, "POP", OPERAND_NONE)                     /* no effect; never emitted */         \
  X(3, OP_ADD, "ADD", OPERAND_NONE)                     /* pops 2, pushes sum or concatenation */ \
  X(4, OP_SUB, "SUB", OPERAND_NONE)                     /* pops 2, pushes 1 */                 \
  X(5, OP_MUL, "MUL", OPERAND_NONE)                     /* pops 2, pushes 1 */                 \
  X(6, OP_DIV, "DIV", OPERAND_NONE)                     /* pops 2, pushes 1 */                 \
  X(7, OP_NEG, "NEG", OPERAND_NONE)                     /* no effect; never emitted */         \
  X(8, OP_CMP_LT, "CMP_LT", OPERAND_NONE)               /* pops 2, pushes 1 or 0 */            \
  X(9, OP_CMP_GT, "CMP_GT", OPERAND_NONE)               /* pops 2, pushes 1 or 0 */            \
  X(10, OP_LOAD_VAR, "LOAD_VAR", OPERAND_NAME)          /* pushes the variable */              \
  X(11, OP_STORE_VAR, "STORE_VAR", OPERAND_NAME)        /* pops into the variable */           \
  X(12, OP_JUMP, "JUMP", OPERAND_TARGET)                /* none */                             \
  X(13, OP_JUMP_IF_ZERO, "JUMP_IF_ZERO", OPERAND_TARGET) /* pops the condition */              \
  X(14, OP_CALL, "CALL", OPERAND_CALL)                  /* pops the arguments, pushes a result */ \
  X(15, OP_RETURN, "RETURN", OPERAND_NONE)              /* ends a frame, pushes its result */  \
  X(16, OP_NOP, "NOP", OPERAND_NONE)                    /* none; collects garbage */           \
  X(17, OP_HALT, "HALT", OPERAND_NONE)                  /* stops the machine */                \
  X(18, OP_GET_FIELD, "GET_FIELD", OPERAND_NAME)        /* pops the instance, pushes the field */ \
  X(19, OP_SET_FIELD, "SET_FIELD", OPERAND_NAME)        /* pops the instance, then the value */ \
  X(20, OP_CALL_METHOD, "CALL_METHOD", OPERAND_CALL)    /* receiver and arguments become the result */

enum OpCode : int32_t {
#define ZORVA_OPCODE_ENUM(number, name, mnemonic, use) name,
  ZORVA_OPCODES(ZORVA_OPCODE_ENUM)
#undef ZORVA_OPCODE_ENUM
  OP_COUNT
};

#define ZORVA_OPCODE_NUMBER_CHECK(number, name, mnemonic, use) \
  static_assert(name == (number), "opcode rows are in numeric order");
ZORVA_OPCODES(ZORVA_OPCODE_NUMBER_CHECK)
#undef ZORVA_OPCODE_NUMBER_CHECK
static_assert(OP_COUNT == 21, "opcodes are numbered 0 to 20");

extern const char *const kOpcodeMnemonics[OP_COUNT];
extern const OperandUse kOpcodeOperands[OP_COUNT];
