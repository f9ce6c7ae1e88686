// Each line is the ancestors' continuation marks, the node's own branch mark
// and its label. The prefix is one buffer of 256 bytes shared by the whole
// walk: a child's marks are appended to it and taken off again after the
// child, so a level of the tree costs a small frame and no buffer of its own;
// from depth 64 on the prefix stays at its first 255 characters.
#include "frontend/tree_printer.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kPrefixBuffer = 256;

struct Prefix {
  char text[kPrefixBuffer];
  size_t length;
};

void print_node(FILE *o, const Node *node, Prefix *prefix, bool is_last);

// Prints `node` as a child: the continuation of the node above (four spaces
// after a last child, a bar and three spaces otherwise) goes on the prefix
// for as long as the child's lines take, cut at 255 characters.
void print_child(FILE *o, const Node *node, Prefix *prefix, const char *continuation, bool is_last) {
  if (!node) return;
  size_t length = prefix->length;
  size_t room = kPrefixBuffer - 1 - length;
  size_t added = room < 4 ? room : 4;
  std::memcpy(prefix->text + length, continuation, added);
  prefix->length = length + added;
  prefix->text[prefix->length] = '\0';
  print_node(o, node, prefix, is_last);
  prefix->length = length;
  prefix->text[length] = '\0';
}

struct Children {
  FILE *o;
  Prefix *prefix;
  const char *continuation;
  void operator()(const Node *child, bool is_last) const { print_child(o, child, prefix, continuation, is_last); }
  void all(Node *const *children, int32_t count) const {
    for (int32_t i = 0; i < count; i++) (*this)(children[i], i == count - 1);
  }
};

void print_node(FILE *o, const Node *node, Prefix *prefix, bool is_last) {
  std::fputs(prefix->text, o);
  std::fputs(is_last ? "`-- " : "|-- ", o);
  const Children child{o, prefix, is_last ? "    " : "|   "};

  // Each label is the kind's name from the node table and what follows it.
  if (static_cast<uint32_t>(node->kind) >= static_cast<uint32_t>(NODE_KIND_COUNT)) {
    std::fputs("UNKNOWN\n", o);
    return;
  }
  std::fputs(kNodeKindNames[node->kind], o);
  switch (node->kind) {
    case NODE_INT_LIT:
      std::fprintf(o, "(%d)\n", node->int_value);
      break;
    case NODE_STRING_LIT:
      std::fprintf(o, "(\"%s\")\n", node->text);
      break;
    case NODE_VAR:
      std::fprintf(o, "(\"%s\")\n", node->name);
      break;
    case NODE_ASSIGN:
      std::fprintf(o, " { name:\"%s\" }\n", node->name);
      child(node->value, true);
      break;
    case NODE_BINOP:
      std::fprintf(o, "('%c')\n", node->op);
      child(node->left, false);
      child(node->right, true);
      break;
    case NODE_NOOP:
      std::fputc('\n', o);
      break;
    case NODE_IF:
    case NODE_WHILE:
      std::fputc('\n', o);
      child(node->cond, false);
      child(node->body, true);
      break;
    case NODE_BLOCK:
      std::fputc('\n', o);
      child.all(node->statements, node->statement_count);
      break;
    case NODE_CALL:
      std::fprintf(o, "(\"%s\")\n", node->name);
      child.all(node->args, node->arg_count);
      break;
    case NODE_FN_DEF:
      std::fprintf(o, "(\"%s\"", node->name);
      for (int32_t i = 0; i < node->param_count; i++) std::fprintf(o, ", %s", node->params[i]);
      std::fputs(")\n", o);
      child(node->body, true);
      break;
    case NODE_RETURN:
      std::fputc('\n', o);
      child(node->value, true);
      break;
    case NODE_CLASS_DEF:
      std::fprintf(o, "(\"%s\")\n", node->name);
      child.all(node->methods, node->method_count);
      break;
    case NODE_DOT_ACCESS:
      std::fprintf(o, "(.%s)\n", node->member);
      child(node->object, true);
      break;
    case NODE_DOT_ASSIGN:
      std::fprintf(o, "(.%s)\n", node->member);
      child(node->object, false);
      child(node->value, true);
      break;
    case NODE_METHOD_CALL:
      std::fprintf(o, "(.%s, %d args)\n", node->member, node->arg_count);
      child(node->object, node->arg_count == 0);
      child.all(node->args, node->arg_count);
      break;
    case NODE_KIND_COUNT:  // names no node; printed above as UNKNOWN
      break;
  }
}

}  // namespace

void ast_debug(FILE *o, const Node *node) { ast_print(o, node, "", 1); }

void ast_print(FILE *o, const Node *node, const char *prefix, int32_t is_last) {
  if (!node) return;
  Prefix shared;
  size_t length = std::strlen(prefix);
  shared.length = length < kPrefixBuffer - 1 ? length : kPrefixBuffer - 1;
  std::memcpy(shared.text, prefix, shared.length);
  shared.text[shared.length] = '\0';
  print_node(o, node, &shared, is_last != 0);
}
