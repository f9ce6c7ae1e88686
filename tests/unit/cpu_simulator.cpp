// The machine: REG14 is the program counter in code addresses (four times the
// index) and moves to the next instruction before one executes, so a write to
// it is a jump. Writing REG13 loads REG12 with the data word at that address;
// RR_STORE writes REG12 back to it. IR_CALL pushes the return address and
// RR_RET pops one.
#include "cpu_simulator.h"

#include <cstring>

#include "cpu/cpu_opcode.h"
#include "cpu/cpu_register.h"

namespace {

constexpr int32_t kStackWords = 4096;
// One word for each 16-bit address, so an address masked with 0xFFFF is always in range.
constexpr int32_t kDataWords = 65536;

struct Machine {
  const CpuProgram *program;
  uint32_t reg[kCpuRegisterCount];
  uint32_t stack[kStackWords];
  // Number of words in use, hence also the index of the next free slot; the stack grows upward.
  int32_t sp;
  uint32_t data[kDataWords];
  std::string fault;
};

// Keeps the first fault only and returns false, so a failing helper can end with return stop(...)
// and step passes the false on.
bool stop(Machine &m, const std::string &why) {
  if (m.fault.empty()) m.fault = why;
  return false;
}

bool read_reg(Machine &m, uint16_t r, uint32_t *value) {
  if (r >= kCpuRegisterCount) return stop(m, "read of register " + std::to_string(r));
  *value = m.reg[r];
  return true;
}

bool write_reg(Machine &m, uint16_t r, uint32_t value) {
  // REG_NONE as destination discards the result; read_reg makes no such exception.
  if (r == REG_NONE) return true;
  if (r >= kCpuRegisterCount) return stop(m, "write of register " + std::to_string(r));
  m.reg[r] = value;
  if (r == REG_ADDRESS) m.reg[REG_DATA] = m.data[value & 0xFFFFu];
  return true;
}

bool push(Machine &m, uint32_t value) {
  if (m.sp == kStackWords) return stop(m, "stack overflow");
  m.stack[m.sp++] = value;
  return true;
}

bool pop(Machine &m, uint32_t *value) {
  if (m.sp == 0) return stop(m, "pop of an empty stack");
  *value = m.stack[--m.sp];
  return true;
}

// Registers are unsigned so that arithmetic wraps; comparison and division read them as signed,
// where 0xFFFFFFFF is -1.
int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }

// Truncating division; the most negative word divided by -1 wraps to itself.
bool divide(Machine &m, uint32_t a, uint32_t b, uint32_t *result) {
  if (b == 0) return stop(m, "division by zero");
  // INT32_MIN / -1 overflows int32_t, which is undefined in C++, so it is answered before the
  // division is reached.
  if (as_signed(a) == INT32_MIN && as_signed(b) == -1) {
    *result = a;
    return true;
  }
  *result = static_cast<uint32_t>(as_signed(a) / as_signed(b));
  return true;
}

bool branch_taken(CpuOpcode op, int32_t a, int32_t b) {
  switch (op) {
    case RR_JEQ:
      return a == b;
    case RR_JNE:
      return a != b;
    case RR_JLE:
      return a <= b;
    case RR_JGE:
      return a >= b;
    // The other opcodes are spelled out instead of a default, so a compiler that checks enum
    // switches can report a new one.
    case RR_ADD:
    case RR_SUB:
    case RR_MUL:
    case RR_DIV:
    case RR_STORE:
    case RR_PUSH:
    case RR_POP:
    case RR_RET:
    case RR_HALT:
    case IR_CALL:
    case RI_ADD:
    case RI_PUSH:
    case II_ADD:
      break;
  }
  return false;
}

