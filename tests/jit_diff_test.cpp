// Runs the examples and many random and hostile programs with and without the translator and
// requires the two machines to end alike: output, printer, status, counts, registers, memory.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string_view>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/busy_program.h"
#include "support/random_program.h"
#include "support/rig.h"
#include "support/stack_body.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// The time the DOS clock stands still at in the differential runs (any fixed time serves).
constexpr int64_t kFrozenClock = int64_t(1'000'000'000) * 1'000'000;

namespace fs = std::filesystem;

// Everything of a finished run that a program or its user could tell apart.
struct Ending {
  std::string out, printed, diag;
  bool stopped = false, outcome = false;
  int status = 0;
  StopReason reason = StopReason::None;
  uint64_t executed = 0;
  uint64_t memory_hash = 0;
  std::array<uint16_t, 14> regs{};
  std::string files;  // names and contents of the files left in the drive directory

  bool operator==(const Ending&) const = default;
};

uint64_t hash_bytes(const uint8_t* p, size_t n) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(p), n));
}

std::string dir_contents(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& p : names) s += p.filename().string() + "\n" + slurp(p) + "\n";
  return s;
}

void take_machine(Ending& e, const Machine& m) {
  e.reason = m.stop_reason();
  e.executed = m.executed();
  e.memory_hash = hash_bytes(m.mem.data(), pc::Memory::kSize);
  for (int i = 0; i < 8; ++i) e.regs[i] = m.cpu.r[i];
  for (int i = 0; i < 4; ++i) e.regs[8 + i] = m.cpu.s[i];
  e.regs[12] = m.cpu.ip;
  e.regs[13] = m.cpu.flags;
}

std::string describe(const Ending& e) {
  std::ostringstream s;
  s << "status " << e.status << (e.stopped ? " (stopped)" : "") << " outcome " << e.outcome
    << " reason " << int(e.reason) << " executed " << e.executed << " memory " << std::hex
    << e.memory_hash << " ip " << e.regs[12] << " sp " << e.regs[4] << std::dec
    << "\nout: " << e.out << "\nprinted: " << e.printed << "\ndiag: " << e.diag;
  return s.str();
}

// A console that keeps the first bytes of the output and printer streams and a hash of all of
// them, so that a program printing without end costs no memory.
class HashingConsole : public pc::ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  void write(uint8_t b) override { add(out_, out_hash_, b); }
  void print(uint8_t b) override { add(printed_, printed_hash_, b); }
  std::string out() const { return out_ + "#" + std::to_string(out_hash_); }
  std::string printed() const { return printed_ + "#" + std::to_string(printed_hash_); }

 private:
  static void add(std::string& s, uint64_t& h, uint8_t b) {
    if (s.size() < 4096) s.push_back(char(b));
    h = (h ^ b) * 1099511628211ull;
  }
  std::string out_, printed_;
  uint64_t out_hash_ = 1469598103934665603ull, printed_hash_ = 1469598103934665603ull;
};

// Programs compiled and run one after the other as at the prompt (each laid where the one
// before it was), on a fresh machine, until one stops the run.
Ending run_program(Variant v, const std::vector<std::string>& progs, MachineOptions o,
                   bool translate, const fs::path& dir, unsigned hot = 1) {
  o.translate = translate;
  o.drive_dir = dir.string();
  o.frozen_clock_us = kFrozenClock;  // both runs see the same dates and times
  o.printer_path = (dir / "tav.prn").string();
  HashingConsole con("keys\rmore keys\r");
  std::ostringstream diag;
  o.diagnostics = &diag;
  auto mp = make_machine(v, con, o);
  Machine& m = *mp;
  start(m);
  EXPECT_EQ(m.translator() != nullptr, translate);
  // Every entry translated at once (unless `hot` says otherwise), so that even a short program
  // runs its fast paths.
  if (m.translator()) m.translator()->set_hot_threshold(hot);
  Ending e;
  for (const std::string& prog : progs) {
    auto res = Rig::compile_and_run(m, prog);
    e.stopped = res.stopped;
    e.status = res.status;
    e.outcome = res.outcome;
    if (res.stopped) break;
  }
  e.out = con.out();
  e.printed = con.printed();
  e.diag = diag.str();
  take_machine(e, m);
  e.files = dir_contents(dir);
  return e;
}

