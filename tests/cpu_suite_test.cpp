// Runs the public per-opcode 8086 hardware test suite through the executor and the disassembler.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/cpu/executor.h"
#include "platform/cpu/opcodes.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kDir = TAV_CPU_TESTS_DIR;

// The suite's files ("80.3.json.gz" -> "80.3"), sorted; empty when the suite is not there.
std::vector<std::string> suite_files() {
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(kDir, ec)) return out;
  for (const auto& e : fs::directory_iterator(kDir, ec)) {
    std::string n = e.path().filename().string();
    const std::string ext = ".json.gz";
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
      out.push_back(n.substr(0, n.size() - ext.size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string gunzip(const fs::path& p) {
  std::string out;
  gzFile f = gzopen(p.string().c_str(), "rb");
  if (!f) return out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  gzclose(f);
  return out;
}

const json& metadata() {
  static const json m = [] {
    std::ifstream in(kDir / "metadata.json");
    return in ? json::parse(in) : json::object();
  }();
  return m;
}

// The metadata entry of "XX" or "XX.R".
json entry_for(const std::string& id) {
  const json& ops = metadata().value("opcodes", json::object());
  std::string op = id.substr(0, 2);
  if (!ops.contains(op)) return json::object();
  json e = ops[op];
  if (id.size() > 2 && e.contains("reg")) return e["reg"].value(id.substr(3), json::object());
  return e;
}

constexpr const char* kRegNames[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kSegNames[4] = {"es", "cs", "ss", "ds"};

void load_regs(pc::Cpu& c, const json& regs) {
  for (unsigned i = 0; i < 8; ++i)
    if (regs.contains(kRegNames[i])) c.r[i] = regs[kRegNames[i]].get<uint16_t>();
  for (unsigned i = 0; i < 4; ++i)
    if (regs.contains(kSegNames[i])) c.s[i] = regs[kSegNames[i]].get<uint16_t>();
  if (regs.contains("ip")) c.ip = regs["ip"].get<uint16_t>();
  if (regs.contains("flags")) c.flags = regs["flags"].get<uint16_t>();
}

// Text compared loosely: case and spaces do not matter.
std::string squeeze(const std::string& s) {
  std::string o;
  for (char ch : s)
    if (ch != ' ') o.push_back(char(std::tolower(static_cast<unsigned char>(ch))));
  return o;
}

class CpuSuite : public ::testing::TestWithParam<std::string> {};

TEST_P(CpuSuite, MatchesHardware) {
  const std::string id = GetParam();
  if (id.empty()) {
    // In CI the suite must be there: a missing suite is a failure, not a quiet skip.
    if (std::getenv("TAV_REQUIRE_CPU_SUITE")) FAIL() << "the 8086 test suite is not at " << kDir;
    GTEST_SKIP() << "the 8086 test suite is not at " << kDir;
  }
  const json meta = entry_for(id);
  const uint16_t mask = meta.value("flags-mask", uint16_t(0xFFFF));
  const std::string status = meta.value("status", std::string("normal"));
  const std::string text = gunzip(kDir / (id + ".json.gz"));
  ASSERT_FALSE(text.empty()) << id;
  const json tests = json::parse(text);
  const uint8_t opcode = uint8_t(std::stoul(id.substr(0, 2), nullptr, 16));
  // A divide error pushes FLAGS as the division left them; those bits are undefined, so the
  // pushed image is compared under the same mask as the register.
  const bool divides = opcode == 0xD4 || ((opcode == 0xF6 || opcode == 0xF7) && id.size() > 2 &&
                                          (id[3] == '6' || id[3] == '7'));

  const uint16_t written = pc::op::flags_written(opcode, id.size() > 2 ? unsigned(id[3] - '0') : 0);
  auto mem = std::make_unique<pc::Memory>();
  auto scratch = std::make_unique<pc::Memory>();
  pc::Ports ports;
  pc::TrapGate gate;  // trap_len 0: nothing traps; guard_floor 0: no stack limit
  pc::Bus bus{*mem, ports, gate};

  unsigned passed = 0, failed = 0, named = 0, reported = 0;
  std::string first_name_miss;
  for (const json& t : tests) {
    const json& ini = t["initial"];
    const json& fin = t["final"];
    pc::Cpu c;
    load_regs(c, ini["regs"]);
    for (const auto& b : ini["ram"]) mem->write8(b[0].get<uint32_t>(), b[1].get<uint8_t>());
    pc::Cpu want = c;
    load_regs(want, fin["regs"]);

    // One instruction; a repeated string instruction costs a step per repetition and goes on
    // from its own address until it is done.
    const uint16_t start_ip = c.ip;
    bool repeated = false;
    uint8_t op = 0;
    for (uint16_t at = c.ip;; ++at) {
      op = mem->read8(c.s[pc::CS], at);
      if (op == 0xF2 || op == 0xF3)
        repeated = true;
      else if (op != 0x26 && op != 0x2E && op != 0x36 && op != 0x3E && op != 0xF0 && op != 0xF1)
        break;
    }
    repeated = repeated && ((op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF));
    uint64_t budget = 1;
    pc::RunResult res = pc::run(c, bus, budget);
    while (repeated && res == pc::RunResult::Budget && c.ip == start_ip && c.r[pc::CX] != 0) {
      budget = 1;
      res = pc::run(c, bus, budget);
    }
    bool ok = res == pc::RunResult::Budget;
    std::string why = ok ? "" : "run() returned " + std::to_string(int(res));
    for (unsigned i = 0; ok && i < 8; ++i)
      if (c.r[i] != want.r[i]) ok = false, why = std::string("register ") + kRegNames[i];
    for (unsigned i = 0; ok && i < 4; ++i)
      if (c.s[i] != want.s[i]) ok = false, why = std::string("register ") + kSegNames[i];
    if (ok && c.ip != want.ip) ok = false, why = "ip";
    if (ok && ((c.flags ^ want.flags) & mask)) ok = false, why = "flags";
    // The table's "flags written" must cover every flag the hardware changed.
    if (ok && ((ini["regs"]["flags"].get<uint16_t>() ^ want.flags) & ~written))
      ok = false, why = "a flag the opcode table does not list changed";
    uint32_t flags_at = divides && want.r[pc::SP] == uint16_t(c.r[pc::SP])
                            ? pc::Memory::phys(want.s[pc::SS], uint16_t(want.r[pc::SP] + 4))
                            : 0xFFFFFFFF;
    for (const auto& b : fin["ram"]) {
      if (!ok) break;
      uint32_t a = b[0].get<uint32_t>();
      uint8_t v = b[1].get<uint8_t>();
      uint8_t m8 = 0xFF;
      if (a == flags_at) m8 = uint8_t(mask);
      if (a == ((flags_at + 1) & pc::Memory::kMask)) m8 = uint8_t(mask >> 8);
      if ((mem->read8(a) ^ v) & m8) {
        ok = false;
        char buf[64];
        std::snprintf(buf, sizeof buf, "ram %05X: %02X, want %02X", unsigned(a), mem->read8(a), v);
        why = buf;
      }
    }
    if (ok) {
      ++passed;
    } else {
      ++failed;
      if (reported++ < 3)
        ADD_FAILURE() << id << " \"" << t["name"].get<std::string>() << "\": " << why << " (flags "
                      << std::hex << c.flags << " want " << want.flags << ")";
    }
    // The disassembler reads the same bytes placed at 0:0, as the suite names them.
    const auto& bytes = t["bytes"];
    for (size_t i = 0; i < bytes.size(); ++i) scratch->write8(uint32_t(i), bytes[i].get<uint8_t>());
    pc::Decoded d = pc::disassemble(*scratch, 0, 0);
    if (squeeze(d.text) == squeeze(t["name"].get<std::string>()) && d.length == bytes.size())
      ++named;
    else if (first_name_miss.empty())
      first_name_miss = t["name"].get<std::string>() + " -> " + d.text;
    for (const auto& b : ini["ram"]) mem->write8(b[0].get<uint32_t>(), 0);
    for (const auto& b : fin["ram"]) mem->write8(b[0].get<uint32_t>(), 0);
  }
  std::printf("[ 8086     ] %-5s %-12s %u passed, %u failed, %u of %zu named alike%s%s\n",
              id.c_str(), status.c_str(), passed, failed, named, tests.size(),
              first_name_miss.empty() ? "" : "; e.g. ", first_name_miss.c_str());
  EXPECT_EQ(failed, 0u) << id;
  // Formatting of the disassembly may differ in small ways; most names must match exactly.
  EXPECT_GE(named * 10, tests.size() * 9) << id << ": " << first_name_miss;
}

std::vector<std::string> params() {
  auto v = suite_files();
  if (v.empty()) v.push_back("");
  return v;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, CpuSuite, ::testing::ValuesIn(params()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           std::string n = i.param.empty() ? "missing" : "op_" + i.param;
                           std::replace(n.begin(), n.end(), '.', '_');
                           return n;
                         });

}  // namespace
