// The compiler: laid bytes of each compile class and of groups, and what the laid code does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.h"

namespace tav::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Points the memory reader at `source` as Rig::run_tav does.
void load(Rig& r, const std::string& source) { Rig::load_source(*r.m, source); }

// Compiles the first program of `source` and gives the bytes laid, from the program start to
// the new code_ptr.
Bytes compile(Rig& r, const std::string& source) {
  load(r, source);
  Machine& m = *r.m;
  const uint16_t start = compile_program(m);
  EXPECT_EQ(start, r.code_begin());
  Bytes out;
  for (uint16_t a = start; a != m.word(m.lay.code_ptr); ++a)
    out.push_back(m.mem.read8(m.code_seg, a));
  return out;
}

// Compiles expecting a stop; gives its status and leaves the output in the rig.
int compile_status(Rig& r, const std::string& source) {
  load(r, source);
  try {
    compile_program(*r.m);
  } catch (const pc::Halt& h) {
    return h.status;
  }
  return -1;
}

// Expected code, laid from address `at` as the compiler would.
struct Code {
  uint16_t at;
  Bytes b;
  uint16_t here() const { return uint16_t(at + b.size()); }
  Code& raw(std::initializer_list<uint8_t> xs) {
    b.insert(b.end(), xs);
    return *this;
  }
  Code& word(uint16_t w) { return raw({uint8_t(w), uint8_t(w >> 8)}); }
  Code& call(uint16_t target) {
    raw({0xE8});
    return word(uint16_t(target - (here() + 2)));
  }
  Code& call(Rt r) { return call(routine_address(r)); }
  Code& jump(uint16_t target) {
    raw({0xE9});
    return word(uint16_t(target - (here() + 2)));
  }
  Code& jump(Rt r) { return jump(routine_address(r)); }
  Code& pred(Rt r, uint16_t false_target) { return call(r).jump(false_target); }
};

constexpr uint16_t T = routine_address(Rt::true_exit);

TEST(Compiler, WorkedExampleRepeatAndExit) {
  Rig r;
  const uint16_t S = r.code_begin();
  Code c{S, {}};
  c.pred(Rt::op_a, uint16_t(S + 9)).jump(S).pred(Rt::op_b, uint16_t(S + 18)).jump(T).raw({0xC3});
  EXPECT_EQ(compile(r, "(a:b;)"), c.b);
  EXPECT_EQ(r.m->word(r.m->lay.code_ptr), S + 19);
  // The compiler variables are as they were before the outermost "(".
  EXPECT_EQ(r.m->word(r.m->lay.loop_target), 0);
  EXPECT_EQ(r.m->word(r.m->lay.false_chain), 0);
  EXPECT_EQ(r.m->word(r.m->lay.exit_chain), 0);
}

TEST(Compiler, WorkedExampleNestedGroup) {
  Rig r;
  const uint16_t S = r.code_begin();
  Code c{S, {}};
  c.pred(Rt::op_a, uint16_t(S + 9)).jump(T).pred(Rt::op_b, T).raw({0xC3});
  EXPECT_EQ(compile(r, "((a)b)"), c.b);
}

TEST(Compiler, WorkedExampleDefinitionBlock) {
  Rig r;
  const uint16_t p = r.code_begin();
  ASSERT_EQ(r.m->word(r.m->lay.def_table_addr) + 2 * 'x', 0x0427);
  Code c{p, {}};
  c.call(uint16_t(p + 30)).raw({0xC3, 0x00, 0x00}).jump(T);
  c.pred(Rt::op_a, uint16_t(p + 18)).jump(T).raw({0xC3});
  c.call(Rt::op_at).raw({'x'}).jump(uint16_t(p + 29)).jump(T).raw({0xC3});
  c.raw({0x5B, 0xFF, 0x36, 0x27, 0x04, 0xC7, 0x06, 0x27, 0x04}).word(uint16_t(p + 9));
  c.raw({0x53}).call(uint16_t(p + 19)).jump(uint16_t(p + 53));
  c.raw({0x5B, 0x43, 0x43, 0x43, 0x53, 0x5B, 0x8F, 0x06, 0x27, 0x04, 0xFF, 0xE3});
  ASSERT_EQ(c.here(), p + 60);
  EXPECT_EQ(compile(r, "{(a;)x(@x;)}"), c.b);
  EXPECT_EQ(r.m->word(r.m->lay.false_chain), 0);
}

