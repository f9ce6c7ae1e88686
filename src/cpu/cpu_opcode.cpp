// Names of the register machine's opcodes, derived from the one opcode table,
// which is also checked here: every name's mode prefix matches its value's flags.
#include "cpu/cpu_opcode.h"

namespace {

constexpr bool prefix_matches_flags(uint32_t value, const char *name) {
  const char a = (value & IMM_A) ? 'I' : 'R';
  const char b = (value & IMM_B) ? 'I' : 'R';
  return name[0] == a && name[1] == b && name[2] == '_';
}

#define ZORVA_CPU_OPCODE_CHECK(value, name) \
  static_assert(prefix_matches_flags(value, #name), #name " has a mode prefix that its flags contradict");
ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_CHECK)
#undef ZORVA_CPU_OPCODE_CHECK

}  // namespace

const char *cpu_opcode_name(uint32_t opcode) {
#define ZORVA_CPU_OPCODE_NAME(value, name) \
  if (opcode == (value)) return #name;
  ZORVA_CPU_OPCODES(ZORVA_CPU_OPCODE_NAME)
#undef ZORVA_CPU_OPCODE_NAME
  return nullptr;
}

bool cpu_opcode_known(uint32_t opcode) { return cpu_opcode_name(opcode) != nullptr; }
