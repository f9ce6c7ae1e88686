// Writes the listing. An instruction's text comes from its mnemonic and its
// operand use in the opcode table, so a new opcode needs no change here.
#include "bytecode/disassembler.h"

#include <cstdio>


namespace {

// Leaves the line open, since print_chunk ends it. Operands index the names and constants without
// a range test, so the chunk must already meet the bounds that verify_chunk checks.
void print_instruction(FILE *o, const Chunk *chunk, const Instruction &ins) {
  // Tested before kOpcodes is indexed; an op outside the table prints as its number and the
  // listing goes on with the next instruction.
  if (ins.op < 0 || ins.op >= OP_COUNT) {
    std::fprintf(o, "UNKNOWN op=%d", static_cast<int>(ins.op));
    return;
  }
  const char *mnemonic = kOpcodes[ins.op].mnemonic;
  // There is no default: a new OperandUse needs its own case, or its instructions would print as a
  // bare index.
  switch (kOpcodes[ins.op].operand) {
    case OPERAND_NONE: std::fputs(mnemonic, o); return;
    case OPERAND_INT: std::fprintf(o, "%s %d", mnemonic, ins.operand); return;
    case OPERAND_CONSTANT:
      std::fprintf(o, "%s [%d] \"%s\"", mnemonic, ins.operand, chunk->constants[ins.operand]);
      return;
    case OPERAND_NAME: std::fprintf(o, "%s [%d] %s", mnemonic, ins.operand, chunk->names[ins.operand]); return;
    // Padded like the index column of print_chunk, so a jump to 3 reads "-> 0003" and can be
    // searched for as a line.
    case OPERAND_TARGET: std::fprintf(o, "%s -> %04d", mnemonic, ins.operand); return;
    case OPERAND_CALL: std::fprintf(o, "%s %s(%d args)", mnemonic, chunk->names[ins.operand], ins.arg_count); return;
  }
}

void print_signature(FILE *o, const FunctionEntry &fn) {
  std::fprintf(o, "[%.4d] %s(", fn.entry, fn.name);
  for (int32_t i = 0; i < fn.param_count; i++) {
    if (i > 0) std::fputs(", ", o);
    std::fputs(fn.params[i], o);
  }
  std::fputs(")\n", o);
}

}  // namespace

void print_chunk(FILE *o, const Chunk *chunk) {
  std::fprintf(o, "=== Names (%d) ===\n", chunk->name_count);
  for (int32_t i = 0; i < chunk->name_count; i++) std::fprintf(o, "  [%d] %s\n", i, chunk->names[i]);
  std::fprintf(o, "=== Constants (%d) ===\n", chunk->constant_count);
  for (int32_t i = 0; i < chunk->constant_count; i++) std::fprintf(o, "  [%d] \"%s\"\n", i, chunk->constants[i]);
  std::fprintf(o, "=== Bytecode (%d instructions) ===\n", chunk->count);
  for (int32_t i = 0; i < chunk->count; i++) {
    std::fprintf(o, "%04d  ", i);
    print_instruction(o, chunk, chunk->code[i]);
    std::fputc('\n', o);
  }
  std::fputs("=== User Functions ===\n", o);
  for (int32_t i = 0; i < chunk->function_count; i++) print_signature(o, chunk->functions[i]);
  std::fputs("=== Classes ===\n", o);
  for (int32_t c = 0; c < chunk->class_count; c++) {
    const ClassEntry &klass = chunk->classes[c];
    std::fprintf(o, "class %s (%d methods)\n", klass.name, klass.method_count);
    for (int32_t m = 0; m < klass.method_count; m++) {
      // Indents the method under its class; print_signature supplies the line end.
      std::fputs("  ", o);
      print_signature(o, klass.methods[m]);
    }
  }
  std::fputs("=== End ===\n", o);
}
