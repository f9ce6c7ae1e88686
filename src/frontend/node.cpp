#include "frontend/node.h"

#include "common/run_memory.h"

const char *const kNodeKindNames[NODE_KIND_COUNT] = {
#define ZORVA_NODE_NAME(kind) #kind,
    ZORVA_NODE_KINDS(ZORVA_NODE_NAME)
#undef ZORVA_NODE_NAME
};

Node *make_node(RunContext *run, NodeKind kind) {
  Node *node = run_new_array<Node>(run, 1);
  node->kind = kind;
  return node;
}
