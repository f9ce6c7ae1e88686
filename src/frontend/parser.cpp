// Recursive descent over the token array. Where the grammar has fixed
// punctuation the parser steps over it without looking at its kind. The parser
// never reads past the last token: a rule that needs a token's kind or text
// where none is left ends the run with "fin inesperado".
#include "frontend/parser.h"

#include <cstdlib>

#include "common/fatal.h"
#include "common/run_memory.h"

// Cursor shared by every rule below. parse() starts from wherever it stands, so a second program
// in the same process needs parser_reset() first.
static int32_t pos = 0;
static int32_t g_count = 0;

void parser_reset() { pos = 0; }

namespace {

bool at_end() { return pos >= g_count; }

// False at the end of the tokens, so a loop that runs while a kind is present stops there, and one
// that runs until a kind appears must detect the end in another way.
bool check(const Token *tokens, TokenKind kind) { return !at_end() && tokens[pos].kind == kind; }

bool check_next(const Token *tokens, TokenKind kind) { return pos + 1 < g_count && tokens[pos + 1].kind == kind; }

// Unchecked, so `pos` may land beyond g_count; at_end() therefore compares with >= and not with
// ==.
void step_over(int32_t tokens_to_skip) { pos += tokens_to_skip; }

[[noreturn]] void unexpected_end() { fail("ERROR: fin inesperado del programa\n"); }

[[noreturn]] void too_many(const char *what, int32_t max) { fail("ERROR: demasiados %s (max %d)\n", what, max); }

// The text of the current token, whatever its kind, and a step past it.
const char *take_text(const Token *tokens) {
  if (at_end()) unexpected_end();
  return tokens[pos++].text;
}

int32_t int_literal(const char *digits) {
  int64_t value = 0;
  for (const char *d = digits; *d; d++) {
    value = value * 10 + (*d - '0');
    // Tested after each digit, so `value` never exceeds INT32_MAX * 10 + 9 and cannot overflow 64
    // bits. "2147483647" passes and "2147483648" ends the run, even behind a minus sign, which is
    // parsed separately.
    if (value > INT32_MAX) fail("ERROR: entero fuera de rango: %s\n", digits);
  }
  return static_cast<int32_t>(value);
}

char op_char(TokenKind kind, const char *text) {
  if (kind == TOKEN_EQ) return 'e';
  if (kind == TOKEN_NEQ) return 'n';
  return text[0];
}

// args: ( ")" | expr { "," expr } ) <one token>
void parse_args(Token *tokens, Node *call) {
  call->args = run_new_array<Node *>(kMaxArgs);
  // An empty list is recognised by the ")" standing first. The first argument needs no capacity
  // test because the node is new and its count is 0.
  if (!check(tokens, TOKEN_RPAREN)) {
    call->args[call->arg_count++] = parse_expr(tokens);
    while (check(tokens, TOKEN_COMMA)) {
      step_over(1);
      // Tested before the next argument is parsed and stored, so a 17th one ends the run instead
      // of going past the array.
      if (call->arg_count == kMaxArgs) too_many("argumentos", kMaxArgs);
      call->args[call->arg_count++] = parse_expr(tokens);
    }
  }
  step_over(1);
}

// member chain: { "." NAME [ "(" args ] }
Node *parse_member_chain(Token *tokens, Node *tree) {
  while (check(tokens, TOKEN_DOT)) {
    step_over(1);
    const char *member = take_text(tokens);
    Node *node;
    if (check(tokens, TOKEN_LPAREN)) {
      step_over(1);
      node = make_node(NODE_METHOD_CALL);
      parse_args(tokens, node);
    } else {
      node = make_node(NODE_DOT_ACCESS);
    }
    // Each round wraps the tree built so far, so the last member ends up outermost: a.b.c()
    // becomes a method call `c` on the access `b` on the variable `a`.
    node->object = tree;
    node->member = member;
    tree = node;
  }
  return tree;
}

Node *parse_call(Token *tokens) {
  Node *call = make_node(NODE_CALL);
  call->name = take_text(tokens);
  step_over(1);
  parse_args(tokens, call);
  return call;
}

// Does not check the capacity; callers compare statement_count with kMaxBlockStatements first.
void append_statement(Node *block, Node *statement) { block->statements[block->statement_count++] = statement; }

Node *new_block() {
  Node *block = make_node(NODE_BLOCK);
  block->statements = run_new_array<Node *>(kMaxBlockStatements);
  return block;
}

// body: { statement { NEWLINE } } DEDENT
Node *parse_body(Token *tokens) {
  Node *block = new_block();
  // If the tokens run out before the DEDENT, check() stays false and parse_statement ends the run,
  // so the loop cannot spin.
  while (!check(tokens, TOKEN_DEDENT)) {
    if (block->statement_count == kMaxBlockStatements) too_many("statements en un bloque", kMaxBlockStatements);
    append_statement(block, parse_statement(tokens));
    while (check(tokens, TOKEN_NEWLINE)) step_over(1);
  }
  step_over(1);
  return block;
}

// class body: as a body, into the class's members
void parse_class_body(Token *tokens, Node *klass) {
  klass->methods = run_new_array<Node *>(kMaxClassMembers);
  while (!check(tokens, TOKEN_DEDENT)) {
    if (klass->method_count == kMaxClassMembers) too_many("metodos", kMaxClassMembers);
    // Any statement is accepted as a member, so a comment line in a class body takes one of the 16
    // places as a NODE_NOOP.
    klass->methods[klass->method_count++] = parse_statement(tokens);
    while (check(tokens, TOKEN_NEWLINE)) step_over(1);
  }
  step_over(1);
}

// params: ")" | NAME { "," NAME }
void parse_params(Token *tokens, Node *fn) {
  fn->params = run_new_array<const char *>(kMaxParams);
  // The ")" is left in place in both cases; the caller's step over four tokens starts with it.
  if (check(tokens, TOKEN_RPAREN)) return;
  fn->params[fn->param_count++] = take_text(tokens);
  while (check(tokens, TOKEN_COMMA)) {
    step_over(1);
    if (fn->param_count == kMaxParams) too_many("parametros", kMaxParams);
    fn->params[fn->param_count++] = take_text(tokens);
  }
}

// ("while" | "if") expr <3 tokens> body
Node *parse_conditional(Token *tokens, NodeKind kind) {
  step_over(1);
  Node *node = make_node(kind);
  node->cond = parse_expr(tokens);
  // In `while x < 3:` these are the ":", the NEWLINE and the INDENT, which leaves the cursor on
  // the first statement of the body.
  step_over(3);
  node->body = parse_body(tokens);
  return node;
}

// One level of left-associative operators over `operand`.
Node *parse_left_assoc(Token *tokens, Node *(*operand)(Token *), const TokenKind *ops, size_t op_count) {
  Node *tree = operand(tokens);
  // The tree so far becomes the left child of each new operator, so 8 - 3 - 2 is built as (8 - 3)
  // - 2. Parsing the right side by recursion into this level would give 8 - (3 - 2).
  for (;;) {
    bool found = false;
    for (size_t i = 0; i < op_count && !found; i++) found = check(tokens, ops[i]);
    if (!found) return tree;
    Node *node = make_node(NODE_BINOP);
    // The operator has to be read before the step, because `pos` is what names its token.
    node->op = op_char(tokens[pos].kind, tokens[pos].text);
    step_over(1);
    node->left = tree;
    node->right = operand(tokens);
    tree = node;
  }
}

}  // namespace