class TranslatorDiff : public testing::Test {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  }
};

// Runs `count` random programs both ways; every third one in small areas, every other one
// under a random instruction limit so that limits fall anywhere inside translated code, and
// every fourth one (also under such a limit) with three more programs after it on the same
// machine.
template <class Make>
void run_many_of(Variant v, Make make, int count, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> prog{make(rng)};
    if (i % 4 == 0)
      for (int k = 0; k < 3; ++k) prog.push_back(make(rng));
    MachineOptions o;
    o.instruction_limit = (i % 2 || prog.size() > 1) ? 1 + rng() % 60000 : 200000;
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    TempDir a, b;
    const Ending with = run_program(v, prog, o, true, a.path);
    const Ending without = run_program(v, prog, o, false, b.path);
    if (!(with == without)) {
      std::string text;
      for (const auto& p : prog) text += p + "\n";
      ADD_FAILURE() << text << "--- translated ---\n"
                    << describe(with) << "\n--- interpreted ---\n"
                    << describe(without);
      return;
    }
  }
}

void run_many(Variant v, bool structured, int count, unsigned seed) {
  run_many_of(
      v, [&](std::mt19937& rng) { return random_program(rng, structured); }, count, seed);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 1;
#else
constexpr int kScale = 8;
#endif

TEST_F(TranslatorDiff, StructuredProgramsEndAlike) {
  run_many(Variant::Tav86, true, 250 * kScale, 11);
  run_many(Variant::Tav86f, true, 125 * kScale, 12);
  run_many(Variant::Tav87, true, 125 * kScale, 13);
}

// Programs of the busy operators that translated code runs inline, 10,000 of them in all
// (TAV_LONG_DIFF=1 runs ten times as many; TAV_DIFF_SEED=N draws other programs).
int busy_count(int n) {
  const char* v = std::getenv("TAV_LONG_DIFF");
  return v && std::string(v) == "1" ? 10 * n : n;
}
unsigned busy_seed(unsigned s) {
  const char* v = std::getenv("TAV_DIFF_SEED");
  return v ? s + 1000u * unsigned(std::strtoul(v, nullptr, 10)) : s;
}
TEST_F(TranslatorDiff, BusyOperatorProgramsEndAlikeInTav86) {
  run_many_of(Variant::Tav86, busy_program, busy_count(5000 * kScale / 8), busy_seed(21));
}
TEST_F(TranslatorDiff, BusyOperatorProgramsEndAlikeInTav86f) {
  run_many_of(Variant::Tav86f, busy_program, busy_count(2500 * kScale / 8), busy_seed(22));
}
TEST_F(TranslatorDiff, BusyOperatorProgramsEndAlikeInTav87) {
  run_many_of(Variant::Tav87, busy_program, busy_count(2500 * kScale / 8), busy_seed(23));
}

// A definition of the operators that translated code lays for known item lengths, called from
// two places that push items of other lengths before it (so that the lengths its run's start
// checks hold at one place and not at the other), in a counting loop: straight lines of moves,
// arithmetic, comparisons, the upper stack, and fetches and stores whose addresses may point
// into the PDL's own items and links. The body keeps to the items it was given or made.
std::string shape_program(std::mt19937& rng) {
  static const StackOp kOps[] = {
      {"0", 0, 1, 0, 0},       {"7", 0, 1, 0, 0},         {"300", 0, 1, 0, 0},
      {"'a'", 0, 1, 0, 0},     {"'abc'", 0, 1, 0, 0},     {"'abcdefgh'", 0, 1, 0, 0},
      {"p,L", 0, 1, 0, 0},     {"pG", 1, 2, 0, 0},        {"L", 1, 0, 0, 0},
      {"LL", 2, 0, 0, 0},      {"&", 2, 2, 0, 0},         {"&L", 2, 1, 0, 0},
      {"+", 2, 1, 0, 0},       {"-", 2, 1, 0, 0},         {"*", 2, 1, 0, 0},
      {"/", 2, 2, 0, 0},       {"N", 2, 0, 0, 0},         {"^", 1, 1, 0, 0},
      {"^^", 1, 1, 0, 0},      {"~", 1, 1, 0, 0},         {"%", 1, 1, 0, 0},
      {"\\", 1, 1, 0, 0},      {"r", 1, 1, 0, 0},         {"g", 1, 2, 0, 0},
      {"u", 1, 2, 0, 0},       {"y", 1, 2, 0, 0},         {"S", 2, 0, 0, 0},
      {"&S", 2, 0, 0, 0},      {"v", 2, 1, 0, 0},         {"m", 1, 0, 0, 1},
      {"n", 0, 1, 1, 0},       {"d", 1, 1, 0, 0},         {"mmpGn&n&", 3, 4, 0, 0},
      {"p,L,7&S", 0, 0, 0, 0}, {"p,L,'q'&S", 0, 0, 0, 0}, {"p,L,7,v", 0, 1, 0, 0},
      {"'i'$r", 0, 1, 0, 0},   {"97$r", 0, 1, 0, 0},      {"'i'$S", 1, 0, 0, 0},
      {"'j'$", 0, 1, 0, 0},    {"'xy'", 0, 1, 0, 0},      {"'i'$r,7,S", 0, 0, 0, 0}};
  static const char* const kItems[] = {"'a'",      "7",   "'abc'", "'abcdefgh'",
                                       "0 32768|", "p,L", "65535", "'ab'"};
  const StackBody body = stack_body(rng, kOps, 4 + int(rng() % 24));
  auto items = [&] {
    std::string t;
    for (int k = 0; k < body.need; ++k) t += std::string(kItems[rng() % std::size(kItems)]) + " ";
    return t;
  };
  const std::string after = drops_after(body);
  return "{(" + body.text + ";)b (9(d m " + items() + "@b " + after + " " + items() + "@b " +
         after + " n:;) 'x'TL)}";
}
TEST_F(TranslatorDiff, RunsForKnownLengthsEndAlike) {
  run_many_of(Variant::Tav86, shape_program, busy_count(1500 * kScale / 8), busy_seed(61));
  run_many_of(Variant::Tav87, shape_program, busy_count(500 * kScale / 8), busy_seed(62));
}

// Programs that move, swap, join and compare items of 3, 5, 6 and 7 bytes (5-byte reals among
// them), equal ones and ones that differ in a byte, through the upper stack and memory.
std::string odd_length_program(std::mt19937& rng) {
  static const char* const kItems[] = {"'abc'",     "'abcde'",    "'abcdf'",      "'abcdef'",
                                       "'abcdefg'", "'bbcdefg'",  "'xyz12'",      "'abcdefgh'",
                                       "1 2|'a'|",  "7",          "2.5",          "1.0E30",
                                       "0.1",       "'abcde' pG", "'abcdefg' pG", "2.5 pG"};
  static const char* const kOps[] = {"m",
                                     "n",
                                     "m n",
                                     "&",
                                     "|",
                                     "=",
                                     "&L",
                                     "pG",
                                     "L",
                                     "p,L,3,G",
                                     "p,L,5,G",
                                     "p,L,6,G",
                                     "p,L,7,G",
                                     "p,L,8,G",
                                     "=;'x'TL",
                                     "p,L,'xyz12',v",
                                     "p,L,'abcdefg',v",
                                     "p,L,'abc'&S",
                                     "p,L,'abcdef'&S",
                                     "'abcde',p,L,s",
                                     "'abcdefg',p,L,s",
                                     "#TL",
                                     "+",
                                     "*"};
  std::uniform_int_distribution<int> len(1, 40);
  auto item = [&] { return std::string(kItems[rng() % std::size(kItems)]); };
  auto op = [&] { return std::string(kOps[rng() % std::size(kOps)]); };
  std::string s = "(";
  const int n = len(rng);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: s += item(); break;
      case 3: s += "3(d " + item() + " " + op() + (rng() % 2 ? "," : " ") + op() + ":;)"; break;
      case 4: s += "(" + op() + ";" + item() + ")"; break;
      default: s += op(); break;
    }
    s += rng() % 3 ? "," : " ";
  }
  s += " pG TL)";
  return s;
}
TEST_F(TranslatorDiff, OddLengthItemsEndAlike) {
  run_many_of(Variant::Tav86, odd_length_program, 300 * kScale, 31);
  run_many_of(Variant::Tav86f, odd_length_program, 300 * kScale, 32);
  run_many_of(Variant::Tav87, odd_length_program, 300 * kScale, 33);
}

