// Places through the pipeline: the tokens', the nodes', the chunk's line
// table and the machine program's. Tables of cases with places counted from
// the text, and, over every program of the repository and generated ones,
// what must hold of every place: its line and column are those of its offset,
// a node lies inside its parent, every instruction stands for a node of the
// tree, and the outline's lines are the nodes in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bytecode/compiler.h"
#include "capture.h"
#include "cpu/code_generator.h"
#include "frontend/lexer.h"
#include "frontend/tree_printer.h"
#include "program_corpus.h"

// A failure shows a place as line:column +length.
void PrintTo(const Span &s, std::ostream *os) { *os << s.line << ":" << s.column << " +" << s.length; }

namespace {

struct Place {
  int32_t line, column, length;
};

bool operator==(const Span &s, const Place &p) { return s.line == p.line && s.column == p.column && s.length == p.length; }

// ---- tokens ----

struct TokenCase {
  const char *name;
  const char *text;
  int32_t token;  // its index
  TokenKind kind;
  Place place;
};

class TokenPlaces : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenPlaces, AreTheirBytes) {
  const TokenCase &c = GetParam();
  int32_t count = 0;
  Token *tokens = tokenize(test_run(), c.text, &count);
  ASSERT_LT(c.token, count);
  EXPECT_EQ(tokens[c.token].kind, c.kind);
  EXPECT_EQ(tokens[c.token].span, c.place);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenPlaces,
    ::testing::Values(
        TokenCase{"first_name", "abc = 1\n", 0, TOKEN_ID, {1, 1, 3}},
        TokenCase{"two_character_operator", "x == 12\n", 1, TOKEN_EQ, {1, 3, 2}},
        TokenCase{"literal", "x == 12\n", 2, TOKEN_INT, {1, 6, 2}},
        TokenCase{"line_end", "x = 1\n", 3, TOKEN_NEWLINE, {1, 6, 1}},
        // The indent stands after the four spaces, between two bytes.
        TokenCase{"indent", "if x:\n    y = 1\n", 4, TOKEN_INDENT, {2, 5, 0}},
        TokenCase{"name_after_indent", "if x:\n    y = 1\n", 5, TOKEN_ID, {2, 5, 1}},
        // The dedent stands where the next line's text starts.
        TokenCase{"dedent", "if x:\n    y = 1\nz = 2\n", 9, TOKEN_DEDENT, {3, 1, 0}},
        // The last dedents stand at the end of the text.
        TokenCase{"dedent_at_the_end", "if x:\n    y = 1\n", 9, TOKEN_DEDENT, {3, 1, 0}},
        // A string's place holds both quotes, and its line ends count on.
        TokenCase{"string_over_two_lines", "s = \"a\nb\"\nt = 1\n", 2, TOKEN_STRING, {1, 5, 5}},
        TokenCase{"name_after_the_string", "s = \"a\nb\"\nt = 1\n", 4, TOKEN_ID, {3, 1, 1}},
        TokenCase{"blank_lines_count", "x = 1\n\n\ny = 2\n", 6, TOKEN_ID, {4, 1, 1}}),
    [](const ::testing::TestParamInfo<TokenCase> &info) { return std::string(info.param.name); });

// ---- nodes ----

struct NodeCase {
  const char *name;
  const char *text;
  int32_t node;  // its line in the outline, from 0
  NodeKind kind;
  Place place;
};

std::vector<const Node *> outline_nodes(const Node *root) {
  std::vector<const Node *> nodes;
  for_each_node_in_outline(
      root, [](void *user, const Node *node) { static_cast<std::vector<const Node *> *>(user)->push_back(node); },
      &nodes);
  return nodes;
}