// program: { NEWLINE } { statement [ NEWLINE ] { NEWLINE } }
Node *parse(Token *tokens, int32_t count) {
  // at_end() and the checks built on it rely on this count, so it must be set before any rule
  // runs.
  g_count = count;
  Node *root = new_block();
  while (pos < count) {
    while (check(tokens, TOKEN_NEWLINE)) step_over(1);
    // Trailing newlines may have used up the tokens, and parse_statement would treat that as an
    // unexpected end.
    if (at_end()) break;
    if (root->statement_count == kMaxBlockStatements) too_many("statements en un bloque", kMaxBlockStatements);
    append_statement(root, parse_statement(tokens));
    if (check(tokens, TOKEN_NEWLINE)) step_over(1);
  }
  return root;
}

Node *parse_statement(Token *tokens) {
  if (at_end()) unexpected_end();
  TokenKind kind = tokens[pos].kind;

  // The TOKEN_ID cases go from specific to general: "." and "(" are looked for first, because the
  // last case takes any other name as the start of an assignment.
  if (kind == TOKEN_ID && check_next(tokens, TOKEN_DOT)) {
    // ID "." ... [ "=" expr ]
    Node *target = parse_expr(tokens);
    // parse_expr stops at "=" because it is not an operator, so a statement such as a.b() comes
    // back here whole and is returned as an expression.
    if (!check(tokens, TOKEN_ASSIGN)) return target;
    // An operator can still be on top: a.b + 1 = 2 gives a NODE_BINOP, which has no member to
    // assign to.
    if (target->kind != NODE_DOT_ACCESS && target->kind != NODE_METHOD_CALL) fail("ERROR: asignacion invalida\n");
    step_over(1);
    Node *node = make_node(NODE_DOT_ASSIGN);
    node->object = target->object;
    node->member = target->member;
    node->value = parse_expr(tokens);
    return node;
  }
  if (kind == TOKEN_ID && check_next(tokens, TOKEN_LPAREN)) return parse_call(tokens);
  if (kind == TOKEN_ID) {
    // ID <one token> expr
    Node *node = make_node(NODE_ASSIGN);
    node->name = take_text(tokens);
    step_over(1);
    node->value = parse_expr(tokens);
    return node;
  }
  // The lexer knows no comments, so "//" arrives as two slashes and the words after it as ordinary
  // tokens. They count towards kMaxTokens, and a character the lexer rejects ends the run even
  // here.
  if (kind == TOKEN_SLASH && check_next(tokens, TOKEN_SLASH)) {
    // "//" ... NEWLINE
    step_over(2);
    while (!at_end() && !check(tokens, TOKEN_NEWLINE)) step_over(1);
    // Takes the NEWLINE too. At the end of the text this only moves `pos` one past the count.
    step_over(1);
    return make_node(NODE_NOOP);
  }
  if (kind == TOKEN_WHILE) return parse_conditional(tokens, NODE_WHILE);
  if (kind == TOKEN_IF) return parse_conditional(tokens, NODE_IF);
  if (kind == TOKEN_CLASS) {
    // "class" NAME <3 tokens> class-body
    step_over(1);
    Node *node = make_node(NODE_CLASS_DEF);
    node->name = take_text(tokens);
    step_over(3);
    parse_class_body(tokens, node);
    return node;
  }
  if (kind == TOKEN_FN) {
    // "fn" NAME <1 token> params <4 tokens> body
    step_over(1);
    Node *node = make_node(NODE_FN_DEF);
    node->name = take_text(tokens);
    step_over(1);
    parse_params(tokens, node);
    // In `fn add(a, b):` these are the ")", the ":", the NEWLINE and the INDENT.
    step_over(4);
    node->body = parse_body(tokens);
    return node;
  }
  if (kind == TOKEN_RETURN) {
    step_over(1);
    Node *node = make_node(NODE_RETURN);
    // A value is required: for a bare `return`, parse_factor meets the NEWLINE and ends the run.
    node->value = parse_expr(tokens);
    return node;
  }
  fail("ERROR: statement inesperado\n");
}

