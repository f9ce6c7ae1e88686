// Reads the repository's programs from ZORVA_SOURCE_DIR, set by the build.
#include "program_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "capture.h"
#include "schedule_programs.h"

namespace {

std::string file_text(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  std::string text = bytes.str();
  // A text without a NUL is kept whole, since find then gives npos and substr takes everything.
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::vector<CorpusProgram> repository_programs() {
  namespace fs = std::filesystem;
  const fs::path root(ZORVA_SOURCE_DIR);
  std::vector<fs::path> paths;
  for (const auto &entry : fs::recursive_directory_iterator(root / "tests" / "golden")) {
    if (entry.path().extension() != ".zv") continue;
    bool for_zorva = false;
    for (const char *mode : {".eval.expect", ".vm.expect", ".mycpu.expect"}) {
      fs::path expect = entry.path();
      // replace_extension changes the path in place, so each mode starts from a fresh copy: a.zv
      // gives a.eval.expect, but a second call on that would give a.eval.vm.expect.
      for_zorva = for_zorva || fs::exists(expect.replace_extension(mode));
    }
    if (for_zorva) paths.push_back(entry.path());
  }
  for (const auto &entry : fs::directory_iterator(root / "examples")) {
    if (entry.path().extension() == ".zv") paths.push_back(entry.path());
  }
  // Directory iterators promise no order; sorting gives the same order on every run.
  std::sort(paths.begin(), paths.end());
  std::vector<CorpusProgram> programs;
  for (const fs::path &path : paths) programs.push_back({fs::relative(path, root).string(), file_text(path)});
  return programs;
}

namespace {

// Every `< N` with N of four digits or more becomes `< 297`.
std::string shorten_loops(const std::string &text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    // Past the two characters of a possible "< ". At the last character this is one beyond the
    // end, which the loop's bound check catches, leaving a digit count of 0.
    size_t digits = i + 2;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    // "< 50000" becomes "< 297", while "< 999" and "<= 5000" stay as they are.
    if (text.compare(i, 2, "< ") == 0 && digits - (i + 2) >= 4) {
      out += "< 297";
      i = digits;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, or the search would match forever.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

}  // namespace

std::vector<CorpusProgram> bench_programs() {
  namespace fs = std::filesystem;
  const fs::path root(ZORVA_SOURCE_DIR);
  std::vector<fs::path> paths;
  for (const auto &entry : fs::directory_iterator(root / "bench" / "programs")) {
    if (entry.path().extension() == ".zv") paths.push_back(entry.path());
  }
  // The extension of these two is .in, so they are added by name.
  paths.push_back(root / "bench" / "chain" / "chain.zv.in");
  paths.push_back(root / "bench" / "chain" / "chain_read.zv.in");
  std::sort(paths.begin(), paths.end());
  std::vector<CorpusProgram> programs;
  for (const fs::path &path : paths) {
    std::string text = shorten_loops(file_text(path));
    // Matches the exact text only: a call with another argument keeps its full size.
    replace_all(&text, "fib(32)", "fib(12)");
    replace_all(&text, "make(15)", "make(5)");
    replace_all(&text, "make(17)", "make(6)");
    replace_all(&text, "@N@", "300");
    programs.push_back({fs::relative(path, root).string() + " (cut)", text});
  }
  return programs;
}

std::vector<CorpusProgram> generated_programs(ProgramsFor mode, uint32_t count) {
  std::vector<CorpusProgram> programs;
  for (uint32_t seed = 0; seed < count; seed++) {
    // The seed in the name, together with the mode, is enough to generate the program again.
    programs.push_back({"generated " + std::to_string(seed), generate_program(seed, mode)});
  }
  return programs;
}

std::vector<CorpusProgram> schedule_programs(ProgramsFor mode, uint32_t count) {
  std::vector<CorpusProgram> programs;
  for (uint32_t seed = 0; seed < count; seed++) {
    programs.push_back({"schedule program " + std::to_string(seed), generate_schedule_program(seed, mode)});
  }
  return programs;
}

Node *parse_or_null(const std::string &text) {
  Node *root = nullptr;
  RunResult r = capture([&] { root = parse_text(text.c_str()); });
  return r.ended ? nullptr : root;
}

std::string first_difference(const std::string &a, const std::string &b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
  // Up to 40 bytes before the difference and 40 from it on: at 100 the window is bytes 60 to 139.
  // The test for 40 keeps the unsigned subtraction from wrapping, and `at` never passes the end of
  // either text, so substr cannot throw.
  auto around = [at](const std::string &s) { return s.substr(at < 40 ? 0 : at - 40, 80); };
  return "at byte " + std::to_string(at) + ":\n[" + around(a) + "]\n[" + around(b) + "]";
}
