// The library's entry: a run of a text in each mode prints what zorva prints
// for a file of that text, ends with its status and hands back its
// diagnostic; runs share nothing, one after another or on two threads at once.
#include <gtest/gtest.h>

#include <zorva/zorva.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char *const kProgram = "x = 1\nprintln(x + 2)\n";

// The echo and the tree of kProgram: the text, the empty line of its final
// newline, and seven lines of outline.
const std::string kFrontEnd =
    "=== CODE ===\n"
    "x = 1\n"
    "println(x + 2)\n"
    "\n"
    "=== INFO ===\n"
    "`-- NODE_BLOCK\n"
    "    |-- NODE_ASSIGN { name:\"x\" }\n"
    "    |   `-- NODE_INT_LIT(1)\n"
    "    `-- NODE_CALL(\"println\")\n"
    "        `-- NODE_BINOP('+')\n"
    "            |-- NODE_VAR(\"x\")\n"
    "            `-- NODE_INT_LIT(2)\n";

TEST(Embedding, EachModePrintsWhatZorvaPrints) {
  struct Case {
    zorva::Mode mode;
    std::string after_tree;
    int status;
    std::string diagnostic;
  };
  const Case kCases[] = {
      {zorva::Mode::eval, "3\n", 0, ""},
      {zorva::Mode::vm,
       "=== Names (2) ===\n  [0] x\n  [1] println\n=== Constants (0) ===\n"
       "=== Bytecode (8 instructions) ===\n0000  NOP\n0001  CONST_INT 1\n0002  STORE_VAR [0] x\n"
       "0003  LOAD_VAR [0] x\n0004  CONST_INT 2\n0005  ADD\n0006  CALL println(1 args)\n0007  HALT\n"
       "=== User Functions ===\n=== Classes ===\n=== End ===\n3\n",
       0, ""},
      // The register machine knows no built-in functions.
      {zorva::Mode::mycpu, "error: funcion 'println' no definida\n", 1, "error: funcion 'println' no definida"},
  };
  for (const Case &c : kCases) {
    std::string output;
    zorva::Result r = zorva::run(kProgram, c.mode, output);
    EXPECT_EQ(output, kFrontEnd + c.after_tree);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.diagnostic, c.diagnostic);
  }
}

// Each with its place: the byte, token, node or instruction it names, and the
// located form an embedder can show as zorva shows it on standard error.
TEST(Embedding, DiagnosticsOfEveryStageComeBack) {
  struct Case {
    const char *text;
    zorva::Mode mode;
    const char *diagnostic;
    int line, column, length;
    const char *caret;  // the located form's caret line
  };
  const Case kCases[] = {
      {"x = 1;\n", zorva::Mode::eval, "WARN: caracter no reconocido ';' en pos 5", 1, 6, 1, "     ^"},
      {"x = (1 +\n", zorva::Mode::eval, "ERROR: esperaba INT o ID, encontre tipo 22 value: \n", 1, 9, 1, "        ^"},
      {"println(y)\n", zorva::Mode::eval, "ERROR: variable 'y' no definida", 1, 9, 1, "        ^"},
      {"x = 2\nprintln(y)\n", zorva::Mode::vm, "error: variable 'y' no definida", 2, 9, 1, "        ^"},
      {"x = 1 + \"a\"\n", zorva::Mode::vm, "panic: var types mismatch on OP_ADD", 1, 5, 7, "    ^~~~~~~"},
      {"fn f(a):\n    return a\nx = f(1, 2)\n", zorva::Mode::mycpu, "error: f() espera 1 args, pero recibio 2", 3, 5,
       7, "    ^~~~~~~"},
  };
  for (const Case &c : kCases) {
    std::string output;
    zorva::Result r = zorva::run(c.text, c.mode, output);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(r.diagnostic, c.diagnostic);
    EXPECT_EQ(output.substr(output.size() - r.diagnostic.size() - 1), r.diagnostic + "\n");
    EXPECT_EQ(r.line, c.line) << c.text;
    EXPECT_EQ(r.column, c.column) << c.text;
    EXPECT_EQ(r.length, c.length) << c.text;
    std::string text = c.diagnostic;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::string heading = "<source>:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": error: " + text;
    std::string source_line = c.text;
    for (int line = 1; line < c.line; line++) source_line.erase(0, source_line.find('\n') + 1);
    source_line.erase(source_line.find('\n'));
    std::istringstream located(r.located);
    std::string first, second, third;
    std::getline(located, first);
    std::getline(located, second);
    std::getline(located, third);
    EXPECT_EQ(first, heading);
    EXPECT_EQ(second, source_line);
    EXPECT_EQ(third, c.caret);
  }
}