class NodePlaces : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodePlaces, RunFromTheFirstTokenToTheLast) {
  const NodeCase &c = GetParam();
  std::vector<const Node *> nodes = outline_nodes(parse_text(c.text));
  ASSERT_LT(c.node, static_cast<int32_t>(nodes.size()));
  EXPECT_EQ(nodes[c.node]->kind, c.kind);
  EXPECT_EQ(nodes[c.node]->span, c.place);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NodePlaces,
    ::testing::Values(
        // `-- NODE_BLOCK, NODE_ASSIGN, NODE_BINOP('*'), NODE_BINOP('+'), ...
        NodeCase{"assignment", "x = (1 + 2) * 3\n", 1, NODE_ASSIGN, {1, 1, 15}},
        // The product starts at its parenthesis, the sum inside does not.
        NodeCase{"product_of_a_parenthesis", "x = (1 + 2) * 3\n", 2, NODE_BINOP, {1, 5, 11}},
        NodeCase{"sum_in_parentheses", "x = (1 + 2) * 3\n", 3, NODE_BINOP, {1, 6, 5}},
        NodeCase{"program", "\n\nx = 1\ny = 2\n", 0, NODE_BLOCK, {3, 1, 11}},
        // A unary minus is 0 minus the term; the 0 has the minus's place.
        NodeCase{"unary_minus", "x = -y * 2\n", 2, NODE_BINOP, {1, 5, 6}},
        NodeCase{"zero_of_the_minus", "x = -y * 2\n", 3, NODE_INT_LIT, {1, 5, 1}},
        // p.q.r(1): the method call on the member access on the variable.
        NodeCase{"method_call_of_a_chain", "p.q.r(1)\n", 1, NODE_METHOD_CALL, {1, 1, 8}},
        NodeCase{"member_access_in_the_chain", "p.q.r(1)\n", 2, NODE_DOT_ACCESS, {1, 1, 3}},
        NodeCase{"member_assignment", "o.f = 5\n", 1, NODE_DOT_ASSIGN, {1, 1, 7}},
        NodeCase{"comment_without_its_line_end", "// a b\nx = 1\n", 1, NODE_NOOP, {1, 1, 6}},
        // A loop runs to its body's last token; its body from its first.
        NodeCase{"loop", "while i < 3:\n    i = i + 1\nx = 1\n", 1, NODE_WHILE, {1, 1, 26}},
        NodeCase{"loop_body", "while i < 3:\n    i = i + 1\nx = 1\n", 5, NODE_BLOCK, {2, 5, 9}},
        NodeCase{"call_with_arguments", "println(1, 22)\n", 1, NODE_CALL, {1, 1, 14}},
        NodeCase{"definition", "fn f(a):\n    return a\n", 1, NODE_FN_DEF, {1, 1, 21}},
        NodeCase{"class", "class P:\n    fn m(self):\n        return 1\n", 1, NODE_CLASS_DEF, {1, 1, 41}}),
    [](const ::testing::TestParamInfo<NodeCase> &info) { return std::string(info.param.name); });

// ---- the line tables ----

std::vector<Span> chunk_places(const char *text) {
  Chunk *chunk = compile(test_run(), parse_text(text));
  std::vector<Span> places;
  for (int32_t i = 0; i < chunk->count; i++) places.push_back(chunk_span(chunk, i));
  return places;
}

std::vector<Span> machine_places(const char *text) {
  CpuProgram *program = compileAST(test_run(), parse_text(text));
  std::vector<Span> places;
  for (int32_t i = 0; i < program->count; i++) places.push_back(cpu_span(program, i));
  return places;
}

// Each instruction has the place of the innermost node it was emitted for;
// the final halt stands for none.
TEST(LineTables, ChunkInstructionsHaveTheirNodesPlaces) {
  // NOP (the program), CONST_INT 1, CONST_INT 2, ADD, STORE_VAR x, HALT
  std::vector<Span> places = chunk_places("x = 1 + 2\n");
  ASSERT_EQ(places.size(), 6u);
  EXPECT_EQ(places[0], (Place{1, 1, 9}));
  EXPECT_EQ(places[1], (Place{1, 5, 1}));
  EXPECT_EQ(places[2], (Place{1, 9, 1}));
  EXPECT_EQ(places[3], (Place{1, 5, 5}));
  EXPECT_EQ(places[4], (Place{1, 1, 9}));
  EXPECT_EQ(places[5], (Place{0, 0, 0}));
  // An equality's five instructions after its operands are all the
  // comparison's: SUB, JUMP_IF_ZERO, CONST_INT, JUMP, CONST_INT.
  std::vector<Span> equality = chunk_places("y = 3 == 4\n");
  ASSERT_EQ(equality.size(), 10u);
  for (int32_t i = 3; i <= 7; i++) EXPECT_EQ(equality[static_cast<size_t>(i)], (Place{1, 5, 6})) << i;
}

TEST(LineTables, MachineInstructionsHaveTheirNodesPlaces) {
  // II_ADD 1 (the literal), then the assignment's II_ADD to REG13, RI_ADD,
  // RR_STORE, then RR_HALT.
  std::vector<Span> places = machine_places("x = 1\n");
  ASSERT_EQ(places.size(), 5u);
  EXPECT_EQ(places[0], (Place{1, 5, 1}));
  for (size_t i = 1; i <= 3; i++) EXPECT_EQ(places[i], (Place{1, 1, 5})) << i;
  EXPECT_EQ(places[4], (Place{0, 0, 0}));
}

