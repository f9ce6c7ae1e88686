// The evaluator's entry and its tree walk, traced or plain. Addresses into the
// arena are taken only after the last evaluation or allocation before their
// use, and a collection runs only at a block's start, when every live value is
// held by a variable. An untraced evaluation runs the compiled tree, and the
// plain walk is its reference.
#include "interp/evaluator.h"

#include <cstdint>
#include <cstdio>

#include "common/step_budget.h"
#include "frontend/tree_printer.h"
#include "heap/heap_dump.h"
#include "heap/value.h"
#include "interp/compiled_tree.h"
#include "interp/eval_ops.h"
#include "interp/trace_settings.h"

namespace {

// The node making a record, for the place of an out-of-memory diagnostic
// (RunPlace); nullptr at a block start.
struct Making {
  const Node *node;
};

bool making_place(const void *user, Span *span) {
  const Node *node = static_cast<const Making *>(user)->node;
  if (!node) return false;
  *span = node->span;
  return span->line != 0;
}

struct Context {
  RunContext *run;
  Env *env;
  Allocator *allocator;
  CollectionSchedule *schedule;  // nullptr: no collection
  Trace *trace;                  // nullptr: no trace
  Making *making;
};

// Every step is counted; only those in the window are shown. A write that
// failed ends the run.
void trace_node(const Node *node, const Context &c) {
  Trace *trace = c.trace;
  RunContext *run = c.run;
  int32_t step = trace->step = static_cast<int32_t>(static_cast<uint32_t>(trace->step) + 1);
  if (step < trace->settings.first_step || step > trace->settings.last_step) return;
  if (run->hooks.trace_step) run->hooks.trace_step(run->hooks.user, step, node->span);
  FILE *o = run->out.stream;
  if (trace->settings.lines && span_known(node->span)) {
    std::fprintf(o, "===== VM Step: %d (line %d) =====\n", step, node->span.line);
  } else {
    std::fprintf(o, "===== VM Step: %d =====\n", step);
  }
  std::fputs("executing node:\n", o);
  ast_debug(o, node);
  std::fputc('\n', o);
  budget_spend_on_dump(run, c.allocator->capacity);  // a dump's cost grows with the arena
  heap_dump_on_output(c.allocator, trace->settings.dump_style);
  stop_if_output_failed(run);
}

// The walk: with the trace on, every node, operands included, goes through the
// banner and the dump before it is evaluated. It remembers nothing between
// evaluations, so every lookup is made again.
Handle run(Node *node, const Context &c) {
  if (!node) return 0;
  need_stack(c.run, 0, &node->span);
  if (c.trace) trace_node(node, c);
  if (static_cast<uint32_t>(node->kind) >= NODE_KIND_COUNT) return 0;
  switch (node->kind) {
    case NODE_INT_LIT:
      c.making->node = node;
      return obj_new_int(c.allocator, node->int_value);
    case NODE_STRING_LIT:
      c.making->node = node;
      return obj_new_string(c.allocator, node->text);  // the text lies in the tree, outside the arena
    case NODE_VAR:
      return env_get(c.run, c.env, node->name, node->span);
    case NODE_ASSIGN: {
      Handle value = need_value(c.run, run(node->value, c), node->value);
      env_set(c.run, c.env, node->name, value, node->span);
      return value;
    }
    case NODE_BINOP: {
      Handle left = run(node->left, c);
      Handle right = run(node->right, c);
      need_value(c.run, left, node->left);
      need_value(c.run, right, node->right);
      c.making->node = node;
      return binop_value_of(node->op, c.allocator, left, right, node);
    }
    case NODE_IF:
      if (condition_number(c.allocator, need_value(c.run, run(node->cond, c), node->cond)) > 0) run(node->body, c);
      return 0;
    case NODE_WHILE:
      while (condition_number(c.allocator, need_value(c.run, run(node->cond, c), node->cond)) != 0) {
        budget_step(c.run);
        run(node->body, c);
      }
      return 0;
    case NODE_BLOCK:
      c.making->node = nullptr;  // a collection's lists are no node's
      collect_at_block(c.env, c.allocator, c.schedule, Sweep::kWalk);
      for (int32_t i = 0; i < node->statement_count; i++) run(node->statements[i], c);
      return 0;
    case NODE_CALL: {
      // Every built-in has its case, and a new one makes the compiler ask for its body here.
      const Builtin builtin = builtin_of(c.run, node);
      switch (builtin) {
        case BUILTIN_PRINT:
        case BUILTIN_PRINTLN: {
          // print and println write their first argument; further ones are ignored.
          Handle value = node->arg_count >= 1 ? need_value(c.run, run(node->args[0], c), node->args[0]) : 0;
          print_value(c.allocator, value, builtin == BUILTIN_PRINTLN);
          return value;
        }
        case BUILTIN_LEN: {
          if (node->arg_count != 1) return 0;
          Handle value = need_value(c.run, run(node->args[0], c), node->args[0]);
          c.making->node = node;
          return len_value(c.allocator, value);
        }
        case BUILTIN_DEBUG_HEAP:  // not one of eval's: builtin_of never gives it
        case BUILTIN_COUNT: break;
      }
      not_eval_builtin(c.run, node);
    }
    ZORVA_EVAL_SKIPPED_KINDS:
      return 0;
  }
  return 0;
}

// A walk from `node`, with the place of the node making a record known.
Handle walk(Node *node, Context c) {
  Making making{nullptr};
  c.making = &making;
  const RunPlace outer = run_place_set(c.run, RunPlace{making_place, &making});
  const Handle value = run(node, c);
  run_place_set(c.run, outer);
  return value;
}

}  // namespace

Handle eval(Node *node, Env *env, Allocator *allocator, Trace *trace, int32_t collect) {
  CollectionSchedule full = kFullSchedule;
  CollectionSchedule *schedule = collect != 0 ? &full : nullptr;
  if (!trace) return run_compiled(node, env, allocator, schedule);
  return walk(node, Context{allocator->run, env, allocator, schedule, trace, nullptr});
}

Handle eval_walk(Node *node, Env *env, Allocator *allocator, CollectionSchedule *schedule) {
  return walk(node, Context{allocator->run, env, allocator, schedule, nullptr, nullptr});
}