// A run without a diagnostic has no place; a warning still reaches the
// located form.
TEST(Embedding, ARunWithoutADiagnosticNamesNoPlace) {
  std::string output;
  zorva::Result r = zorva::run("println(1)\n", zorva::Mode::vm, output);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.line, 0);
  EXPECT_EQ(r.located, "");
  zorva::Result warned = zorva::run("s = \"a\"\nprintln(s == \"a\")\n", zorva::Mode::eval, output);
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.line, 0);
  EXPECT_EQ(warned.located.rfind("<source>:2:9: warning: '==' compares strings by identity, not by their text\n", 0), 0u)
      << warned.located;
}

// The text ends at its first NUL, as a file's does.
TEST(Embedding, TheTextEndsAtItsFirstNul) {
  std::string with_nul("println(1)\n", 11);
  with_nul += std::string("\0println(2)\n", 12);
  std::string output, expected;
  zorva::run(with_nul, zorva::Mode::eval, output);
  zorva::run("println(1)\n", zorva::Mode::eval, expected);
  EXPECT_EQ(output, expected);
}

// A sink that takes nothing ends the run with status 1, as a failed write to
// standard output ends zorva; the pieces it is offered come in order.
TEST(Embedding, ASinkThatFailsEndsTheRun) {
  struct Count {
    int calls = 0;
  } count;
  zorva::Sink refusing{[](void *user, const char *, std::size_t) {
                         static_cast<Count *>(user)->calls++;
                         return false;
                       },
                       &count};
  zorva::Result r = zorva::run("i = 0\nwhile 1:\n    println(i)\n    i = i + 1\n", zorva::Mode::vm, refusing);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count.calls, 1) << "nothing more is offered after a failed write";
}

// Many runs in one process, and two at once on two threads, each with its own
// context: every output is the one a single run gives.
TEST(Embedding, RunsShareNothingAcrossCallsAndThreads) {
  const std::string fib =
      "fn fib(n):\n    if n < 2:\n        return n\n    return fib(n - 1) + fib(n - 2)\n"
      "i = 0\nwhile i < 18:\n    print(fib(i))\n    print(\" \")\n    i = i + 1\n"
      "s = \"a\"\nj = 0\nwhile j < 200:\n    s = s + \"b\"\n    j = j + 1\nprintln(len(s))\n";
  std::string reference;
  ASSERT_EQ(zorva::run(fib, zorva::Mode::vm, reference).status, 0);
  ASSERT_NE(reference.find("0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 610 987 1597 201\n"), std::string::npos);
  for (int i = 0; i < 3; i++) {
    std::string again;
    zorva::run(fib, zorva::Mode::vm, again);
    EXPECT_EQ(again, reference);
  }
  std::vector<std::string> outputs(2);
  std::vector<int> mismatches(2, 0);
  auto worker = [&](int t) {
    for (int i = 0; i < 20; i++) {
      std::string output;
      zorva::Mode mode = i % 2 == 0 ? zorva::Mode::vm : zorva::Mode::eval;
      zorva::run(fib, mode, output);
      if (mode == zorva::Mode::vm && output != reference) mismatches[t]++;
      outputs[t] = output;
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches, std::vector<int>({0, 0}));
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(Embedding, TheVersionIsTheToolchains) { EXPECT_STREQ(zorva::version(), ZORVA_VERSION); }

}  // namespace
