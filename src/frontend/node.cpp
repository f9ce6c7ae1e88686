/*
 * Makes syntax tree nodes, names their kinds and visits a tree in preorder. The walk carries the
 * callback, its user pointer and a running count in one record shared by the whole recursion.
 */
#include "frontend/node.h"

#include "common/run_memory.h"

// Expanded from the same list as the enum, so a kind's value indexes its own name.
const char *const kNodeKindNames[NODE_KIND_COUNT] = {
#define ZORVA_NODE_NAME(kind) #kind,
    ZORVA_NODE_KINDS(ZORVA_NODE_NAME)
#undef ZORVA_NODE_NAME
};

Node *make_node(RunContext *run, NodeKind kind) {
  // The parser appends at statement_count, arg_count and the like without setting them first, so
  // it relies on the new record starting zeroed.
  Node *node = run_new_array<Node>(run, 1);
  node->kind = kind;
  return node;
}

namespace {

struct Outline {
  void (*visit)(void *user, const Node *node);
  void *user;
  int32_t count;
};

void walk(Outline *o, const Node *node);

void walk_all(Outline *o, Node *const *nodes, int32_t count) {
  for (int32_t i = 0; i < count; i++) walk(o, nodes[i]);
}

// The children in the printer's order; a missing one has no line.
void walk(Outline *o, const Node *node) {
  if (!node) return;
  // Counted before its children: the tree of x = 1 + 2 visits NODE_ASSIGN, NODE_BINOP, then two
  // NODE_INT_LIT, and returns 4.
  o->count++;
  o->visit(o->user, node);
  // An out-of-range kind, negative included through the unsigned cast, still counts as one line,
  // matching the printer's UNKNOWN, but has no children.
  if (static_cast<uint32_t>(node->kind) >= static_cast<uint32_t>(NODE_KIND_COUNT)) return;
  switch (node->kind) {
    case NODE_ASSIGN:
    case NODE_RETURN:
      walk(o, node->value);
      break;
    case NODE_BINOP:
      walk(o, node->left);
      walk(o, node->right);
      break;
    case NODE_IF:
    case NODE_WHILE:
      walk(o, node->cond);
      walk(o, node->body);
      break;
    case NODE_BLOCK:
      walk_all(o, node->statements, node->statement_count);
      break;
    case NODE_CALL:
      walk_all(o, node->args, node->arg_count);
      break;
    case NODE_FN_DEF:
      walk(o, node->body);
      break;
    case NODE_CLASS_DEF:
      walk_all(o, node->methods, node->method_count);
      break;
    case NODE_DOT_ACCESS:
      walk(o, node->object);
      break;
    case NODE_DOT_ASSIGN:
      walk(o, node->object);
      walk(o, node->value);
      break;
    case NODE_METHOD_CALL:
      walk(o, node->object);
      walk_all(o, node->args, node->arg_count);
      break;
    case NODE_INT_LIT:
    case NODE_STRING_LIT:
    case NODE_VAR:
    case NODE_NOOP:
    case NODE_KIND_COUNT:
      break;
  }
}

}  // namespace

int32_t for_each_node_in_outline(const Node *root, void (*visit)(void *user, const Node *node), void *user) {
  Outline o{visit, user, 0};
  walk(&o, root);
  return o.count;
}
