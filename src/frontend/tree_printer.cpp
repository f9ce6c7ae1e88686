// Each line is the ancestors' continuation marks, the node's own branch mark
// and its label. The walk keeps its own stack rather than recursing, so a tree
// of any depth prints in a constant amount of the machine's stack. The prefix
// is one buffer of 256 bytes: a child's marks are appended to it and taken
// off again after the child; from depth 64 on it stays at its first 255
// characters.
#include "frontend/tree_printer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPrefixBuffer = 256;

struct Prefix {
  char text[kPrefixBuffer];
  size_t length;
};

// Appends the continuation of a node (four spaces after a last child, a bar
// and three spaces otherwise), cut at 255 characters; returns the length it
// had, to come back to.
size_t extend(Prefix *prefix, bool is_last) {
  size_t length = prefix->length;
  size_t room = kPrefixBuffer - 1 - length;
  size_t added = room < 4 ? room : 4;
  std::memcpy(prefix->text + length, is_last ? "    " : "|   ", added);
  prefix->length = length + added;
  prefix->text[prefix->length] = '\0';
  return length;
}

void cut(Prefix *prefix, size_t length) {
  prefix->length = length;
  prefix->text[length] = '\0';
}

// The node's label line, after the prefix and the branch mark.
void print_label(FILE *o, const Node *node) {
  if (static_cast<uint32_t>(node->kind) >= static_cast<uint32_t>(NODE_KIND_COUNT)) {
    std::fputs("UNKNOWN\n", o);
    return;
  }
  std::fputs(kNodeKindNames[node->kind], o);
  switch (node->kind) {
    case NODE_INT_LIT: std::fprintf(o, "(%d)\n", node->int_value); break;
    case NODE_STRING_LIT: std::fprintf(o, "(\"%s\")\n", node->text); break;
    case NODE_VAR: std::fprintf(o, "(\"%s\")\n", node->name); break;
    case NODE_ASSIGN: std::fprintf(o, " { name:\"%s\" }\n", node->name); break;
    case NODE_BINOP: std::fprintf(o, "('%c')\n", node->op); break;
    case NODE_CALL:
    case NODE_CLASS_DEF: std::fprintf(o, "(\"%s\")\n", node->name); break;
    case NODE_FN_DEF:
      std::fprintf(o, "(\"%s\"", node->name);
      for (int32_t i = 0; i < node->param_count; i++) std::fprintf(o, ", %s", node->params[i]);
      std::fputs(")\n", o);
      break;
    case NODE_DOT_ACCESS:
    case NODE_DOT_ASSIGN: std::fprintf(o, "(.%s)\n", node->member); break;
    case NODE_METHOD_CALL: std::fprintf(o, "(.%s, %d args)\n", node->member, node->arg_count); break;
    case NODE_NOOP:
    case NODE_IF:
    case NODE_WHILE:
    case NODE_BLOCK:
    case NODE_RETURN: std::fputc('\n', o); break;
    case NODE_KIND_COUNT: break;  // names no node; printed above as UNKNOWN
  }
}

// The child at place `i` of a node's children in the order they print, and
// whether it is the last; false past the last place. A child may be absent
// (nullptr): it prints nothing.
bool child_at(const Node *node, int32_t i, const Node **child, bool *is_last) {
  if (static_cast<uint32_t>(node->kind) >= static_cast<uint32_t>(NODE_KIND_COUNT)) return false;
  auto one = [&](const Node *only) {
    *child = only;
    *is_last = true;
    return i == 0;
  };
  auto two = [&](const Node *first, const Node *second) {
    *child = i == 0 ? first : second;
    *is_last = i == 1;
    return i < 2;
  };
  auto many = [&](Node *const *children, int32_t count, int32_t at) {
    if (at >= count) return false;
    *child = children[at];
    *is_last = at == count - 1;
    return true;
  };
  switch (node->kind) {
    case NODE_ASSIGN:
    case NODE_RETURN: return one(node->value);
    case NODE_FN_DEF: return one(node->body);
    case NODE_DOT_ACCESS: return one(node->object);
    case NODE_BINOP: return two(node->left, node->right);
    case NODE_IF:
    case NODE_WHILE: return two(node->cond, node->body);
    case NODE_DOT_ASSIGN: return two(node->object, node->value);
    case NODE_BLOCK: return many(node->statements, node->statement_count, i);
    case NODE_CALL: return many(node->args, node->arg_count, i);
    case NODE_CLASS_DEF: return many(node->methods, node->method_count, i);
    case NODE_METHOD_CALL:
      if (i == 0) {
        *child = node->object;
        *is_last = node->arg_count == 0;
        return true;
      }
      return many(node->args, node->arg_count, i - 1);
    case NODE_INT_LIT:
    case NODE_STRING_LIT:
    case NODE_VAR:
    case NODE_NOOP:
    case NODE_KIND_COUNT: return false;
  }
  return false;
}

// One node being printed: its next child, and the prefix length to come back to.
struct Level {
  const Node *node;
  int32_t next;
  size_t prefix_length;
};

}  // namespace

void ast_debug(FILE *o, const Node *node) { ast_print(o, node, "", 1); }

void ast_print(FILE *o, const Node *node, const char *prefix, int32_t is_last) {
  if (!node) return;
  Prefix shared;
  size_t length = std::strlen(prefix);
  shared.length = length < kPrefixBuffer - 1 ? length : kPrefixBuffer - 1;
  std::memcpy(shared.text, prefix, shared.length);
  shared.text[shared.length] = '\0';

  // The levels live on the heap past a few: nothing here can end the run, so
  // the memory is always given back.
  Level local[64];
  Level *levels = local;
  size_t room = sizeof local / sizeof local[0];
  size_t depth = 0;
  auto open = [&](const Node *n, bool last) {
    std::fputs(shared.text, o);
    std::fputs(last ? "`-- " : "|-- ", o);
    print_label(o, n);
    if (depth == room) {
      size_t grown = room * 2;
      Level *bigger = static_cast<Level *>(std::malloc(sizeof(Level) * grown));
      if (!bigger) return false;
      std::memcpy(bigger, levels, sizeof(Level) * depth);
      if (levels != local) std::free(levels);
      levels = bigger;
      room = grown;
    }
    levels[depth++] = Level{n, 0, extend(&shared, last)};
    return true;
  };
  if (!open(node, is_last != 0)) return;
  while (depth > 0) {
    Level &top = levels[depth - 1];
    const Node *child = nullptr;
    bool last = false, found = false;
    while (!found && child_at(top.node, top.next++, &child, &last)) found = child != nullptr;
    if (!found) {
      cut(&shared, top.prefix_length);
      depth--;
      continue;
    }
    if (!open(child, last)) break;
  }
  if (levels != local) std::free(levels);
}
