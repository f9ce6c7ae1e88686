// Compiling a tree into handler records, and the handlers. A record's
// children lie in the same array; a block's statements lie side by side.
// Nothing that the traced walk does lazily (finding a slot, naming a built-in,
// measuring a text) is done here before the node is reached, so errors come at
// the same points and in the same order.
#include "interp/compiled_tree.h"

#include <cstring>

#include "common/run_memory.h"
#include "common/step_budget.h"
#include "heap/value.h"
#include "heap/value_inline.h"
#include "interp/eval_ops.h"

namespace {

struct Machine {
  Env *env;
  Allocator *allocator;
  CollectionSchedule *schedule;  // nullptr: no collection
};

struct Code;
using Handler = Handle (*)(Code *code, const Machine &m);

struct Code {
  Handler run;
  Node *node;
  Code *x;  // the operand, left operand, value, condition, argument or first statement
  Code *y;  // the right operand or the body
  // A variable's or assignment's slot + 1 (0 until found), an integer's value,
  // a text's length + 1 (0 until measured), a block's statement count.
  int32_t word;
};

// How an operand is read: through its handler, or in place.
enum Shape { kAny, kVar, kInt, kShapeCount };

Shape shape_of(const Node *node) {
  if (node && node->kind == NODE_VAR) return kVar;
  if (node && node->kind == NODE_INT_LIT) return kInt;
  return kAny;
}

template <Shape kShape>
[[gnu::always_inline]] inline Handle operand(Code *child, const Machine &m) {
  if constexpr (kShape == kVar) {
    if (child->word == 0) child->word = var_slot(m.env, child->node) + 1;
    return m.env->slots[child->word - 1].value;
  } else if constexpr (kShape == kInt) {
    return obj_new_int_inline(m.allocator, child->word);
  } else {
    return child->run(child, m);
  }
}

Handle run_nothing(Code *, const Machine &) { return 0; }

Handle run_int(Code *code, const Machine &m) { return operand<kInt>(code, m); }

Handle run_var(Code *code, const Machine &m) { return operand<kVar>(code, m); }

Handle run_string(Code *code, const Machine &m) {
  // The text lies in the tree, outside the arena; its length is measured once.
  if (code->word == 0) code->word = static_cast<int32_t>(std::strlen(code->node->text)) + 1;
  return obj_new_string_sized(m.allocator, code->node->text, code->word - 1);
}

template <Shape kValue>
Handle run_assign(Code *code, const Machine &m) {
  Handle value = need_value(operand<kValue>(code->x, m));
  if (code->word == 0) code->word = env_slot(m.env, code->node->name) + 1;
  m.env->slots[code->word - 1].value = value;
  return value;
}

template <Shape kLeft, Shape kRight, ArithOp kOp>
Handle run_binop(Code *code, const Machine &m) {
  Handle left = operand<kLeft>(code->x, m);
  Handle right = operand<kRight>(code->y, m);
  need_value(left);
  need_value(right);
  return binop_value<kOp>(m.allocator, left, right);
}

// An operator outside the parser's list, in a hand-made tree.
template <Shape kLeft, Shape kRight>
Handle run_binop_other(Code *code, const Machine &m) {
  Handle left = operand<kLeft>(code->x, m);
  Handle right = operand<kRight>(code->y, m);
  need_value(left);
  need_value(right);
  return binop_value_of(code->node->op, m.allocator, left, right);
}

template <Shape kCond>
Handle run_if(Code *code, const Machine &m) {
  if (condition_number(m.allocator, need_value(operand<kCond>(code->x, m))) > 0) code->y->run(code->y, m);
  return 0;
}

template <Shape kCond>
Handle run_while(Code *code, const Machine &m) {
  while (condition_number(m.allocator, need_value(operand<kCond>(code->x, m))) != 0) {
    budget_step();
    code->y->run(code->y, m);
  }
  return 0;
}

Handle run_block(Code *code, const Machine &m) {
  collect_at_block(m.env, m.allocator, m.schedule, Sweep::kListed);
  for (Code *statement = code->x, *end = code->x + code->word; statement < end; statement++) {
    statement->run(statement, m);
  }
  return 0;
}

template <Shape kArg>
Handle run_len(Code *code, const Machine &m) {
  return len_value(m.allocator, need_value(operand<kArg>(code->x, m)));
}

template <Shape kArg, bool kLineEnd>
Handle run_print(Code *code, const Machine &m) {
  Handle value = need_value(operand<kArg>(code->x, m));
  print_value(m.allocator, value, kLineEnd);
  return value;
}

template <bool kLineEnd>
Handle run_print_nothing(Code *, const Machine &m) {
  print_value(m.allocator, 0, kLineEnd);
  return 0;
}

// Handlers by operand shape, in Shape's order.
#define ZORVA_BY_SHAPE(...) {__VA_ARGS__<kAny>, __VA_ARGS__<kVar>, __VA_ARGS__<kInt>}
constexpr Handler kAssign[kShapeCount] = ZORVA_BY_SHAPE(run_assign);
constexpr Handler kIf[kShapeCount] = ZORVA_BY_SHAPE(run_if);
constexpr Handler kWhile[kShapeCount] = ZORVA_BY_SHAPE(run_while);
constexpr Handler kLen[kShapeCount] = ZORVA_BY_SHAPE(run_len);
#undef ZORVA_BY_SHAPE
constexpr Handler kPrint[kShapeCount] = {run_print<kAny, false>, run_print<kVar, false>, run_print<kInt, false>};
constexpr Handler kPrintln[kShapeCount] = {run_print<kAny, true>, run_print<kVar, true>, run_print<kInt, true>};

template <Shape kLeft, Shape kRight>
Handler binop_handler(char op) {
  ArithOp arith;
  if (!arith_of_operator(op, &arith)) return run_binop_other<kLeft, kRight>;
  switch (arith) {
#define ZORVA_EVAL_CASE(name, character) \
  case name:                             \
    return run_binop<kLeft, kRight, name>;
    ZORVA_ARITH_OPS(ZORVA_EVAL_CASE)
#undef ZORVA_EVAL_CASE
    case ARITH_COUNT: break;
  }
  return run_binop_other<kLeft, kRight>;
}

template <Shape kLeft>
Handler binop_handler(Shape right, char op) {
  if (right == kVar) return binop_handler<kLeft, kVar>(op);
  if (right == kInt) return binop_handler<kLeft, kInt>(op);
  return binop_handler<kLeft, kAny>(op);
}

Handler binop_handler(Shape left, Shape right, char op) {
  if (left == kVar) return binop_handler<kVar>(right, op);
  if (left == kInt) return binop_handler<kInt>(right, op);
  return binop_handler<kAny>(right, op);
}

// A call learns its built-in when it is first reached, as the walk does, and
// then keeps the handler for it.
Handle run_call(Code *code, const Machine &m) {
  Node *node = code->node;
  Builtin builtin = builtin_of(node);
  if (builtin == BUILTIN_LEN) {
    code->run = node->arg_count == 1 ? kLen[shape_of(node->args[0])] : run_nothing;
  } else if (node->arg_count < 1) {
    code->run = builtin == BUILTIN_PRINTLN ? run_print_nothing<true> : run_print_nothing<false>;
  } else {
    Shape arg = shape_of(node->args[0]);
    code->run = builtin == BUILTIN_PRINTLN ? kPrintln[arg] : kPrint[arg];
  }
  return code->run(code, m);
}

// The records compile() makes for the subtree: one per node that an
// evaluation can reach.
int64_t count_codes(Node *node) {
  int64_t count = 1;
  for_each_child(node, [&](Node *child) { count += count_codes(child); });
  return count;
}

// Fills `code` for `node`; its children take records from `*next` on.
void compile(Code *code, Node *node, Code **next) {
  code->node = node;
  code->run = run_nothing;
  if (!node || static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return;
  auto child = [&](Node *of) {
    Code *taken = (*next)++;
    compile(taken, of, next);
    return taken;
  };
  auto side_by_side = [&](Node **nodes, int32_t count) {
    Code *first = *next;
    if (count > 0) *next += count;
    for (int32_t i = 0; i < count; i++) compile(first + i, nodes[i], next);
    return first;
  };
  switch (node->kind) {
    case NODE_INT_LIT:
      code->run = run_int;
      code->word = node->int_value;
      break;
    case NODE_STRING_LIT:
      code->run = run_string;
      break;
    case NODE_VAR:
      code->run = run_var;
      break;
    case NODE_ASSIGN:
      code->run = kAssign[shape_of(node->value)];
      code->x = child(node->value);
      break;
    case NODE_BINOP:
      code->run = binop_handler(shape_of(node->left), shape_of(node->right), node->op);
      code->x = child(node->left);
      code->y = child(node->right);
      break;
    case NODE_IF:
    case NODE_WHILE:
      code->run = node->kind == NODE_IF ? kIf[shape_of(node->cond)]
                                        : kWhile[shape_of(node->cond)];
      code->x = child(node->cond);
      code->y = child(node->body);
      break;
    case NODE_BLOCK:
      code->run = run_block;
      code->x = side_by_side(node->statements, node->statement_count);
      code->word = node->statement_count > 0 ? node->statement_count : 0;
      break;
    case NODE_CALL:
      // Only the first argument is ever evaluated.
      code->run = run_call;
      code->x = side_by_side(node->args, node->arg_count);
      break;
    ZORVA_EVAL_SKIPPED_KINDS:
      break;
  }
}

}  // namespace

Handle run_compiled(Node *node, Env *env, Allocator *allocator, CollectionSchedule *schedule) {
  int64_t count = count_codes(node);
  Code *codes = run_new_array<Code>(static_cast<size_t>(count));
  Code *next = codes + 1;
  compile(codes, node, &next);
  Machine m{env, allocator, schedule};
  return codes->run(codes, m);
}
