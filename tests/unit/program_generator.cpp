// The generator keeps, for each point of the program it writes, the names that
// are surely assigned there: a name assigned inside an if or while body counts
// only until that body ends. Integers live in v*, strings in s*, instances in
// o*, loop counters in i<depth>; nothing but a loop's own header and its last
// line writes its counter. Every piece is appended in the order its random
// choices are drawn, so a seed gives the same text with any compiler.
#include "program_generator.h"

#include <string>
#include <vector>

namespace {

const char *const kTexts[] = {"a", "bc", "", "hello", "x y", "zz", "0"};
const char *const kIntNames[] = {"v0", "v1", "v2", "v3", "v4", "v5"};
const char *const kStringNames[] = {"s0", "s1", "s2", "s3"};
const char *const kObjectNames[] = {"o0", "o1", "o2"};
const char *const kOperators[] = {"+", "-", "*", "/", "<", ">", "==", "!="};

struct Scope {
  std::vector<std::string> ints, strings, objects;
};

// What a function's body is, which decides what its calls save.
enum class FnKind {
  kBody,       // random statements over its parameters and k0, then a return
  kStrings,    // (n, s): n counts down, s a string, a string made at every depth
  kPure,       // writes only its parameters: one return of an expression of them
  kCountdown,  // (n): recursion n deep, as fib recurses
  kWide,       // writes many names, the program's and its own
};

struct Function {
  std::string name;
  int32_t params;
  FnKind kind;
};

struct Gen {
  uint32_t state;
  ProgramsFor mode;
  bool errors;  // this program may stop with a run-time error
  bool has_class;        // some of K, L and N, whose instances have the same methods and fields
  bool classes[3];       // K, L, N
  int32_t n_params;      // N's init: the instance and 0 to 2 more
  bool has_bare_class;   // M, a class without init
  std::vector<Function> functions;  // callable from where the generator is now
  int32_t statements_left;          // keeps the program within the lexer's 1024 tokens
};

uint32_t next(Gen &g, uint32_t below) {
  g.state = g.state * 1664525u + 1013904223u;
  return (g.state >> 8) % below;
}

bool chance(Gen &g, uint32_t percent) { return next(g, 100) < percent; }

template <typename T>
const T &pick(Gen &g, const std::vector<T> &from) {
  return from[next(g, static_cast<uint32_t>(from.size()))];
}

template <size_t N>
const char *pick(Gen &g, const char *const (&from)[N]) {
  return from[next(g, N)];
}

// "n0", "f1": built by appending, which g++ 12 does not warn of wrongly
// (-Wrestrict), as it does for a literal added to a temporary string.
std::string numbered(const char *prefix, int32_t number) {
  std::string name = prefix;
  name += std::to_string(number);
  return name;
}

bool has(const std::vector<std::string> &names, const std::string &name) {
  for (const std::string &n : names) {
    if (n == name) return true;
  }
  return false;
}

void add_name(std::vector<std::string> &names, const std::string &name) {
  if (!has(names, name)) names.push_back(name);
}

void quoted(Gen &g, std::string &out) {
  out += '"';
  out += pick(g, kTexts);
  out += '"';
}

void int_literal(Gen &g, std::string &out) {
  uint32_t roll = next(g, 100);
  if (roll < 85) {
    out += std::to_string(next(g, 21));
  } else {
    out += roll < 90 ? "2147483647" : roll < 95 ? "65536" : "1000003";
  }
}

void string_expr(Gen &g, const Scope &s, int32_t depth, std::string &out);
void int_expr(Gen &g, const Scope &s, int32_t depth, std::string &out);

// An argument that the machine computes straight into a parameter: a
// variable or a bracketed expression, an arithmetic operator, a variable or a
// literal.
void shaped_argument(Gen &g, const Scope &s, int32_t depth, std::string &out) {
  const char *const operators[] = {"+", "-", "*", "/", "<", ">"};
  const std::string op = pick(g, operators);
  if (!s.ints.empty() && chance(g, 50)) {
    out += pick(g, s.ints);
  } else {
    out += '(';
    int_expr(g, s, depth + 1, out);
    out += ')';
  }
  out += ' ' + op + ' ';
  // A variable divisor may hold 0.
  if (!s.ints.empty() && chance(g, op == "/" ? 25 : 50)) {
    out += pick(g, s.ints);
  } else {
    out += std::to_string(op == "/" ? 1 + next(g, 9) : next(g, 21));
  }
}

// Two values computed on the stack, one operator over them, then an operator
// with a literal: ((v op k) first (w op k)) second k.
void pair_expr(Gen &g, const Scope &s, std::string &out) {
  const char *const inner[] = {"+", "-", "*"};
  const char *const second[] = {"+", "-", "*", "<", ">"};
  // Built by appending (g++ 12 warns wrongly of a literal added to a temporary).
  auto pushed = [&](std::string &text) {
    text += '(';
    text += s.ints.empty() ? std::to_string(next(g, 9)) : pick(g, s.ints);
    text += ' ';
    text += pick(g, inner);
    text += ' ';
    text += std::to_string(1 + next(g, 9));
    text += ')';
  };
  out += '(';
  pushed(out);
  out += ' ';
  out += pick(g, inner);
  out += ' ';
  pushed(out);
  out += ") ";
  out += pick(g, second);
  out += ' ';
  out += std::to_string(next(g, 30));
}

void call_of(Gen &g, const Scope &s, const Function &f, int32_t depth, std::string &out) {
  out += f.name;
  out += '(';
  if (f.kind == FnKind::kStrings) {
    out += std::to_string(next(g, 7));
    out += ", ";
    string_expr(g, s, depth + 1, out);
  } else if (f.kind == FnKind::kCountdown) {
    // Deep, but within the 64 frames, unless the program may stop on purpose.
    out += std::to_string(g.errors && chance(g, 10) ? 70 : next(g, 50));
  } else {
    int32_t args = f.params;
    if (g.errors && chance(g, 5)) args = static_cast<int32_t>(next(g, 3));  // too few or too many
    for (int32_t i = 0; i < args; i++) {
      if (i > 0) out += ", ";
      if (args == 1 && chance(g, 70)) {
        shaped_argument(g, s, depth + 1, out);
      } else {
        int_expr(g, s, depth + 1, out);
      }
    }
  }
  out += ')';
}

void int_expr(Gen &g, const Scope &s, int32_t depth, std::string &out) {
  uint32_t roll = next(g, 100);
  if (depth >= 3 || roll < 45) {
    if (!s.ints.empty() && chance(g, 60)) {
      out += pick(g, s.ints);
    } else if (g.errors && chance(g, 3)) {
      out += "undefinedName";
    } else {
      int_literal(g, out);
    }
  } else if (roll < 75 && !s.ints.empty() && chance(g, 12)) {
    // The remainder without an operator: left - (v / k) * k.
    if (chance(g, 50)) {
      out += pick(g, s.ints);
    } else {
      out += '(';
      int_expr(g, s, depth + 1, out);
      out += ')';
    }
    const std::string k = std::to_string(1 + next(g, 9));
    out += " - (" + pick(g, s.ints) + " / " + k + ") * " + k;
  } else if (roll < 75) {
    const std::string op = pick(g, kOperators);
    int_expr(g, s, depth + 1, out);
    out += ' ' + op + ' ';
    // A divisor is mostly a constant other than 0; a variable may hold 0.
    if (op == "/" && !s.ints.empty() && chance(g, 15)) {
      out += pick(g, s.ints);
    } else if (op == "/" && !(g.errors && chance(g, 20))) {
      out += std::to_string(1 + next(g, 9));
    } else {
      int_expr(g, s, depth + 1, out);
    }
  } else if (roll < 80) {
    out += '-';
    int_expr(g, s, depth + 1, out);
  } else if (roll < 86) {
    out += '(';
    int_expr(g, s, depth + 1, out);
    out += ')';
  } else if (roll < 91) {
    out += "len(";
    string_expr(g, s, depth + 1, out);
    out += ')';
  } else if (roll < 96 && g.mode == ProgramsFor::kVm && !g.functions.empty()) {
    call_of(g, s, pick(g, g.functions), depth, out);
  } else if (g.mode == ProgramsFor::kVm && !s.objects.empty()) {
    out += pick(g, s.objects);
    out += chance(g, 50) ? ".get()" : ".f";
  } else {
    int_literal(g, out);
  }
}

void string_expr(Gen &g, const Scope &s, int32_t depth, std::string &out) {
  uint32_t roll = next(g, 100);
  if (depth >= 3 || roll < 50) {
    if (!s.strings.empty() && chance(g, 60)) {
      out += pick(g, s.strings);
    } else {
      quoted(g, out);
    }
  } else if (roll < 60 && g.mode == ProgramsFor::kVm && !s.objects.empty()) {
    out += pick(g, s.objects);
    out += ".tag()";
  } else {
    string_expr(g, s, depth + 1, out);
    out += " + ";
    if (chance(g, 50)) {
      quoted(g, out);
    } else {
      string_expr(g, s, depth + 1, out);
    }
  }
}

void condition(Gen &g, const Scope &s, std::string &out) {
  if (!s.strings.empty() && chance(g, 8)) {
    out += pick(g, s.strings);
    return;
  }
  if (chance(g, 15)) {  // a number: true unless 0 (in eval, unless 0 or below for if)
    int_expr(g, s, 1, out);
    return;
  }
  if (chance(g, 20)) {  // two operands read in place, under any operator
    int_expr(g, s, 3, out);
    out += ' ';
    out += pick(g, kOperators);
    out += ' ';
    int_expr(g, s, 3, out);
    return;
  }
  std::string op = chance(g, 50) ? pick(g, kOperators) : (chance(g, 50) ? "<" : "==");
  if (op == "/") op = ">";
  int_expr(g, s, 1, out);
  out += ' ' + op + ' ';
  int_expr(g, s, 1, out);
}

void statement(Gen &g, Scope &s, int32_t depth, const std::string &indent, std::string &out);

// The statements of a body at `indent`, then `last_line` if any. What the body
// assigns is forgotten after it.
void body(Gen &g, Scope s, int32_t depth, const std::string &indent, const std::string &last_line, std::string &out) {
  int32_t count = 1 + static_cast<int32_t>(next(g, 3));
  for (int32_t i = 0; i < count; i++) statement(g, s, depth, indent, out);
  if (!last_line.empty()) out += indent + last_line + "\n";
}

void object_statement(Gen &g, Scope &s, const std::string &indent, std::string &out) {
  const std::string o = pick(g, kObjectNames);
  out += indent;
  if (!has(s.objects, o) || chance(g, 25)) {
    // K, L or N: the same methods and fields, different writes.
    const char *const names[] = {"K", "L", "N"};
    const int32_t args[] = {1, 2, g.n_params - 1};
    int32_t c = static_cast<int32_t>(next(g, 3));
    while (!g.classes[c]) c = (c + 1) % 3;
    out += o + " = " + names[c] + "(";
    for (int32_t i = 0; i < args[c]; i++) {
      if (i > 0) out += ", ";
      int_expr(g, s, 1, out);
    }
    out += ")\n";
    add_name(s.objects, o);
    return;
  }
  switch (next(g, 6)) {
    case 0:  // the method's value stays on the stack
      out += o + ".add(";
      int_expr(g, s, 1, out);
      out += ")\n";
      break;
    case 1: {
      const std::string name = pick(g, kIntNames);
      out += name + " = " + o + ".add(";
      int_expr(g, s, 1, out);
      out += ")\n";
      add_name(s.ints, name);
      break;
    }
    case 2: out += "println(" + o + ".get(), " + o + ".tag())\n"; break;
    case 3:
      out += o + ".f = ";
      int_expr(g, s, 1, out);
      out += "\n";
      break;
    case 4:
      out += o + ".g = ";
      string_expr(g, s, 1, out);
      out += "\n";
      break;
    default: {
      // An instance held by another's field, then read and written through it.
      const std::string other = pick(g, s.objects);
      out += o + ".link = " + other + "\n";
      out += indent + "println(" + o + ".link.get())\n";
      if (chance(g, 50)) {
        out += indent + o + ".link.f = ";
        int_expr(g, s, 1, out);
        out += "\n" + indent + "println(" + o + ".link.f)\n";
      }
      break;
    }
  }
}

void statement(Gen &g, Scope &s, int32_t depth, const std::string &indent, std::string &out) {
  g.statements_left--;
  const bool vm = g.mode == ProgramsFor::kVm;
  const uint32_t roll = next(g, 100);
  if (roll < 24) {
    const std::string name = pick(g, kIntNames);
    out += indent + name + " = ";
    int_expr(g, s, 0, out);
    out += "\n";
    add_name(s.ints, name);
  } else if (roll < 36) {
    // s = s + "text" with a string in s is the machine's fused append.
    const std::string name = pick(g, kStringNames);
    out += indent + name + " = ";
    if (has(s.strings, name) && chance(g, 50)) {
      out += name + " + ";
      quoted(g, out);
    } else {
      string_expr(g, s, 0, out);
    }
    out += "\n";
    add_name(s.strings, name);
  } else if (roll < 52) {
    out += indent + (chance(g, 50) ? "print(" : "println(");
    if (!chance(g, 5)) {
      if (chance(g, 60)) {
        int_expr(g, s, 0, out);
      } else {
        string_expr(g, s, 0, out);
      }
      if (chance(g, 25)) {  // eval prints only the first
        out += ", ";
        if (chance(g, 50)) {
          int_expr(g, s, 1, out);
        } else {
          string_expr(g, s, 1, out);
        }
      }
    }
    out += ")\n";
  } else if (roll < 62 && depth < 2 && g.statements_left > 2) {
    out += indent + "if ";
    condition(g, s, out);
    out += ":\n";
    body(g, s, depth + 1, indent + "    ", "", out);
  } else if (roll < 72 && depth < 2 && g.statements_left > 2) {
    const std::string counter = numbered("i", depth);
    out += indent + counter + " = 0\n";
    out += indent + "while " + counter + " < " + std::to_string(next(g, 6)) + ":\n";
    Scope inside = s;
    add_name(inside.ints, counter);
    const std::string step = counter + " = " + counter + " + 1";
    if (g.mode == ProgramsFor::kVm && chance(g, 50)) {
      // The counter steps first, so that any statement can end the body:
      // here one operator over two variables or literals, stored.
      out += indent + "    " + step + "\n";
      std::string last = pick(g, kIntNames);
      last += " = ";
      const char *const operators[] = {"+", "-", "*", "/", "<", ">"};
      const std::string op = pick(g, operators);
      if (chance(g, 25)) {
        pair_expr(g, inside, last);
      } else {
        // The left a variable or on the stack, the right a variable or a literal.
        last += chance(g, 30) ? "(" + pick(g, inside.ints) + " + 1)" : pick(g, inside.ints);
        last += " " + op + " ";
        last += chance(g, 50) ? std::to_string(1 + next(g, 9)) : pick(g, inside.ints);
      }
      body(g, inside, depth + 1, indent + "    ", last, out);
    } else {
      body(g, inside, depth + 1, indent + "    ", step, out);
    }
  } else if (roll < 75) {
    out += indent + "// " + pick(g, kTexts) + "\n";
  } else if (roll < 80) {
    const std::string name = pick(g, kIntNames);
    out += indent + name + " = len(";
    string_expr(g, s, 0, out);
    out += ")\n";
    add_name(s.ints, name);
  } else if (roll < 86 && vm && !g.functions.empty()) {
    if (chance(g, 50)) {
      const std::string name = pick(g, kIntNames);
      out += indent + name + " = ";
      call_of(g, s, pick(g, g.functions), 0, out);
      add_name(s.ints, name);
    } else {
      out += indent;
      call_of(g, s, pick(g, g.functions), 0, out);  // its value stays on the stack
    }
    out += "\n";
  } else if (roll < 95 && vm && g.has_class) {
    object_statement(g, s, indent, out);
  } else if (roll < 95 && vm && chance(g, 25)) {
    // A pair of operations, stored, printed or tested.
    switch (next(g, 3)) {
      case 0: {
        const std::string name = pick(g, kIntNames);
        out += indent + name + " = ";
        pair_expr(g, s, out);
        out += "\n";
        add_name(s.ints, name);
        break;
      }
      case 1:
        out += indent + "println(";
        pair_expr(g, s, out);
        out += ")\n";
        break;
      default:
        out += indent + "if ";
        pair_expr(g, s, out);
        out += ":\n" + indent + "    println(" + std::to_string(next(g, 9)) + ")\n";
        break;
    }
  } else if (roll < 95 && vm && g.has_bare_class && chance(g, 30)) {
    const std::string name = pick(g, kIntNames);
    out += indent + name + " = M().get() + M().n(";
    int_expr(g, s, 1, out);
    out += ")\n";
    add_name(s.ints, name);
  } else if (roll == 95 && vm) {
    out += indent + "debugHeap()\n";
  } else if (roll > 95 && g.errors) {
    switch (next(g, 4)) {
      case 0: out += indent + "print(neverAssigned)\n"; break;
      case 1: out += indent + "v0 = 7 / (3 - 3)\n"; break;
      case 2:  // a string where a number is expected
        out += indent + "print(";
        string_expr(g, s, 1, out);
        out += " - 1 + ";
        quoted(g, out);
        out += ")\n";
        break;
      default: out += indent + "v1 = len()\n"; break;
    }
  } else {
    out += indent + "v0 = ";
    int_literal(g, out);
    out += "\n";
    add_name(s.ints, "v0");
  }
}

// A function of integer parameters, some named like the program's own
// variables, which the call saves and the return restores; its body may read
// and write k0, which the program assigns first of all.
void function_text(Gen &g, const Function &f, std::string &out) {
  Scope s;
  add_name(s.ints, "k0");
  out += "fn " + f.name + "(";
  for (int32_t i = 0; i < f.params; i++) {
    const std::string name = chance(g, 40) ? std::string(kIntNames[i]) : numbered("n", i);
    add_name(s.ints, name);
    if (i > 0) out += ", ";
    out += name;
  }
  out += "):\n";
  std::string result = "return ";
  int_expr(g, s, 0, result);
  body(g, s, 1, "    ", result, out);
}

// Writes only its parameters (and what the functions it calls write): its
// calls save just those.
void pure_text(Gen &g, const Function &f, std::string &out) {
  Scope s;
  out += "fn " + f.name + "(";
  for (int32_t i = 0; i < f.params; i++) {
    const std::string name = chance(g, 50) ? std::string(kIntNames[i]) : numbered("a", i);
    if (has(s.ints, name)) {
      s.ints.push_back(numbered("b", i));
    } else {
      s.ints.push_back(name);
    }
    if (i > 0) out += ", ";
    out += s.ints.back();
  }
  out += "):\n    return ";
  if (chance(g, 30)) {
    out += pick(g, s.ints);  // LOAD_VAR; RETURN
  } else {
    int_expr(g, s, 0, out);
  }
  out += "\n";
}

// Recursion bounded by its first argument, with a string made at every depth
// while the callers wait.
void recursive_text(const Function &f, std::string &out) {
  out += "fn " + f.name + "(n, s):\n    t = s + \"x\"\n    if n < 1:\n        return len(t)\n";
  out += "    return " + f.name + "(n - 1, t) + 1\n";
}

void countdown_text(const Function &f, std::string &out) {
  out += "fn " + f.name + "(n):\n    if n < 1:\n        return 0\n";
  out += "    return " + f.name + "(n - 1) + 1\n";
}

// Many names written: the program's, k0, and some of its own, so that their
// slots lie close together or far apart.
void wide_text(Gen &g, const Function &f, std::string &out) {
  std::vector<std::string> pool(std::begin(kIntNames), std::end(kIntNames));
  pool.push_back("k0");
  for (int32_t i = 0; i < 4; i++) pool.push_back(f.name + numbered("u", i));
  Scope s;
  s.ints.push_back("x");
  out += "fn " + f.name + "(x):\n";
  const int32_t writes = 5 + static_cast<int32_t>(next(g, 4));
  for (int32_t i = 0; i < writes; i++) {
    const std::string name = pool[next(g, static_cast<uint32_t>(pool.size()))];
    out += "    " + name + " = ";
    int_expr(g, s, 1, out);
    out += "\n";
    add_name(s.ints, name);
  }
  out += "    return " + pick(g, s.ints) + "\n";
}

const char kClassText[] =
    "class K:\n"
    "    fn init(self, x):\n"
    "        self.f = x\n"
    "        self.g = \"k\" + \"\"\n"
    "    fn get(self):\n"
    "        return self.f\n"
    "    fn add(self, n):\n"
    "        self.f = self.f + n\n"
    "        return self.f\n"
    "    fn tag(self):\n"
    "        return self.g + \"!\"\n";

// The methods of K with other writes: its init writes v0, add writes k0 and
// calls a function when the program has one of one parameter, get reads k0.
std::string second_class_text(const std::vector<Function> &functions) {
  std::string call = "n";
  for (const Function &f : functions) {
    if (f.params == 1 && f.kind != FnKind::kStrings) call = f.kind == FnKind::kCountdown ? f.name + "(3)" : f.name + "(n)";
  }
  return "class L:\n"
         "    fn init(self, x, y):\n"
         "        self.f = x - y\n"
         "        self.g = \"l\"\n"
         "        v0 = y\n"
         "    fn get(self):\n"
         "        return self.f + k0\n"
         "    fn add(self, n):\n"
         "        k0 = " + call + "\n"
         "        self.f = self.f + k0\n"
         "        return self.f\n"
         "    fn tag(self):\n"
         "        return \"l\" + self.g\n";
}

// The methods of K again, with an init of `params` parameters and writes of
// the program's names in init and add, as many as the seed says.
std::string third_class_text(Gen &g, int32_t params) {
  std::string text = "class N:\n    fn init(self";
  const char *const extra[] = {"x", "y"};
  for (int32_t i = 1; i < params; i++) text += std::string(", ") + extra[i - 1];
  text += "):\n";
  text += params > 1 ? "        self.f = x\n" : "        self.f = 7\n";
  text += "        self.g = \"n\"\n";
  for (int32_t i = 0, writes = static_cast<int32_t>(next(g, 4)); i < writes; i++) {
    text += std::string("        ") + kIntNames[1 + i] + " = " + std::to_string(i) + "\n";
  }
  text += "    fn get(self):\n        return self.f\n    fn add(self, n):\n";
  for (int32_t i = 0, writes = static_cast<int32_t>(next(g, 5)); i < writes; i++) {
    text += std::string("        ") + kIntNames[2 + i % 4] + " = n + " + std::to_string(i) + "\n";
  }
  text += "        self.f = self.f - n\n        return self.f\n    fn tag(self):\n        return self.g\n";
  return text;
}

const char kBareClassText[] =
    "class M:\n"
    "    fn get(self):\n"
    "        return 4\n"
    "    fn n(self, a):\n"
    "        return a\n";

}  // namespace

