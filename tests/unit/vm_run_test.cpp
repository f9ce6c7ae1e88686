// Programs run on the machine: data, control flow, built-ins, calls, classes
// and the run-time errors, each with its exact output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vm_fixture.h"

namespace {

// Each row of this table is a script handed to VmRun, whose captured output, halt flag and failure
// flag one parameterized test compares with the row. A second table, of CountCase rows, runs every
// program in both the fused and the plain form and also checks the source place reported for a bad
// call. The tests after the tables look beneath the output: they read the stack height, the
// variables and raw arena bytes through load_i32, load_u32 and load_u64. Each test builds its own
// VmRun and reads the machine through it while it is in scope.
struct Case {
  const char *name;
  const char *text;
  const char *output;
  bool halted;  // false: a run-time error stopped the machine
};

// Holds no state; it only gives the four lists below a common test body. The list prefixes (Data,
// Builtins, Calls, Faults) keep their test names apart, so a case name need be unique only within
// its own list.
class VmPrograms : public ::testing::TestWithParam<Case> {};

// The captured output holds what the program printed followed by any diagnostic, with nothing
// between them. A program that prints 1 and then divides by zero is therefore expected to give
// "1error: division by zero".
TEST_P(VmPrograms, WriteExactly) {
  VmRun run(GetParam().text);
  EXPECT_EQ(run.output, GetParam().output);
  EXPECT_EQ(run.halted, GetParam().halted);
  // failed must be the exact opposite of halted, so a machine that stops without setting either
  // flag, or sets both, does not pass.
  EXPECT_EQ(run.vm->failed, GetParam().halted ? 0 : 1);
}

// Turns the row's name into the test's name, so names may hold only letters, digits and
// underscores. The CountCase list further down has a different parameter type and needs its own
// function.
std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

// print puts nothing between its arguments, so "10100" is five separate comparison results.
// Integers are 32 bits and wrap: 65536 * 65536 is 2^32 and gives 0, and the most negative value
// times or over -1 gives itself. Division truncates toward zero, so -7 / 2 is -3, not -4. Two
// equal literals make two objects: with s and t sharing one handle and u holding another, the four
// equality tests give 1, 0, 0, 1. The handle arithmetic case prints "01" whatever nonzero handle s
// has.
INSTANTIATE_TEST_SUITE_P(
    Data, VmPrograms,
    ::testing::Values(
        Case{"concatenation_keeps_operands", "a = \"a\"\nb = \"b\"\nprintln(a + b)\nprint(a, b)\n", "ab\nab", true},
        Case{"concatenation_of_empty_strings", "print(\"\" + \"x\" + \"\")\n", "x", true},
        Case{"string_plus_int", "print(\"a\" + 1)\n", "panic: var types mismatch on OP_ADD\n", false},
        Case{"int_plus_string", "print(1 + \"a\")\n", "panic: var types mismatch on OP_ADD\n", false},
        Case{"division_truncates", "x = 0 - 7\nprint(7 / 2, \" \", x / 2)\n", "3 -3", true},
        Case{"sum_wraps", "print(2147483647 + 1)\n", "-2147483648", true},
        Case{"product_and_difference_wrap", "m = 0 - 2147483647 - 1\nprint(m - 1, \" \", 65536 * 65536, \" \", m * (0 - 1))\n",
             "2147483647 0 -2147483648", true},
        Case{"most_negative_over_minus_one", "m = 0 - 2147483647 - 1\nprint(m / (0 - 1))\n", "-2147483648", true},
        Case{"division_by_zero", "print(1)\nx = 4 / 0\nprint(2)\n", "1error: division by zero\n", false},
        Case{"comparisons", "print(3 < 5, 5 < 3, 5 > 3, 3 > 5, 3 < 3)\n", "10100", true},
        Case{"equality_of_integers", "print(3 == 3, 3 != 3, 2 == 3, 2 != 3)\n", "1001", true},
        Case{"equality_of_objects_is_by_handle",
             "s = \"a\"\nt = s\nu = \"a\"\nprint(s == t, s != t, s == u, s != u)\n", "1001", true},
        Case{"string_arithmetic_uses_handle_bits", "s = \"a\"\nprint(s - s, s / s)\n", "01", true},
        Case{"undefined_after_skipped_if", "if 0:\n    y = 1\nprint(y)\n", "error: variable 'y' no definida\n", false},
        Case{"object_condition_is_true", "if \"\":\n    print(1)\n", "1", true},
        Case{"negative_condition_is_true", "if 0 - 1:\n    print(1)\n", "1", true},
        Case{"while_counts", "x = 1\nwhile x < 3:\n    x = x + 1\nprint(x)\n", "3", true},
        // s = s + "text" runs as one step when s holds a string, and as the
        // plain instructions otherwise.
        Case{"append_in_a_loop", "s = \"\"\ni = 0\nwhile i < 3:\n    s = s + \"ab\"\n    i = i + 1\nprint(s, len(s))\n",
             "ababab6", true},
        Case{"append_into_another_variable", "s = \"x\"\nt = s + \"y\"\nprint(s, t)\n", "xxy", true},
        Case{"append_to_an_integer", "s = 5\ns = s + \"ab\"\nprint(1)\n", "panic: var types mismatch on OP_ADD\n", false},
        Case{"append_to_an_undefined_variable", "s = t + \"ab\"\n", "error: variable 't' no definida\n", false},
        Case{"append_to_an_instance", "class P:\n    fn init(self):\n        self.x = 1\ns = P()\ns = s + \"ab\"\n",
             "panic: var types mismatch on OP_ADD\n", false}),
    case_name);

// Several rows pin behaviour that looks accidental but that programs can observe. len treats its
// wrong arguments differently: an integer yields no value and no error of its own, while an
// instance stops the run. An unknown function is found only when the call is reached, which is why
// 1 is printed first. A user function named print wins over the built-in, so print(5) there prints
// 6 through println.
INSTANTIATE_TEST_SUITE_P(
    Builtins, VmPrograms,
    ::testing::Values(
        Case{"print_writes_deepest_first", "print(1, \"a\", 2)\n", "1a2", true},
        Case{"println_one", "println(1)\n", "1\n", true},
        Case{"println_none", "println()\n", "\n", true},
        Case{"print_none", "print()\nprint(5)\n", "5", true},
        Case{"len_of_three", "println(len(\"abc\"))\nprintln(len(\"\"))\n", "3\n0\n", true},
        // len of an integer pushes nothing: the assignment finds no value.
        Case{"len_of_integer_pushes_nothing", "len(5)\nprint(7)\nx = len(5)\n", "7error: stack underflow\n", false},
        Case{"len_of_instance", "class A:\n    fn m(self):\n        return 0\nprint(len(A()))\n",
             "error: len() needs a string\n", false},
        Case{"print_of_instance_writes_nothing", "class A:\n    fn m(self):\n        return 0\nprint(\"<\", A(), \">\")\n",
             "<>", true},
        Case{"print_and_println_push_nothing", "print(1)\nprintln(2)\nx = 3\nprint(x)\n", "12\n3", true},
        Case{"user_function_shadows_builtin", "fn print(a):\n    println(a + 1)\n    return 0\nprint(5)\n", "6\n", true},
        Case{"unknown_function", "print(1)\nnope(2)\n", "1error: function 'nope' not found!\n", false}),
    case_name);

// Variables live in one table that a callee shares with its caller and that is restored on return,
// so g can read y, and x is 1 again after f sets it to 2. Fields live in the arena and are not
// restored, so o.v stays 7. A body without a return yields the value a statement call left behind,
// or 0 if there is none. The depth limit is exact: f(63) makes 64 calls, for n from 63 down to 0,
// and sums to 63 * 64 / 2 = 2016; f(64) needs a 65th and stops.
INSTANTIATE_TEST_SUITE_P(
    Calls, VmPrograms,
    ::testing::Values(
        Case{"class_p_prints_five",
             "class P:\n    fn init(self, x):\n        self.x = x\n    fn get(self):\n        return self.x\n"
             "p = P(5)\nprintln(p.get())\n",
             "5\n", true},
        Case{"add_function", "fn add(a, b):\n    return a + b\nprint(add(1, 2))\n", "3", true},
        Case{"call_before_definition", "println(h())\nfn h():\n    return 2\n", "2\n", true},
        Case{"assignments_undone_fields_kept",
             "x = 1\nfn f(o):\n    x = 2\n    o.v = 7\n    return 0\nclass B:\n    fn m(self):\n        return 0\n"
             "b = B()\nb.v = 1\nf(b)\nprintln(x)\nprintln(b.v)\n",
             "1\n7\n", true},
        Case{"callee_reads_caller_variables", "y = 4\nfn g():\n    return y + 1\nprintln(g())\n", "5\n", true},
        Case{"parameter_undone_at_return", "a = 9\nfn f(a):\n    return a\nprintln(f(1), a)\n", "19\n", true},
        // A call saves only the slots some STORE_VAR names; here the last of
        // them is f's local z, slot 5, in the second block of four.
        Case{"last_stored_slot_undone_at_return",
             "a = 1\nb = 2\nc = 3\nd = 4\ne = 0\nfn f():\n    z = 5\n    return z\ne = f()\nprint(a, e)\nprint(z)\n",
             "15error: variable 'z' no definida\n", false},
        Case{"body_without_return_yields_zero", "fn f():\n    x = 1\nprintln(f())\n", "0\n", true},
        Case{"body_yields_leftover_call_result", "fn one():\n    return 1\nfn f():\n    one()\nprintln(f())\n", "1\n", true},
        Case{"init_result_is_the_instance",
             "class Q:\n    fn init(self):\n        self.v = 3\n        return 9\nq = Q()\nprintln(q.v)\n", "3\n", true},
        Case{"class_without_init_drops_arguments",
             "class R:\n    fn get(self):\n        return 4\nr = R(1, 2)\nprintln(r.get())\nprint(r.w)\n",
             "4\nerror: field 'w' not found\n", false},
        Case{"method_with_arguments",
             "class C:\n    fn add(self, a, b):\n        return a + b\nc = C()\nprintln(c.add(2, 3))\n", "5\n", true},
        Case{"field_replaced_in_place",
             "class O:\n    fn m(self):\n        return 0\no = O()\no.v = 1\no.w = 2\no.v = 3\nprintln(o.v, o.w)\n", "32\n", true},
        Case{"field_read_before_set",
             "class O:\n    fn m(self):\n        return 0\no = O()\nprint(o.v)\n", "error: field 'v' not found\n", false},
        Case{"method_not_found",
             "class B:\n    fn m(self):\n        return 0\nclass C:\n    fn zz(self):\n        return 0\nb = B()\nb.zz()\n",
             "error: method 'zz' not found in class 'B'\n", false},
        Case{"return_at_top_level_halts", "println(1)\nreturn 5\nprintln(2)\n", "1\n", true},
        Case{"recursion_to_64_calls",
             "fn f(n):\n    if n < 1:\n        return 0\n    return n + f(n - 1)\nprintln(f(63))\n", "2016\n", true},
        Case{"recursion_past_64_calls",
             "fn f(n):\n    if n < 1:\n        return 0\n    return n + f(n - 1)\nprintln(f(64))\n",
             "error: too many nested calls (max 64)\n", false},
        // Compiled before its class, the call is checked when it is made.
        Case{"constructor_before_its_class_checks_its_count",
             "p = P()\nclass P:\n    fn init(self, x):\n        self.x = x\n", "error: P() espera 1 args, pero recibio 0\n",
             false}),
    case_name);

// Both operands being objects is not enough for OP_ADD: an instance on either side stops the run
// just as an integer does. In the ninth_field row the instance is already full with a to h when
// o.a = 9 runs, and that still works because it replaces a value; "98" is o.a followed by o.h.
// Only o.i needs a new place and fails. The len row shows that a built-in inside a call takes just
// its own argument and leaves the caller's values alone.
INSTANTIATE_TEST_SUITE_P(
    Faults, VmPrograms,
    ::testing::Values(
        Case{"get_field_of_integer", "x = 5\nprint(x.f)\n", "error: not an instance (field 'f')\n", false},
        Case{"set_field_of_string", "s = \"a\"\ns.f = 1\n", "error: not an instance (field 'f')\n", false},
        Case{"method_of_integer", "x = 5\nx.m()\n", "error: not an instance (method 'm')\n", false},
        Case{"method_of_string", "s = \"a\"\nprint(s.m(1))\n", "error: not an instance (method 'm')\n", false},
        Case{"object_sum_of_instances",
             "class A:\n    fn m(self):\n        return 0\nx = A() + A()\n", "panic: var types mismatch on OP_ADD\n", false},
        Case{"object_sum_of_string_and_instance",
             "class A:\n    fn m(self):\n        return 0\nx = \"s\" + A()\n", "panic: var types mismatch on OP_ADD\n", false},
        Case{"missing_argument_at_top_level", "fn f(a):\n    return a\nprint(1)\nf()\n",
             "1error: f() espera 1 args, pero recibio 0\n", false},
        Case{"missing_argument_inside_a_call",
             "fn g(a):\n    return a\nfn h():\n    return g()\nx = 1\nprint(h(), x)\n",
             "error: g() espera 1 args, pero recibio 0\n", false},
        Case{"len_inside_a_call_pops_only_its_argument",
             "fn k(a):\n    len(5)\n    return 0\nk(1)\nx = 1\nprint(x)\nfn j():\n    len(1)\nj()\n", "1", true},
        Case{"len_without_argument", "len()\n", "error: stack underflow\n", false},
        Case{"ninth_field", "class O:\n    fn m(self):\n        return 0\no = O()\n"
                            "o.a = 1\no.b = 2\no.c = 3\no.d = 4\no.e = 5\no.f = 6\no.g = 7\no.h = 8\no.a = 9\n"
                            "println(o.a, o.h)\no.i = 10\nprint(0)\n",
             "98\nerror: too many fields (max 8)\n", false},
        Case{"stack_overflow_from_statement_calls",
             "fn one():\n    return 1\ni = 0\nwhile i < 1100:\n    one()\n    i = i + 1\nprint(i)\n",
             "error: stack overflow\n", false}),
    case_name);

// Each statement call leaves its result. Here the last loop test pushes the
// 1024th value, which fits; the overflow case above needs one turn more.
// A call whose argument count is not the callee's parameter count (the
// receiver of a method or a constructor not counted) stops the machine at the
// call, in the words of the compiler's constructor check, in both forms of the
// machine, located at the call.
struct CountCase {
  // Used as the test's name, so it must be unique within the list.
  const char *name;
  const char *text;
  const char *output;
  // Lines and columns count from 1, and the length runs from the first character of the call,
  // receiver included, to its closing parenthesis. In "println(add(1, 2, 3))" the inner call
  // starts at column 9 and is 12 characters long.
  int32_t line, column, length;  // the call's place; line 0 when the program runs to its end
};

class ArgumentCounts : public ::testing::TestWithParam<CountCase> {};

// Every row runs twice, because the fused and plain forms must report the same words and the same
// place. The trace names the form in which a mismatch occurred.
TEST_P(ArgumentCounts, AreCheckedAtTheCall) {
  const CountCase &c = GetParam();
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "reference form" : "fused form");
    VmRun run(c.text, plain);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.halted, c.line == 0);
    EXPECT_EQ(run.place.line, c.line);
    EXPECT_EQ(run.place.column, c.column);
    // A run that reaches its end must leave the whole place at zero; a length left set would fail
    // here.
    EXPECT_EQ(run.place.length, c.line == 0 ? 0 : c.length);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ArgumentCounts,
    ::testing::Values(
        // Before this check, the first argument was dropped and 5 printed.
        CountCase{"more", "fn add(a, b):\n    return a + b\nprintln(add(1, 2, 3))\n",
                  "error: add() espera 2 args, pero recibio 3\n", 3, 9, 12},
        CountCase{"fewer", "fn add(a, b):\n    return a + b\nprintln(add(1))\n",
                  "error: add() espera 2 args, pero recibio 1\n", 3, 9, 6},
        CountCase{"none_given", "fn one(a):\n    return a\nx = one()\n", "error: one() espera 1 args, pero recibio 0\n", 3,
                  5, 5},
        CountCase{"none_expected", "fn seven():\n    return 7\nx = seven(1)\n",
                  "error: seven() espera 0 args, pero recibio 1\n", 3, 5, 8},
        CountCase{"in_a_body", "fn add(a, b):\n    return a + b\nfn twice(a):\n    return add(a)\nprintln(twice(1))\n",
                  "error: add() espera 2 args, pero recibio 1\n", 4, 12, 6},
        CountCase{"method_more", "class P:\n    fn get(self):\n        return 1\np = P()\nprintln(p.get(2))\n",
                  "error: P.get() espera 0 args, pero recibio 1\n", 5, 9, 8},
        CountCase{"method_fewer", "class P:\n    fn set(self, v):\n        self.v = v\np = P()\np.set()\n",
                  "error: P.set() espera 1 args, pero recibio 0\n", 5, 1, 7},
        // With no parameter at all, not even one for the receiver.
        CountCase{"method_without_parameters", "class P:\n    fn m():\n        return 1\np = P()\np.m()\n",
                  "error: P.m() espera -1 args, pero recibio 0\n", 5, 1, 5},
        // Compiled before its class, a constructor call escapes the
        // compiler's check and is checked when it is made.
        CountCase{"constructor_more",
                  "fn make():\n    return P(1, 2)\nclass P:\n    fn init(self, x):\n        self.x = x\np = make()\n",
                  "error: P() espera 1 args, pero recibio 2\n", 2, 12, 7},
        CountCase{"constructor_fewer",
                  "fn make():\n    return P()\nclass P:\n    fn init(self, x):\n        self.x = x\np = make()\n",
                  "error: P() espera 1 args, pero recibio 0\n", 2, 12, 3},
        CountCase{"every_count_right",
                  "fn add(a, b):\n    return a + b\nclass P:\n    fn init(self, x):\n        self.x = x\n"
                  "    fn plus(self, y):\n        return self.x + y\nfn make():\n    return P(2)\n"
                  "p = make()\nprintln(add(1, 2), p.plus(3), P(4).plus(0))\n",
                  "354\n", 0, 0, 0}),
    [](const ::testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// The loop leaves 1022 results, and its final test pushes i and the constant 1022 on top, reaching
// 1024. Changing the loop bound by one changes what is tested: at 1023 the final test would need
// 1025 places.
TEST(VmStack, HoldsExactly1024Values) {
  VmRun fits("fn one():\n    return 1\ni = 0\nwhile i < 1022:\n    one()\n    i = i + 1\nprint(i)\n");
  EXPECT_EQ(fits.output, "1022");
  EXPECT_TRUE(fits.halted);
  // Only the results of one() remain, so the loop test, the assignments and print each took back
  // what they pushed.
  EXPECT_EQ(fits.vm->sp, 1022);
}

// Pins the byte layout of an instance and of the values in its fields, once for an integer and
// once for a string. A change to the record or to Value must be matched here.
TEST(VmFields, ValueBytesInTheFieldBlock) {
  VmRun run("class P:\n    fn init(self, x):\n        self.x = x\np = P(5)\nq = P(\"s\")\n");
  ASSERT_TRUE(run.halted);
  const unsigned char *base = run.allocator->base;
  int32_t p = run.slot_of("p");
  int32_t q = run.slot_of("q");
  // Fatal on mismatch, because the handle is used below as an offset into the arena and an
  // integer's bits would lead to unrelated bytes.
  ASSERT_EQ(run.vm->vars[p].type, VAL_OBJ);
  Handle instance = value_handle(run.vm->vars[p]);
  EXPECT_EQ(load_i32(base, instance + 0), 5);   // OBJ_INSTANCE
  EXPECT_EQ(load_i32(base, instance + 8), 0);   // class 0
  EXPECT_EQ(load_i32(base, instance + 32), 1);  // one field
  EXPECT_EQ(load_i32(base, instance + 36), 8);  // room for 8
  // The record does not hold the fields itself: offsets 16 and 24 hold the arena offsets of two
  // separate blocks, one for names and one for values.
  uint64_t names = load_u64(base, instance + 16);
  uint64_t values = load_u64(base, instance + 24);
  // Field names share their numbering with variables, so the field x carries the same number as
  // the parameter x.
  EXPECT_EQ(load_i32(base, names), run.slot_of("x"));
  // A value takes 16 bytes: the type tag first, 0 for an integer, then padding, then the payload
  // from byte 8, low byte first. The comparison covers the padding too, so it must be written as
  // zeros and not left as it was.
  const unsigned char want_int[16] = {0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(base + values, want_int, 16), 0);

  Handle other = value_handle(run.vm->vars[q]);
  uint64_t other_values = load_u64(base, other + 24);
  EXPECT_EQ(load_u32(base, other_values), static_cast<uint32_t>(VAL_OBJ));
  // The four bytes between the tag and the handle must be zero for objects as well, since arenas
  // are compared byte for byte elsewhere.
  EXPECT_EQ(load_u32(base, other_values + 4), 0u);
  Handle text = load_u64(base, other_values + 8);
  EXPECT_EQ(load_i32(base, text), 2);  // OBJ_STRING
}

// The constant's string comes first, then the joined one, each a record and a
// character block: "a" at 16 (characters at 72, 2 bytes), "b" at 90 (146),
// "ab" at 164 (220, 3 bytes), the chain ending at 223.
TEST(VmStrings, AppendMakesTheConstantThenTheJoinedString) {
  // Each block has a 16-byte header and a string record takes 40 bytes. The first record fills 16
  // to 56, so its characters start at 56 + 16 = 72; they end at 74, and the next record starts at
  // 74 + 16 = 90. Blocks are packed without rounding, so any change to a size or to the order of
  // allocation moves every later number.
  VmRun run("s = \"a\"\ns = s + \"b\"\n");
  ASSERT_TRUE(run.halted);
  const unsigned char *base = run.allocator->base;
  int32_t s = run.slot_of("s");
  ASSERT_EQ(run.vm->vars[s].type, VAL_OBJ);
  EXPECT_EQ(value_handle(run.vm->vars[s]), 164u);
  EXPECT_EQ(load_i32(base, 164 + 0), 2);  // OBJ_STRING
  EXPECT_EQ(load_u64(base, 164 + 8), 220u);
  // The stored length leaves out the terminating zero, while the character block includes it:
  // length 2, block 3.
  EXPECT_EQ(load_i32(base, 164 + 16), 2);
  // Three bytes are compared so that the terminating zero is checked as well.
  EXPECT_EQ(std::memcmp(base + 220, "ab", 3), 0);
  // The constant "b" is still intact in its own block after the join, which copied its characters
  // instead of taking the block over.
  EXPECT_EQ(load_u64(base, 90 + 8), 146u);
  EXPECT_EQ(std::memcmp(base + 146, "b", 2), 0);
  // The last block's characters start at 220 and take 3 bytes, so nothing was allocated after the
  // joined string.
  EXPECT_EQ(run.allocator->end, 223u);
}

TEST(VmBuiltins, DebugHeapWritesALineEndThenTheDump) {
  VmRun run("debugHeap()\n");
  ASSERT_TRUE(run.halted);
  // The dump of a 1024-byte arena has 26 rows, each ending with "]\n".
  ASSERT_GE(run.output.size(), 2u);
  EXPECT_EQ(run.output.substr(0, 2), "\n[");
  size_t rows = 0;
  // The search resumes one character past each match, so every row end is counted once.
  for (size_t at = run.output.find("]\n"); at != std::string::npos; at = run.output.find("]\n", at + 1)) rows++;
  EXPECT_EQ(rows, 26u);
  EXPECT_EQ(run.output.back(), '\n');
}

// Unlike print, this built-in takes nothing off the stack and adds no result, so the height equals
// the number of arguments given.
TEST(VmBuiltins, DebugHeapLeavesItsArgumentsOnTheStack) {
  VmRun run("debugHeap(1, 2)\n");
  ASSERT_TRUE(run.halted);
  EXPECT_EQ(run.vm->sp, 2);
}

TEST(VmCalls, ReturnRestoresTheCallersHeightAndPushesOneValue) {
  // Each statement call pops its argument and leaves its result, so three of
  // them leave the three results, oldest at the bottom.
  VmRun run("fn f(a):\n    return a * 10\nf(1)\nf(2)\nf(3)\n");
  ASSERT_TRUE(run.halted);
  // Fatal on mismatch, since the three entries read next exist only at this height.
  ASSERT_EQ(run.vm->sp, 3);
  EXPECT_EQ(value_int(run.vm->stack[0]), 10);
  EXPECT_EQ(value_int(run.vm->stack[1]), 20);
  EXPECT_EQ(value_int(run.vm->stack[2]), 30);
  // Every return also gave up its frame; one left behind per call would use up the 64 available.
  EXPECT_EQ(run.vm->frame_count, 0);
}

}  // namespace
