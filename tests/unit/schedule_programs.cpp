// Programs shaped to tell collection schedules apart if anything could: a
// loop that keeps a growing structure alive (a list of instances, a string
// that keeps growing) while it makes garbage, and at a chosen turn, inside a
// function or at the bottom of a recursion, reads a handle as a number, prints
// one, tests one, or stops with an error. A seed gives the same text with any
// compiler: every piece is appended in the order its random choices are drawn.
#include "schedule_programs.h"

#include <string>

namespace {

struct Rng {
  uint32_t state;
};

uint32_t next(Rng &r, uint32_t below) {
  r.state = r.state * 1664525u + 1013904223u;
  return (r.state >> 8) % below;
}

std::string number(uint32_t n) { return std::to_string(n); }

// Reads of handles as numbers: those the output can depend on, and the three
// that read alike on every schedule (an object as a condition, == and != of
// two objects or two strings). `o` is an object or string variable, `p`
// another one.
const char *const kVmHandleReads[] = {
    "x = o - 0\n", "println(o - 0)\n", "x = o * 0\n", "x = 0 - o\n", "x = o / 1\n",
    "println(o < 100000)\n", "x = o > 5\n", "if o == 0:\n    println(1)\n", "if o != 72:\n    println(2)\n",
    "println(o - p)\n",
    // Identity and conditions: no handle reaches the output.
    "if o:\n    println(3)\n", "if o == p:\n    println(4)\n", "if o != p:\n    println(5)\n",
    "if o == o:\n    if o != p:\n        println(6)\n",
};
const char *const kEvalHandleReads[] = {
    "x = 1 + o\n", "println(o - 0)\n", "x = o * 0\n", "println(o < 100000)\n", "x = 7 / o\n",
    "println(o == 0)\n", "println(o - p)\n",
    "if o:\n    println(3)\n", "println(o == p)\n", "println(o != o)\n", "while o:\n    o = 0\n",
};
const char *const kVmErrors[] = {"println(neverAssigned)\n", "x = 7 / (i - i)\n", "x = head.nope\n", "x = len()\n",
                                 "x = 1 + \"a\"\n"};
const char *const kEvalErrors[] = {"println(neverAssigned)\n", "x = 7 / (i - i)\n", "x = nofunction(1)\n",
                                   "x = len(5) + 1\n"};

template <size_t N>
const char *pick(Rng &r, const char *const (&from)[N]) {
  return from[next(r, N)];
}

// Indents every line of `text` by `by`.
std::string indented(const std::string &text, const std::string &by) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    out += by + text.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

// A statement run once, at turn `turn` of the loop (a turn past the last one
// never comes).
std::string at_turn(uint32_t turn, const std::string &statement) {
  return "    if i == " + number(turn) + ":\n" + indented(statement, "        ");
}

}  // namespace

std::string generate_schedule_program(uint32_t seed, ProgramsFor mode) {
  Rng r{seed * 2246822519u + 7};
  const bool vm = mode == ProgramsFor::kVm;
  const uint32_t turns = next(r, 4) == 0 ? next(r, 20) : 50 + next(r, 400);
  const uint32_t keep_every = 1 + next(r, 12);
  std::string text;
  if (vm) {
    text +=
        "class Node:\n"
        "    fn init(self, v, rest):\n"
        "        self.v = v\n"
        "        self.rest = rest\n"
        "        self.tag = \"n\" + \"\"\n"
        "fn reads(o, p):\n" +
        indented(pick(r, kVmHandleReads), "    ") +
        "    return 0\n"
        "fn deep(n, s, o, p):\n"
        "    t = s + \"x\"\n"
        "    if n < 1:\n" +
        indented(pick(r, kVmHandleReads), "        ") +
        "        return len(t)\n"
        "    return deep(n - 1, t, o, p) + 1\n";
  }
  text += "head = 0\nkeep = \"k\"\nother = \"o\"\ntotal = 0\ni = 0\n";
  text += "while i < " + number(turns) + ":\n";
  if (vm) {
    // The list grows, or is dropped now and then.
    text += next(r, 3) == 0 ? "    if i - (i / 97) * 97 < 1:\n        head = 0\n" : "";
    text += "    head = Node(i, head)\n";
  }
  text += "    g = keep + \"garbage\" + other\n";
  text += "    total = total + len(g)\n";
  text += "    if i - (i / " + number(keep_every) + ") * " + number(keep_every) + " < 1:\n";
  text += "        keep = keep + \"ab\"\n";
  // What the chosen turns do: read a handle (directly, in a call, at the
  // bottom of a recursion), stop with an error, print.
  const uint32_t pieces = 1 + next(r, 3);
  for (uint32_t piece = 0; piece < pieces; piece++) {
    const uint32_t turn = next(r, turns + 10);
    const uint32_t kind = next(r, vm ? 6 : 4);
    std::string statement;
    if (kind == 0 || kind == 1) {
      std::string read = vm ? pick(r, kVmHandleReads) : pick(r, kEvalHandleReads);
      std::string o = vm && next(r, 2) == 0 ? "head" : "keep";
      std::string p = next(r, 2) == 0 ? "other" : "keep";
      statement = "o = " + o + "\np = " + p + "\n" + read;
    } else if (kind == 2) {
      statement = vm ? pick(r, kVmErrors) : pick(r, kEvalErrors);
    } else if (kind == 3) {
      statement = "println(total)\nprintln(keep)\n";
    } else if (kind == 4) {
      statement = "x = reads(head, keep)\n";
    } else {
      statement = "x = deep(" + number(next(r, 60)) + ", keep, head, other)\n";
    }
    text += at_turn(turn, statement);
  }
  text += "    i = i + 1\n";
  if (vm && next(r, 25) == 0) text += "debugHeap()\n";
  text += "println(total)\nprintln(len(keep))\n";
  if (vm) text += "println(head.v)\n";
  return text;
}