TEST(Compiler, GroupEdgeForms) {
  struct Case {
    const char* src;
    Bytes (*expect)(uint16_t S);
  };
  const Case cases[] = {
      {"()", [](uint16_t) { return Bytes{0xC3}; }},
      {"(;)",
       [](uint16_t S) {
         return Code{S, {}}.jump(T).raw({0xC3}).b;
       }},
      // ":" in a nested group at the start shares the outer start; the inner ")" links the
      // outer clause's chain, resolved by the outer ";".
      {"((:);)",
       [](uint16_t S) {
         return Code{S, {}}.jump(S).jump(uint16_t(S + 9)).jump(T).raw({0xC3}).b;
       }},
      // ":" of an inner group goes back to the inner start, which is the end of the code
      // before its "(".
      {"(!(=:))",
       [](uint16_t S) {
         const uint16_t in = uint16_t(S + 3);
         return Code{S, {}}
             .call(Rt::op_hex)
             .pred(Rt::op_eq, uint16_t(in + 9))
             .jump(in)
             .jump(T)
             .raw({0xC3})
             .b;
       }},
      // Three levels: every false exit of a clause goes to the start of the next one.
      {"(((?;):?;)?)",
       [](uint16_t S) {
         return Code{S, {}}
             .pred(Rt::op_err, uint16_t(S + 9))   // ? in the innermost first clause
             .jump(uint16_t(S + 12))              // ; of the innermost group
             .jump(uint16_t(S + 15))              // innermost false: next clause of level 2
             .jump(S)                             // : of level 2
             .pred(Rt::op_err, uint16_t(S + 24))  // ? of level 2
             .jump(uint16_t(S + 27))              // ; of level 2
             .jump(T)                             // level 2 false: last outer clause, so true
             .pred(Rt::op_err, T)
             .raw({0xC3})
             .b;
       }},
  };
  for (const auto& c : cases) {
    Rig r;
    EXPECT_EQ(compile(r, c.src), c.expect(r.code_begin())) << c.src;
  }
}

TEST(Compiler, ClassesLayTheirForms) {
  struct Case {
    const char* src;
    Bytes (*expect)(uint16_t S);
  };
  const Case cases[] = {
      {"(!)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_hex).raw({0xC3}).b;
       }},
      {"(])",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::no_op).raw({0xC3}).b;
       }},
      {"(=)",
       [](uint16_t S) {
         return Code{S, {}}.pred(Rt::op_eq, T).raw({0xC3}).b;
       }},
      {"(,)", [](uint16_t) { return Bytes{0xC3}; }},
      {"(@x)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_at).raw({'x'}).jump(T).raw({0xC3}).b;
       }},
      // The name byte is read as it comes: a blank too.
      {"(x )",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_x).raw({' '}).jump(T).raw({0xC3}).b;
       }},
      {"(XP)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_X).raw({'P'}).raw({0xC3}).b;
       }},
      {"(X\n)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_X).raw({'\n'}).raw({0xC3}).b;
       }},
      // Pairs: fused across blanks, not across a comma or a comment.
      {"(JZ)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_JZ).raw({0xC3}).b;
       }},
      {"(J \t\r\n\x7f\x80Z)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_JZ).raw({0xC3}).b;
       }},
      {"(J,Z)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_J).call(Rt::op_Z).raw({0xC3}).b;
       }},
      {"(J[c]Z)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_J).call(Rt::op_Z).raw({0xC3}).b;
       }},
      {"(LLL)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_LL).call(Rt::op_L).raw({0xC3}).b;
       }},
      {"(TL)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_TL).raw({0xC3}).b;
       }},
      {"(^^^)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_inc2).call(Rt::op_inc).raw({0xC3}).b;
       }},
      // A pair's first character handed back as lookahead may pair again.
      {"(LJZ)",
       [](uint16_t S) {
         return Code{S, {}}.call(Rt::op_L).call(Rt::op_JZ).raw({0xC3}).b;
       }},
      {"(EA)",
       [](uint16_t S) {
         return Code{S, {}}.pred(Rt::op_E, T).pred(Rt::op_A, T).raw({0xC3}).b;
       }},
      {"(Ez)",
       [](uint16_t S) {
         return Code{S, {}}.pred(Rt::op_Ez, T).raw({0xC3}).b;
       }},
      {"(FD)",
       [](uint16_t S) {
         return Code{S, {}}.pred(Rt::op_FD, T).raw({0xC3}).b;
       }},
      // Comments nest, lay nothing, and quotes mean nothing in them.
      {"([a[b(]'c])", [](uint16_t) { return Bytes{0xC3}; }},
  };
  for (const auto& c : cases) {
    Rig r;
    EXPECT_EQ(compile(r, c.src), c.expect(r.code_begin())) << c.src;
  }
}

