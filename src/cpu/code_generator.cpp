// Emits each node's instructions with their comment lines attached above the
// first of them. Forward jumps get a placeholder target that is patched as soon
// as the target is known, so a finished image has no placeholder left.
// Every instruction takes the place of the innermost node being compiled
// (CpuProgram::span_now), which cpu_compile_node sets around each node.
// Calling convention: the caller pushes the arguments in source order and
// IR_CALL pushes the return address; the callee pops that into REG11 and the
// arguments, last first, into its parameter words, pushes the return address
// back, and returns with its result in REG0.
#include "cpu/code_generator.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"
#include "cpu/cpu_opcode.h"
#include "cpu/cpu_register.h"
#include "frontend/builtin.h"

namespace {

constexpr size_t kCommentBuffer = 64;
constexpr size_t kQualifiedBuffer = 128;

uint16_t u16(int value) { return static_cast<uint16_t>(value); }
uint16_t code_address(int index) { return u16(4 * index); }

int emit(CpuProgram *program, uint32_t opcode, int a, int b, int dest) {
  CpuInstruction instruction = cpu_make_instruction(opcode);
  instruction.operand_a = u16(a);
  instruction.operand_b = u16(b);
  instruction.dest = u16(dest);
  return cpu_emit(program, instruction);
}

void comment_format(CpuProgram *program, const char *format, ...) __attribute__((format(printf, 2, 3)));
void comment_format(CpuProgram *program, const char *format, ...) {
  char buffer[kCommentBuffer];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  cpu_comment(program, run_strndup(program->run, buffer, std::strlen(buffer)));
}

void qualify(char (&buffer)[kQualifiedBuffer], const char *function, const char *name) {
  std::snprintf(buffer, sizeof buffer, "%s.%s", function, name);
}

uint16_t add_qualified_name(CpuProgram *program, const char *function, const char *name) {
  char buffer[kQualifiedBuffer];
  qualify(buffer, function, name);
  int found = cpu_find_name(program, buffer);
  if (found >= 0) return u16(found);
  return cpu_add_name(program, run_strndup(program->run, buffer, std::strlen(buffer)));
}

// Inside a function body its parameters shadow the globals of the same name;
// every other name is global.
uint16_t resolve_variable(CpuProgram *program, const char *name) {
  if (program->current_function) {
    char buffer[kQualifiedBuffer];
    qualify(buffer, program->current_function, name);
    int found = cpu_find_name(program, buffer);
    if (u16(found) != 0xFFFF) return u16(found);
  }
  return cpu_add_name(program, name);
}

// The last definition of a name is the one a call reaches.
const CpuFunction *find_function(const CpuProgram *program, const char *name) {
  const CpuFunction *result = nullptr;
  for (int32_t i = 0; i < program->function_count; i++) {
    if (std::strcmp(program->functions[i].name, name) == 0) result = &program->functions[i];
  }
  return result;
}

bool is_comparison(char op) { return op == '<' || op == '>' || op == 'e' || op == 'n'; }

// The branch taken when the comparison is false.
uint32_t branch_unless(char op) {
  switch (op) {
    case '<':
      return RR_JGE;
    case '>':
      return RR_JLE;
    case 'e':
      return RR_JNE;
    default:
      return RR_JEQ;  // 'n'
  }
}

uint32_t arithmetic_opcode(char op) {
  switch (op) {
    case '-':
      return RR_SUB;
    case '*':
      return RR_MUL;
    case '/':
      return RR_DIV;
    default:
      return RR_ADD;  // '+', and any operator this back end has no instruction for
  }
}

void patch_dest(CpuProgram *program, int index) { program->code[index].dest = code_address(program->count); }
void patch_operand_a(CpuProgram *program, int index) { program->code[index].operand_a = code_address(program->count); }

void compile_variable_read(CpuProgram *program, Node *node, int depth) {
  uint16_t address = resolve_variable(program, node->name);
  cpu_comment(program, "REG13 = var_addr");
  emit(program, II_ADD, address, 0, REG_ADDRESS);
  emit(program, RI_ADD, REG_DATA, 0, depth);
}

// The target's word is resolved after the value, so names first met in the
// value get their words before a new target does.
void compile_assign(CpuProgram *program, Node *node, int depth) {
  comment_format(program, "ASSIGN %s", node->name);
  cpu_compile_node(program, node->value, depth);
  uint16_t address = resolve_variable(program, node->name);
  emit(program, II_ADD, address, 0, REG_ADDRESS);
  emit(program, RI_ADD, depth, 0, REG_DATA);
  emit(program, RR_STORE, 0, 0, 0);
}

// A comparison as a value yields 1 or 0 through the branch an if would use.
void compile_binop(CpuProgram *program, Node *node, int depth) {
  cpu_compile_node(program, node->left, depth);
  cpu_compile_node(program, node->right, depth + 1);
  if (!is_comparison(node->op)) {
    emit(program, arithmetic_opcode(node->op), depth, depth + 1, depth);
    return;
  }
  int branch = emit(program, branch_unless(node->op), depth, depth + 1, 0);
  emit(program, II_ADD, 1, 0, depth);
  int jump = emit(program, II_ADD, 0, 0, REG_PC);
  patch_dest(program, branch);
  emit(program, II_ADD, 0, 0, depth);
  patch_operand_a(program, jump);
}

// Emits the test of an if or while condition and returns the index of the
// branch taken when it is false, still to be patched. A condition that is not
// an operator node is true when it is not 0.
int compile_condition(CpuProgram *program, Node *cond, int depth) {
  if (!cond || cond->kind != NODE_BINOP) {
    cpu_compile_node(program, cond, depth);
    emit(program, II_ADD, 0, 0, depth + 1);
    return emit(program, RR_JEQ, depth, depth + 1, 0);
  }
  cpu_compile_node(program, cond->left, depth);
  cpu_compile_node(program, cond->right, depth + 1);
  if (!is_comparison(cond->op)) {
    run_fail_at(program->run, DiagnosticPlace{cond->span, nullptr, kNoSpan}, "error: binop op not supported '%c'\n",
                cond->op);
  }
  return emit(program, branch_unless(cond->op), depth, depth + 1, 0);
}

void compile_if(CpuProgram *program, Node *node, int depth) {
  cpu_comment(program, "NODE_IF");
  int branch = compile_condition(program, node->cond, depth);
  cpu_compile_node(program, node->body, depth);
  patch_dest(program, branch);
}

void compile_while(CpuProgram *program, Node *node, int depth) {
  cpu_comment(program, "NODE_WHILE");
  uint16_t start = code_address(program->count);
  int branch = compile_condition(program, node->cond, depth);
  cpu_compile_node(program, node->body, depth);
  emit(program, II_ADD, start, 0, REG_PC);
  patch_dest(program, branch);
}

// The callee writes its own parameter words, which a recursive call shares
// with its caller, so a call inside a function body keeps the words of the
// function being compiled on the stack across the call.
const CpuFunction *enclosing_function(const CpuProgram *program) {
  return program->current_function ? find_function(program, program->current_function) : nullptr;
}

void save_parameter_words(CpuProgram *program, const CpuFunction *function) {
  for (int32_t i = 0; function && i < function->param_count; i++) {
    uint16_t address = add_qualified_name(program, function->name, function->params[i]);
    emit(program, II_ADD, address, 0, REG_ADDRESS);
    emit(program, RI_ADD, REG_DATA, 0, REG_SCRATCH);
    emit(program, RR_PUSH, REG_SCRATCH, 0, 0);
  }
}

void restore_parameter_words(CpuProgram *program, const CpuFunction *function) {
  for (int32_t i = function ? function->param_count - 1 : -1; i >= 0; i--) {
    uint16_t address = add_qualified_name(program, function->name, function->params[i]);
    emit(program, RR_POP, 0, 0, REG_SCRATCH);
    emit(program, II_ADD, address, 0, REG_ADDRESS);
    emit(program, RI_ADD, REG_SCRATCH, 0, REG_DATA);
    emit(program, RR_STORE, 0, 0, 0);
  }
}

// At depth d the registers REG0 to REG[d-1] hold the enclosing expression's
// operands, which the callee is free to overwrite; they wait on the stack.
void compile_call(CpuProgram *program, Node *node, int depth) {
  comment_format(program, "NODE_CALL %s", node->name);
  for (int k = 0; k < depth; k++) emit(program, RI_PUSH, k, 0, REG_NONE);
  const CpuFunction *enclosing = enclosing_function(program);
  save_parameter_words(program, enclosing);
  for (int32_t i = 0; i < node->arg_count; i++) {
    cpu_compile_node(program, node->args[i], depth);
    cpu_comment(program, "RI_PUSH");
    emit(program, RI_PUSH, depth, 0, REG_NONE);
  }
  const CpuFunction *callee = find_function(program, node->name);
  if (!callee) {
    Builtin builtin;
    const char *note = find_builtin(node->name, IN_VM, &builtin)
                           ? "mycpu has no built-in functions: leave the result in a variable, and zorva-cpu "
                             "prints every variable after the run"
                           : nullptr;
    run_fail_at(program->run, DiagnosticPlace{node->span, note, kNoSpan}, "error: funcion '%s' no definida\n",
                node->name);
  }
  // A call must pass exactly the parameters: the machine would pop the
  // caller's words, or leave arguments behind.
  if (node->arg_count != callee->param_count) {
    run_fail_at(program->run, DiagnosticPlace{node->span, nullptr, kNoSpan},
                "error: %s() espera %d args, pero recibio %d\n", node->name, callee->param_count, node->arg_count);
  }
  cpu_comment(program, "IR_CALL");
  emit(program, IR_CALL, code_address(callee->entry), 0, 0);
  restore_parameter_words(program, enclosing);
  if (depth != 0) emit(program, RI_ADD, REG_RESULT, 0, depth);
  for (int k = depth - 1; k >= 0; k--) emit(program, RR_POP, 0, 0, k);
}

// The function's code stands where its definition stands, behind a jump over
// it. Its entry is in the table before its body is compiled, so it can call
// itself.
void compile_fn_def(CpuProgram *program, Node *node) {
  comment_format(program, "NODE_FN_DEF %s", node->name);
  int jump = emit(program, II_ADD, 0, 0, REG_PC);
  cpu_add_function(program, node->name, node->param_count, node->params);
  emit(program, RR_POP, 0, 0, REG_SCRATCH);
  for (int32_t i = node->param_count - 1; i >= 0; i--) {
    emit(program, RR_POP, 0, 0, REG_RESULT);
    uint16_t address = add_qualified_name(program, node->name, node->params[i]);
    emit(program, II_ADD, address, 0, REG_ADDRESS);
    emit(program, RI_ADD, REG_RESULT, 0, REG_DATA);
    emit(program, RR_STORE, 0, 0, 0);
  }
  emit(program, RR_PUSH, REG_SCRATCH, 0, 0);
  // Set to none rather than restored: after a definition nested in another
  // body, the rest of that body uses global names.
  program->current_function = node->name;
  cpu_compile_node(program, node->body, 0);
  program->current_function = nullptr;
  emit(program, RR_RET, 0, 0, 0);
  patch_operand_a(program, jump);
}

void compile_return(CpuProgram *program, Node *node) {
  if (node->value) cpu_compile_node(program, node->value, 0);
  emit(program, RR_RET, 0, 0, REG_NONE);
}

// Every branch, jump and call of a finished image lands on an instruction.
[[maybe_unused]] bool targets_inside_code(const CpuProgram *program) {
  for (int32_t i = 0; i < program->count; i++) {
    const CpuInstruction &in = program->code[i];
    int target = -1;
    if (in.opcode == RR_JEQ || in.opcode == RR_JNE || in.opcode == RR_JLE || in.opcode == RR_JGE) target = in.dest;
    if ((in.opcode == II_ADD && in.dest == REG_PC) || in.opcode == IR_CALL) target = in.operand_a;
    if (target >= 0 && (target % 4 != 0 || target / 4 >= program->count)) return false;
  }
  return true;
}

// The node being compiled, for a diagnostic of memory.
bool program_place(const void *user, Span *span) {
  *span = static_cast<const CpuProgram *>(user)->span_now;
  return span_known(*span);
}

void compile_here(CpuProgram *program, Node *node, int depth);

}  // namespace

