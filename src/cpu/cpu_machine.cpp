// The machine's step: REG14 holds the code address of the instruction being
// executed and moves to the next one unless the instruction writes it, so a
// write to REG14 is a jump. Writing REG13 loads REG12 with the data word at that
// address; RR_STORE writes REG12 back. Words are 32 bits and wrap; comparisons
// and division are signed. An instruction's writes are gathered first and
// applied only once every check has passed, so a fault changes nothing.
#include "cpu/cpu_machine.h"

#include <cstring>

#include "common/arith.h"
#include "cpu/cpu_opcode.h"

namespace {

// The writes of the instruction being executed, not yet applied.
struct Pending {
  CpuChange changes[kCpuMaxChanges];
  int32_t count;
  int32_t depth_change;  // +1 after a push, -1 after a pop
  uint32_t next_pc;
  bool jumped;  // REG14 was written, a branch taken, a call or return made
};

int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t as_word(int32_t v) { return static_cast<uint32_t>(v); }

CpuStatus fault(CpuMachine *m, CpuFaultKind kind, uint32_t detail) {
  m->status = CPU_FAULTED;
  m->fault = CpuFault{kind, m->reg[REG_PC], false, 0, detail};
  return CPU_FAULTED;
}

bool stop(CpuMachine *m, CpuFaultKind kind, uint32_t detail) {
  fault(m, kind, detail);
  return false;
}

void jump(Pending &p, uint32_t target) {
  p.next_pc = target;
  p.jumped = true;
}

void record(Pending &p, CpuChangeKind kind, uint32_t index, int32_t before, int32_t after) {
  p.changes[p.count++] = CpuChange{kind, index, before, after};
}

// Register numbers have been checked against the opcode table already.
bool write_reg(CpuMachine *m, Pending &p, uint16_t r, uint32_t value) {
  if (r == REG_NONE) return true;
  if (r == REG_PC) {
    jump(p, value);
    return true;
  }
  if (r == REG_ADDRESS) {
    if (value >= static_cast<uint32_t>(m->data_count)) return stop(m, FAULT_DATA_ADDRESS, value);
    record(p, CHANGE_REGISTER, REG_ADDRESS, as_signed(m->reg[REG_ADDRESS]), as_signed(value));
    record(p, CHANGE_REGISTER, REG_DATA, as_signed(m->reg[REG_DATA]), m->data[value]);
    return true;
  }
  record(p, CHANGE_REGISTER, r, as_signed(m->reg[r]), as_signed(value));
  return true;
}

bool push(CpuMachine *m, Pending &p, uint32_t value) {
  if (m->depth == kCpuStackWords) return stop(m, FAULT_STACK_FULL, 0);
  record(p, CHANGE_STACK, static_cast<uint32_t>(m->depth), 0, as_signed(value));
  p.depth_change = 1;
  return true;
}

bool pop(CpuMachine *m, Pending &p, uint32_t *value) {
  if (m->depth == 0) return stop(m, FAULT_STACK_EMPTY, 0);
  int32_t slot = m->depth - 1;
  *value = as_word(m->stack[slot]);
  record(p, CHANGE_STACK, static_cast<uint32_t>(slot), m->stack[slot], 0);
  p.depth_change = -1;
  return true;
}

// RR_ADD to RR_DIV: the integer core every interpreter shares (wrapping words,
// a quotient truncated toward zero); a division by zero is the machine's fault.
template <ArithOp kOp>
bool arithmetic(CpuMachine *m, Pending &p, uint16_t dest, uint32_t a, uint32_t b) {
  int32_t result = 0;
  if (!arith<kOp>(as_signed(a), as_signed(b), &result)) return stop(m, FAULT_DIVISION, 0);
  return write_reg(m, p, dest, as_word(result));
}

bool register_field_ok(CpuOperandUse use, uint16_t field, bool may_be_none) {
  if (use != USE_REG) return true;
  return field < kCpuRegisterCount || (may_be_none && field == REG_NONE);
}

// Gathers the writes of `in` into `p`; false after a fault.
bool execute(CpuMachine *m, const CpuInstruction &in, CpuOpcode op, Pending &p) {
  const uint32_t a = in.operand_a < kCpuRegisterCount ? m->reg[in.operand_a] : 0;
  const uint32_t b = in.operand_b < kCpuRegisterCount ? m->reg[in.operand_b] : 0;
  uint32_t value = 0;
  switch (op) {
    case RR_ADD:
      return arithmetic<ARITH_ADD>(m, p, in.dest, a, b);
    case RR_SUB:
      return arithmetic<ARITH_SUB>(m, p, in.dest, a, b);
    case RR_MUL:
      return arithmetic<ARITH_MUL>(m, p, in.dest, a, b);
    case RR_DIV:
      return arithmetic<ARITH_DIV>(m, p, in.dest, a, b);
    case RR_JEQ:
      if (a == b) jump(p, in.dest);
      return true;
    case RR_JNE:
      if (a != b) jump(p, in.dest);
      return true;
    case RR_JLE:
      if (as_signed(a) <= as_signed(b)) jump(p, in.dest);
      return true;
    case RR_JGE:
      if (as_signed(a) >= as_signed(b)) jump(p, in.dest);
      return true;
    case RR_STORE: {
      uint32_t address = m->reg[REG_ADDRESS];
      if (address >= static_cast<uint32_t>(m->data_count)) return stop(m, FAULT_DATA_ADDRESS, address);
      record(p, CHANGE_DATA, address, m->data[address], as_signed(m->reg[REG_DATA]));
      return true;
    }
    case RR_PUSH:
    case RI_PUSH:
      return push(m, p, a);
    case RR_POP:
      return pop(m, p, &value) && write_reg(m, p, in.dest, value);
    case RR_RET:
      if (!pop(m, p, &value)) return false;
      jump(p, value);
      return true;
    case RR_HALT:
      return true;
    case IR_CALL:
      if (!push(m, p, m->reg[REG_PC] + 4)) return false;
      jump(p, in.operand_a);
      return true;
    case RI_ADD:
      return write_reg(m, p, in.dest, a + in.operand_b);
    case II_ADD:
      return write_reg(m, p, in.dest, static_cast<uint32_t>(in.operand_a) + in.operand_b);
  }
  return stop(m, FAULT_OPCODE, in.opcode);
}

void apply(CpuMachine *m, const Pending &p) {
  for (int32_t i = 0; i < p.count; i++) {
    const CpuChange &c = p.changes[i];
    if (c.kind == CHANGE_REGISTER) m->reg[c.index] = as_word(c.after);
    if (c.kind == CHANGE_DATA) m->data[c.index] = c.after;
    if (c.kind == CHANGE_STACK) m->stack[c.index] = c.after;
  }
  m->depth += p.depth_change;
  std::memcpy(m->changes, p.changes, sizeof p.changes);
  m->change_count = p.count;
  const uint32_t pc = m->reg[REG_PC];
  if (p.jumped) {
    m->changes[m->change_count++] = CpuChange{CHANGE_REGISTER, REG_PC, as_signed(pc), as_signed(p.next_pc)};
  }
  m->reg[REG_PC] = p.next_pc;
}

}  // namespace