// The text of the one string literal a program lays.
std::string literal_text(const Bytes& b) {
  EXPECT_GE(b.size(), 6u);
  if (b.size() < 6) return {};
  const size_t n = b[3] | (b[4] << 8);
  EXPECT_EQ(b.size(), 3 + 2 + n + 1);
  return std::string(b.begin() + 5, b.begin() + 5 + std::min(n, b.size() - 5));
}

TEST(Compiler, QuotesNestSections) {
  const std::pair<const char*, std::string> cases[] = {
      {"('a\"b'c'd\"e')", "a\"b'c'd\"e"},
      {"('')", ""},
      {"(\"\")", ""},
      {"(\"it's a 'x\")", "it's a 'x"},  // the ' sections open and close inside the " literal
      {"('[(\r\n\x01\xff)')", "[(\r\n\x01\xff)"},
      {"('\"'\"\"'\"')", "\"'\"\"'\""},  // three levels deep and back
  };
  for (const auto& [src, text] : cases) {
    Rig r;
    Bytes b = compile(r, src);
    ASSERT_GE(b.size(), 3u);
    const Bytes call = Code{r.code_begin(), {}}.call(Rt::str_lit).b;
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), call) << src;
    EXPECT_EQ(literal_text(b), text) << src;
  }
}

TEST(Compiler, IntegerLiterals) {
  struct Case {
    const char* src;
    std::vector<int> items;  // -1 stands for a call of the "-" operator
  };
  const Case cases[] = {
      {"(0)", {0}},
      {"(65535)", {0xFFFF}},
      {"(65536)", {0}},
      {"(-1)", {0xFFFF}},
      {"(-0)", {0}},
      {"(12-3)", {12, 65533}},
      {"(12- 3)", {12, -1, 3}},
      {"(1 2)", {1, 2}},
      {"(7-)", {7, -1}},
      {"(123456)", {123456 % 65536}},
  };
  for (const auto& c : cases) {
    Rig r;
    Code e{r.code_begin(), {}};
    for (int v : c.items) {
      if (v < 0)
        e.call(Rt::op_sub);
      else
        e.call(Rt::int_lit).word(uint16_t(v));
    }
    e.raw({0xC3});
    EXPECT_EQ(compile(r, c.src), e.b) << c.src;
  }
}

TEST(Compiler, LiteralsPushTheirItemsAtRunTime) {
  Rig r;
  auto res = r.run_tav("('ab' '' 258 -2)");
  EXPECT_FALSE(res.stopped);
  EXPECT_FALSE(res.outcome);
  const std::vector<std::string> want{"ab", "", std::string("\x02\x01", 2), "\xFE\xFF"};
  EXPECT_EQ(r.stack(), want);
}

TEST(Compiler, SourceOutsideTheProgramIsNotCompiled) {
  // Text before the first "(" is skipped, with a "[" comment there skipped whole; the
  // outermost ")" ends the compile, so nothing after it is read.
  Rig r;
  const std::string src = "junk [ ( ] ;: ('a') more)";
  Bytes b = compile(r, src);
  EXPECT_EQ(literal_text(b), "a");
  EXPECT_EQ(r.m->word(r.m->lay.rd_ptr), src.find("')") + 2);
  // A block may start the program too, and blanks and control bytes between items are dropped.
  Rig a, c;
  EXPECT_EQ(compile(a, "( a : b ; )"), compile(c, "\x01 \t(\ra\n:\x7f b\x80\xff;)"));
}

