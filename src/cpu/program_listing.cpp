// Prints to the stream it is given; the image is only read. Nothing follows the last
// instruction's line.
#include "cpu/program_listing.h"

#include <cstdio>

void cpu_print_code(FILE *o, const CpuProgram *program, int with_comments) {
  std::fputs("========= BINARY =========\n", o);
  for (int32_t i = 0; i < program->count; i++) {
    if (with_comments) {
      for (int32_t c = 0; c < program->comment_counts[i]; c++) std::fprintf(o, "# %s\n", program->comments[i][c]);
    }
    const CpuInstruction &instruction = program->code[i];
    std::fprintf(o, "0x%04X 0x%04X 0x%04X 0x%04X\n", instruction.opcode, instruction.operand_a, instruction.operand_b,
                 instruction.dest);
  }
}
