// Compiles a source text in process, from a fresh parser cursor, and shows
// an image one instruction per line for comparison with a table.
#include "capture.h"
#include "cpu_test_support.h"

#include "cpu/code_generator.h"
#include "cpu/cpu_opcode.h"

Compiled compile_source(const char *source) {
  Node *root = parse_text(source);
  CpuProgram *program = nullptr;
  RunResult run = capture([&] { program = compileAST(test_run(), root); });
  return Compiled{run.ended ? nullptr : program, run};
}

std::vector<std::string> instruction_lines(const CpuProgram *program) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < program->count; i++) {
    const CpuInstruction &in = program->code[i];
    const char *name = cpu_opcode_name(in.opcode);
    lines.push_back(std::string(name ? name : "?") + " " + std::to_string(in.operand_a) + " " +
                    std::to_string(in.operand_b) + " " + std::to_string(in.dest));
  }
  return lines;
}
