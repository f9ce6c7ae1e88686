#!/usr/bin/env python3
# Writes the golden programs whose text is too long to write by hand: one
# item short of a limit and one past it. Each expectation is built from the
# rules of the output, not from a run: the echo is the text and a line end,
# the tree is printed by the outline rules below, and a front-end diagnostic
# follows "=== INFO ===" (parser) or the echo (lexer).
#   python3 tests/golden/make_limits.py      (rewrites the limits_* folders)
import os

HERE = os.path.dirname(os.path.abspath(__file__))


# Tree nodes are tuples: (label, children...).
def outline(node, prefix="", last=True):
    label, children = node[0], node[1:]
    lines = [prefix + ("`-- " if last else "|-- ") + label]
    inner = prefix + ("    " if last else "|   ")
    for i, child in enumerate(children):
        lines += outline(child, inner, i == len(children) - 1)
    return lines


def tree(node):
    return "".join(line + "\n" for line in outline(node))


def block(*statements):
    return ("NODE_BLOCK",) + statements


def assign(name, value):
    return ('NODE_ASSIGN { name:"%s" }' % name, value)


def lit(n):
    return ("NODE_INT_LIT(%d)" % n,)


def var(name):
    return ('NODE_VAR("%s")' % name,)


def binop(op, left, right):
    return ("NODE_BINOP('%s')" % op, left, right)


def call(name, *args):
    return ('NODE_CALL("%s")' % name,) + args


def fn_def(name, params, body):
    return ('NODE_FN_DEF("%s"%s)' % (name, "".join(", " + p for p in params)), body)


def ret(value):
    return ("NODE_RETURN", value)


def class_def(name, *members):
    return ('NODE_CLASS_DEF("%s")' % name,) + members


def write(folder, name, mode, text, status, after_echo):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name + ".zv"), "w") as f:
        f.write(text)
    with open(os.path.join(path, "%s.%s.expect" % (name, mode)), "w") as f:
        f.write("exit %d\n=== CODE ===\n%s\n%s" % (status, text, after_echo))


def parse_error(message):
    return "=== INFO ===\n" + message + "\n"


# --- front end -------------------------------------------------------------

# 200 "v = 1 + 2" (5 tokens) and 8 "v = 1" (3 tokens) on one line: 1024 tokens.
tokens_1024 = "v = 1 + 2 " * 200 + "v = 1 " * 7 + "v = 1"
write("limits_frontend", "tokens_1024", "eval", tokens_1024, 0,
      "=== INFO ===\n" + tree(block(*([assign("v", binop("+", lit(1), lit(2)))] * 200 + [assign("v", lit(1))] * 8))))
# One more: the 1025th token is the "w" that starts at the text's old length + 1.
write("limits_frontend", "tokens_1025", "eval", tokens_1024 + " w", 1,
      "WARN: demasiados tokens (max 1024) en pos %d\n" % (len(tokens_1024) + 1))
# The token that does not fit may be a newline: 1024 tokens, then "\n".
write("limits_frontend", "tokens_1025_newline", "vm", tokens_1024 + "\n", 1,
      "WARN: demasiados tokens (max 1024) en pos %d\n" % len(tokens_1024))

# Two statements may share a line, so 257 of them fit in 771 tokens.
statements = " ".join("s%d = %d" % (i, i) for i in range(256))
write("limits_frontend", "statements_256", "eval", statements + "\n", 0,
      "=== INFO ===\n" + tree(block(*[assign("s%d" % i, lit(i)) for i in range(256)])))
write("limits_frontend", "statements_257", "eval", statements + " s256 = 256\n", 1,
      parse_error("ERROR: demasiados statements en un bloque (max 256)"))
# The same limit holds for the body of a loop.
write("limits_frontend", "statements_257_in_body", "mycpu", "while 0:\n    " + statements + " s256 = 256\n", 1,
      parse_error("ERROR: demasiados statements en un bloque (max 256)"))

args16 = ", ".join(str(i) for i in range(1, 17))
write("limits_frontend", "arguments_16", "eval", "println(%s)\n" % args16, 0,
      "=== INFO ===\n" + tree(block(call("println", *[lit(i) for i in range(1, 17)]))) + "1\n")
