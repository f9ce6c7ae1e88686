// Rows and names of the register machine's opcodes, derived from the one opcode
// table, which is also checked here: every name's mode prefix matches its
// value's flags, and an operand marked immediate holds an immediate or a code
// address (or nothing), one not marked holds a register (or nothing).
#include "cpu/cpu_opcode.h"

namespace {

constexpr bool prefix_matches_flags(uint32_t value, const char *name) {
  const char a = (value & IMM_A) ? 'I' : 'R';
  const char b = (value & IMM_B) ? 'I' : 'R';
  return name[0] == a && name[1] == b && name[2] == '_';
}

constexpr bool use_matches_flag(bool immediate, CpuOperandUse use) {
  if (use == USE_NONE) return true;
  return immediate ? (use == USE_IMM || use == USE_CODE) : use == USE_REG;
}

#define ZORVA_CPU_OPCODE_CHECK(value, name, a, b, dest)                                                       \
  static_assert(prefix_matches_flags(value, #name), #name " has a mode prefix that its flags contradict");    \
  static_assert(use_matches_flag((value) & IMM_A, a) && use_matches_flag((value) & IMM_B, b),                \
                #name " has an operand column that its flags contradict");                                    \
  static_assert((dest) != USE_IMM, #name " has an immediate destination");
ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_CHECK)
#undef ZORVA_CPU_OPCODE_CHECK

constexpr CpuOpcodeInfo kRows[] = {
#define ZORVA_CPU_OPCODE_ROW(value, name, a, b, dest) {value, #name, a, b, dest},
    ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_ROW)
#undef ZORVA_CPU_OPCODE_ROW
};

}  // namespace

const CpuOpcodeInfo *cpu_opcode_info(uint32_t opcode) {
  for (const CpuOpcodeInfo &row : kRows) {
    if (row.value == opcode) return &row;
  }
  return nullptr;
}

const char *cpu_opcode_name(uint32_t opcode) {
  const CpuOpcodeInfo *row = cpu_opcode_info(opcode);
  return row ? row->name : nullptr;
}

bool cpu_opcode_known(uint32_t opcode) { return cpu_opcode_info(opcode) != nullptr; }