TEST(Compiler, ReadsTheOperatorTableFromMemory) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t ot = m.word(m.lay.op_table_addr);
  auto entry = [&](char c) { return uint16_t(ot + 4 * (c - 0x20)); };
  // "k" made a predicate; "!" given a class address that is no class: it compiles as plain;
  // "w" calls a routine of the program's choice.
  m.set_word(entry('k'), routine_address(Rt::cc_pred));
  m.set_word(entry('!'), 0x1234);
  m.set_word(uint16_t(entry('w') + 2), 0x2345);
  const uint16_t S = r.code_begin();
  Code e{S, {}};
  e.pred(Rt::op_k, T).call(Rt::op_hex).call(0x2345).raw({0xC3});
  EXPECT_EQ(compile(r, "(k!w)"), e.b);
  // The pair table is read from memory too: an entry changed to "!w" fuses those two.
  Rig q;
  Machine& n = *q.m;
  const uint16_t pt = n.word(n.lay.pair_table_addr);
  n.set_byte(pt, '!');
  n.set_byte(uint16_t(pt + 1), 'w');
  n.set_word(uint16_t(n.word(n.lay.op_table_addr) + 4 * ('!' - 0x20)),
             routine_address(Rt::cc_pair));
  EXPECT_EQ(compile(q, "(!w)"), (Code{S, {}}.call(Rt::op_Ez).raw({0xC3}).b));
  // The real literal class given to a digit in tav86, which has no real-number work area: it
  // is no class of tav86 and compiles as plain, and nothing is written at data offset 0.
  Rig t;
  Machine& tm = *t.m;
  tm.set_word(uint16_t(tm.word(tm.lay.op_table_addr) + 4 * ('5' - 0x20)),
              routine_address(Rt::cc_real));
  const uint8_t first = tm.byte(0);
  EXPECT_EQ(compile(t, "(5)"), (Code{S, {}}.call(Rt::int_lit).raw({0xC3}).b));
  EXPECT_EQ(tm.byte(0), first);
  // A zero word ends the search: with the second entry cleared, "JZ" (that entry) no longer
  // fuses.
  Rig z;
  z.m->set_word(uint16_t(z.m->word(z.m->lay.pair_table_addr) + 4), 0);
  EXPECT_EQ(compile(z, "(JZ)"), (Code{S, {}}.call(Rt::op_J).call(Rt::op_Z).raw({0xC3}).b));
}

TEST(Compiler, GroupOutcomesAtRunTime) {
  // "''''=" is a predicate that is true and leaves nothing; "?" is false while no error is
  // recorded.
  struct Case {
    const char* src;
    bool outcome;
  };
  const Case cases[] = {
      {"()", false},       {"(;)", true},       {"(?)", true},        {"(''''=)", false},
      {"(?;)", false},     {"(''''=;)", true},  {"(?:;)", true},      {"((?))", false},
      {"((;))", false},    {"((''''=))", true}, {"(?''''=;)", false}, {"(? ; ''''= ;)", true},
      {"(((;));)", false}, {"{(?)}", true},     {"{(;)}", true},      {"{()}", false},
  };
  for (const auto& c : cases) {
    Rig r;
    auto res = r.run_tav(c.src);
    EXPECT_FALSE(res.stopped) << c.src;
    EXPECT_EQ(res.outcome, c.outcome) << c.src;
    EXPECT_TRUE(r.stack().empty()) << c.src;
    // run_program gives the code back.
    EXPECT_EQ(r.m->word(r.m->lay.code_ptr), r.code_begin());
  }
}

TEST(Compiler, RepeatsRunUntilTheirPredicateFails) {
  // "=" consumes two equal items (true) or lifts the top one (false).
  struct Case {
    const char* src;
    bool outcome;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"(=:)", false, {"q"}},
      {"(=:;)", true, {"q"}},
      // The inner loop's end decides whether the outer clause goes on to push "k".
      {"((=:)'k')", true, {"q"}},
      {"((=:;)'k')", false, {"q", "k"}},
      // "a" differs from "z": the loop fails at once and the outer clause with it.
      {"('a'(=:)'k')", true, {"q", "r", "y", "y", "z", "z"}},
  };
  for (const auto& c : cases) {
    Rig r;
    for (const char* s : {"q", "r", "y", "y", "z", "z"}) r.push(s);
    auto res = r.run_tav(c.src);
    EXPECT_FALSE(res.stopped) << c.src;
    EXPECT_EQ(res.outcome, c.outcome) << c.src;
    EXPECT_EQ(r.stack(), c.left) << c.src;
  }
}

TEST(Compiler, ChainsResolveAcrossLongBodies) {
  // Many predicates chained in one clause, and a clause long enough for 16-bit displacements:
  // the first false "?" must skip all of it.
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "'ab'L";
  Rig r;
  auto res = r.run_tav("(???" + body + "?;'z')");
  EXPECT_FALSE(res.stopped);
  EXPECT_FALSE(res.outcome);
  EXPECT_EQ(r.stack(), std::vector<std::string>{"z"});
  // The same clause once its first predicate is true: it runs through and fails at the end.
  Rig t;
  auto res2 = t.run_tav("(''''=" + body + "?;'z'" + body + ";)");
  EXPECT_FALSE(res2.stopped);
  EXPECT_TRUE(res2.outcome);
  EXPECT_EQ(t.stack(), std::vector<std::string>{"z"});
}