void cpu_machine_load(CpuMachine *machine, const CpuProgram *program, int64_t max_steps) {
  std::memset(machine, 0, sizeof *machine);
  machine->program = program;
  machine->max_steps = max_steps;
  machine->data_count = program->data_size < kCpuDataWords ? program->data_size : kCpuDataWords;
  machine->status = CPU_RUNNING;
}

CpuStatus cpu_machine_step(CpuMachine *m) {
  if (m->status != CPU_RUNNING) return m->status;
  const uint32_t pc = m->reg[REG_PC];
  if (pc % 4 != 0 || pc / 4 >= static_cast<uint32_t>(m->program->count)) {
    fault(m, FAULT_CODE_ADDRESS, pc);
    m->fault.has_from = m->steps > 0;
    m->fault.from = m->last_at;
    return CPU_FAULTED;
  }
  if (m->steps >= m->max_steps) return fault(m, FAULT_MAX_STEPS, 0);
  const CpuInstruction &in = m->program->code[pc / 4];
  const CpuOpcodeInfo *info = cpu_opcode_info(in.opcode);
  if (!info) return fault(m, FAULT_OPCODE, in.opcode);
  if (!register_field_ok(info->a, in.operand_a, false)) return fault(m, FAULT_REGISTER, in.operand_a);
  if (!register_field_ok(info->b, in.operand_b, false)) return fault(m, FAULT_REGISTER, in.operand_b);
  if (!register_field_ok(info->dest, in.dest, true)) return fault(m, FAULT_REGISTER, in.dest);

  Pending p{};
  p.next_pc = pc + 4;
  if (!execute(m, in, static_cast<CpuOpcode>(in.opcode), p)) return CPU_FAULTED;
  apply(m, p);
  m->steps++;
  m->last_at = pc;
  m->last = in;
  if (in.opcode == RR_HALT) m->status = CPU_HALTED;
  return m->status;
}

CpuStatus cpu_machine_run(CpuMachine *machine) {
  while (cpu_machine_step(machine) == CPU_RUNNING) {
  }
  return machine->status;
}

bool cpu_machine_word(const CpuMachine *machine, const char *name, int32_t *value) {
  int address = cpu_find_name(machine->program, name);
  if (address < 0 || address >= machine->data_count) return false;
  *value = machine->data[address];
  return true;
}
