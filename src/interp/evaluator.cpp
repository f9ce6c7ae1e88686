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
  int32_t trace;
  int32_t collect;
};

Handle run(Node *node, const Context &c);

// Every use of a result reads its record, and the handle 0 names none.
Handle need_value(Handle value) {
  if (value == 0) fail("ERROR: la expresion no produce un valor\n");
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

// The node's remembered slot when it still names the node's variable (a tree
// may be run again over another table), or -1.
int32_t cached_slot(const Node *node, const Env *env) {
  int32_t slot = node->cache - 1;
  if (slot < 0 || slot >= env->count) return -1;
  const char *name = env->slots[slot].name;
  return name == node->name || std::strcmp(name, node->name) == 0 ? slot : -1;
}

Handle run_var(Node *node, const Context &c) {
  int32_t slot = cached_slot(node, c.env);
  if (slot < 0) {
    slot = env_find(c.env, node->name);
    if (slot < 0) env_undefined(node->name);
    node->cache = slot + 1;
  }
  return c.env->slots[slot].value;
}

Handle run_assign(Node *node, const Context &c) {
  Handle value = need_value(run(node->value, c));
  int32_t slot = cached_slot(node, c.env);
  if (slot < 0) {
    slot = env_slot(c.env, node->name);
    node->cache = slot + 1;
  }
  c.env->slots[slot].value = value;
  return value;
}

// The left string's characters, then the right operand's as if it were a
// string (an integer's length bytes are 0). The result is made first and
// filled in place, so that nothing lies outside the arena when it cannot grow.
Handle concatenate(Handle left, Handle right, const Context &c) {
  Allocator *a = c.allocator;
  int32_t left_length = obj_string_length(a, left);
  int32_t right_length = obj_string_length(a, right);
  uint64_t l = left_length > 0 ? static_cast<uint64_t>(left_length) : 0;
  uint64_t r = right_length > 0 ? static_cast<uint64_t>(right_length) : 0;
  if (l + r > INT32_MAX) fail("ERROR: out of memory\n");
  Handle result = obj_new_string_of_length(a, static_cast<int32_t>(l + r));
  unsigned char *to = a->base + load_u64(a->base, result + kObjStringChars);
  if (l) std::memcpy(to, obj_string_chars(a, left), l);
  if (r) std::memcpy(to + l, obj_string_chars(a, right), r);
  return result;
}

Handle run_binop(Node *node, const Context &c) {
  Handle left = run(node->left, c);
  Handle right = run(node->right, c);
  need_value(left);
  need_value(right);
  if (node->op == '+' && obj_kind(c.allocator, left) == OBJ_STRING) return concatenate(left, right, c);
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

Handle run_block(Node *node, const Context &c) {
  if (c.collect != 0) {
    Handle roots[kEnvCapacity];
    for (int32_t i = 0; i < c.env->count; i++) roots[i] = c.env->slots[i].value;
    gc_collect(c.allocator, roots, c.env->count);
  }
  for (int32_t i = 0; i < node->statement_count; i++) run(node->statements[i], c);
  return 0;
}

// print and println write their first argument; further ones are ignored.
Handle run_print(Node *node, const Context &c, bool line_end) {
  Handle value = 0;
  if (node->arg_count >= 1) {
    value = need_value(run(node->args[0], c));
    obj_print(c.allocator, value, "", "");
  }
  if (line_end) std::fputc('\n', out());
  return value;
}

Handle run_call(Node *node, const Context &c) {
  if (std::strcmp(node->name, "print") == 0) return run_print(node, c, false);
  if (std::strcmp(node->name, "println") == 0) return run_print(node, c, true);
  if (std::strcmp(node->name, "len") == 0) {
    if (node->arg_count != 1) return 0;
    Handle value = need_value(run(node->args[0], c));
    if (obj_kind(c.allocator, value) != OBJ_STRING) return 0;
    return obj_new_int(c.allocator, obj_string_length(c.allocator, value));
  }
  fail("ERROR: funcion '%s' no definida\n", node->name);
}

Handle run(Node *node, const Context &c) {
  if (!node) return 0;
  if (c.trace > 0) trace_node(node, c.allocator);
  if (static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return 0;
  switch (node->kind) {
    case NODE_INT_LIT:
      return obj_new_int(c.allocator, node->int_value);
    case NODE_STRING_LIT:
      return obj_new_string(c.allocator, node->text);
    case NODE_VAR:
      return run_var(node, c);
    case NODE_ASSIGN:
      return run_assign(node, c);
    case NODE_BINOP:
      return run_binop(node, c);
    case NODE_IF: {
      Handle cond = need_value(run(node->cond, c));
      if (number_of(c.allocator, cond) > 0) run(node->body, c);
      return 0;
    }
    case NODE_WHILE:
      while (number_of(c.allocator, need_value(run(node->cond, c))) != 0) {
        budget_step();
        run(node->body, c);
      }
      return 0;
    case NODE_BLOCK:
      return run_block(node, c);
    case NODE_CALL:
      return run_call(node, c);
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
  return run(node, Context{env, allocator, trace, collect});
}