// Executes one instruction; returns false at RR_HALT or a fault.
bool step(Machine &m) {
  uint32_t pc = m.reg[REG_PC];
  // Unsigned division makes a wrapped negative counter huge, so it fails this test too; with count
  // 1 only address 0 passes.
  if (pc % 4 != 0 || pc / 4 >= static_cast<uint32_t>(m.program->count)) {
    return stop(m, "program counter " + std::to_string(pc) + " outside the code");
  }
  const CpuInstruction &in = m.program->code[pc / 4];
  m.reg[REG_PC] = pc + 4;
  if (!cpu_opcode_known(in.opcode)) return stop(m, "unknown opcode " + std::to_string(in.opcode));
  const CpuOpcode op = static_cast<CpuOpcode>(in.opcode);
  uint32_t a = 0, b = 0, value = 0;
  switch (op) {
    case RR_ADD:
    case RR_SUB:
    case RR_MUL:
    case RR_DIV:
      if (!read_reg(m, in.operand_a, &a) || !read_reg(m, in.operand_b, &b)) return false;
      if (op == RR_ADD) value = a + b;
      if (op == RR_SUB) value = a - b;
      if (op == RR_MUL) value = a * b;
      if (op == RR_DIV && !divide(m, a, b, &value)) return false;
      return write_reg(m, in.dest, value);
    case RR_JEQ:
    case RR_JNE:
    case RR_JLE:
    case RR_JGE:
      if (!read_reg(m, in.operand_a, &a) || !read_reg(m, in.operand_b, &b)) return false;
      // dest is an absolute code address, not an offset; when the branch is not taken, REG14 keeps
      // the pc + 4 set above.
      if (branch_taken(op, as_signed(a), as_signed(b))) m.reg[REG_PC] = in.dest;
      return true;
    case RR_STORE:
      m.data[m.reg[REG_ADDRESS] & 0xFFFFu] = m.reg[REG_DATA];
      return true;
    case RR_PUSH:
    case RI_PUSH:
      return read_reg(m, in.operand_a, &a) && push(m, a);
    case RR_POP:
      return pop(m, &value) && write_reg(m, in.dest, value);
    case RR_RET:
      if (!pop(m, &value)) return false;
      m.reg[REG_PC] = value;
      return true;
    case RR_HALT:
      // No fault is set, which is how cpu_simulate tells a halt from a failure.
      return false;
    case IR_CALL:
      // REG14 has already moved on, so a call at address 8 pushes 12, where RR_RET later resumes.
      if (!push(m, m.reg[REG_PC])) return false;
      m.reg[REG_PC] = in.operand_a;
      return true;
    case RI_ADD:
      // operand_b is widened without sign, so this adds 0 to 65535 and cannot subtract directly.
      return read_reg(m, in.operand_a, &a) && write_reg(m, in.dest, a + in.operand_b);
    case II_ADD:
      return write_reg(m, in.dest, static_cast<uint32_t>(in.operand_a) + in.operand_b);
  }
  return stop(m, "unhandled opcode");
}

}  // namespace

SimResult cpu_simulate(const CpuProgram *program, int64_t max_steps) {
  static Machine m;  // the data memory is too big for the stack
  // The static machine still holds the previous run, so registers, stack, data and fault are
  // cleared; the program counter thereby starts at address 0.
  std::memset(m.reg, 0, sizeof m.reg);
  std::memset(m.stack, 0, sizeof m.stack);
  std::memset(m.data, 0, sizeof m.data);
  m.sp = 0;
  m.fault.clear();
  m.program = program;
  SimResult result{false, "", 0, {}};
  for (bool running = true; running;) {
    // Tested before the step, so a program whose RR_HALT is instruction number max_steps still
    // halts; steps counts the halting or faulting instruction too.
    if (result.steps == max_steps) {
      stop(m, "step limit reached");
      break;
    }
    result.steps++;
    running = step(m);
  }
  result.halted = m.fault.empty();
  result.fault = m.fault;
  // Words are reported after a fault as well, so a caller checks halted first.
  for (int32_t i = 0; i < program->var_count; i++) {
    result.words.push_back(SimWord{program->var_names[i], as_signed(m.data[program->var_addrs[i]])});
  }
  return result;
}

bool sim_word(const SimResult &result, const char *name, int32_t *value) {
  for (const SimWord &w : result.words) {
    if (w.name == name) {
      *value = w.value;
      return true;
    }
  }
  return false;
}
