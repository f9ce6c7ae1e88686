// Runs a ZORVA program twice in vm mode in one process, through the library,
// and prints both outputs: each run is a fresh one, so the two are the same.
// Diagnostics and warnings go to standard error with their place, as zorva
// writes them.
//   embed PATH
#include <zorva/zorva.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "embed: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();

  int status = 0;
  for (int i = 1; i <= 2; i++) {
    std::string output;
    zorva::Result result = zorva::run(source, zorva::Mode::vm, output);
    std::fwrite(output.data(), 1, output.size(), stdout);
    std::printf("--- run %d of zorva %s: status %d\n", i, zorva::version(), result.status);
    if (result.status != 0) {
      std::printf("--- diagnostic: %s (line %d, column %d)\n", result.diagnostic.c_str(), result.line, result.column);
      status = result.status;
    }
    // What zorva would write to standard error: the diagnostic with its source
    // line and a caret under its place, and any warning.
    std::fputs(result.located.c_str(), stderr);
  }
  return status;
}
