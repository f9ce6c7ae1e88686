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

struct Function {
  std::string name;
  int32_t params;
  bool recursive;  // (n, s): n counts down, s a string
};

struct Gen {
  uint32_t state;
  ProgramsFor mode;
  bool errors;  // this program may stop with a run-time error
  bool has_class;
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

void call_of(Gen &g, const Scope &s, const Function &f, int32_t depth, std::string &out) {
  out += f.name;
  out += '(';
  if (f.recursive) {
    out += std::to_string(next(g, 7));
    out += ", ";
    string_expr(g, s, depth + 1, out);
  } else {
    int32_t args = f.params;
    if (g.errors && chance(g, 5)) args = static_cast<int32_t>(next(g, 3));  // too few or too many
    for (int32_t i = 0; i < args; i++) {
      if (i > 0) out += ", ";
      int_expr(g, s, depth + 1, out);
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
    out += o + " = K(";
    int_expr(g, s, 1, out);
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
      // An instance held by another's field, then read through it.
      const std::string other = pick(g, s.objects);
      out += o + ".link = " + other + "\n";
      out += indent + "println(" + o + ".link.get())\n";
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
    body(g, inside, depth + 1, indent + "    ", counter + " = " + counter + " + 1", out);
  } else if (roll < 75) {
    out += indent + "// " + pick(g, kTexts) + "\n";
  } else if (roll < 80) {
    const std::string name = pick(g, kIntNames);
    out += indent + name + " = len(";
    string_expr(g, s, 0, out);
    out += ")\n";
    add_name(s.ints, name);
  } else if (roll < 86 && vm && !g.functions.empty()) {
    out += indent;
    call_of(g, s, pick(g, g.functions), 0, out);  // its value stays on the stack
    out += "\n";
  } else if (roll < 95 && vm && g.has_class) {
    object_statement(g, s, indent, out);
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
// variables, which the call saves and the return restores.
void function_text(Gen &g, const Function &f, std::string &out) {
  Scope s;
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

// Recursion bounded by its first argument, with a string made at every depth
// while the callers wait.
void recursive_text(const Function &f, std::string &out) {
  out += "fn " + f.name + "(n, s):\n    t = s + \"x\"\n    if n < 1:\n        return len(t)\n";
  out += "    return " + f.name + "(n - 1, t) + 1\n";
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

}  // namespace

std::string generate_program(uint32_t seed, ProgramsFor mode) {
  Gen g{seed * 2654435761u + 1, mode, false, false, {}, 40};
  g.errors = chance(g, 15);
  std::string definitions;
  if (mode == ProgramsFor::kVm) {
    const int32_t functions = static_cast<int32_t>(next(g, 3));
    for (int32_t i = 0; i < functions; i++) {
      Function f{numbered("f", i), static_cast<int32_t>(next(g, 3)), false};
      function_text(g, f, definitions);  // calls only the functions before it
      g.functions.push_back(f);
    }
    if (chance(g, 40)) {
      Function r{"r0", 2, true};
      recursive_text(r, definitions);
      g.functions.push_back(r);
    }
    if (chance(g, 50)) {
      g.has_class = true;
      definitions += kClassText;
    }
  }
  // Definitions may come after their calls: the machine finds them by name.
  const bool definitions_first = chance(g, 70);
  std::string text = definitions_first ? definitions : "";
  Scope s;
  const int32_t count = 4 + static_cast<int32_t>(next(g, 9));
  for (int32_t i = 0; i < count && g.statements_left > 0; i++) statement(g, s, 0, "", text);
  if (!definitions_first) text += definitions;
  return text;
}
