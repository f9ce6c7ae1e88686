// Evaluation by node kind. Addresses into the arena are taken only after the
// last evaluation or allocation before their use, and a collection runs only at
// a block's start, when every live value is held by a variable.
#include "interp/evaluator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/fatal.h"
#include "common/output.h"
#include "common/step_budget.h"
#include "frontend/tree_printer.h"
#include "heap/collector.h"
#include "heap/heap_dump.h"
#include "heap/value.h"

int32_t step = 0;

void eval_reset_step() { step = 0; }

namespace {

struct Context {
  Env *env;
  Allocator *allocator;
  int32_t collect;
};

// The evaluation is compiled twice: traced, where every node goes through the
// banner and the dump, and untraced, where operands that are a variable or an
// integer literal are evaluated in place instead of through a nested call.
template <bool kTraced>
Handle run(Node *node, const Context &c);

// Every use of a result reads its record, and the handle 0 names none.
Handle need_value(Handle value) {
  if (value == 0) [[unlikely]]
    fail("ERROR: la expresion no produce un valor\n");
  return value;
}

// Bytes 8-11 of any record: an integer's value, the low half of a string's
// character handle.
int32_t number_of(const Allocator *allocator, Handle value) { return load_i32(allocator->base, value + kObjIntValue); }

int32_t wrap(uint32_t bits) { return static_cast<int32_t>(bits); }

void trace_node(const Node *node, Allocator *allocator) {
  step = wrap(static_cast<uint32_t>(step) + 1);
  FILE *o = out();
  std::fprintf(o, "===== VM Step: %d =====\n", step);
  std::fputs("executing node:\n", o);
  ast_debug(node);
  std::fputc('\n', o);
  ZORVA_visualize(allocator);
}

// A variable or assignment node keeps its slot + 1 in `cache`, a call node its
// built-in + 1, a string literal its text's length + 1. Slots never move within one table, and `eval` forgets what the
// subtree remembered before it starts (the tree may have run over another
// table), so a remembered slot needs no check.
void forget(Node *node) {
  if (!node) return;
  node->cache = 0;
  if (static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return;
  switch (node->kind) {
    case NODE_ASSIGN:
      forget(node->value);
      break;
    case NODE_BINOP:
      forget(node->left);
      forget(node->right);
      break;
    case NODE_IF:
    case NODE_WHILE:
      forget(node->cond);
      forget(node->body);
      break;
    case NODE_BLOCK:
      for (int32_t i = 0; i < node->statement_count; i++) forget(node->statements[i]);
      break;
    case NODE_CALL:
      for (int32_t i = 0; i < node->arg_count; i++) forget(node->args[i]);
      break;
    case NODE_INT_LIT:
    case NODE_STRING_LIT:
    case NODE_VAR:
    case NODE_NOOP:
    case NODE_FN_DEF:
    case NODE_RETURN:
    case NODE_CLASS_DEF:
    case NODE_DOT_ACCESS:
    case NODE_DOT_ASSIGN:
    case NODE_METHOD_CALL:
    case NODE_KIND_COUNT:
      break;
  }
}

Handle run_var(Node *node, const Context &c) {
  if (node->cache == 0) {
    int32_t slot = env_find(c.env, node->name);
    if (slot < 0) env_undefined(node->name);
    node->cache = slot + 1;
  }
  return c.env->slots[node->cache - 1].value;
}

template <bool kTraced>
Handle run_binop(Node *node, const Context &c);

// An operand, a condition or an argument: untraced, the commonest kinds go
// straight to their own code instead of through run's dispatch.
template <bool kTraced>
inline Handle operand(Node *node, const Context &c) {
  if constexpr (!kTraced) {
    if (node) {
      if (node->kind == NODE_VAR) return run_var(node, c);
      if (node->kind == NODE_INT_LIT) return obj_new_int(c.allocator, node->int_value);
      if (node->kind == NODE_BINOP) return run_binop<kTraced>(node, c);
    }
  }
  return run<kTraced>(node, c);
}

template <bool kTraced>
Handle run_assign(Node *node, const Context &c) {
  Handle value = need_value(operand<kTraced>(node->value, c));
  if (node->cache == 0) node->cache = env_slot(c.env, node->name) + 1;
  c.env->slots[node->cache - 1].value = value;
  return value;
}

template <bool kTraced>
Handle run_binop(Node *node, const Context &c) {
  Handle left = operand<kTraced>(node->left, c);
  Handle right = operand<kTraced>(node->right, c);
  need_value(left);
  need_value(right);
  if (node->op == '+' && obj_kind(c.allocator, left) == OBJ_STRING) return obj_new_string_concat(c.allocator, left, right);
  int32_t x = number_of(c.allocator, left);
  int32_t y = number_of(c.allocator, right);
  uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  int32_t result;
  switch (node->op) {
    case '+':
      result = wrap(ux + uy);
      break;
    case '-':
      result = wrap(ux - uy);
      break;
    case '*':
      result = wrap(ux * uy);
      break;
    case '/':
      if (y == 0) fail("ERROR: division por cero\n");
      result = (x == INT32_MIN && y == -1) ? INT32_MIN : x / y;
      break;
    case '<':
      result = x < y;
      break;
    case '>':
      result = x > y;
      break;
    case 'e':
      result = x == y;
      break;
    case 'n':
      result = x != y;
      break;
    default:  // the parser stores no other operator
      return 0;
  }
  return obj_new_int(c.allocator, result);
}

template <bool kTraced>
Handle run_block(Node *node, const Context &c) {
  if (c.collect != 0) {
    // The variables are the roots.
    for (int32_t i = 0, count = c.env->count; i < count; i++) {
      if (c.env->slots[i].value != 0) gc_mark_record(c.allocator, c.env->slots[i].value);
    }
    gc_sweep(c.allocator);
  }
  for (int32_t i = 0; i < node->statement_count; i++) {
    Node *statement = node->statements[i];
    if (!kTraced && statement && statement->kind == NODE_ASSIGN) {
      run_assign<kTraced>(statement, c);
    } else {
      run<kTraced>(statement, c);
    }
  }
  return 0;
}

// The body of an "if" or a "while", a block but for a hand-made tree.
template <bool kTraced>
Handle run_body(Node *body, const Context &c) {
  if (!kTraced && body && body->kind == NODE_BLOCK) return run_block<kTraced>(body, c);
  return run<kTraced>(body, c);
}

// print and println write their first argument; further ones are ignored.
template <bool kTraced>
Handle run_print(Node *node, const Context &c, bool line_end) {
  Handle value = 0;
  if (node->arg_count >= 1) {
    value = need_value(operand<kTraced>(node->args[0], c));
    obj_print(c.allocator, value, "", "");
  }
  if (line_end) std::fputc('\n', out());
  return value;
}

enum Builtin : int32_t { BUILTIN_PRINT = 1, BUILTIN_PRINTLN, BUILTIN_LEN };

// The name is compared with the built-ins once per call node; an unknown name
// ends the run, so it is never remembered.
int32_t builtin_of(Node *node) {
  if (node->cache != 0) return node->cache;
  if (std::strcmp(node->name, "print") == 0) return node->cache = BUILTIN_PRINT;
  if (std::strcmp(node->name, "println") == 0) return node->cache = BUILTIN_PRINTLN;
  if (std::strcmp(node->name, "len") == 0) return node->cache = BUILTIN_LEN;
  fail("ERROR: funcion '%s' no definida\n", node->name);
}

template <bool kTraced>
Handle run_call(Node *node, const Context &c) {
  switch (builtin_of(node)) {
    case BUILTIN_PRINT:
      return run_print<kTraced>(node, c, false);
    case BUILTIN_PRINTLN:
      return run_print<kTraced>(node, c, true);
    case BUILTIN_LEN: {
      if (node->arg_count != 1) return 0;
      Handle value = need_value(operand<kTraced>(node->args[0], c));
      if (obj_kind(c.allocator, value) != OBJ_STRING) return 0;
      return obj_new_int(c.allocator, obj_string_length(c.allocator, value));
    }
  }
  return 0;
}

template <bool kTraced>
Handle run(Node *node, const Context &c) {
  if (!node) return 0;
  if constexpr (kTraced) trace_node(node, c.allocator);
  if (static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return 0;
  switch (node->kind) {
    case NODE_INT_LIT:
      return obj_new_int(c.allocator, node->int_value);
    case NODE_STRING_LIT:
      // The text lies in the tree, outside the arena; its length is measured once.
      if (node->cache == 0) node->cache = static_cast<int32_t>(std::strlen(node->text)) + 1;
      return obj_new_string_sized(c.allocator, node->text, node->cache - 1);
    case NODE_VAR:
      return run_var(node, c);
    case NODE_ASSIGN:
      return run_assign<kTraced>(node, c);
    case NODE_BINOP:
      return run_binop<kTraced>(node, c);
    case NODE_IF: {
      Handle cond = need_value(operand<kTraced>(node->cond, c));
      if (number_of(c.allocator, cond) > 0) run_body<kTraced>(node->body, c);
      return 0;
    }
    case NODE_WHILE:
      while (number_of(c.allocator, need_value(operand<kTraced>(node->cond, c))) != 0) {
        budget_step();
        run_body<kTraced>(node->body, c);
      }
      return 0;
    case NODE_BLOCK:
      return run_block<kTraced>(node, c);
    case NODE_CALL:
      return run_call<kTraced>(node, c);
    case NODE_NOOP:
    case NODE_FN_DEF:
    case NODE_RETURN:
    case NODE_CLASS_DEF:
    case NODE_DOT_ACCESS:
    case NODE_DOT_ASSIGN:
    case NODE_METHOD_CALL:
    case NODE_KIND_COUNT:
      return 0;
  }
  return 0;
}

}  // namespace

Handle eval(Node *node, Env *env, Allocator *allocator, int32_t trace, int32_t collect) {
  forget(node);
  Context c{env, allocator, collect};
  return trace > 0 ? run<true>(node, c) : run<false>(node, c);
}