std::string generate_program(uint32_t seed, ProgramsFor mode) {
  Gen g{seed * 2654435761u + 1, mode, false, false, {false, false, false}, 1, false, {}, 40};
  g.errors = chance(g, 15);
  std::string definitions;
  if (mode == ProgramsFor::kVm) {
    const int32_t functions = static_cast<int32_t>(next(g, 4));
    for (int32_t i = 0; i < functions; i++) {
      const uint32_t kind = next(g, 10);
      if (kind < 4) {
        Function f{numbered("f", i), static_cast<int32_t>(next(g, 4)), FnKind::kBody};
        function_text(g, f, definitions);  // calls only the functions before it
        g.functions.push_back(f);
      } else if (kind < 7) {
        Function f{numbered("p", i), chance(g, 50) ? 1 : 2 + static_cast<int32_t>(next(g, 3)), FnKind::kPure};
        pure_text(g, f, definitions);
        g.functions.push_back(f);
      } else if (kind < 9) {
        Function f{numbered("d", i), 1, FnKind::kCountdown};
        countdown_text(f, definitions);
        g.functions.push_back(f);
      } else {
        Function f{numbered("w", i), 1, FnKind::kWide};
        wide_text(g, f, definitions);
        g.functions.push_back(f);
      }
    }
    if (chance(g, 40)) {
      Function r{"r0", 2, FnKind::kStrings};
      recursive_text(r, definitions);
      g.functions.push_back(r);
    }
    if (chance(g, 50)) {
      g.has_class = true;
      for (bool &c : g.classes) c = chance(g, 60);
      if (!g.classes[0] && !g.classes[1] && !g.classes[2]) g.classes[next(g, 3)] = true;
      if (g.classes[0]) definitions += kClassText;
      if (g.classes[1]) definitions += second_class_text(g.functions);
      if (g.classes[2]) {
        g.n_params = 1 + static_cast<int32_t>(next(g, 3));
        definitions += third_class_text(g, g.n_params);
      }
    }
    if (chance(g, 30)) {
      g.has_bare_class = true;
      definitions += kBareClassText;
    }
  }
  // Definitions may come after their calls: the machine finds them by name.
  const bool definitions_first = chance(g, 70);
  // k0 comes first of all, so every function can read it.
  std::string text = mode == ProgramsFor::kVm ? "k0 = 5\n" : "";
  if (definitions_first) text += definitions;
  Scope s;
  if (mode == ProgramsFor::kVm) add_name(s.ints, "k0");
  const int32_t count = 4 + static_cast<int32_t>(next(g, 9));
  for (int32_t i = 0; i < count && g.statements_left > 0; i++) statement(g, s, 0, "", text);
  if (!definitions_first) text += definitions;
  return text;
}