// ---- every program ----

// The line and column the offset has in the text.
Place place_of_offset(const std::string &text, int32_t offset, int32_t length) {
  int32_t line = 1, column = 1;
  for (int32_t i = 0; i < offset; i++) {
    if (text[static_cast<size_t>(i)] == '\n') {
      line++;
      column = 1;
    } else {
      column++;
    }
  }
  return Place{line, column, length};
}

void check_inside(const Span &inner, const Span &outer, const std::string &what) {
  if (!span_known(inner) || !span_known(outer)) return;
  EXPECT_GE(inner.offset, outer.offset) << what;
  EXPECT_LE(inner.offset + inner.length, outer.offset + outer.length) << what;
}

void check_children(const Node *node) {
  auto child = [&](const Node *c) {
    if (!c) return;
    check_inside(c->span, node->span, std::string("a child of ") + kNodeKindNames[node->kind]);
    check_children(c);
  };
  auto children = [&](Node *const *nodes, int32_t count) {
    for (int32_t i = 0; i < count; i++) child(nodes[i]);
  };
  child(node->left);
  child(node->right);
  child(node->value);
  child(node->cond);
  child(node->body);
  child(node->object);
  children(node->statements, node->statement_count);
  children(node->args, node->arg_count);
  children(node->methods, node->method_count);
}

size_t line_count(const std::string &text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

void check_program(const CorpusProgram &program) {
  SCOPED_TRACE(program.name);
  Node *root = parse_or_null(program.text);
  if (!root) return;
  std::vector<const Node *> nodes = outline_nodes(root);
  std::set<std::tuple<int32_t, int32_t>> node_places;  // offset and length
  bool strings_hold_line_ends = false;
  for (const Node *node : nodes) {
    const Span &s = node->span;
    if (node->kind == NODE_STRING_LIT && std::string(node->text).find('\n') != std::string::npos) {
      strings_hold_line_ends = true;
    }
    if (!span_known(s)) {
      EXPECT_EQ(node, root) << "only an empty program's block has no place";
      continue;
    }
    ASSERT_LE(s.offset + s.length, static_cast<int32_t>(program.text.size()));
    EXPECT_EQ(s, place_of_offset(program.text, s.offset, s.length)) << kNodeKindNames[node->kind];
    node_places.insert({s.offset, s.length});
    // A name's node starts with the name.
    if (node->kind == NODE_VAR || node->kind == NODE_CALL || node->kind == NODE_ASSIGN) {
      EXPECT_EQ(program.text.compare(static_cast<size_t>(s.offset), std::strlen(node->name), node->name), 0);
    }
  }
  check_children(root);
  // One line of the outline a node.
  if (!strings_hold_line_ends) {
    RunResult printed = capture([&] { ast_debug(test_out(), root); });
    EXPECT_EQ(line_count(printed.output), nodes.size());
  }
  // Every instruction stands for a node of the tree, but the final halt.
  Chunk *chunk = nullptr;
  if (!capture([&] { chunk = compile(test_run(), root); }).ended) {
    for (int32_t i = 0; i < chunk->count; i++) {
      Span s = chunk_span(chunk, i);
      if (i == chunk->count - 1 || !span_known(s)) {
        EXPECT_EQ(s.line == 0, i == chunk->count - 1 || nodes.size() == 1) << "chunk instruction " << i;
        continue;
      }
      EXPECT_TRUE(node_places.count({s.offset, s.length})) << "chunk instruction " << i;
    }
  }
  CpuProgram *machine = nullptr;
  if (!capture([&] { machine = compileAST(test_run(), root); }).ended) {
    for (int32_t i = 0; i < machine->count - 1; i++) {
      Span s = cpu_span(machine, i);
      EXPECT_TRUE(node_places.count({s.offset, s.length})) << "machine instruction " << i;
    }
    EXPECT_FALSE(span_known(cpu_span(machine, machine->count - 1))) << "the halt";
  }
}

TEST(Places, HoldForEveryProgramOfTheRepository) {
  std::vector<CorpusProgram> programs = repository_programs();
  ASSERT_GT(programs.size(), 100u);
  for (const CorpusProgram &program : programs) check_program(program);
}

TEST(Places, HoldForGeneratedPrograms) {
  for (ProgramsFor mode : {ProgramsFor::kEval, ProgramsFor::kVm}) {
    for (const CorpusProgram &program : generated_programs(mode, 200)) check_program(program);
  }
}

}  // namespace