TEST(Compiler, CodeOverflowStopsBeforeLayingOutside) {
  // 0x148 paragraphs of code area: code_limit is 147Fh, room for 127 bytes from code_begin.
  const uint16_t top = 0x0F10 + 0x290;
  {
    Rig r(Variant::Tav86, {}, Rig::top(top));
    ASSERT_EQ(r.m->word(r.m->lay.code_limit), 0x147F);
    // 3 + 2 + 121 + 1 bytes end exactly at code_limit.
    Bytes b = compile(r, "('" + std::string(121, 'x') + "')");
    EXPECT_EQ(b.size(), 127u);
    EXPECT_EQ(r.m->word(r.m->lay.code_ptr), 0x147F);
  }
  for (const std::string& src :
       {"('" + std::string(122, 'x') + "')", "('" + std::string(5000, 'x') + "')",
        std::string(40, '(') + std::string(200, '!')}) {
    Rig r(Variant::Tav86, {}, Rig::top(top));
    EXPECT_EQ(compile_status(r, src), 2);
    EXPECT_EQ(r.output(), "\r\nCp ovfl");
    EXPECT_EQ(r.m->word(r.m->lay.code_ptr), r.code_begin());
    // Nothing was written at code_limit or above.
    EXPECT_EQ(r.m->mem.read8(r.m->code_seg, 0x147F), 0);
  }
}

TEST(Compiler, CompileBelowCodeBeginOrAcrossTheSegmentEndStops) {
  // Below code_begin nothing may be laid; from FFFCh the code would reach FFFFh (code_limit
  // of a 64 KB area) and wrap to 0: the stop comes before the byte at code_limit.
  struct Case {
    uint16_t at;
    const char* src;
    uint16_t untouched;
  };
  for (const Case& c :
       {Case{0x0100, "()", 0x0100}, Case{0xFFFC, "(;)", 0xFFFF}, Case{0xFFFC, "(;)", 0x0000}}) {
    Rig r;
    ASSERT_EQ(r.m->word(r.m->lay.code_limit), 0xFFFF);
    r.m->set_word(r.m->lay.code_ptr, c.at);
    EXPECT_EQ(compile_status(r, c.src), 2) << c.at;
    EXPECT_EQ(r.output(), "\r\nCp ovfl") << c.at;
    EXPECT_EQ(r.m->mem.read8(r.m->code_seg, c.untouched), 0) << c.at;
    EXPECT_EQ(r.m->word(r.m->lay.code_ptr), c.at);
  }
}

TEST(Compiler, OpenConstructsAtTheEndOfAMemorySource) {
  for (const char* src : {"('abc", "(\"a'b\"", "([a]", "([a[b]", "(12", "(-", "(J", "(@", "(X", "",
                          "[(", "((a)", "{(a)", "{(a)x"}) {
    Rig r;
    EXPECT_EQ(compile_status(r, src), 2) << src;
    EXPECT_EQ(r.output(), "\r\nRd ovfl") << src;
  }
}

TEST(Compiler, DeepNestingEndsInTheStackStop) {
  // Groups and blocks nest on the machine stack: far deeper sources than it holds stop with
  // the "ST" overflow, never a host crash.
  const uint16_t top = 0x0F10 + 0x1800;  // a 12 KB stack, far less than the code area holds
  for (char open : {'(', '{'}) {
    Rig r(Variant::Tav86, {}, Rig::top(top));
    EXPECT_EQ(compile_status(r, std::string(60000, open)), 2) << open;
    EXPECT_EQ(r.output(), "\r\nST ovfl") << open;
    // From the keyboard, 100,000 of them.
    Rig k(Variant::Tav86, std::string(100000, open), Rig::top(top));
    k.m->set_word(k.m->lay.source_reader, routine_address(Rt::raw_key_reader));
    try {
      compile_program(*k.m);
      ADD_FAILURE() << "the compile ended";
    } catch (const pc::Halt& h) {
      EXPECT_EQ(h.status, 2);
    }
    EXPECT_EQ(k.output(), "\r\nST ovfl");
  }
  // Nested comments and quote sections use counters: no stack at all.
  Rig c;
  std::string deep(1, '(');
  deep.append(30000, '[').append(30000, ']').push_back(')');
  EXPECT_EQ(compile(c, deep), Bytes{0xC3});
  Rig q;
  std::string sections;
  for (int i = 0; i < 10000; ++i) sections += i % 2 ? '\'' : '"';
  std::string closing(sections.rbegin(), sections.rend());
  Bytes b = compile(q, "('" + sections + closing + "')");
  EXPECT_EQ(literal_text(b), sections + closing);
}