write("limits_frontend", "arguments_17", "eval", "println(%s, 17)\n" % args16, 1,
      parse_error("ERROR: demasiados argumentos (max 16)"))
# A method call's arguments share the limit.
write("limits_frontend", "method_arguments_17", "vm", "p.m(%s, 17)\n" % args16, 1,
      parse_error("ERROR: demasiados argumentos (max 16)"))

params16 = ["p%d" % i for i in range(1, 17)]
write("limits_frontend", "parameters_16", "eval", "fn f(%s):\n    return p16\n" % ", ".join(params16), 0,
      "=== INFO ===\n" + tree(block(fn_def("f", params16, block(ret(var("p16")))))))
write("limits_frontend", "parameters_17", "eval", "fn f(%s, p17):\n    return p17\n" % ", ".join(params16), 1,
      parse_error("ERROR: demasiados parametros (max 16)"))

methods = "class C:\n" + "".join("    fn m%d(self):\n        return %d\n" % (i, i) for i in range(16))
write("limits_frontend", "class_members_16", "eval", methods, 0,
      "=== INFO ===\n" + tree(block(class_def("C", *[fn_def("m%d" % i, ["self"], block(ret(lit(i)))) for i in range(16)]))))
write("limits_frontend", "class_members_17", "eval", methods + "    fn m16(self):\n        return 16\n", 1,
      parse_error("ERROR: demasiados metodos (max 16)"))

# --- eval: the variable table ----------------------------------------------

# A block holds at most 256 statements, so the names past the first 200 are
# assigned in the body of an "if 1:"; the variable table is flat.
names = ["a%d" % i for i in range(257)]


def variables_program(count, tail_text, tail_nodes):
    top = [(n, i) for i, n in enumerate(names[:200])]
    inner = [(names[i], i) for i in range(200, count)]
    text = " ".join("%s = %d" % p for p in top) + "\nif 1:\n    " + " ".join("%s = %d" % p for p in inner) + "\n" + tail_text
    nodes = [assign(n, lit(i)) for n, i in top] + [("NODE_IF", lit(1), block(*[assign(n, lit(i)) for n, i in inner]))]
    return text, "=== INFO ===\n" + tree(block(*(nodes + tail_nodes)))


text, shown = variables_program(256, "println(a255)\n", [call("println", var("a255"))])
write("limits_eval", "variables_256", "eval", text, 0, shown + "255\n")
text, shown = variables_program(257, "println(a0)\n", [call("println", var("a0"))])
write("limits_eval", "variables_257", "eval", text, 1, shown + "ERROR: demasiadas variables (max 256)\n")
# Assigning a known name again needs no new slot.
text, shown = variables_program(256, "a0 = 7\nprintln(a0)\n", [assign("a0", lit(7)), call("println", var("a0"))])
write("limits_eval", "variables_256_reassigned", "eval", text, 0, shown + "7\n")


# --- vm and mycpu: the compilers' tables -----------------------------------
# A compile-time limit ends the run after the tree, before any listing.


def split_program(statements_text, statement_nodes):
    """The first 200 statements at the top, the rest in the body of "if 1:"."""
    top_text, inner_text = statements_text[:200], statements_text[200:]
    text = " ".join(top_text) + "\nif 1:\n    " + " ".join(inner_text) + "\n"
    nodes = statement_nodes[:200] + [("NODE_IF", lit(1), block(*statement_nodes[200:]))]
    return text, "=== INFO ===\n" + tree(block(*nodes))


text, shown = split_program(["x = \"c%d\"" % i for i in range(257)],
                            [assign("x", ('NODE_STRING_LIT("c%d")' % i,)) for i in range(257)])
write("limits_vm", "constants_257", "vm", text, 1, shown + "error: demasiadas constantes (max 256)\n")

text, shown = split_program(["a%d = %d" % (i, i) for i in range(257)], [assign("a%d" % i, lit(i)) for i in range(257)])
write("limits_vm", "names_257", "vm", text, 1, shown + "error: demasiados nombres (max 256)\n")
write("limits_mycpu", "variables_257", "mycpu", text, 1, shown + "error: max variables reached (256)\n")