TEST_F(TranslatorDiff, HostileProgramsEndAlike) {
  // Any characters: run-time compiles, machine code laid by X, stores anywhere, wild calls.
  run_many(Variant::Tav86, false, 500 * kScale, 14);
  run_many(Variant::Tav87, false, 250 * kScale, 15);
}

TEST_F(TranslatorDiff, LoopsCallsAndRecursionEndAlike) {
  // The shapes the translator works hardest on, with limits that stop them part way.
  const char* progs[] = {
      "(300(d 70(d:;):;)'D'TL)",
      "{(1 2+;)a (30(d 100(d @a L:;):;)'D'TL)}",
      "{(pG 1 N; pG d@f & d d@f +;)f (15@f#TL)}",
      "{(pG 1 N; pG d@f & d d@f +;)f (20@f#TL)}",
      "{(d(pG@g L:;)L;)g (5(d 3@g:;)'x'TL)}",
      "{(;)k(@k'a'TL;'b'TL)}",
      "(5(d 'ab' 2 3 * L L :;) 7 8 - #TL)",
      // The inline paths at their edges: wrapping words, other lengths, the bottom item.
      "(65535 1 + 0 1 - 300 300 * 'a' 'b' + 1 'ab' + 5 N 3 4 N 4 3 N & pG 'x' & 'x' pG L L L)",
      "(L L + - * N & pG d 0 d 'q' d 1 2 & 3 N 'abc' pG L d L @z #TL)",
      // Calls that run into the machine stack's reserve: the stop counts the call.
      "{( {(;)t (@s;)} ;)s (@s)}",
  };
  for (const char* p : progs)
    for (uint64_t limit : {0ull, 1ull, 2ull, 3ull, 5ull, 17ull, 100ull, 1000ull, 12345ull}) {
      MachineOptions o;
      o.instruction_limit = limit;
      TempDir a, b;
      const Ending with = run_program(Variant::Tav86, {p}, o, true, a.path);
      const Ending without = run_program(Variant::Tav86, {p}, o, false, b.path);
      EXPECT_TRUE(with == without) << p << " limit " << limit << "\n--- translated ---\n"
                                   << describe(with) << "\n--- interpreted ---\n"
                                   << describe(without);
    }
}

