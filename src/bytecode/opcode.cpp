// The opcode facts, expanded from the one opcode table.
#include "bytecode/opcode.h"

const OpcodeInfo kOpcodes[OP_COUNT] = {
#define ZORVA_OPCODE_INFO(number, name, mnemonic, operand, pops, args, pushes, flow, writes, arith) \
  {mnemonic, operand, pops, args, pushes, flow, writes, arith},
    ZORVA_OPCODES(ZORVA_OPCODE_INFO)
#undef ZORVA_OPCODE_INFO
};
