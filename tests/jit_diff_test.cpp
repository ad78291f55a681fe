// Runs the examples and many random and hostile programs with and without the translator and
// requires the two machines to end alike: output, printer, status, counts, registers, memory.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string_view>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/random_program.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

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
    << e.memory_hash << " ip " << e.regs[12] << " sp " << e.regs[4] << std::dec << "\nout: "
    << e.out << "\nprinted: " << e.printed << "\ndiag: " << e.diag;
  return s.str();
}

// One program compiled and run as at the prompt, on a fresh machine.
Ending run_program(Variant v, const std::string& prog, MachineOptions o, bool translate,
                   const fs::path& dir) {
  o.translate = translate;
  o.drive_dir = dir.string();
  o.printer_path = (dir / "tav.prn").string();
  Rig r(v, "keys\rmore keys\r", o);
  EXPECT_EQ(r.m->translator() != nullptr, translate);
  Ending e;
  auto res = r.run_tav(prog);
  e.stopped = res.stopped;
  e.status = res.status;
  e.outcome = res.outcome;
  e.out = r.con.output();
  e.printed = r.con.printed();
  e.diag = r.diag.str();
  take_machine(e, *r.m);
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
// under a random instruction limit so that limits fall anywhere inside translated code.
void run_many(Variant v, bool structured, int count, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const std::string prog = random_program(rng, structured);
    MachineOptions o;
    o.instruction_limit = (i % 2) ? 1 + rng() % 60000 : 200000;
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    TempDir a, b;
    const Ending with = run_program(v, prog, o, true, a.path);
    const Ending without = run_program(v, prog, o, false, b.path);
    if (!(with == without)) {
      ADD_FAILURE() << prog << "\n--- translated ---\n"
                    << describe(with) << "\n--- interpreted ---\n"
                    << describe(without);
      return;
    }
  }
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
  };
  for (const char* p : progs)
    for (uint64_t limit : {0ull, 1ull, 2ull, 3ull, 5ull, 17ull, 100ull, 1000ull, 12345ull}) {
      MachineOptions o;
      o.instruction_limit = limit;
      TempDir a, b;
      const Ending with = run_program(Variant::Tav86, p, o, true, a.path);
      const Ending without = run_program(Variant::Tav86, p, o, false, b.path);
      EXPECT_TRUE(with == without) << p << " limit " << limit << "\n--- translated ---\n"
                                   << describe(with) << "\n--- interpreted ---\n"
                                   << describe(without);
    }
}

// ---- the examples, as their programs run them ----

const fs::path kExamples = fs::path(TAV_SOURCE_DIR) / "examples";

std::string first_line(const fs::path& p) {
  std::string s = slurp(p);
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

Ending run_example(const std::string& name, bool translate) {
  TempDir scratch;
  for (const auto& e : fs::directory_iterator(kExamples))
    if (e.is_regular_file()) fs::copy_file(e.path(), scratch.path / e.path().filename());
  const fs::path base = kExamples / name;
  const std::string prog =
      fs::exists(base.string() + ".prog") ? first_line(base.string() + ".prog") : "tav86";
  const Variant v = prog == "tav87" ? Variant::Tav87 : prog == "tav86f" ? Variant::Tav86f
                                                                        : Variant::Tav86;
  MachineOptions o;
  o.translate = translate;
  o.args = {name + ".tav"};
  if (fs::exists(base.string() + ".args")) {
    std::istringstream words(first_line(base.string() + ".args"));
    for (std::string w; std::getline(words, w, ' ');)
      if (!w.empty()) o.args.push_back(w);
  }
  o.drive_dir = scratch.path.string();
  o.printer_path = (scratch.path / "tav.prn").string();
  const std::string keys = fs::exists(base.string() + ".keys")
                               ? pc::ScriptedConsole::as_pipe(slurp(base.string() + ".keys"))
                               : std::string();
  pc::ScriptedConsole con(keys);
  std::ostringstream diag;
  o.diagnostics = &diag;
  auto mp = make_machine(v, con, o);
  Machine& m = *mp;
  Ending e;
  e.status = run(m);
  e.out = con.output();
  e.printed = con.printed();
  e.diag = diag.str();
  take_machine(e, m);
  e.files = dir_contents(scratch.path);
  return e;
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

}  // namespace
}  // namespace tav::test
