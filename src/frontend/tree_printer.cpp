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
  // Only the final child gets the closing mark, so a caller that prints further siblings after
  // this list would break the outline.
  for (int32_t i = 0; i < count; i++) ast_print(children[i], prefix, i == count - 1);
}

}  // namespace

void ast_debug(const Node *node) { ast_print(node, "", 1); }

void ast_print(const Node *node, const char *prefix, int32_t is_last) {
  // An absent child prints nothing, not even its branch mark.
  if (!node) return;
  FILE *o = out();
  std::fputs(prefix, o);
  std::fputs(is_last ? "`-- " : "|-- ", o);

  char child_prefix[kPrefixBuffer];
  // A last child hands down blanks because no sibling follows below it; any other hands down a
  // bar. Under the root the prefix is four blanks, and a child there with siblings still to come
  // passes on "    |   ". snprintf cuts the text to fit and still terminates it.
  std::snprintf(child_prefix, sizeof child_prefix, "%s%s", prefix, is_last ? "    " : "|   ");

  // Each label is the kind's name from the node table and what follows it.
  if (static_cast<uint32_t>(node->kind) >= static_cast<uint32_t>(NODE_KIND_COUNT)) {
    std::fputs("UNKNOWN\n", o);
    return;
  }
  // The test above keeps this index inside the table: cast to unsigned, a negative kind becomes a
  // large number, so one comparison covers both ends. No newline is written yet; each case
  // completes its own line before it prints children.
  std::fputs(kNodeKindNames[node->kind], o);
  switch (node->kind) {
    case NODE_INT_LIT:
      std::fprintf(o, "(%d)\n", node->int_value);
      break;
    case NODE_STRING_LIT:
      // The text goes out unescaped, so a string holding a line break spreads over several lines.
      std::fprintf(o, "(\"%s\")\n", node->text);
      break;
    case NODE_VAR:
      std::fprintf(o, "(\"%s\")\n", node->name);
      break;
    case NODE_ASSIGN:
      std::fprintf(o, " { name:\"%s\" }\n", node->name);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_BINOP:
      // Prints the stored character, so a == b is shown as NODE_BINOP('e').
      std::fprintf(o, "('%c')\n", node->op);
      ast_print(node->left, child_prefix, 0);
      ast_print(node->right, child_prefix, 1);
      break;
    case NODE_NOOP:
      std::fputc('\n', o);
      break;
    case NODE_IF:
    case NODE_WHILE:
      std::fputc('\n', o);
      ast_print(node->cond, child_prefix, 0);
      ast_print(node->body, child_prefix, 1);
      break;
    case NODE_BLOCK:
      std::fputc('\n', o);
      print_children(node->statements, node->statement_count, child_prefix);
      break;
    case NODE_CALL:
      std::fprintf(o, "(\"%s\")\n", node->name);
      print_children(node->args, node->arg_count, child_prefix);
      break;
    case NODE_FN_DEF:
      std::fprintf(o, "(\"%s\"", node->name);
      // Parameters are not nodes, so they go into the label: fn add(a, b) gives NODE_FN_DEF("add",
      // a, b).
      for (int32_t i = 0; i < node->param_count; i++) std::fprintf(o, ", %s", node->params[i]);
      std::fputs(")\n", o);
      ast_print(node->body, child_prefix, 1);
      break;
    case NODE_RETURN:
      std::fputc('\n', o);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_CLASS_DEF:
      std::fprintf(o, "(\"%s\")\n", node->name);
      print_children(node->methods, node->method_count, child_prefix);
      break;
    case NODE_DOT_ACCESS:
      std::fprintf(o, "(.%s)\n", node->member);
      ast_print(node->object, child_prefix, 1);
      break;
    case NODE_DOT_ASSIGN:
      std::fprintf(o, "(.%s)\n", node->member);
      ast_print(node->object, child_prefix, 0);
      ast_print(node->value, child_prefix, 1);
      break;
    case NODE_METHOD_CALL:
      std::fprintf(o, "(.%s, %d args)\n", node->member, node->arg_count);
      // The object shares its level with the arguments, so it is the last child only when there
      // are none. With two arguments it gets the open mark and the second argument closes the
      // level.
      ast_print(node->object, child_prefix, node->arg_count == 0);
      print_children(node->args, node->arg_count, child_prefix);
      break;
    case NODE_KIND_COUNT:  // names no node; printed above as UNKNOWN
      break;
  }
}
