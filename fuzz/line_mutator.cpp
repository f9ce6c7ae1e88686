// A mutator that knows the language is line-based and indented: besides
// libFuzzer's own byte mutations (which use the dictionary), it copies, drops,
// swaps and re-indents whole lines and inserts statement lines at the
// indentation of their neighbour, so that mutants keep reaching the back ends.
// The result never exceeds max_size bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

namespace {

const char *const kStatements[] = {
    "while i < 3:", "if x:", "if x == y:", "fn f(a, b):", "fn init(self, v):", "class C:", "return a",
    "return self.v", "x = x + 1", "i = i + 1", "s = s + \"ab\"", "print(x)", "println(f(1, 2))",
    "self.v = v", "c = C(1)", "println(c.v)", "c.m()", "debugHeap()", "x = len(s)", "x = 0 - 2147483647 - 1",
    "y = x / 0", "// note",
};
constexpr size_t kStatementCount = sizeof kStatements / sizeof kStatements[0];

std::vector<std::string> split_lines(const uint8_t *data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(static_cast<char>(data[i]));
    }
  }
  return lines;
}

size_t leading_spaces(const std::string &line) {
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') n++;
  return n;
}

void mutate_lines(std::vector<std::string> &lines, std::mt19937 &rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  size_t at = pick(lines.size());
  switch (pick(5)) {
    case 0:  // copy a line somewhere else
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size() + 1)), lines[at]);
      break;
    case 1:  // drop a line
      if (lines.size() > 1) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    case 2:  // swap two lines
      std::swap(lines[at], lines[pick(lines.size())]);
      break;
    case 3:  // one level more or less
      if (leading_spaces(lines[at]) >= 4 && (rng() & 1)) {
        lines[at].erase(0, 4);
      } else {
        lines[at].insert(0, "    ");
      }
      break;
    default: {  // a statement line at the indentation of the line it goes before
      std::string line(leading_spaces(lines[at]), ' ');
      line += kStatements[pick(kStatementCount)];
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
      break;
    }
  }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
  std::mt19937 rng(seed);
  if (size == 0 || rng() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
  std::vector<std::string> lines = split_lines(data, size);
  mutate_lines(lines, rng);
  std::string text;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  if (text.size() > max_size) text.resize(max_size);
  std::memcpy(data, text.data(), text.size());
  return text.size();
}