TEST(Compiler, LeavesTheCompilerVariablesAsItFoundThem) {
  // A run-time compile does not clear them first; the outermost group or block restores them
  // (the outermost block's false exit, linked into false_chain, became its return).
  for (const char* src : {"(?:'a';)", "{(?;)x{(=)y(@x;)}}"}) {
    Rig r;
    const Layout& l = r.m->lay;
    load(r, src);
    r.m->set_word(l.exit_chain, 0x1111);
    r.m->set_word(l.false_chain, 0x2222);
    const uint16_t sp = r.m->cpu.sp();
    compile_program(*r.m);
    EXPECT_EQ(r.m->word(l.exit_chain), 0x1111) << src;
    EXPECT_EQ(r.m->word(l.false_chain), 0x2222) << src;
    EXPECT_EQ(r.m->word(l.loop_target), 0) << src;
    EXPECT_EQ(r.m->cpu.sp(), sp) << src;
  }
}

TEST(Compiler, OpenGroupsKeepTheEnclosingWordsOnTheMachineStack) {
  // A source reader in the program's own machine code copies the three words above its return
  // address at every read. Right after the "(" of the nested group they are the enclosing
  // group's loop_target (on top), false_chain and exit_chain.
  Rig r;
  Machine& m = *r.m;
  const uint16_t S = r.code_begin(), reader = uint16_t(S + 0x1000), snap = uint16_t(S + 0x1100);
  r.pos = reader;
  r.call(Rt::memory_reader);
  r.byte(0x89);  // mov bp, sp
  r.byte(0xE5);
  for (uint8_t i = 0; i < 3; ++i) {
    r.byte(0x8B);  // mov bx, [bp + 2 + 2i]
    r.byte(0x5E);
    r.byte(uint8_t(2 + 2 * i));
    r.byte(0x2E);  // mov cs:[snap + 2i], bx
    r.byte(0x89);
    r.byte(0x1E);
    r.word(uint16_t(snap + 2 * i));
  }
  r.ret();
  // The source ends after "!", read last: the "Rd" stop ends the compile.
  load(r, "(?;?(!");
  m.set_word(m.lay.source_reader, reader);
  try {
    compile_program(m);
    ADD_FAILURE() << "the compile ended";
  } catch (const pc::Halt& h) {
    EXPECT_EQ(h.status, 2);
  }
  EXPECT_EQ(r.output(), "\r\nRd ovfl");
  EXPECT_EQ(m.mem.read16(m.code_seg, snap), S);                     // loop_target
  EXPECT_EQ(m.mem.read16(m.code_seg, uint16_t(snap + 2)), S + 13);  // the second "?"
  EXPECT_EQ(m.mem.read16(m.code_seg, uint16_t(snap + 4)), S + 7);   // the ";"
}

TEST(Compiler, ChangedTablesCannotUnwindTheStackOrWriteWild) {
  // "(" made a plain operator: the ")" has no group to close; it ends the program without
  // taking words off the machine stack that the compile did not put there.
  {
    Rig r;
    Machine& m = *r.m;
    m.set_word(uint16_t(m.word(m.lay.op_table_addr) + 4 * ('(' - 0x20)),
               routine_address(Rt::cc_plain));
    const uint16_t S = r.code_begin(), sp = m.cpu.sp();
    Code e{S, {}};
    e.call(Rt::no_op).pred(Rt::op_err, T).raw({0xC3});
    EXPECT_EQ(compile(r, "(?)"), e.b);
    EXPECT_EQ(m.cpu.sp(), sp);
  }
  // A chain variable pointing above the code: the link is refused before anything is written
  // there.
  {
    Rig r;
    Machine& m = *r.m;
    load(r, "(?))");
    m.set_word(m.lay.loop_target, 0x2000);
    m.set_word(m.lay.false_chain, 0xFFF0);
    try {
      compile_program(m);
      ADD_FAILURE() << "the compile ended";
    } catch (const pc::Halt& h) {
      EXPECT_EQ(h.status, 2);
    }
    EXPECT_EQ(r.output(), "\r\nCp ovfl");
    EXPECT_EQ(m.mem.read16(m.code_seg, 0xFFF0), 0);
  }
}