TEST_F(TranslatorDiff, CallsBetweenRegionsWithTheRegistersHeldEndAlike) {
  // The PDL's variables and the machine stack's SP go from region to region in registers, through
  // calls, returns, true exits and jumps. Each program runs with its starts translated on the
  // first entry and after a few (which cuts loops and bodies into other regions), under limits
  // that land inside the chains of calls.
  const char* progs[] = {
      "{(1 2+;)a (20(d 30(d @a L:;):;)'D'TL)}",
      "{(pG 1 N; pG d@f & d d@f +;)f (12@f#TL)}",
      // Ackermann and tak as the benchmarks write them, with small arguments.
      "{(&0=^; &0= 1- 1 @a; &pG1-m& 1- @a n& @a;)a (2 2 @a #TL)}",
      "{(m pGm&pGm&nn N LLn; n mmpGn&n& mmpGn&n& mmpGn&n& mm1-nn @t m m&n& mmpGn&n& mmpGn&n& "
      "mmpGn&n& mm1-nn @t m m&n& mmpGn&n& mmpGn&n& mmpGn&n& mm1-nn @t &L&L&L nn &m&n& @t;)t "
      "(6 4 2 @t #TL)}",
      // Groups called as laid code, nested, and a call whose return is a plain return.
      "{(3(d (1 2+L) (5(d:;)) :;) 'x'TL;)b (4(d @b:;) 'y'TL)}",
      // Stops inside a callee: the PDL fills, the machine stack's reserve is reached, a name
      // with no definition, after a run of calls.
      "{(1 2 3 @a;)a (@a)}",
      "{(@r;)r (7(d @r:;))}",
      "{(1 @q;)a (5(d 1 @a L:;))}",
      // Laid code that writes the PDL's variables between calls (the items then lie on them).
      "{(5 L;)a (4(d @a 307 303v @a 5 #TL:;))}",
      "{(pG L;)a (3(d 305 301 303|v @a pG #TL @a:;))}",
      "{(1 2+;)a (305 313 315|l|309|v @a N; @a #TL)}",
  };
  for (const char* p : progs)
    for (unsigned hot : {1u, 3u, 8u})
      for (uint64_t limit : {0ull, 1ull, 4ull, 29ull, 150ull, 777ull, 5000ull}) {
        MachineOptions o;
        o.instruction_limit = limit;
        TempDir a, b;
        const Ending with = run_program(Variant::Tav86, {p}, o, true, a.path, hot);
        const Ending without = run_program(Variant::Tav86, {p}, o, false, b.path);
        EXPECT_TRUE(with == without)
            << p << " hot " << hot << " limit " << limit << "\n--- translated ---\n"
            << describe(with) << "\n--- interpreted ---\n"
            << describe(without);
      }
}

