// The guess that starts a vm run on the full schedule: which programs it
// picks, and that picking changes no byte: every repository program, the
// schedule programs and generated ones print the same and end alike with the
// guess and without it.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "driver/handle_read_guess.h"
#include "driver_run.h"
#include "program_corpus.h"

namespace {

struct GuessCase {
  const char *name;
  const char *program;
  bool guessed;
};

void PrintTo(const GuessCase &c, std::ostream *os) { *os << c.name; }

const char kNode[] = "class Node:\n    fn init(self, v, rest):\n        self.v = v\n        self.rest = rest\n";

const GuessCase kGuessCases[] = {
    // A handle read as a number: the run would start again.
    {"difference_of_an_instance", "head = 0\nhead = Node(1, head)\nx = head - 1\n", true},
    {"through_another_name", "a = Node(1, 0)\nb = a\nc = b * 2\n", true},
    {"a_string_divided", "s = \"ab\"\nn = s / 2\n", true},
    {"a_concatenation_compared", "s = \"ab\" + \"c\"\nif s < 3:\n    println(1)\n", true},
    {"a_constructor_call_itself", "x = Node(1, 0) - 5\n", true},
    {"inside_a_function", "fn f():\n    t = Node(1, 0)\n    return t - 1\nprintln(f())\n", true},
    // Reads that give the same answer on every schedule, or no handle at all.
    {"compared_with_zero", "t = Node(1, 0)\nif t != 0:\n    println(1)\nif t == 0:\n    println(2)\n", false},
    {"ordered_against_zero", "t = Node(1, 0)\nif t > 0:\n    println(1)\nif 0 < t:\n    println(2)\n", false},
    {"two_instances_compared", "a = Node(1, 0)\nb = a\nprintln(a == b)\n", false},
    {"concatenation_alone", "p = \"ab\"\ns = p + \"cd\"\nprintln(len(s) - 1)\n", false},
    {"a_name_that_also_holds_a_number", "h = Node(1, 0)\nh = 5\nx = h - 1\n", false},
    {"a_field_read", "h = Node(1, 0)\nv = h.v\nx = v - 1\n", false},
    {"a_parameter", "fn f(a):\n    return a - 1\nprintln(f(Node(1, 0)))\n", false},
    {"a_number_from_a_call", "fn g():\n    return 3\nn = g()\nx = n - 1\n", false},
    {"a_call_of_no_class", "x = Leaf(1) - 1\n", false},
};

class HandleReadGuess : public ::testing::TestWithParam<GuessCase> {};

TEST_P(HandleReadGuess, PicksTheProgramsThatReadAHandle) {
  const GuessCase &c = GetParam();
  std::string text = std::string(kNode) + c.program;
  Node *root = parse_or_null(text);
  ASSERT_NE(root, nullptr) << text;
  EXPECT_EQ(likely_reads_handles(root), c.guessed) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleReadGuess, ::testing::ValuesIn(kGuessCases),
                         [](const ::testing::TestParamInfo<GuessCase> &info) { return std::string(info.param.name); });

struct Ending {
  std::string output;
  int status;
  bool started_again;
};

Ending run_vm(const std::string &text, bool guess) {
  DriverRun d;
  d.run->text = text.c_str();
  d.run->guess_handle_reads = guess;
  Ending e;
  e.status = d.body([](::Run *run) { return run_source(run, "vm"); });
  e.output = d.output();
  e.started_again = d.run->started_again;
  return e;
}

TEST(HandleReadGuess, ChangesNoByteOfAnyRun) {
  std::vector<CorpusProgram> programs = repository_programs();
  for (const auto &more : {bench_programs(), schedule_programs(ProgramsFor::kVm, 150),
                           generated_programs(ProgramsFor::kVm, 150)}) {
    programs.insert(programs.end(), more.begin(), more.end());
  }
  int32_t guessed = 0;
  for (const CorpusProgram &p : programs) {
    Node *root = parse_or_null(p.text);
    if (!root) continue;
    SCOPED_TRACE(p.name + "\n" + p.text);
    Ending with = run_vm(p.text, true);
    Ending without = run_vm(p.text, false);
    ASSERT_TRUE(with.output == without.output) << first_difference(with.output, without.output);
    EXPECT_EQ(with.status, without.status);
    if (likely_reads_handles(root)) {
      guessed++;
      EXPECT_FALSE(with.started_again);  // it began on the full schedule
    }
  }
  // The corpus holds programs of both kinds, so both routes were compared.
  EXPECT_GT(guessed, 0);
  EXPECT_LT(guessed, static_cast<int32_t>(programs.size()));
}

}  // namespace
