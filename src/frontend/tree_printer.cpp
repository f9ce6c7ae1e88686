// Each line is the ancestors' continuation marks, the node's own branch mark
// and its label. The children's prefix is held in 256 bytes, so from depth 64
// on it stays at its first 255 characters.
#include "frontend/tree_printer.h"

#include <cstdio>
#include <cstring>

#include "common/output.h"

namespace {

constexpr size_t kPrefixBuffer = 256;

void print_children(Node *const *children, int32_t count, const char *prefix) {
  for (int32_t i = 0; i < count; i++) ast_print(children[i], prefix, i == count - 1);
}

}  // namespace

void ast_debug(const Node *node) { ast_print(node, "", 1); }

void ast_print(const Node *node, const char *prefix, int32_t is_last) {
  if (!node) return;
  FILE *o = out();
  std::fputs(prefix, o);
  std::fputs(is_last ? "`-- " : "|-- ", o);

  char child_prefix[kPrefixBuffer];
  std::snprintf(child_prefix, sizeof child_prefix, "%s%s", prefix, is_last ? "    " : "|   ");

  switch (node->kind) {
    case NODE_INT_LIT:
      std::fprintf(o, "NODE_INT_LIT(%d)\n", node->int_value);
      break;
    case NODE_STRING_LIT:
      std::fprintf(o, "NODE_STRING_LIT(\"%s\")\n", node->text);
      break;
    case NODE_VAR:
      std::fprintf(o, "NODE_VAR(\"%s\")\n", node->name);
      break;
    case NODE_ASSIGN:
      std::fprintf(o, "NODE_ASSIGN { name:\"%s\" }\n", node->name);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_BINOP:
      std::fprintf(o, "NODE_BINOP('%c')\n", node->op);
      ast_print(node->left, child_prefix, 0);
      ast_print(node->right, child_prefix, 1);
      break;
    case NODE_NOOP:
      std::fputs("NODE_NOOP\n", o);
      break;
    case NODE_IF:
    case NODE_WHILE:
      std::fputs(node->kind == NODE_IF ? "NODE_IF\n" : "NODE_WHILE\n", o);
      ast_print(node->cond, child_prefix, 0);
      ast_print(node->body, child_prefix, 1);
      break;
    case NODE_BLOCK:
      std::fputs("NODE_BLOCK\n", o);
      print_children(node->statements, node->statement_count, child_prefix);
      break;
    case NODE_CALL:
      std::fprintf(o, "NODE_CALL(\"%s\")\n", node->name);
      print_children(node->args, node->arg_count, child_prefix);
      break;
    case NODE_FN_DEF:
      std::fprintf(o, "NODE_FN_DEF(\"%s\"", node->name);
      for (int32_t i = 0; i < node->param_count; i++) std::fprintf(o, ", %s", node->params[i]);
      std::fputs(")\n", o);
      ast_print(node->body, child_prefix, 1);
      break;
    case NODE_RETURN:
      std::fputs("NODE_RETURN\n", o);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_CLASS_DEF:
      std::fprintf(o, "NODE_CLASS_DEF(\"%s\")\n", node->name);
      print_children(node->methods, node->method_count, child_prefix);
      break;
    case NODE_DOT_ACCESS:
      std::fprintf(o, "NODE_DOT_ACCESS(.%s)\n", node->member);
      ast_print(node->object, child_prefix, 1);
      break;
    case NODE_DOT_ASSIGN:
      std::fprintf(o, "NODE_DOT_ASSIGN(.%s)\n", node->member);
      ast_print(node->object, child_prefix, 0);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_METHOD_CALL:
      std::fprintf(o, "NODE_METHOD_CALL(.%s, %d args)\n", node->member, node->arg_count);
      ast_print(node->object, child_prefix, node->arg_count == 0);
      print_children(node->args, node->arg_count, child_prefix);
      break;
    case NODE_KIND_COUNT:
    default:
      std::fputs("UNKNOWN\n", o);
      break;
  }
}