// Found by the generated programs: the first leaves the PDL's list broken (an item whose link
// points above its own start), over which the second's &L copies upwards, byte by byte.
TEST_F(TranslatorDiff, AndLOverABrokenListEndsAlike) {
  const std::vector<std::string> progs{
      "(* p,L,4,G 'a' +,65535 32767|,g d,LL,S,p,L,u,3(d p,L,7&S LL:;),^,'',p,L,'q'&S 'a' "
      "p,L,2,G,p 'xyz12',(r;'') 300,p,L,'q'&S LL 20000,v,l,p,L,2,G,nL,p,L,s,& )",
      "((?;p,L) pG,3(d n r:;),(v;1) 65535 32767| n,p,L,'q'&S n 65535 65535| 7 0| *,65535 "
      "65535| m s,0 0|,7,S,'ab' &L)"};
  TempDir a, b;
  const Ending with = run_program(Variant::Tav86f, progs, {}, true, a.path);
  const Ending without = run_program(Variant::Tav86f, progs, {}, false, b.path);
  EXPECT_TRUE(with == without) << describe(with) << "\n" << describe(without);
}

// ---- the examples, as their programs run them ----

const fs::path kExamples = fs::path(TAV_SOURCE_DIR) / "examples";

std::string first_line(const fs::path& p) {
  std::string s = slurp(p);
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Runs file mode as o.args give it, on drive directory dir, with `keys` piped in.
Ending run_file_mode(Variant v, MachineOptions o, const fs::path& dir, const std::string& keys) {
  o.drive_dir = dir.string();
  o.frozen_clock_us = kFrozenClock;
  o.printer_path = (dir / "tav.prn").string();
  pc::ScriptedConsole con(keys);
  std::ostringstream diag;
  o.diagnostics = &diag;
  auto mp = make_machine(v, con, o);
  Machine& m = *mp;
  if (m.translator()) m.translator()->set_hot_threshold(1);
  Ending e;
  e.status = run(m);
  e.out = con.output();
  e.printed = con.printed();
  e.diag = diag.str();
  take_machine(e, m);
  e.files = dir_contents(dir);
  return e;
}

Ending run_example(const std::string& name, bool translate) {
  TempDir scratch;
  for (const auto& e : fs::directory_iterator(kExamples))
    if (e.is_regular_file()) fs::copy_file(e.path(), scratch.path / e.path().filename());
  const fs::path base = kExamples / name;
  const std::string prog =
      fs::exists(base.string() + ".prog") ? first_line(base.string() + ".prog") : "tav86";
  const Variant v = prog == "tav87"    ? Variant::Tav87
                    : prog == "tav86f" ? Variant::Tav86f
                                       : Variant::Tav86;
  MachineOptions o;
  o.translate = translate;
  o.args = {name + ".tav"};
  if (fs::exists(base.string() + ".args")) {
    std::istringstream words(first_line(base.string() + ".args"));
    for (std::string w; std::getline(words, w, ' ');)
      if (!w.empty()) o.args.push_back(w);
  }
  const std::string keys = fs::exists(base.string() + ".keys")
                               ? pc::ScriptedConsole::as_pipe(slurp(base.string() + ".keys"))
                               : std::string();
  return run_file_mode(v, o, scratch.path, keys);
}

TEST_F(TranslatorDiff, EveryExampleEndsAlike) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".tav") continue;
    const std::string name = e.path().stem().string();
    const Ending with = run_example(name, true), without = run_example(name, false);
    EXPECT_TRUE(with == without) << name << "\n--- translated ---\n"
                                 << describe(with) << "\n--- interpreted ---\n"
                                 << describe(without);
    ++n;
  }
  EXPECT_GT(n, 0);
}

