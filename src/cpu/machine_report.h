// The register machine's state in words for people: one trace line per executed
// instruction and one line per fault, each formatted into the caller's buffer
// (cut to fit, always terminated). Opcode names and operand kinds come from the
// opcode table; the machine is only read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/cpu_machine.h"

constexpr size_t kCpuReportLine = 512;  // room for any line below with a 127-character name

// "II_ADD 1, 0, REG0": the mnemonic and the operand fields the opcode uses, a
// register as REGn, an immediate in decimal, a code address as 0x%04X.
void cpu_format_instruction(const CpuInstruction &instruction, char *buffer, size_t size);

// The last executed instruction: "0x0000  II_ADD 1, 0, REG0     REG0 0 -> 1",
// its code address, its text and every word it wrote (old -> new).
void cpu_format_step(const CpuMachine *machine, char *buffer, size_t size);

// The fault of a faulted machine as one "error: ..." line without its line end.
void cpu_format_fault(const CpuMachine *machine, char *buffer, size_t size);
// Where in the source the fault is (the program's line table): the place of
// the instruction that could not run, or, for a code address outside the
// code, of the one that sent control there; none without either.
Span cpu_fault_span(const CpuMachine *machine);

// The name interned for data address `address`, or nullptr.
const char *cpu_data_name(const CpuProgram *program, uint32_t address);
