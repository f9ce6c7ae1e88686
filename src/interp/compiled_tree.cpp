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
#include "interp/tagged_value.h"

namespace {

// How the run holds its values: every value a record (the full schedule's
// run), or integers tagged in the value word (interp/tagged_value.h).
enum Repr { kRecords, kTagged };

struct Machine {
  RunContext *run;
  Env *env;
  Allocator *allocator;
  CollectionSchedule *schedule;  // nullptr: no collection
  TaggedHeap tagged;             // for tagged values only
  // The node making a record, for the place of an out-of-memory diagnostic;
  // nullptr at a block start. With tagged values running out of memory
  // starts the run again, so only records keep it up to date but for strings.
  const Node *making;
};

// The place of the node making a record (RunPlace).
bool making_place(const void *user, Span *span) {
  const Node *node = static_cast<const Machine *>(user)->making;
  if (!node) return false;
  *span = node->span;
  return span->line != 0;
}

struct Code;
using Handler = Handle (*)(Code *code, Machine &m);

struct Code {
  Handler run;
  Node *node;
  Code *x;  // the operand, left operand, value, condition, argument or first statement
  Code *y;  // the right operand or the body
  // A variable's or assignment's slot + 1 (0 until found), an integer's value,
  // a text's length + 1 (0 until measured), a block's statement count, the
  // divisor of a remainder.
  int32_t word;
  // With integers held in the word: the bytes the records the node makes
  // would have requested (unmade_records), which a statement and a condition
  // add to the count before they run.
  int32_t unmade;
};

// How an operand is read: through its handler, which may give no value (a
// call), or surely gives one (an operator, a text); or in place.
enum Shape { kAny, kSure, kVar, kInt, kShapeCount };

Shape shape_of(const Node *node) {
  if (node && node->kind == NODE_VAR) return kVar;
  if (node && node->kind == NODE_INT_LIT) return kInt;
  ArithOp op;
  if (node && node->kind == NODE_BINOP && arith_of_operator(node->op, &op)) return kSure;
  if (node && node->kind == NODE_STRING_LIT) return kSure;
  return kAny;
}

// The value check of an operand of shape kShape, located at its node `child`:
// only a handler that may give no value needs it (a variable holds a value, a literal and an operator
// make one).
template <Shape kShape>
[[gnu::always_inline]] inline Handle checked(Machine &m, Handle value, const Code *child) {
  if constexpr (kShape == kAny) {
    return need_value(m.run, value, child->node);
  } else {
    return value;
  }
}

// What a node does to values, in each representation.
template <Repr R>
[[gnu::always_inline]] inline Handle new_int(Machine &m, int32_t value, const Node *node) {
  if constexpr (R == kTagged) {
    (void)m;
    (void)node;
    return tagged_int(value);
  } else {
    m.making = node;
    return obj_new_int_inline(m.allocator, value);
  }
}

template <Repr R, ArithOp kOp>
[[gnu::always_inline]] inline Handle binop(Machine &m, Handle left, Handle right, const Node *node) {
  if constexpr (R == kTagged) {
    return tagged_binop<kOp>(&m.tagged, left, right, node);
  } else {
    m.making = node;
    return binop_value<kOp>(m.allocator, left, right, node);
  }
}

template <Repr R>
[[gnu::always_inline]] inline int32_t condition(Machine &m, Handle value) {
  if constexpr (R == kTagged) {
    return tagged_condition(&m.tagged, value);
  } else {
    return condition_number(m.allocator, value);
  }
}

template <Repr R>
inline Handle length_of(Machine &m, Handle value, const Node *node) {
  if constexpr (R == kTagged) {
    (void)node;
    return tagged_len(&m.tagged, value);
  } else {
    m.making = node;
    return len_value(m.allocator, value);
  }
}

template <Repr R>
inline void print(Machine &m, Handle value, bool line_end) {
  if constexpr (R == kTagged) {
    tagged_print(&m.tagged, value, line_end);
  } else {
    print_value(m.allocator, value, line_end);
  }
}

template <Repr R, Shape kShape>
[[gnu::always_inline]] inline Handle operand(Code *child, Machine &m) {
  if constexpr (kShape == kVar) {
    if (child->word == 0) child->word = var_slot(m.run, m.env, child->node) + 1;
    return m.env->slots[child->word - 1].value;
  } else if constexpr (kShape == kInt) {
    return new_int<R>(m, child->word, child->node);
  } else {
    return child->run(child, m);
  }
}

// What a statement or a condition about to run will make: with integers held
// in the word, one add to the count (TaggedHeap).
template <Repr R>
[[gnu::always_inline]] inline void count_unmade(Machine &m, const Code *code) {
  if constexpr (R == kTagged) m.tagged.unmade += static_cast<uint64_t>(code->unmade);
}

// The text lies in the tree, outside the arena; its length is measured once.
inline int32_t text_length(Code *code) {
  if (code->word == 0) code->word = static_cast<int32_t>(std::strlen(code->node->text)) + 1;
  return code->word - 1;
}

Handle run_nothing(Code *, Machine &) { return 0; }

template <Repr R>
Handle run_int(Code *code, Machine &m) {
  return operand<R, kInt>(code, m);
}

// A variable reads alike in both forms: its slot holds the value word.
Handle run_var(Code *code, Machine &m) { return operand<kRecords, kVar>(code, m); }

Handle run_string(Code *code, Machine &m) {
  m.making = code->node;
  int32_t length = text_length(code);
  return obj_new_string_sized(m.allocator, code->node->text, length);
}

template <Repr R, Shape kValue>
Handle run_assign(Code *code, Machine &m) {
  Handle value = checked<kValue>(m, operand<R, kValue>(code->x, m), code->x);
  if (code->word == 0) code->word = env_slot(m.run, m.env, code->node->name, code->node->span) + 1;
  m.env->slots[code->word - 1].value = value;
  return value;
}

// Both operands are evaluated before either is checked, as the walk does.
template <Repr R, Shape kLeft, Shape kRight, ArithOp kOp>
[[gnu::always_inline]] inline Handle binop_of(Code *code, Machine &m) {
  Handle left = operand<R, kLeft>(code->x, m);
  Handle right = operand<R, kRight>(code->y, m);
  checked<kLeft>(m, left, code->x);
  checked<kRight>(m, right, code->y);
  return binop<R, kOp>(m, left, right, code->node);
}

template <Repr R, Shape kLeft, Shape kRight, ArithOp kOp>
Handle run_binop(Code *code, Machine &m) {
  return binop_of<R, kLeft, kRight, kOp>(code, m);
}

// Where an operator is what a statement evaluates, the statement's handler
// evaluates it in place: an assignment of it, a while or an if on it. Each
// does exactly what its own handler does with the operator's handler as its
// child (an operator always gives a value, so there is nothing to check).
enum Use { kAssignOf, kWhileOn, kIfOn };

template <Repr R, Use kUse, Shape kLeft, Shape kRight, ArithOp kOp>
Handle run_statement_of(Code *code, Machine &m) {
  if constexpr (kUse == kAssignOf) {
    Handle value = binop_of<R, kLeft, kRight, kOp>(code->x, m);
    if (code->word == 0) code->word = env_slot(m.run, m.env, code->node->name, code->node->span) + 1;
    m.env->slots[code->word - 1].value = value;
    return value;
  } else if constexpr (kUse == kWhileOn) {
    for (;;) {
      count_unmade<R>(m, code->x);
      if (condition<R>(m, binop_of<R, kLeft, kRight, kOp>(code->x, m)) == 0) break;
      budget_step(m.run);
      code->y->run(code->y, m);
    }
    return 0;
  } else {
    count_unmade<R>(m, code->x);
    if (condition<R>(m, binop_of<R, kLeft, kRight, kOp>(code->x, m)) > 0) code->y->run(code->y, m);
    return 0;
  }
}

// The handler of a statement on the operator `node`, or nullptr where the
// statement's own handler runs it: an operand that may give no value, an
// operator outside the list, the forms with handlers of their own (a join of
// a literal, a remainder), and conditions other than the comparisons.
template <Repr R, Use kUse, Shape kLeft, Shape kRight>
Handler statement_handler(ArithOp op) {
  switch (op) {
#define ZORVA_STATEMENT_CASE(name, character)                                                          \
  case name:                                                                                           \
    if (kUse != kAssignOf && name != ARITH_LT && name != ARITH_GT && name != ARITH_EQ && name != ARITH_NE) \
      return nullptr;                                                                                  \
    return run_statement_of<R, kUse, kLeft, kRight, name>;
    ZORVA_ARITH_OPS(ZORVA_STATEMENT_CASE)
#undef ZORVA_STATEMENT_CASE
    case ARITH_COUNT: break;
  }
  return nullptr;
}

template <Repr R, Use kUse, Shape kLeft>
Handler statement_handler(Shape right, ArithOp op) {
  switch (right) {
    case kVar: return statement_handler<R, kUse, kLeft, kVar>(op);
    case kInt: return statement_handler<R, kUse, kLeft, kInt>(op);
    case kSure: return statement_handler<R, kUse, kLeft, kSure>(op);
    case kAny:
    case kShapeCount: break;
  }
  return nullptr;
}

int32_t remainder_divisor(const Node *node);

template <Repr R, Use kUse>
Handler statement_handler(const Node *binop) {
  ArithOp op;
  if (!binop || binop->kind != NODE_BINOP || !arith_of_operator(binop->op, &op)) return nullptr;
  if constexpr (R == kTagged) {
    if (binop->op == '+' && binop->right && binop->right->kind == NODE_STRING_LIT) return nullptr;
    if (remainder_divisor(binop) != 0) return nullptr;
  }
  Shape right = shape_of(binop->right);
  switch (shape_of(binop->left)) {
    case kVar: return statement_handler<R, kUse, kVar>(right, op);
    case kInt: return statement_handler<R, kUse, kInt>(right, op);
    case kSure: return statement_handler<R, kUse, kSure>(right, op);
    case kAny:
    case kShapeCount: break;
  }
  return nullptr;
}

// `x + "text"` with tagged values: the literal is never made.
template <Shape kLeft>
Handle run_append(Code *code, Machine &m) {
  Handle left = checked<kLeft>(m, operand<kTagged, kLeft>(code->x, m), code->x);
  int32_t length = text_length(code->y);
  return tagged_append(&m.tagged, left, code->y->node->text, length);
}

// left - (v / k) * k with tagged values, k a literal other than 0: the
// remainder the language writes without an operator of its own, in one
// step. The left is evaluated first and v read, as the walk does them; a v
// that is not an integer goes the walk's way from the product on.
template <Shape kLeft>
Handle run_remainder(Code *code, Machine &m) {
  Handle left = operand<kTagged, kLeft>(code->x, m);
  Code *product = code->y;
  Handle v = operand<kTagged, kVar>(product->x->x, m);
  if (!is_tagged_int(v)) [[unlikely]] {
    Handle right = product->run(product, m);
    return binop<kTagged, ARITH_SUB>(m, checked<kLeft>(m, left, code->x), right, code->node);
  }
  const int32_t n = tagged_number(v);
  // (v / k) * k = v - v % k, which cannot wrap.
  const uint32_t multiple = static_cast<uint32_t>(n) - static_cast<uint32_t>(n % code->word);
  return binop<kTagged, ARITH_SUB>(m, checked<kLeft>(m, left, code->x), tagged_int(static_cast<int32_t>(multiple)), code->node);
}

// An operator outside the parser's list, in a hand-made tree.
template <Repr R, Shape kLeft, Shape kRight>
Handle run_binop_other(Code *code, Machine &m) {
  Handle left = operand<R, kLeft>(code->x, m);
  Handle right = operand<R, kRight>(code->y, m);
  checked<kLeft>(m, left, code->x);
  checked<kRight>(m, right, code->y);
  if constexpr (R == kTagged) record_not_made(&m.tagged);
  m.making = code->node;
  return binop_value_of(code->node->op, m.allocator, left, right, code->node);  // no value, operands unread
}

template <Repr R, Shape kCond>
Handle run_if(Code *code, Machine &m) {
  count_unmade<R>(m, code->x);
  if (condition<R>(m, checked<kCond>(m, operand<R, kCond>(code->x, m), code->x)) > 0) code->y->run(code->y, m);
  return 0;
}

template <Repr R, Shape kCond>
Handle run_while(Code *code, Machine &m) {
  for (;;) {
    count_unmade<R>(m, code->x);
    if (condition<R>(m, checked<kCond>(m, operand<R, kCond>(code->x, m), code->x)) == 0) break;
    budget_step(m.run);
    code->y->run(code->y, m);
  }
  return 0;
}

template <Repr R>
Handle run_block(Code *code, Machine &m) {
  m.making = nullptr;  // a collection's lists are no node's
  collect_at_block(m.env, m.allocator, m.schedule, Sweep::kListed);
  for (Code *statement = code->x, *end = code->x + code->word; statement < end; statement++) {
    count_unmade<R>(m, statement);
    statement->run(statement, m);
  }
  return 0;
}

template <Repr R, Shape kArg>
Handle run_len(Code *code, Machine &m) {
  return length_of<R>(m, checked<kArg>(m, operand<R, kArg>(code->x, m), code->x), code->node);
}

template <Repr R, Shape kArg, bool kLineEnd>
Handle run_print(Code *code, Machine &m) {
  Handle value = checked<kArg>(m, operand<R, kArg>(code->x, m), code->x);
  print<R>(m, value, kLineEnd);
  return value;
}

template <Repr R, bool kLineEnd>
Handle run_print_nothing(Code *, Machine &m) {
  print<R>(m, 0, kLineEnd);
  return 0;
}

// Handlers by operand shape, in Shape's order.
#define ZORVA_BY_SHAPE(...) {__VA_ARGS__, kAny>, __VA_ARGS__, kSure>, __VA_ARGS__, kVar>, __VA_ARGS__, kInt>}
template <Repr R>
constexpr Handler kAssign[kShapeCount] = ZORVA_BY_SHAPE(run_assign<R);
template <Repr R>
constexpr Handler kIf[kShapeCount] = ZORVA_BY_SHAPE(run_if<R);
template <Repr R>
constexpr Handler kWhile[kShapeCount] = ZORVA_BY_SHAPE(run_while<R);
template <Repr R>
constexpr Handler kLen[kShapeCount] = ZORVA_BY_SHAPE(run_len<R);
constexpr Handler kAppend[kShapeCount] = {run_append<kAny>, run_append<kSure>, run_append<kVar>, run_append<kInt>};
constexpr Handler kRemainder[kShapeCount] = {run_remainder<kAny>, run_remainder<kSure>, run_remainder<kVar>,
                                             run_remainder<kInt>};
#undef ZORVA_BY_SHAPE
template <Repr R>
constexpr Handler kPrint[kShapeCount] = {run_print<R, kAny, false>, run_print<R, kSure, false>,
                                         run_print<R, kVar, false>, run_print<R, kInt, false>};
template <Repr R>
constexpr Handler kPrintln[kShapeCount] = {run_print<R, kAny, true>, run_print<R, kSure, true>,
                                           run_print<R, kVar, true>, run_print<R, kInt, true>};

// left - (v / k) * k, v a variable and k one literal other than 0 and -1,
// written twice: its divisor, or 0.
int32_t remainder_divisor(const Node *node) {
  if (node->op != '-' || !node->right || node->right->kind != NODE_BINOP || node->right->op != '*') return 0;
  const Node *product = node->right;
  const Node *quotient = product->left;
  if (!quotient || quotient->kind != NODE_BINOP || quotient->op != '/') return 0;
  if (!quotient->left || quotient->left->kind != NODE_VAR) return 0;
  if (!quotient->right || quotient->right->kind != NODE_INT_LIT) return 0;
  if (!product->right || product->right->kind != NODE_INT_LIT) return 0;
  const int32_t k = quotient->right->int_value;
  if (product->right->int_value != k || k == 0 || k == -1) return 0;
  return k;
}

template <Repr R, Shape kLeft, Shape kRight>
Handler binop_handler(char op) {
  ArithOp arith;
  if (!arith_of_operator(op, &arith)) return run_binop_other<R, kLeft, kRight>;
  switch (arith) {
#define ZORVA_EVAL_CASE(name, character) \
  case name:                             \
    return run_binop<R, kLeft, kRight, name>;
    ZORVA_ARITH_OPS(ZORVA_EVAL_CASE)
#undef ZORVA_EVAL_CASE
    case ARITH_COUNT: break;
  }
  return run_binop_other<R, kLeft, kRight>;
}

template <Repr R, Shape kLeft>
Handler binop_handler(Shape right, char op) {
  switch (right) {
    case kVar: return binop_handler<R, kLeft, kVar>(op);
    case kInt: return binop_handler<R, kLeft, kInt>(op);
    case kSure: return binop_handler<R, kLeft, kSure>(op);
    case kAny:
    case kShapeCount: break;
  }
  return binop_handler<R, kLeft, kAny>(op);
}

template <Repr R>
Handler binop_handler(const Node *node) {
  Shape left = shape_of(node->left), right = shape_of(node->right);
  if constexpr (R == kTagged) {
    if (node->op == '+' && node->right && node->right->kind == NODE_STRING_LIT) return kAppend[left];
    if (remainder_divisor(node) != 0) return kRemainder[left];
  }
  switch (left) {
    case kVar: return binop_handler<R, kVar>(right, node->op);
    case kInt: return binop_handler<R, kInt>(right, node->op);
    case kSure: return binop_handler<R, kSure>(right, node->op);
    case kAny:
    case kShapeCount: break;
  }
  return binop_handler<R, kAny>(right, node->op);
}

// A call learns its built-in when it is first reached, as the walk does, and
// then keeps the handler for it.
template <Repr R>
Handle run_call(Code *code, Machine &m) {
  Node *node = code->node;
  // Every built-in has its case, and a new one makes the compiler ask for its handler here.
  switch (builtin_of(m.run, node)) {
    case BUILTIN_PRINT:
      code->run = node->arg_count < 1 ? run_print_nothing<R, false> : kPrint<R>[shape_of(node->args[0])];
      break;
    case BUILTIN_PRINTLN:
      code->run = node->arg_count < 1 ? run_print_nothing<R, true> : kPrintln<R>[shape_of(node->args[0])];
      break;
    case BUILTIN_LEN:
      code->run = node->arg_count == 1 ? kLen<R>[shape_of(node->args[0])] : run_nothing;
      break;
    case BUILTIN_DEBUG_HEAP:  // not one of eval's: builtin_of never gives it
    case BUILTIN_COUNT: not_eval_builtin(m.run, node);
  }
  return code->run(code, m);
}

// The records compile() makes for the subtree: one per node that an
// evaluation can reach; `depth` becomes the deepest nesting of them and
// `deepest` the node at that depth.
int64_t count_codes(RunContext *run, Node *node, int32_t level, int32_t *depth, Node **deepest) {
  need_stack(run, 0, node ? &node->span : nullptr);
  if (level > *depth) {
    *depth = level;
    *deepest = node;
  }
  int64_t count = 1;
  for_each_child(node, [&](Node *child) { count += count_codes(run, child, level + 1, depth, deepest); });
  return count;
}

// An upper bound on the stack one level of the handlers takes: a run checks
// before it starts that the tree's depth of them fits.
constexpr uintptr_t kHandlerFrameBytes = 256;

// Fills `code` for `node`; its children take records from `*next` on.
template <Repr R>
void compile(Code *code, Node *node, Code **next) {
  code->node = node;
  code->run = run_nothing;
  code->unmade = R == kTagged ? unmade_records(node) * static_cast<int32_t>(kUnmadeRecord) : 0;
  if (!node || static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return;
  auto child = [&](Node *of) {
    Code *taken = (*next)++;
    compile<R>(taken, of, next);
    return taken;
  };
  auto side_by_side = [&](Node **nodes, int32_t count) {
    Code *first = *next;
    if (count > 0) *next += count;
    for (int32_t i = 0; i < count; i++) compile<R>(first + i, nodes[i], next);
    return first;
  };
  switch (node->kind) {
    case NODE_INT_LIT:
      code->run = run_int<R>;
      code->word = node->int_value;
      break;
    case NODE_STRING_LIT:
      code->run = run_string;
      break;
    case NODE_VAR:
      code->run = run_var;
      break;
    case NODE_ASSIGN: {
      Handler of_binop = statement_handler<R, kAssignOf>(node->value);
      code->run = of_binop ? of_binop : kAssign<R>[shape_of(node->value)];
      code->x = child(node->value);
      break;
    }
    case NODE_BINOP:
      code->run = binop_handler<R>(node);
      code->x = child(node->left);
      code->y = child(node->right);
      if (R == kTagged) code->word = remainder_divisor(node);
      break;
    case NODE_IF:
    case NODE_WHILE: {
      Handler on_binop = node->kind == NODE_IF ? statement_handler<R, kIfOn>(node->cond)
                                               : statement_handler<R, kWhileOn>(node->cond);
      code->run = on_binop              ? on_binop
                  : node->kind == NODE_IF ? kIf<R>[shape_of(node->cond)]
                                          : kWhile<R>[shape_of(node->cond)];
      code->x = child(node->cond);
      code->y = child(node->body);
      break;
    }
    case NODE_BLOCK:
      code->run = run_block<R>;
      code->x = side_by_side(node->statements, node->statement_count);
      code->word = node->statement_count > 0 ? node->statement_count : 0;
      break;
    case NODE_CALL:
      // Only the first argument is ever evaluated.
      code->run = run_call<R>;
      code->x = side_by_side(node->args, node->arg_count);
      break;
    ZORVA_EVAL_SKIPPED_KINDS:
      break;
  }
}

}  // namespace

Handle run_compiled(Node *node, Env *env, Allocator *allocator, CollectionSchedule *schedule) {
  int32_t depth = 0;
  Node *deepest = node;
  int64_t count = count_codes(allocator->run, node, 1, &depth, &deepest);
  need_stack(allocator->run, static_cast<uintptr_t>(depth) * kHandlerFrameBytes, &deepest->span);
  Code *codes = run_new_array<Code>(allocator->run, static_cast<size_t>(count));
  Code *next = codes + 1;
  if (schedule && schedule->by_allocation != 0 && tagged_values_allowed(allocator)) {
    compile<kTagged>(codes, node, &next);
  } else {
    compile<kRecords>(codes, node, &next);
  }
  Machine m{allocator->run, env, allocator, schedule, TaggedHeap{allocator, 0}, nullptr};
  m.tagged.unmade = static_cast<uint64_t>(codes->unmade);  // the root, when it is no block
  const RunPlace outer = run_place_set(m.run, RunPlace{making_place, &m});
  const Handle value = codes->run(codes, m);
  run_place_set(m.run, outer);
  return value;
}
