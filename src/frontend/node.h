// The syntax tree: one record kind for every node, read by the tree printer and
// by every back end. Node kinds are declared once.
#pragma once
#include <cstdint>

#include "common/run_context.h"
#include "common/span.h"
#include "frontend/token.h"

#define ZORVA_NODE_KINDS(X) \
  X(NODE_INT_LIT)           \
  X(NODE_STRING_LIT)        \
  X(NODE_VAR)               \
  X(NODE_ASSIGN)            \
  X(NODE_BINOP)             \
  X(NODE_NOOP)              \
  X(NODE_IF)                \
  X(NODE_WHILE)             \
  X(NODE_BLOCK)             \
  X(NODE_CALL)              \
  X(NODE_FN_DEF)            \
  X(NODE_RETURN)            \
  X(NODE_CLASS_DEF)         \
  X(NODE_DOT_ACCESS)        \
  X(NODE_DOT_ASSIGN)        \
  X(NODE_METHOD_CALL)

enum NodeKind : int32_t {
#define ZORVA_NODE_ENUM(kind) kind,
  ZORVA_NODE_KINDS(ZORVA_NODE_ENUM)
#undef ZORVA_NODE_ENUM
  NODE_KIND_COUNT
};
static_assert(NODE_KIND_COUNT == 16, "node kinds are numbered 0 to 15");

// "NODE_INT_LIT" and so on: the start of every label the tree printer writes.
extern const char *const kNodeKindNames[NODE_KIND_COUNT];

// Capacities of the arrays the parser allocates.
constexpr int32_t kMaxBlockStatements = 256;
constexpr int32_t kMaxClassMembers = 16;
constexpr int32_t kMaxArgs = 16;
constexpr int32_t kMaxParams = 16;
// Every node takes at least one token of its own but the root block and the
// 0 a unary minus subtracts from, which comes with its minus: no tree of
// kMaxTokens tokens holds more nodes than this.
constexpr int32_t kMaxNodes = 2 * kMaxTokens + 1;

// Only the fields of the node's own kind are meaningful; strings are borrowed
// from the token texts. "==" and "!=" are stored in `op` as 'e' and 'n'.
struct Node {
  NodeKind kind;
  // Where it stands in the source: from its first token to its last, without
  // the line ends, indents and dedents around them (a parenthesised operand's
  // parentheses are its parent's). The 0 of a unary minus has the minus's.
  Span span;

  int32_t int_value;  // NODE_INT_LIT
  const char *text;   // NODE_STRING_LIT
  const char *name;   // NODE_VAR, NODE_ASSIGN, NODE_CALL, NODE_FN_DEF, NODE_CLASS_DEF
  char op;            // NODE_BINOP
  Node *left;         // NODE_BINOP
  Node *right;        // NODE_BINOP
  Node *value;        // NODE_ASSIGN, NODE_RETURN, NODE_DOT_ASSIGN
  Node *cond;         // NODE_IF, NODE_WHILE
  Node *body;         // NODE_IF, NODE_WHILE, NODE_FN_DEF (always a NODE_BLOCK)

  Node **statements;  // NODE_BLOCK, capacity kMaxBlockStatements
  int32_t statement_count;
  Node **args;        // NODE_CALL, NODE_METHOD_CALL, capacity kMaxArgs
  int32_t arg_count;
  const char **params;  // NODE_FN_DEF, capacity kMaxParams
  int32_t param_count;
  Node **methods;     // NODE_CLASS_DEF, capacity kMaxClassMembers
  int32_t method_count;

  Node *object;        // NODE_DOT_ACCESS, NODE_DOT_ASSIGN, NODE_METHOD_CALL
  const char *member;  // NODE_DOT_ACCESS, NODE_DOT_ASSIGN, NODE_METHOD_CALL
};

Node *make_node(RunContext *run, NodeKind kind);

// Calls visit(user, node) for every node of the tree in the order the tree
// printer writes their lines (frontend/tree_printer.h), one line a node, so
// the n-th call is the n-th line of the outline. Returns how many there are.
int32_t for_each_node_in_outline(const Node *root, void (*visit)(void *user, const Node *node), void *user);