TEST(Compiler, RealLiteralClass) {
  // tav86f: digits, "." and "-" before a digit or "." lay the number the scanner reads, with
  // its length byte; the character that ended it is compiled next.
  // The number scanner is always built: a compile that stops there (status 3 for code that
  // cannot run) is the fault this test is for, never a reason to skip it.
  Rig probe(Variant::Tav86f);
  load(probe, "(1)");
  try {
    compile_program(*probe.m);
  } catch (const pc::Halt& h) {
    FAIL() << "compiling (1) stopped with status " << h.status;
  }
  struct Case {
    const char* src;
    Bytes number;  // length byte and bytes, or empty for a call of "-"
    const char* rest;
  };
  const Case cases[] = {
      {"(1!)", {2, 0x01, 0x00}, "!"},
      {"(-5!)", {2, 0xFB, 0xFF}, "!"},
      {"(.5!)", {5, 0x00, 0x00, 0x00, 0x00, 0x3F}, "!"},
      {"(-.5!)", {5, 0x00, 0x00, 0x00, 0x00, 0xBF}, "!"},
      {"(00!)", {4, 0, 0, 0, 0}, "!"},
      {"(-!)", {}, "!"},
  };
  for (const auto& c : cases) {
    Rig r(Variant::Tav86f);
    Code e{r.code_begin(), {}};
    if (c.number.empty()) {
      e.call(Rt::real_sub);
    } else {
      e.call(Rt::real_lit);
      e.b.insert(e.b.end(), c.number.begin(), c.number.end());
    }
    e.call(Rt::op_hex).raw({0xC3});
    EXPECT_EQ(compile(r, c.src), e.b) << c.src;
  }
  // At run time the literal pushes its bytes.
  Rig r(Variant::Tav86f);
  auto res = r.run_tav("(.5 7)");
  EXPECT_FALSE(res.stopped);
  const std::vector<std::string> want{std::string("\0\0\0\0\x3F", 5), std::string("\x07\0", 2)};
  EXPECT_EQ(r.stack(), want);
}

TEST(Conventions, RecordErrorFromLaidCodeKeepsItsCallSiteAndLeavesTheCaller) {
  // Machine code of a program's own checks calls record_error and record_error_outer: the
  // error place is the address after each call, so two checks give two places, and control
  // goes back to the return address of the routine that failed (of the routine that called
  // the checker, for the outer form).
  Rig r;
  const uint16_t S = r.code_begin();
  const uint16_t check1 = uint16_t(S + 0x40), check2 = uint16_t(S + 0x50);
  const uint16_t user = uint16_t(S + 0x60), checker = uint16_t(S + 0x70);
  // S: check1, check2 (its error place is not kept), user; then "?" is false here, true after.
  r.call(check1);
  r.call(check2);
  r.call(user);
  r.ret();
  r.pos = check1;
  r.call(Rt::record_error);
  r.call(Rt::exit_program);  // never reached
  r.pos = check2;
  r.call(Rt::record_error);
  r.call(Rt::exit_program);
  r.pos = user;
  r.call(checker);
  r.call(Rt::exit_program);  // the outer form leaves this routine too
  r.pos = checker;
  r.call(Rt::record_error_outer);
  r.call(Rt::exit_program);
  auto res = r.run(S);
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.error_site(), uint16_t(check1 + 3));
  r.m->set_word(r.m->lay.error_site, 0);
  EXPECT_FALSE(r.run(check2).stopped);
  EXPECT_EQ(r.error_site(), uint16_t(check2 + 3));
  r.m->set_word(r.m->lay.error_site, 0);
  EXPECT_FALSE(r.run(user).stopped);
  EXPECT_EQ(r.error_site(), uint16_t(checker + 3));
}

TEST(Compiler, CompileClassCalledAsCodeEndsWithAnError) {
  Rig r;
  EXPECT_FALSE(r.op(Rt::cc_pred));
  EXPECT_EQ(r.error_site(), error_place(Rt::cc_pred, 0));
}

}  // namespace
}  // namespace tav::test
