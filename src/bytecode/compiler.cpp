// The bytecode compiler. Names are interned at the moment the step that needs
// them runs, so the order of the steps fixes the order of the name table.
// Every block begins with OP_NOP, where the machine collects garbage. Each
// instruction takes the place of the innermost node being compiled
// (Chunk::span_now), which compile_node sets around every node.
#include "bytecode/compiler.h"

#include <cassert>
#include <cstring>

#include "bytecode/verifier.h"
#include "common/run_exit.h"
#include "common/run_memory.h"

static_assert(kMaxClassMembers <= kMaxMethods, "every class body fits the method table");

namespace {

int32_t emit_op(Chunk *chunk, OpCode op, int32_t operand) {
  Instruction instruction = make_instruction(op);
  instruction.operand = operand;
  return emit(chunk, instruction);
}

void patch_to_here(Chunk *chunk, int32_t jump) { chunk->code[jump].operand = chunk->count; }

// A function or method body is emitted in place behind a jump that skips it;
// the parameters are bound from the last to the first, since the caller leaves
// the last argument on top.
void emit_body(Chunk *chunk, Node *definition, FunctionEntry *entry) {
  const Span outer = chunk->span_now;
  chunk->span_now = definition->span;
  int32_t skip = emit_op(chunk, OP_JUMP, -1);
  entry->name = definition->name;
  entry->entry = chunk->count;
  entry->param_count = definition->param_count;
  entry->params = definition->params;
  for (int32_t i = definition->param_count - 1; i >= 0; i--) {
    emit_op(chunk, OP_STORE_VAR, add_name(chunk, definition->params[i]));
  }
  compile_node(chunk, definition->body);
  emit_op(chunk, OP_RETURN, 0);
  patch_to_here(chunk, skip);
  chunk->span_now = outer;
}

// Only classes compiled before the call take part: a constructor call that
// comes before its class's definition is not checked.
void check_constructor_args(const Chunk *chunk, const char *callee, int32_t given) {
  for (int32_t c = 0; c < chunk->class_count; c++) {
    const ClassEntry &klass = chunk->classes[c];
    if (std::strcmp(klass.name, callee) != 0) continue;
    for (int32_t m = 0; m < klass.method_count; m++) {
      if (std::strcmp(klass.methods[m].name, "init") != 0) continue;
      int32_t expected = klass.methods[m].param_count - 1;
      if (given != expected) {
        run_fail_at(chunk->run, DiagnosticPlace{chunk->span_now, nullptr, kNoSpan},
                    "error: %s() espera %d args, pero recibio %d\n", callee, expected, given);
      }
      return;
    }
    return;
  }
}

void compile_binop(Chunk *chunk, Node *node) {
  compile_node(chunk, node->left);
  compile_node(chunk, node->right);
  switch (node->op) {
    case '+': emit_op(chunk, OP_ADD, 0); return;
    case '-': emit_op(chunk, OP_SUB, 0); return;
    case '*': emit_op(chunk, OP_MUL, 0); return;
    case '/': emit_op(chunk, OP_DIV, 0); return;
    case '<': emit_op(chunk, OP_CMP_LT, 0); return;
    case '>': emit_op(chunk, OP_CMP_GT, 0); return;
    case 'e':
    case 'n': {
      // Equality from the existing instructions: the difference is zero
      // exactly when the operands are equal.
      int32_t when_equal = node->op == 'e' ? 1 : 0;
      emit_op(chunk, OP_SUB, 0);
      int32_t to_equal = emit_op(chunk, OP_JUMP_IF_ZERO, -1);
      emit_op(chunk, OP_CONST_INT, 1 - when_equal);
      int32_t to_end = emit_op(chunk, OP_JUMP, -1);
      patch_to_here(chunk, to_equal);
      emit_op(chunk, OP_CONST_INT, when_equal);
      patch_to_here(chunk, to_end);
      return;
    }
    default: return;  // the parser makes no other operator
  }
}

void compile_class(Chunk *chunk, Node *node) {
  ClassEntry *klass = add_class(chunk);
  klass->name = node->name;
  klass->method_count = 0;
  add_name(chunk, "self");
  for (int32_t i = 0; i < node->method_count; i++) {
    Node *member = node->methods[i];
    if (member->kind == NODE_NOOP) continue;
    if (member->kind != NODE_FN_DEF) {
      run_fail_at(chunk->run, DiagnosticPlace{member->span, nullptr, kNoSpan},
                  "error: solo se admiten metodos en la clase '%s'\n", node->name);
    }
    emit_body(chunk, member, &klass->methods[klass->method_count++]);
  }
}

// The node being compiled, for a diagnostic of memory.
bool chunk_place(const void *user, Span *span) {
  *span = static_cast<const Chunk *>(user)->span_now;
  return span_known(*span);
}

int32_t compile_here(Chunk *chunk, Node *node);

}  // namespace