// Found by the translate fuzz harness: laid code whose string instructions walk over the PDL's
// own variables, in file mode (the translated copies of those variables once missed the
// stores).
TEST_F(TranslatorDiff, LaidStoresOverThePdlVariablesEndAlike) {
  for (const char* prog :
       {"(2X\x92X\xab:)", "(0 1 10|4|2|684|2|8|0X\xadX\x92X\xadX\xadX\x92X\xabX\xad:'')"}) {
    Ending ends[2];
    for (bool translate : {true, false}) {
      TempDir scratch;
      spit(scratch.path / "PROG.TAV", prog);
      MachineOptions o;
      o.translate = translate;
      o.args = {"PROG.TAV"};
      ends[translate ? 0 : 1] = run_file_mode(Variant::Tav86, o, scratch.path, {});
    }
    EXPECT_TRUE(ends[0] == ends[1]) << prog << "\n--- translated ---\n"
                                    << describe(ends[0]) << "\n--- interpreted ---\n"
                                    << describe(ends[1]);
  }
}

// Found by the runs above: a program that overwrote the "$" after the overflow message made
// the overflow stop type the data segment round and round for ever.
TEST(OverflowStop, EndsWhenTheMessageLostItsDollar) {
  Rig r;
  for (uint32_t off = 0; off < 0x10000; ++off)
    if (r.m->byte(uint16_t(off)) == '$') r.m->set_byte(uint16_t(off), '#');
  int status = -1;
  try {
    r.m->overflow_stop("PD");
  } catch (const pc::Halt& h) {
    status = h.status;
  }
  EXPECT_EQ(status, pc::kExitOverflow);
  // The stop types its own message, whatever the program wrote over the data area's copy.
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
}

