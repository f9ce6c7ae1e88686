// The register machine's opcodes, declared once as (value, name, what each of
// the three operand fields holds). The low six bits of a value are the
// operation; IMM_A (0x40) and IMM_B (0x80) mark operand a and operand b as
// immediates, and the name's prefix (RR_, IR_, RI_, II_) and the columns agree.
#pragma once
#include <cstdint>

// What an operand field holds for one opcode: nothing the machine reads, a
// register number, an immediate, or a code address (four times an index).
enum CpuOperandUse : uint8_t { USE_NONE, USE_REG, USE_IMM, USE_CODE };

// The meaning each row's generated code relies on, with a, b, dest the operand
// fields and REG[n] register n. Columns: value, name, a, b, dest.
#define ZORVA_CPU_OPCODES(X)                                                                               \
  X(0x00, RR_ADD, USE_REG, USE_REG, USE_REG)     /* REG[dest] = REG[a] + REG[b] */                         \
  X(0x01, RR_SUB, USE_REG, USE_REG, USE_REG)     /* REG[dest] = REG[a] - REG[b] */                         \
  X(0x02, RR_MUL, USE_REG, USE_REG, USE_REG)     /* REG[dest] = REG[a] * REG[b] */                         \
  X(0x03, RR_DIV, USE_REG, USE_REG, USE_REG)     /* REG[dest] = REG[a] / REG[b] */                         \
  X(0x10, RR_JEQ, USE_REG, USE_REG, USE_CODE)    /* if REG[a] == REG[b], continue at code address dest */  \
  X(0x11, RR_JNE, USE_REG, USE_REG, USE_CODE)    /* if REG[a] != REG[b], continue at code address dest */  \
  X(0x13, RR_JLE, USE_REG, USE_REG, USE_CODE)    /* if REG[a] <= REG[b], continue at code address dest */  \
  X(0x15, RR_JGE, USE_REG, USE_REG, USE_CODE)    /* if REG[a] >= REG[b], continue at code address dest */  \
  X(0x18, RR_STORE, USE_NONE, USE_NONE, USE_NONE) /* write REG12 to the data word whose address is in REG13 */ \
  X(0x19, RR_PUSH, USE_REG, USE_NONE, USE_NONE)  /* push REG[a] */                                         \
  X(0x1A, RR_POP, USE_NONE, USE_NONE, USE_REG)   /* pop into REG[dest] */                                  \
  X(0x21, RR_RET, USE_NONE, USE_NONE, USE_NONE)  /* pop a code address and continue there */               \
  X(0x22, RR_HALT, USE_NONE, USE_NONE, USE_NONE) /* stop */                                                \
  X(0x60, IR_CALL, USE_CODE, USE_NONE, USE_NONE) /* push the return address, continue at code address a */ \
  X(0x80, RI_ADD, USE_REG, USE_IMM, USE_REG)     /* REG[dest] = REG[a] + b */                              \
  X(0x99, RI_PUSH, USE_REG, USE_NONE, USE_NONE)  /* push REG[a] */                                         \
  X(0xC0, II_ADD, USE_IMM, USE_IMM, USE_REG)     /* REG[dest] = a + b; with dest 14 a jump to a */

enum CpuOpcode : uint32_t {
#define ZORVA_CPU_OPCODE_ENUM(value, name, a, b, dest) name = value,
  ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_ENUM)
#undef ZORVA_CPU_OPCODE_ENUM
};

constexpr uint32_t IMM_A = 0x40;
constexpr uint32_t IMM_B = 0x80;
constexpr uint32_t kCpuOperationMask = 0x3F;

// One row of the table.
struct CpuOpcodeInfo {
  uint32_t value;
  const char *name;
  CpuOperandUse a;
  CpuOperandUse b;
  CpuOperandUse dest;
};

// The opcode's row, or nullptr for a value that is not in the table.
const CpuOpcodeInfo *cpu_opcode_info(uint32_t opcode);
// The opcode's name, or nullptr for a value that is not in the table.
const char *cpu_opcode_name(uint32_t opcode);
bool cpu_opcode_known(uint32_t opcode);
