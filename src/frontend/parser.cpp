// Recursive descent over the token array. Where the grammar has fixed
// punctuation the parser steps over it without looking at its kind. The parser
// never reads past the last token: a rule that needs a token's kind or text
// where none is left ends the run with "fin inesperado".
#include "frontend/parser.h"

#include <cstdlib>

#include "common/run_exit.h"
#include "common/run_memory.h"

void parser_start(Parser *p, RunContext *run, Token *tokens, int32_t count) { *p = Parser{run, tokens, count, 0}; }

namespace {

bool at_end(const Parser *p) { return p->pos >= p->count; }

bool check(const Parser *p, TokenKind kind) { return !at_end(p) && p->tokens[p->pos].kind == kind; }

bool check_next(const Parser *p, TokenKind kind) { return p->pos + 1 < p->count && p->tokens[p->pos + 1].kind == kind; }

void step_over(Parser *p, int32_t tokens_to_skip) { p->pos += tokens_to_skip; }

[[noreturn]] void unexpected_end(Parser *p) { run_fail(p->run, "ERROR: fin inesperado del programa\n"); }

[[noreturn]] void too_many(Parser *p, const char *what, int32_t max) {
  run_fail(p->run, "ERROR: demasiados %s (max %d)\n", what, max);
}

// The text of the current token, whatever its kind, and a step past it.
const char *take_text(Parser *p) {
  if (at_end(p)) unexpected_end(p);
  return p->tokens[p->pos++].text;
}

int32_t int_literal(Parser *p, const char *digits) {
  int64_t value = 0;
  for (const char *d = digits; *d; d++) {
    value = value * 10 + (*d - '0');
    if (value > INT32_MAX) run_fail(p->run, "ERROR: entero fuera de rango: %s\n", digits);
  }
  return static_cast<int32_t>(value);
}

char op_char(TokenKind kind, const char *text) {
  if (kind == TOKEN_EQ) return 'e';
  if (kind == TOKEN_NEQ) return 'n';
  return text[0];
}

// args: ( ")" | expr { "," expr } ) <one token>
void parse_args(Parser *p, Node *call) {
  call->args = run_new_array<Node *>(p->run, kMaxArgs);
  if (!check(p, TOKEN_RPAREN)) {
    call->args[call->arg_count++] = parse_expr(p);
    while (check(p, TOKEN_COMMA)) {
      step_over(p, 1);
      if (call->arg_count == kMaxArgs) too_many(p, "argumentos", kMaxArgs);
      call->args[call->arg_count++] = parse_expr(p);
    }
  }
  step_over(p, 1);
}

// member chain: { "." NAME [ "(" args ] }
Node *parse_member_chain(Parser *p, Node *tree) {
  while (check(p, TOKEN_DOT)) {
    step_over(p, 1);
    const char *member = take_text(p);
    Node *node;
    if (check(p, TOKEN_LPAREN)) {
      step_over(p, 1);
      node = make_node(p->run, NODE_METHOD_CALL);
      parse_args(p, node);
    } else {
      node = make_node(p->run, NODE_DOT_ACCESS);
    }
    node->object = tree;
    node->member = member;
    tree = node;
  }
  return tree;
}

Node *parse_call(Parser *p) {
  Node *call = make_node(p->run, NODE_CALL);
  call->name = take_text(p);
  step_over(p, 1);
  parse_args(p, call);
  return call;
}

void append_statement(Node *block, Node *statement) { block->statements[block->statement_count++] = statement; }

Node *new_block(Parser *p) {
  Node *block = make_node(p->run, NODE_BLOCK);
  block->statements = run_new_array<Node *>(p->run, kMaxBlockStatements);
  return block;
}

// body: { statement { NEWLINE } } DEDENT
Node *parse_body(Parser *p) {
  Node *block = new_block(p);
  while (!check(p, TOKEN_DEDENT)) {
    if (block->statement_count == kMaxBlockStatements) too_many(p, "statements en un bloque", kMaxBlockStatements);
    append_statement(block, parse_statement(p));
    while (check(p, TOKEN_NEWLINE)) step_over(p, 1);
  }
  step_over(p, 1);
  return block;
}

// class body: as a body, into the class's members
void parse_class_body(Parser *p, Node *klass) {
  klass->methods = run_new_array<Node *>(p->run, kMaxClassMembers);
  while (!check(p, TOKEN_DEDENT)) {
    if (klass->method_count == kMaxClassMembers) too_many(p, "metodos", kMaxClassMembers);
    klass->methods[klass->method_count++] = parse_statement(p);
    while (check(p, TOKEN_NEWLINE)) step_over(p, 1);
  }
  step_over(p, 1);
}

// params: ")" | NAME { "," NAME }
void parse_params(Parser *p, Node *fn) {
  fn->params = run_new_array<const char *>(p->run, kMaxParams);
  if (check(p, TOKEN_RPAREN)) return;
  fn->params[fn->param_count++] = take_text(p);
  while (check(p, TOKEN_COMMA)) {
    step_over(p, 1);
    if (fn->param_count == kMaxParams) too_many(p, "parametros", kMaxParams);
    fn->params[fn->param_count++] = take_text(p);
  }
}

// ("while" | "if") expr <3 tokens> body
Node *parse_conditional(Parser *p, NodeKind kind) {
  step_over(p, 1);
  Node *node = make_node(p->run, kind);
  node->cond = parse_expr(p);
  step_over(p, 3);
  node->body = parse_body(p);
  return node;
}

// One level of left-associative operators over `operand`.
Node *parse_left_assoc(Parser *p, Node *(*operand)(Parser *), const TokenKind *ops, size_t op_count) {
  Node *tree = operand(p);
  for (;;) {
    bool found = false;
    for (size_t i = 0; i < op_count && !found; i++) found = check(p, ops[i]);
    if (!found) return tree;
    Node *node = make_node(p->run, NODE_BINOP);
    node->op = op_char(p->tokens[p->pos].kind, p->tokens[p->pos].text);
    step_over(p, 1);
    node->left = tree;
    node->right = operand(p);
    tree = node;
  }
}

}  // namespace