CpuProgram *compileAST(RunContext *run, Node *root) {
  CpuProgram *program = cpu_new_program(run);
  const RunPlace outer = run_place_set(run, RunPlace{program_place, program});
  cpu_compile_node(program, root, 0);
  program->span_now = kNoSpan;  // the final halt stands for no node
  cpu_comment(program, "HALT");
  emit(program, RR_HALT, 0, 0, 0);
  run_place_set(run, outer);
  assert(targets_inside_code(program));
  return program;
}

// The depth is checked at the node that needs it, before its own place is
// taken: a too deep operand is located at itself.
void cpu_compile_node(CpuProgram *program, Node *node, int depth) {
  need_stack(program->run);
  const Span outer = program->span_now;
  if (node) program->span_now = node->span;
  if (depth > kCpuMaxDepth) {
    run_fail_at(program->run, DiagnosticPlace{program->span_now, nullptr, kNoSpan},
                "error: max register depth reached\n");
  }
  compile_here(program, node, depth);
  program->span_now = outer;
}

namespace {

void compile_here(CpuProgram *program, Node *node, int depth) {
  if (!node || node->kind < 0 || node->kind >= NODE_KIND_COUNT) return;
  switch (node->kind) {
    case NODE_INT_LIT:
      comment_format(program, "NODE_INT_LIT %d", node->int_value);
      emit(program, II_ADD, static_cast<uint16_t>(static_cast<uint32_t>(node->int_value) & 0xFFFFu), 0, depth);
      break;
    case NODE_VAR:
      compile_variable_read(program, node, depth);
      break;
    case NODE_ASSIGN:
      compile_assign(program, node, depth);
      break;
    case NODE_BINOP:
      compile_binop(program, node, depth);
      break;
    case NODE_IF:
      compile_if(program, node, depth);
      break;
    case NODE_WHILE:
      compile_while(program, node, depth);
      break;
    case NODE_BLOCK:
      for (int32_t i = 0; i < node->statement_count; i++) cpu_compile_node(program, node->statements[i], depth);
      break;
    case NODE_CALL:
      compile_call(program, node, depth);
      break;
    case NODE_FN_DEF:
      compile_fn_def(program, node);
      break;
    case NODE_RETURN:
      compile_return(program, node);
      break;
    // Strings, comments, classes and members have no code on this machine.
    case NODE_STRING_LIT:
    case NODE_NOOP:
    case NODE_CLASS_DEF:
    case NODE_DOT_ACCESS:
    case NODE_DOT_ASSIGN:
    case NODE_METHOD_CALL:
    case NODE_KIND_COUNT:
      break;
  }
}

}  // namespace
