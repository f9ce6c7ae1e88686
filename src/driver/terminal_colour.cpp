/*
 * Consults the environment before the descriptor: either variable can refuse colour, and only then
 * does isatty decide.
 */
#include "driver/terminal_colour.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool colour_allowed(int fd) {
  const char *no_colour = std::getenv("NO_COLOR");
  if (no_colour && no_colour[0] != '\0') return false;
  const char *term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return isatty(fd) == 1;
}