// Programs of the stores that copy an item's bytes into memory (&S with data items of every
// length, P into buffers large and small, $S into the definition table near and far, on its
// own and after $r) and of # and O, with addresses of real items and of the PDL's own variables.
std::string store_program(std::mt19937& rng) {
  static const char* const kItems[] = {
      "''",         "'a'",         "'ab'",  "'abc'", "'abcd'", "'abcde'", "'abcdef'", "'abcdefg'",
      "'abcdefgh'", "'abcdefghi'", "0",     "9",     "10",     "99",      "100",      "9999",
      "10000",      "65535",       "40000", "7 0|",  "l",      "p,L",     "303",      "305",
      "307",        "309",         "311",   "313",   "'0'",    "'123'",   "'65535'",  "'65536'",
      "'99999'",    "'007'",       "'12a'", "'1 2'", "0 7|",   "'123456'"};
  auto item = [&] { return std::string(kItems[rng() % std::size(kItems)]); };
  auto op = [&]() -> std::string {
    switch (rng() % 14) {
      case 0:
      case 1: return "p,L," + item() + "&S";  // into the item below
      case 2: return item() + "&S";           // at whatever address lies below
      case 3: return "12c," + item() + "&P";  // a buffer that holds up to 10 bytes
      case 4: return std::to_string(rng() % 8) + "c," + item() + "&P";  // one that may not
      case 5: return item() + "'z'$S,'z'$r";  // a variable in the definition table
      case 6: return item() + "," + std::to_string(rng() % 300) + "$S";
      case 7: return item() + "'zq'$S";  // a code far past the table
      case 8: return item() + "#TL";
      case 9: return rng() % 2 ? "#" : "(O;'no'TL)";
      case 10: return "P";
      case 11: return "$S";
      case 12: return "&S";
      default: {
        static const char* const kMoves[] = {"L", "pG", "&", "m", "n", "LL", "&L", "|"};
        return kMoves[rng() % std::size(kMoves)];
      }
    }
  };
  std::uniform_int_distribution<int> len(1, 40);
  std::string s = "(";
  const int n = len(rng);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 6) {
      case 0:
      case 1: s += item(); break;
      case 2: s += "3(d " + item() + " " + op() + ":;)"; break;
      default: s += op(); break;
    }
    s += rng() % 3 ? "," : " ";
  }
  s += " pG TL)";
  return s;
}
TEST_F(TranslatorDiff, StoresOfItemsAndDecimalTextEndAlike) {
  run_many_of(Variant::Tav86, store_program, 400 * kScale, 41);
  run_many_of(Variant::Tav86f, store_program, 100 * kScale, 42);
  run_many_of(Variant::Tav87, store_program, 100 * kScale, 43);
}

// Programs of the window moves (J, j, z, Z and their pairs) and of E, Ez, U, Q, I and Iz
// among deletes, and loops of inserts whose tails grow (their moves are counted as work), with the
// descriptor's words now and then overwritten out of order.
std::string window_program(std::mt19937& rng) {
  static const char* const kOps[] = {"J",
                                     "j",
                                     "z",
                                     "Z",
                                     "JZ",
                                     "Jj",
                                     "jJ",
                                     "'ab'I",
                                     "'xyz'Iz",
                                     "D",
                                     "QTL",
                                     "(A;)",
                                     "(B;)",
                                     "('a'E;)",
                                     "Jj 'a'Iz",
                                     "2(d z 'q'I:;)",
                                     "3(d JZ QL:;)",
                                     "(3a;L)",
                                     "('ab'Ez;)",
                                     "J('x'Ez;'n'TL)",
                                     "Jj('xyz'Ez;)",
                                     "(''E;)",
                                     "J(pG Ez;)",
                                     "J('abcdefghi'Ez;)",
                                     "J('ab'Ez;)zQTL",
                                     "Jj 3aQ",
                                     "JZ QL",
                                     "('abcdefghi'I) JZ Q",
                                     "300(d Jj'abcdefgh'I:;)",
                                     "200(d 'xyz'Iz:;)",
                                     "Jj('a'U;)",
                                     "Jj('ab'UQTL;'n'TL)",
                                     "('xyz'U;)",
                                     "Jj(''U;)",
                                     "Jj 20(d ('q'U;L):;)"};
  auto op = [&]() -> std::string {
    if (rng() % 9 == 0)  // a descriptor word (tav86 311 up, tav86f one higher) gets any value
      return std::to_string(311 + rng() % 12) + "," + std::to_string(rng() % 40) + "&S";
    return kOps[rng() % std::size(kOps)];
  };
  std::uniform_int_distribution<int> len(1, 40);
  std::string s = "(";
  const int n = len(rng);
  for (int i = 0; i < n; ++i) s += op() + (rng() % 3 ? "," : " ");
  s += " JZ QTL)";
  return s;
}
TEST_F(TranslatorDiff, WindowMovesAndMatchesEndAlike) {
  run_many_of(Variant::Tav86, window_program, 200 * kScale, 51);
  run_many_of(Variant::Tav86f, window_program, 100 * kScale, 52);
}

}  // namespace
}  // namespace tav::test
