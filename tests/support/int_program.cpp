// The generator keeps to what the three back ends agree on by design: integer
// literals fit the machine's 16-bit immediates; an if tests a comparison,
// since eval's if treats a negative number as false and the others as true;
// a while counts a counter it alone assigns, so it ends; expressions stay a
// few levels deep, well inside the machine's twelve registers and the
// parser's 1024 tokens.
#include "int_program.h"

namespace {

constexpr int kVariables = 5;
constexpr int kMaxExpressionDepth = 4;
constexpr int kMaxNesting = 2;  // an if or while inside an if or while inside one

uint64_t splitmix(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) on "text" + std::string.
std::string named(const char *prefix, uint32_t n) { return std::string(prefix).append(std::to_string(n)); }

std::string variable(Choices &c) { return named("v", choose(c, kVariables)); }

// Small numbers most of the time, and the edges of the 16-bit immediate.
std::string literal(Choices &c) {
  static const uint32_t kEdges[] = {0, 1, 2, 3, 7, 10, 255, 32767, 32768, 65535};
  switch (choose(c, 4)) {
    case 0:
      return std::to_string(choose(c, 10));
    case 1:
      return std::to_string(kEdges[choose(c, sizeof kEdges / sizeof kEdges[0])]);
    case 2:
      return std::to_string(choose(c, 100));
    default:
      return std::to_string(choose(c, 65536));
  }
}

const char *const kComparisons[] = {"<", ">", "==", "!="};
const char *const kOperators[] = {"+", "-", "*", "/", "<", ">", "==", "!=", "+", "-", "*"};

std::string expression(Choices &c, int depth) {
  uint32_t kind = depth >= kMaxExpressionDepth ? choose(c, 2) : choose(c, 6);
  switch (kind) {
    case 0:
      return literal(c);
    case 1:
      return variable(c);
    case 2:
      if (choose(c, 2)) return std::string("-").append(variable(c));
      return std::string("-(").append(expression(c, depth + 1)).append(")");
    default: {
      std::string left = expression(c, depth + 1);
      const char *op = kOperators[choose(c, sizeof kOperators / sizeof kOperators[0])];
      std::string right = expression(c, depth + 1);
      return std::string("(").append(left).append(" ").append(op).append(" ").append(right).append(")");
    }
  }
}

std::string comparison(Choices &c) {
  std::string left = expression(c, 1);
  const char *op = kComparisons[choose(c, 4)];
  return left + " " + op + " " + expression(c, 1);
}

void block(Choices &c, std::string &out, int nesting, uint32_t statements);

void statement(Choices &c, std::string &out, int nesting) {
  const std::string indent(static_cast<size_t>(4 * nesting), ' ');
  uint32_t kind = nesting >= kMaxNesting ? 0 : choose(c, 5);
  if (kind <= 2) {
    std::string target = variable(c);
    out += indent + target + " = " + expression(c, 0) + "\n";
  } else if (kind == 3) {
    out += indent + "if " + comparison(c) + ":\n";
    block(c, out, nesting + 1, 1 + choose(c, 3));
  } else {
    // The counter of nesting level n is cn; loops inside use deeper ones. It
    // counts up to a bound, or down to 0 under a bare condition, which all
    // three take as true for any number but 0.
    const std::string counter = named("c", static_cast<uint32_t>(nesting));
    const std::string bound = std::to_string(choose(c, 5));
    const bool up = choose(c, 2) == 0;
    out += indent + counter + " = " + (up ? "0" : bound) + "\n";
    out += indent + "while " + counter + (up ? " < " + bound : "") + ":\n";
    block(c, out, nesting + 1, 1 + choose(c, 3));
    out += indent + "    " + counter + " = " + counter + (up ? " + 1\n" : " - 1\n");
  }
}

void block(Choices &c, std::string &out, int nesting, uint32_t statements) {
  for (uint32_t i = 0; i < statements; i++) statement(c, out, nesting);
}

}  // namespace

Choices seeded_choices(uint64_t seed) { return Choices{nullptr, 0, 0, seed}; }

Choices byte_choices(const uint8_t *bytes, size_t size) { return Choices{bytes, size, 0, 0}; }

uint32_t choose(Choices &c, uint32_t count) {
  if (count <= 1) return 0;
  if (!c.bytes) return static_cast<uint32_t>(splitmix(c.seed) % count);
  uint32_t value = 0;
  for (uint32_t room = 1; room < count && c.at < c.size; room <<= 8) value = (value << 8) | c.bytes[c.at++];
  return value % count;
}

std::string generate_int_program(Choices &c) {
  std::string out;
  for (uint32_t i = 0; i < kVariables; i++) out.append(named("v", i)).append(" = ").append(literal(c)).append("\n");
  for (uint32_t i = 0; i < kMaxNesting; i++) out.append(named("c", i)).append(" = 0\n");
  block(c, out, 0, 1 + choose(c, 10));
  return out;
}