functions = "".join("fn f%d():\n    return %d\n" % (i, i) for i in range(65))
shown = "=== INFO ===\n" + tree(block(*[fn_def("f%d" % i, [], block(ret(lit(i)))) for i in range(65)]))
write("limits_vm", "functions_65", "vm", functions, 1, shown + "error: demasiadas funciones (max 64)\n")
write("limits_mycpu", "functions_65", "mycpu", functions, 1, shown + "error: max functions reached (64)\n")

# A class whose body is one comment line has no methods.
classes = "".join("class K%d:\n    //\n" % i for i in range(17))
write("limits_vm", "classes_17", "vm", classes, 1,
      "=== INFO ===\n" + tree(block(*[class_def("K%d" % i, ("NODE_NOOP",)) for i in range(17)]))
      + "error: demasiadas clases (max 16)\n")

# Every call inside a function body saves and restores each of the function's
# parameter words, so 50 calls inside a 16-parameter function need more than
# 4096 machine instructions.
params16 = ["p%d" % i for i in range(16)]
calls = "fn g():\n    return 0\nfn f(%s):\n    %s\n    return 0\n" % (", ".join(params16), " ".join(["g()"] * 50))
write("limits_mycpu", "instructions_past_4096", "mycpu", calls, 1,
      "=== INFO ===\n" + tree(block(fn_def("g", [], block(ret(lit(0)))),
                                    fn_def("f", params16, block(*([call("g")] * 50 + [ret(lit(0))])))))
      + "error: max instructions reached (4096)\n")

# --- vm: the fields of an instance -----------------------------------------
# Eight fields fit; setting one of them again is fine; a ninth ends the run.
fields = "abcdefgh"
text = ("class O:\n    fn m(self):\n        return 0\no = O()\n" + "".join("o.%s = %d\n" % (f, i + 1) for i, f in enumerate(fields))
        + "o.a = 9\nprintln(o.a, o.h)\no.i = 10\nprint(0)\n")
nodes = [class_def("O", fn_def("m", ["self"], block(ret(lit(0))))), assign("o", call("O"))]
nodes += [("NODE_DOT_ASSIGN(.%s)" % f, var("o"), lit(i + 1)) for i, f in enumerate(fields)]
nodes += [("NODE_DOT_ASSIGN(.a)", var("o"), lit(9)),
          call("println", ("NODE_DOT_ACCESS(.a)", var("o")), ("NODE_DOT_ACCESS(.h)", var("o"))),
          ("NODE_DOT_ASSIGN(.i)", var("o"), lit(10)), call("print", lit(0))]
names_vm = ["self", "O", "o"] + list(fields) + ["println", "i", "print"]
index = {n: i for i, n in enumerate(names_vm)}
code = ["NOP", "JUMP -> 0007", "STORE_VAR [0] self", "NOP", "CONST_INT 0", "RETURN", "RETURN", "CALL O(0 args)", "STORE_VAR [2] o"]
for i, f in enumerate(fields):
    code += ["CONST_INT %d" % (i + 1), "LOAD_VAR [2] o", "SET_FIELD [%d] %s" % (index[f], f)]
code += ["CONST_INT 9", "LOAD_VAR [2] o", "SET_FIELD [3] a",
         "LOAD_VAR [2] o", "GET_FIELD [3] a", "LOAD_VAR [2] o", "GET_FIELD [10] h", "CALL println(2 args)",
         "CONST_INT 10", "LOAD_VAR [2] o", "SET_FIELD [12] i", "CONST_INT 0", "CALL print(1 args)", "HALT"]
listing = ("=== Names (%d) ===\n" % len(names_vm) + "".join("  [%d] %s\n" % (i, n) for i, n in enumerate(names_vm))
           + "=== Constants (0) ===\n=== Bytecode (%d instructions) ===\n" % len(code)
           + "".join("%04d  %s\n" % (i, c) for i, c in enumerate(code))
           + "=== User Functions ===\n=== Classes ===\nclass O (1 methods)\n  [0002] m(self)\n=== End ===\n")
write("limits_vm", "fields_9", "vm", text, 1,
      "=== INFO ===\n" + tree(block(*nodes)) + listing + "98\nerror: too many fields (max 8)\n")
