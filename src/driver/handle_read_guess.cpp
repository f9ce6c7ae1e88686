// Two walks of the tree. The first finds the class names and the variables
// that hold instances or strings: a name counts when every assignment to it
// is such a value (or another such name) or the literal 0, repeated until
// nothing changes, so a variable that may also hold a number never counts. The second looks
// for an arithmetic operand among them. Names are compared by text, without
// scopes: a guess needs no more.
#include "driver/handle_read_guess.h"

#include <cstring>

namespace {

constexpr int32_t kMaxNames = 512;

struct Names {
  const char *items[kMaxNames];
  int32_t count;
  bool full;  // more names than it holds: it guesses nothing
};

bool holds(const Names &names, const char *name) {
  for (int32_t i = 0; i < names.count; i++) {
    if (std::strcmp(names.items[i], name) == 0) return true;
  }
  return false;
}

// True when the name is new to the list.
bool add(Names &names, const char *name) {
  if (!name || holds(names, name)) return false;
  if (names.count == kMaxNames) {
    names.full = true;
    return false;
  }
  names.items[names.count++] = name;
  return true;
}

struct Guess {
  Names classes;  // every class the program defines
  Names objects;  // variables assigned only instances and strings so far
  Names numbers;  // variables assigned something else at least once
};

// Every child of a node, in no particular order.
template <typename Visit>
void for_each_child(const Node *node, Visit &&visit) {
  if (!node || static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return;
  visit(node->left);
  visit(node->right);
  visit(node->value);
  visit(node->cond);
  visit(node->body);
  visit(node->object);
  for (int32_t i = 0; node->statements && i < node->statement_count; i++) visit(node->statements[i]);
  for (int32_t i = 0; node->args && i < node->arg_count; i++) visit(node->args[i]);
  for (int32_t i = 0; node->methods && i < node->method_count; i++) visit(node->methods[i]);
}

void find_classes(const Node *node, Guess &g) {
  if (!node) return;
  if (node->kind == NODE_CLASS_DEF) add(g.classes, node->name);
  for_each_child(node, [&](const Node *child) { find_classes(child, g); });
}

bool is_zero(const Node *e) { return e && e->kind == NODE_INT_LIT && e->int_value == 0; }

// An instance or a string for certain, as far as the names found so far go.
bool is_object(const Node *e, const Guess &g) {
  if (!e) return false;
  switch (e->kind) {
    case NODE_STRING_LIT: return true;
    case NODE_CALL: return e->name && holds(g.classes, e->name);
    case NODE_VAR: return e->name && holds(g.objects, e->name) && !holds(g.numbers, e->name);
    case NODE_BINOP: return e->op == '+' && (is_object(e->left, g) || is_object(e->right, g));
    default: return false;
  }
}

// One pass over the assignments; true when a name moved to `numbers`.
bool sort_assignments(const Node *node, Guess &g) {
  if (!node) return false;
  bool changed = false;
  // The literal 0 is how a program writes "no instance" (`head = 0`): it
  // leaves a name as it is.
  if (node->kind == NODE_ASSIGN && node->name && !is_zero(node->value)) {
    if (is_object(node->value, g)) {
      add(g.objects, node->name);
    } else {
      changed = add(g.numbers, node->name) || changed;
    }
  }
  if (node->kind == NODE_FN_DEF) {
    // A parameter may be given anything.
    for (int32_t i = 0; node->params && i < node->param_count; i++) changed = add(g.numbers, node->params[i]) || changed;
  }
  for_each_child(node, [&](const Node *child) { changed = sort_assignments(child, g) || changed; });
  return changed;
}

bool reads_handle(const Node *node, const Guess &g) {
  if (!node) return false;
  if (node->kind == NODE_BINOP && node->op != '+' && node->op != 'e' && node->op != 'n') {
    bool left = is_object(node->left, g), right = is_object(node->right, g);
    bool against_zero = (node->op == '<' || node->op == '>') && (is_zero(node->left) || is_zero(node->right));
    if ((left || right) && !against_zero) return true;
  }
  bool found = false;
  for_each_child(node, [&](const Node *child) { found = found || reads_handle(child, g); });
  return found;
}

}  // namespace

bool likely_reads_handles(const Node *root) {
  static_assert(sizeof(Guess) < 32 * 1024, "the guess lives on the stack");
  Guess g{};
  find_classes(root, g);
  // A name assigned an object first and a number later moves to `numbers`,
  // which can make another name's value a number in turn: until it settles.
  while (sort_assignments(root, g)) {
  }
  if (g.classes.full || g.objects.full || g.numbers.full) return false;
  return reads_handle(root, g);
}
