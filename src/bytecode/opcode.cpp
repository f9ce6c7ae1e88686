// The mnemonic and operand tables, expanded from the one opcode table.
#include "bytecode/opcode.h"

const char *const kOpcodeMnemonics[OP_COUNT] = {
#define ZORVA_OPCODE_MNEMONIC(number, name, mnemonic, use) mnemonic,
    ZORVA_OPCODES(ZORVA_OPCODE_MNEMONIC)
#undef ZORVA_OPCODE_MNEMONIC
};

const OperandUse kOpcodeOperands[OP_COUNT] = {
#define ZORVA_OPCODE_OPERAND(number, name, mnemonic, use) use,
    ZORVA_OPCODES(ZORVA_OPCODE_OPERAND)
#undef ZORVA_OPCODE_OPERAND
};
