// The register machine's opcodes, declared once as (value, name). The low six
// bits of a value are the operation; IMM_A (0x40) and IMM_B (0x80) mark operand a
// and operand b as immediates, and the name's prefix (RR_, IR_, RI_, II_) agrees.
#pragma once
#include <cstdint>

// The meaning each row's generated code relies on, with a, b, dest the operand
// fields and REG[n] register n.
#define ZORVA_CPU_OPCODES(X)                                                    \
  X(0x00, RR_ADD)   /* REG[dest] = REG[a] + REG[b] */                           \
  X(0x01, RR_SUB)   /* REG[dest] = REG[a] - REG[b] */                           \
  X(0x02, RR_MUL)   /* REG[dest] = REG[a] * REG[b] */                           \
  X(0x03, RR_DIV)   /* REG[dest] = REG[a] / REG[b] */                           \
  X(0x10, RR_JEQ)   /* if REG[a] == REG[b], continue at code address dest */    \
  X(0x11, RR_JNE)   /* if REG[a] != REG[b], continue at code address dest */    \
  X(0x13, RR_JLE)   /* if REG[a] <= REG[b], continue at code address dest */    \
  X(0x15, RR_JGE)   /* if REG[a] >= REG[b], continue at code address dest */    \
  X(0x18, RR_STORE) /* write REG12 to the data word whose address is in REG13 */ \
  X(0x19, RR_PUSH)  /* push REG[a] */                                           \
  X(0x1A, RR_POP)   /* pop into REG[dest] */                                    \
  X(0x21, RR_RET)   /* pop a code address and continue there */                 \
  X(0x22, RR_HALT)  /* stop */                                                  \
  X(0x60, IR_CALL)  /* push the return address, continue at code address a */   \
  X(0x80, RI_ADD)   /* REG[dest] = REG[a] + b */                                \
  X(0x99, RI_PUSH)  /* push REG[a] */                                           \
  X(0xC0, II_ADD)   /* REG[dest] = a + b; with dest 14 a jump to a */

enum CpuOpcode : uint32_t {
#define ZORVA_CPU_OPCODE_ENUM(value, name) name = value,
  ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_ENUM)
#undef ZORVA_CPU_OPCODE_ENUM
};

constexpr uint32_t IMM_A = 0x40;
constexpr uint32_t IMM_B = 0x80;
constexpr uint32_t kCpuOperationMask = 0x3F;

// The opcode's name, or nullptr for a value that is not in the table.
const char *cpu_opcode_name(uint32_t opcode);
bool cpu_opcode_known(uint32_t opcode);