// program: { NEWLINE } { statement [ NEWLINE ] { NEWLINE } }
Node *parse(Parser *p) {
  Node *root = new_block(p);
  while (p->pos < p->count) {
    while (check(p, TOKEN_NEWLINE)) step_over(p, 1);
    if (at_end(p)) break;
    if (root->statement_count == kMaxBlockStatements) too_many(p, "statements en un bloque", kMaxBlockStatements);
    append_statement(root, parse_statement(p));
    if (check(p, TOKEN_NEWLINE)) step_over(p, 1);
  }
  return root;
}

Node *parse_statement(Parser *p) {
  need_stack(p->run);
  if (at_end(p)) unexpected_end(p);
  TokenKind kind = p->tokens[p->pos].kind;

  if (kind == TOKEN_ID && check_next(p, TOKEN_DOT)) {
    // ID "." ... [ "=" expr ]
    Node *target = parse_expr(p);
    if (!check(p, TOKEN_ASSIGN)) return target;
    if (target->kind != NODE_DOT_ACCESS && target->kind != NODE_METHOD_CALL) {
      run_fail(p->run, "ERROR: asignacion invalida\n");
    }
    step_over(p, 1);
    Node *node = make_node(p->run, NODE_DOT_ASSIGN);
    node->object = target->object;
    node->member = target->member;
    node->value = parse_expr(p);
    return node;
  }
  if (kind == TOKEN_ID && check_next(p, TOKEN_LPAREN)) return parse_call(p);
  if (kind == TOKEN_ID) {
    // ID <one token> expr
    Node *node = make_node(p->run, NODE_ASSIGN);
    node->name = take_text(p);
    step_over(p, 1);
    node->value = parse_expr(p);
    return node;
  }
  if (kind == TOKEN_SLASH && check_next(p, TOKEN_SLASH)) {
    // "//" ... NEWLINE
    step_over(p, 2);
    while (!at_end(p) && !check(p, TOKEN_NEWLINE)) step_over(p, 1);
    step_over(p, 1);
    return make_node(p->run, NODE_NOOP);
  }
  if (kind == TOKEN_WHILE) return parse_conditional(p, NODE_WHILE);
  if (kind == TOKEN_IF) return parse_conditional(p, NODE_IF);
  if (kind == TOKEN_CLASS) {
    // "class" NAME <3 tokens> class-body
    step_over(p, 1);
    Node *node = make_node(p->run, NODE_CLASS_DEF);
    node->name = take_text(p);
    step_over(p, 3);
    parse_class_body(p, node);
    return node;
  }
  if (kind == TOKEN_FN) {
    // "fn" NAME <1 token> params <4 tokens> body
    step_over(p, 1);
    Node *node = make_node(p->run, NODE_FN_DEF);
    node->name = take_text(p);
    step_over(p, 1);
    parse_params(p, node);
    step_over(p, 4);
    node->body = parse_body(p);
    return node;
  }
  if (kind == TOKEN_RETURN) {
    step_over(p, 1);
    Node *node = make_node(p->run, NODE_RETURN);
    node->value = parse_expr(p);
    return node;
  }
  run_fail(p->run, "ERROR: statement inesperado\n");
}

// expr: term { ("+" | "-" | "<" | ">" | "==" | "!=") term }
Node *parse_expr(Parser *p) {
  static const TokenKind kOps[] = {TOKEN_PLUS, TOKEN_MINUS, TOKEN_LT, TOKEN_GT, TOKEN_EQ, TOKEN_NEQ};
  return parse_left_assoc(p, parse_term, kOps, sizeof kOps / sizeof kOps[0]);
}

// term: factor { ("*" | "/") factor }
Node *parse_term(Parser *p) {
  static const TokenKind kOps[] = {TOKEN_STAR, TOKEN_SLASH};
  return parse_left_assoc(p, parse_factor, kOps, sizeof kOps / sizeof kOps[0]);
}

// factor: INT | STRING | ID "(" args chain | ID chain | "(" expr <1 token> | "-" term
Node *parse_factor(Parser *p) {
  need_stack(p->run);
  if (at_end(p)) unexpected_end(p);
  const Token &token = p->tokens[p->pos];
  switch (token.kind) {
    case TOKEN_INT: {
      Node *node = make_node(p->run, NODE_INT_LIT);
      node->int_value = int_literal(p, token.text);
      step_over(p, 1);
      return node;
    }
    case TOKEN_STRING: {
      Node *node = make_node(p->run, NODE_STRING_LIT);
      node->text = token.text;
      step_over(p, 1);
      return node;
    }
    case TOKEN_ID: {
      if (check_next(p, TOKEN_LPAREN)) return parse_member_chain(p, parse_call(p));
      Node *node = make_node(p->run, NODE_VAR);
      node->name = take_text(p);
      return parse_member_chain(p, node);
    }
    case TOKEN_LPAREN: {
      step_over(p, 1);
      Node *inner = parse_expr(p);
      step_over(p, 1);
      return inner;
    }
    case TOKEN_MINUS: {
      step_over(p, 1);
      Node *node = make_node(p->run, NODE_BINOP);
      node->op = '-';
      node->left = make_node(p->run, NODE_INT_LIT);
      node->right = parse_term(p);
      return node;
    }
    default:
      run_fail(p->run, "ERROR: esperaba INT o ID, encontre tipo %d value: %s\n", token.kind, token.text);
  }
}
