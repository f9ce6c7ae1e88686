#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "frontend/tree_printer.h"

namespace {

std::string printed(const Node *node) {
  return capture([&] { ast_debug(test_out(), node); }).output;
}

TEST(TreePrinter, AbsentNodePrintsNothing) {
  EXPECT_EQ(capture([] { ast_print(test_out(), nullptr, "prefix", 1); }).output, "");
}

TEST(TreePrinter, MethodCallMarksDependOnArguments) {
  EXPECT_EQ(printed(parse_text("o.m()")),
            "`-- NODE_BLOCK\n"
            "    `-- NODE_METHOD_CALL(.m, 0 args)\n"
            "        `-- NODE_VAR(\"o\")\n");
  EXPECT_EQ(printed(parse_text("o.m(1, 2)")),
            "`-- NODE_BLOCK\n"
            "    `-- NODE_METHOD_CALL(.m, 2 args)\n"
            "        |-- NODE_VAR(\"o\")\n"
            "        |-- NODE_INT_LIT(1)\n"
            "        `-- NODE_INT_LIT(2)\n");
}

TEST(TreePrinter, ReturnWithoutValueAndUnknownKind) {
  Node *ret = make_node(test_run(), NODE_RETURN);
  EXPECT_EQ(printed(ret), "`-- NODE_RETURN\n");
  Node *odd = make_node(test_run(), static_cast<NodeKind>(99));
  EXPECT_EQ(capture([&] { ast_print(test_out(), odd, "ab", 0); }).output, "ab|-- UNKNOWN\n");
  odd->kind = static_cast<NodeKind>(-1);
  EXPECT_EQ(printed(odd), "`-- UNKNOWN\n");
  odd->kind = NODE_KIND_COUNT;
  EXPECT_EQ(printed(odd), "`-- UNKNOWN\n");
}

// x = 1 + 1 + ... + 1 (71 ones) nests 70 additions to the left, so the
// innermost operands stand at depth 72. Ancestors at depths 0 to 2 (block,
// assignment, outermost addition) are last children; the additions below them
// are left operands, so each adds a bar. From depth 64 on the prefix is the
// first 255 characters.
TEST(TreePrinter, DeepPrefixesStopAt255Characters) {
  std::string text = "x = 1";
  for (int i = 0; i < 70; i++) text += " + 1";
  auto prefix = [](int depth) {
    std::string p;
    for (int j = 0; j < depth; j++) p += j < 3 ? "    " : "|   ";
    return p.substr(0, 255);
  };
  std::string want = "`-- NODE_BLOCK\n" + prefix(1) + "`-- NODE_ASSIGN { name:\"x\" }\n" + prefix(2) + "`-- NODE_BINOP('+')\n";
  for (int d = 3; d <= 71; d++) want += prefix(d) + "|-- NODE_BINOP('+')\n";
  want += prefix(72) + "|-- NODE_INT_LIT(1)\n";
  for (int d = 72; d >= 3; d--) want += prefix(d) + "`-- NODE_INT_LIT(1)\n";
  std::string got = printed(parse_text(text.c_str()));
  EXPECT_EQ(got, want);
  EXPECT_EQ(prefix(64).size(), 255u);
  EXPECT_EQ(prefix(72), prefix(64));
}

}  // namespace
