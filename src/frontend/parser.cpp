// Recursive descent over the token array. Where the grammar has fixed
// punctuation the parser steps over it without looking at its kind. The parser
// never reads past the last token: a rule that needs a token's kind or text
// where none is left ends the run with "fin inesperado".
//
// Places: every rule notes the cursor where it starts and gives its node the
// place of the tokens from there to the cursor when it ends (span_from). A
// header's stepped-over tokens are looked at once, after the step, only to
// name a pitfall in the note of a later error.
#include "frontend/parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/run_exit.h"
#include "common/run_memory.h"

void parser_start(Parser *p, RunContext *run, Token *tokens, int32_t count) {
  *p = Parser{run, tokens, count, 0, {}, kNoSpan};
}

namespace {

bool at_end(const Parser *p) { return p->pos >= p->count; }

bool check(const Parser *p, TokenKind kind) { return !at_end(p) && p->tokens[p->pos].kind == kind; }

bool check_next(const Parser *p, TokenKind kind) { return p->pos + 1 < p->count && p->tokens[p->pos + 1].kind == kind; }

void step_over(Parser *p, int32_t tokens_to_skip) { p->pos += tokens_to_skip; }

// The place just past the last token: where the text ends.
Span end_of_tokens(const Parser *p) {
  if (p->count == 0) return kNoSpan;
  const Token &last = p->tokens[p->count - 1];
  Span end{last.span.offset + last.span.length, last.span.line, last.span.column + last.span.length, 0};
  if (last.kind == TOKEN_NEWLINE) {
    end.line++;
    end.column = 1;
  } else if (last.kind == TOKEN_STRING) {
    // A string may hold line ends: the place after it is on its last line.
    const char *after_last_end = std::strrchr(last.text, '\n');
    if (after_last_end) {
      int32_t lines = 0;
      for (const char *c = last.text; *c; c++) lines += *c == '\n';
      end.line += lines;
      end.column = static_cast<int32_t>(std::strlen(after_last_end + 1)) + 2;  // the rest and the closing quote
    }
  }
  return end;
}

// The current token's place, or the end of the text past the last.
Span here(const Parser *p) { return at_end(p) ? end_of_tokens(p) : p->tokens[p->pos].span; }

// The tokens from `first` to the one before the cursor, without the layout
// tokens at either end.
Span span_from(const Parser *p, int32_t first) {
  int32_t last = (p->pos < p->count ? p->pos : p->count) - 1;
  while (first < last && token_is_layout(p->tokens[first].kind)) first++;
  while (last > first && token_is_layout(p->tokens[last].kind)) last--;
  if (first > last || first >= p->count) return kNoSpan;
  return span_join(p->tokens[first].span, p->tokens[last].span);
}

Node *finish(const Parser *p, Node *node, int32_t first) {
  node->span = span_from(p, first);
  return node;
}

// ---- what a syntax error points at, and its note ----

bool token_is(const Parser *p, int32_t at, TokenKind kind) {
  return at >= 0 && at < p->count && p->tokens[at].kind == kind;
}

bool token_is_word(const Parser *p, int32_t at, const char *word) {
  return token_is(p, at, TOKEN_ID) && std::strcmp(p->tokens[at].text, word) == 0;
}

// The spaces in front of the token, when it is the first of its line.
int32_t indent_of(const Token &token) { return token.span.column - 1; }

// The note of an error at the cursor: the first malformed header, or the
// pitfall the token at the cursor shows.
const char *note_here(Parser *p, Span *note_span) {
  if (p->suspect[0]) {
    *note_span = p->suspect_span;
    return p->suspect;
  }
  *note_span = kNoSpan;
  int32_t at = p->pos;
  // The run ends with this note: the suspect's room holds its text.
  if (token_is(p, at, TOKEN_INDENT)) {
    std::snprintf(p->suspect, sizeof p->suspect,
                  "this line is indented by %d spaces, deeper than the block it is in: only a body is indented, "
                  "four spaces deeper than its header",
                  indent_of(p->tokens[at]));
    return p->suspect;
  }
  if (token_is(p, at, TOKEN_SLASH) && token_is(p, at - 1, TOKEN_SLASH)) {
    *note_span = p->tokens[at - 1].span;
    return "'//' starts a comment only where a statement starts: put the comment on a line of its own";
  }
  if ((token_is(p, at, TOKEN_NEWLINE) || token_is(p, at, TOKEN_DEDENT)) && token_is(p, at - 1, TOKEN_RETURN)) {
    return "'return' needs a value: return something, even if nobody uses it ('return 0')";
  }
  if (token_is_word(p, at - 2, "else") && token_is(p, at - 1, TOKEN_COLON)) {
    *note_span = p->tokens[at - 2].span;
    return "there is no 'else': test the opposite condition with a second 'if'";
  }
  return nullptr;
}

[[noreturn]] void fail_here(Parser *p, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fail_here(Parser *p, const char *format, ...) {
  DiagnosticPlace place{here(p), nullptr, kNoSpan};
  place.note = note_here(p, &place.note_span);
  va_list args;
  va_start(args, format);
  run_vfail_at(p->run, place, format, args);
}

// Keeps the first malformed header's note, at the token `at`.
void suspect(Parser *p, int32_t at, const char *format, ...) __attribute__((format(printf, 3, 4)));
void suspect(Parser *p, int32_t at, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(p->suspect, sizeof p->suspect, format, args);
  va_end(args);
  p->suspect_span = at < p->count ? p->tokens[at].span : end_of_tokens(p);
}

// Looks at the tokens a header stepped over, from `at`: ')' when it has a
// parameter list, then ':', a line end and an indent. The first header that
// has other tokens there is kept, with the pitfall it shows.
void check_header(Parser *p, const char *keyword, int32_t keyword_at, int32_t at, bool parameters) {
  if (p->suspect[0]) return;
  if (parameters) {
    if (!token_is(p, at, TOKEN_RPAREN)) {
      suspect(p, at, "the parameters of '%s' must be names separated by ',' and closed by ')'", keyword);
      return;
    }
    at++;
  }
  if (at + 2 >= p->count) return;  // the text ends in the header: "fin inesperado" says it
  if (token_is_word(p, at, "and") || token_is_word(p, at, "or") || token_is_word(p, at, "not")) {
    suspect(p, at, "there is no 'and', 'or' or 'not': nest one 'if' inside another instead");
  } else if (!token_is(p, at, TOKEN_COLON)) {
    suspect(p, at, "the '%s' header must end with ':', and its body start on the next line", keyword);
  } else if (!token_is(p, at + 1, TOKEN_NEWLINE)) {
    suspect(p, at + 1, "the body of '%s' must start on the next line, four spaces deeper, not after the ':'", keyword);
  } else if (token_is(p, at + 2, TOKEN_NEWLINE)) {
    suspect(p, at + 2, "a blank line between the '%s' header and its body: the body must follow the header directly",
            keyword);
  } else if (!token_is(p, at + 2, TOKEN_INDENT)) {
    const Token &first = p->tokens[at + 2];
    int32_t header = indent_of(p->tokens[keyword_at]);
    if (token_is(p, at + 2, TOKEN_DEDENT)) {
      suspect(p, at + 2, "the body of '%s' is not indented: indent it by %d spaces, four more than the header", keyword,
              header + 4);
    } else {
      suspect(p, at + 2, "the body of '%s' is indented by %d spaces, not %d: a body is four spaces deeper than its header%s",
              keyword, indent_of(first), header + 4,
              indent_of(first) % 4 != 0 ? ", and spaces past a multiple of four count for nothing" : "");
    }
  }
}

[[noreturn]] void unexpected_end(Parser *p) { fail_here(p, "ERROR: fin inesperado del programa\n"); }

[[noreturn]] void too_many(Parser *p, const char *what, int32_t max) {
  fail_here(p, "ERROR: demasiados %s (max %d)\n", what, max);
}

// The current token, for a diagnostic of memory while a node is made.
bool parser_place(const void *user, Span *span) {
  const Parser *p = static_cast<const Parser *>(user);
  *span = here(p);
  return span_known(*span);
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
    if (value > INT32_MAX) fail_here(p, "ERROR: entero fuera de rango: %s\n", digits);
  }
  return static_cast<int32_t>(value);
}

char op_char(TokenKind kind, const char *text) {
  if (kind == TOKEN_EQ) return 'e';
  if (kind == TOKEN_NEQ) return 'n';
  return text[0];
}

// "a" == b: strings compare by identity, which is almost never what is meant.
void warn_string_comparison(Parser *p, const Node *node) {
  if (node->op != 'e' && node->op != 'n') return;
  const Node *literal = node->left && node->left->kind == NODE_STRING_LIT   ? node->left
                        : node->right && node->right->kind == NODE_STRING_LIT ? node->right
                                                                             : nullptr;
  if (!literal) return;
  const char *op = node->op == 'e' ? "==" : "!=";
  run_warn_at(p->run,
              DiagnosticPlace{node->span,
                              "two strings of equal text are two objects, so \"a\" == \"a\" is 0: compare numbers "
                              "instead, for example a code kept beside the text",
                              kNoSpan},
              "'%s' compares strings by identity, not by their text", op);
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

// member chain: { "." NAME [ "(" args ] }, the tree so far starting at `first`
Node *parse_member_chain(Parser *p, Node *tree, int32_t first) {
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
    tree = finish(p, node, first);
  }
  return tree;
}

Node *parse_call(Parser *p) {
  int32_t first = p->pos;
  Node *call = make_node(p->run, NODE_CALL);
  call->name = take_text(p);
  step_over(p, 1);
  parse_args(p, call);
  return finish(p, call, first);
}

// Does not check the capacity; callers compare statement_count with kMaxBlockStatements first.
void append_statement(Node *block, Node *statement) { block->statements[block->statement_count++] = statement; }

Node *new_block(Parser *p) {
  Node *block = make_node(p->run, NODE_BLOCK);
  block->statements = run_new_array<Node *>(p->run, kMaxBlockStatements);
  return block;
}

// body: { statement { NEWLINE } } DEDENT
Node *parse_body(Parser *p) {
  int32_t first = p->pos;
  Node *block = new_block(p);
  while (!check(p, TOKEN_DEDENT)) {
    if (block->statement_count == kMaxBlockStatements) too_many(p, "statements en un bloque", kMaxBlockStatements);
    append_statement(block, parse_statement(p));
    while (check(p, TOKEN_NEWLINE)) step_over(p, 1);
  }
  step_over(p, 1);
  return finish(p, block, first);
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
  int32_t first = p->pos;
  step_over(p, 1);
  Node *node = make_node(p->run, kind);
  node->cond = parse_expr(p);
  check_header(p, kind == NODE_WHILE ? "while" : "if", first, p->pos, false);
  step_over(p, 3);
  node->body = parse_body(p);
  return finish(p, node, first);
}

// One level of left-associative operators over `operand`.
Node *parse_left_assoc(Parser *p, Node *(*operand)(Parser *), const TokenKind *ops, size_t op_count) {
  int32_t first = p->pos;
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
    tree = finish(p, node, first);
    warn_string_comparison(p, tree);
  }
}