// expr: term { ("+" | "-" | "<" | ">" | "==" | "!=") term }
Node *parse_expr(Token *tokens) {
  // Comparisons share one level with + and -, so a < b + 1 is grouped as (a < b) + 1; parentheses
  // are needed for the other reading.
  static const TokenKind kOps[] = {TOKEN_PLUS, TOKEN_MINUS, TOKEN_LT, TOKEN_GT, TOKEN_EQ, TOKEN_NEQ};
  return parse_left_assoc(tokens, parse_term, kOps, sizeof kOps / sizeof kOps[0]);
}

// term: factor { ("*" | "/") factor }
Node *parse_term(Token *tokens) {
  static const TokenKind kOps[] = {TOKEN_STAR, TOKEN_SLASH};
  return parse_left_assoc(tokens, parse_factor, kOps, sizeof kOps / sizeof kOps[0]);
}

// factor: INT | STRING | ID "(" args chain | ID chain | "(" expr <1 token> | "-" term
Node *parse_factor(Token *tokens) {
  if (at_end()) unexpected_end();
  const Token &token = tokens[pos];
  switch (token.kind) {
    case TOKEN_INT: {
      Node *node = make_node(NODE_INT_LIT);
      node->int_value = int_literal(token.text);
      step_over(1);
      return node;
    }
    case TOKEN_STRING: {
      Node *node = make_node(NODE_STRING_LIT);
      node->text = token.text;
      step_over(1);
      return node;
    }
    case TOKEN_ID: {
      if (check_next(tokens, TOKEN_LPAREN)) return parse_member_chain(tokens, parse_call(tokens));
      Node *node = make_node(NODE_VAR);
      node->name = take_text(tokens);
      return parse_member_chain(tokens, node);
    }
    case TOKEN_LPAREN: {
      step_over(1);
      // Parentheses leave no node of their own; the grouping survives only in the shape of the
      // tree.
      Node *inner = parse_expr(tokens);
      step_over(1);
      return inner;
    }
    case TOKEN_MINUS: {
      step_over(1);
      Node *node = make_node(NODE_BINOP);
      node->op = '-';
      // Negation is stored as 0 - term, the 0 being the new node's untouched int_value. The
      // operand is a whole term, so -2 * 3 becomes 0 - (2 * 3).
      node->left = make_node(NODE_INT_LIT);
      node->right = parse_term(tokens);
      return node;
    }
    default:
      fail("ERROR: esperaba INT o ID, encontre tipo %d value: %s\n", token.kind, token.text);
  }
}