Chunk *compile(RunContext *run, Node *root) {
  Chunk *chunk = run_new_array<Chunk>(run, 1);
  chunk->run = run;
  const RunPlace outer = run_place_set(run, RunPlace{chunk_place, chunk});
  compile_node(chunk, root);
  chunk->span_now = kNoSpan;  // the final HALT stands for no node
  emit_op(chunk, OP_HALT, 0);
  run_place_set(run, outer);
  // With assertions on (ZORVA_CHECKED), every chunk meets what the compiler
  // guarantees.
  assert(verify_chunk(chunk).ok && "the compiler made a chunk the verifier rejects");
  return chunk;
}

int32_t compile_node(Chunk *chunk, Node *node) {
  if (!node) return 0;
  need_stack(chunk->run);
  const Span outer = chunk->span_now;
  chunk->span_now = node->span;
  int32_t result = compile_here(chunk, node);
  chunk->span_now = outer;
  return result;
}

namespace {

int32_t compile_here(Chunk *chunk, Node *node) {
  if (node->kind < 0 || node->kind >= NODE_KIND_COUNT) return 0;
  switch (node->kind) {
    case NODE_INT_LIT: return emit_op(chunk, OP_CONST_INT, node->int_value);
    case NODE_STRING_LIT: return emit_op(chunk, OP_CONST_STRING, add_constant(chunk, node->text));
    case NODE_VAR: return emit_op(chunk, OP_LOAD_VAR, add_name(chunk, node->name));
    case NODE_ASSIGN:
      compile_node(chunk, node->value);
      return emit_op(chunk, OP_STORE_VAR, add_name(chunk, node->name));
    case NODE_BINOP: compile_binop(chunk, node); return 0;
    case NODE_NOOP: return 0;
    case NODE_IF: {
      compile_node(chunk, node->cond);
      int32_t skip = emit_op(chunk, OP_JUMP_IF_ZERO, -1);
      compile_node(chunk, node->body);
      patch_to_here(chunk, skip);
      return 0;
    }
    case NODE_WHILE: {
      int32_t start = chunk->count;
      compile_node(chunk, node->cond);
      int32_t exit = emit_op(chunk, OP_JUMP_IF_ZERO, -1);
      compile_node(chunk, node->body);
      emit_op(chunk, OP_JUMP, start);
      patch_to_here(chunk, exit);
      return 0;
    }
    case NODE_BLOCK:
      emit_op(chunk, OP_NOP, 0);
      for (int32_t i = 0; i < node->statement_count; i++) compile_node(chunk, node->statements[i]);
      return 0;
    case NODE_CALL: {
      for (int32_t i = 0; i < node->arg_count; i++) compile_node(chunk, node->args[i]);
      check_constructor_args(chunk, node->name, node->arg_count);
      Instruction call = make_instruction(OP_CALL);
      call.operand = add_name(chunk, node->name);
      call.arg_count = node->arg_count;
      return emit(chunk, call);
    }
    case NODE_FN_DEF: emit_body(chunk, node, add_function(chunk)); return 0;
    case NODE_RETURN:
      if (node->value) compile_node(chunk, node->value);
      emit_op(chunk, OP_RETURN, 0);
      return 0;
    case NODE_CLASS_DEF: compile_class(chunk, node); return 0;
    case NODE_DOT_ACCESS:
      compile_node(chunk, node->object);
      emit_op(chunk, OP_GET_FIELD, add_name(chunk, node->member));
      return 0;
    case NODE_DOT_ASSIGN:
      compile_node(chunk, node->value);
      compile_node(chunk, node->object);
      emit_op(chunk, OP_SET_FIELD, add_name(chunk, node->member));
      return 0;
    case NODE_METHOD_CALL: {
      compile_node(chunk, node->object);
      for (int32_t i = 0; i < node->arg_count; i++) compile_node(chunk, node->args[i]);
      Instruction call = make_instruction(OP_CALL_METHOD);
      call.operand = add_name(chunk, node->member);
      call.arg_count = node->arg_count;
      emit(chunk, call);
      return 0;
    }
    case NODE_KIND_COUNT: return 0;
  }
  return 0;
}

}  // namespace