Node *parse_statement_here(Parser *p, int32_t first);

}  // namespace

// program: { NEWLINE } { statement [ NEWLINE ] { NEWLINE } }
Node *parse(Parser *p) {
  const RunPlace outer = run_place_set(p->run, RunPlace{parser_place, p});
  int32_t first = p->pos;
  Node *root = new_block(p);
  while (p->pos < p->count) {
    while (check(p, TOKEN_NEWLINE)) step_over(p, 1);
    if (at_end(p)) break;
    if (root->statement_count == kMaxBlockStatements) too_many(p, "statements en un bloque", kMaxBlockStatements);
    append_statement(root, parse_statement(p));
    if (check(p, TOKEN_NEWLINE)) step_over(p, 1);
  }
  finish(p, root, first);
  run_place_set(p->run, outer);
  return root;
}

Node *parse_statement(Parser *p) {
  need_stack(p->run);
  int32_t first = p->pos;
  return finish(p, parse_statement_here(p, first), first);
}

namespace {

Node *parse_statement_here(Parser *p, int32_t first) {
  if (at_end(p)) unexpected_end(p);
  TokenKind kind = p->tokens[p->pos].kind;

  if (kind == TOKEN_ID && check_next(p, TOKEN_DOT)) {
    // ID "." ... [ "=" expr ]
    Node *target = parse_expr(p);
    if (!check(p, TOKEN_ASSIGN)) return target;
    if (target->kind != NODE_DOT_ACCESS && target->kind != NODE_METHOD_CALL) {
      fail_here(p, "ERROR: asignacion invalida\n");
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
    check_header(p, "class", first, p->pos, false);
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
    check_header(p, "fn", first, p->pos, true);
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
  fail_here(p, "ERROR: statement inesperado\n");
}

}  // namespace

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
  int32_t first = p->pos;
  const Token &token = p->tokens[p->pos];
  switch (token.kind) {
    case TOKEN_INT: {
      Node *node = make_node(p->run, NODE_INT_LIT);
      node->int_value = int_literal(p, token.text);
      step_over(p, 1);
      return finish(p, node, first);
    }
    case TOKEN_STRING: {
      Node *node = make_node(p->run, NODE_STRING_LIT);
      node->text = token.text;
      step_over(p, 1);
      return finish(p, node, first);
    }
    case TOKEN_ID: {
      if (check_next(p, TOKEN_LPAREN)) return parse_member_chain(p, parse_call(p), first);
      Node *node = make_node(p->run, NODE_VAR);
      node->name = take_text(p);
      return parse_member_chain(p, finish(p, node, first), first);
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
      node->left->span = token.span;
      node->right = parse_term(p);
      return finish(p, node, first);
    }
    default:
      fail_here(p, "ERROR: esperaba INT o ID, encontre tipo %d value: %s\n", token.kind, token.text);
  }
}
