// --profile: the run goes in slices of a fixed number of instructions, and each slice is
// counted to the source place of the laid code it ended in and to the names being called then.
// This is sampling: a place's count is the instructions of the slices that ended there, so it
// is exact for the whole and close for each part once many slices have run. It needs nothing of
// the translator: slices end as they do for Ctrl-C and the instruction limit.
#include "startup/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "machine/diagnostics.h"

namespace tav {

namespace {

// Instructions in one slice: a prime, so that a loop does not end every slice at the same place.
constexpr uint64_t kSampleEvery = 1009;
// The machine-stack words looked at for the names being called, and the most names kept.
constexpr unsigned kStackWords = 1024, kMostNames = 64;
constexpr size_t kTop = 20;

// The counts. A sample's place is found once per code address until the next compile (only a
// compile changes the places of code), and counted by its index; the names and stacks are
// counted under short keys of raw bytes, turned into text at the end.
struct Profile {
  uint64_t total = 0;
  uint64_t compiles = ~uint64_t(0);                // the compiles counted when the cache was made
  std::unordered_map<uint16_t, uint32_t> at_code;  // code address -> place index
  std::unordered_map<std::string, uint32_t> index;
  std::vector<std::string> place_text;
  std::vector<uint64_t> place_count;
  std::unordered_map<std::string, uint64_t> stacks;  // chain (outermost first) and place index
  std::vector<uint8_t> chain;  // the names of the sample being counted, innermost first
};

std::string name_text(uint8_t c) {
  if (c > 0x20 && c < 0x7F) return std::string("@") + char(c);
  char t[8];
  std::snprintf(t, sizeof t, "@%02Xh", c);
  return t;
}

// The names whose bodies run now, innermost first: a name call lays E8, its call to @ or x, then
// the name byte, and the address past that byte stays on the machine stack while the body runs.
void names_now(const Machine& m, std::vector<uint8_t>& out) {
  out.clear();
  const uint16_t at = routine_address(Rt::op_at), x = routine_address(Rt::op_x);
  uint16_t sp = m.cpu.r[pc::SP];
  for (unsigned i = 0; i < kStackWords && out.size() < kMostNames; ++i, sp = uint16_t(sp + 2)) {
    if (sp == 0 && i > 0) break;  // the top of a 64 KiB stack
    const uint16_t back = m.mem.read16(m.stack_seg, sp);
    if (back < 4 || m.mem.read8(m.code_seg, uint16_t(back - 4)) != 0xE8) continue;
    const uint16_t call = uint16_t(back - 4);
    const uint16_t target = uint16_t(call + 3 + m.mem.read16(m.code_seg, uint16_t(call + 1)));
    if (target == at || target == x) out.push_back(m.mem.read8(m.code_seg, uint16_t(back - 1)));
  }
}

// The index of the place of the code at CS:IP.
uint32_t place_now(Profile& p, const Machine& m) {
  const Diagnostics* d = m.state_if_made<Diagnostics>();
  const uint64_t compiles = d && d->places ? d->places->compiles() : 0;
  if (compiles != p.compiles) {
    p.at_code.clear();
    p.compiles = compiles;
  }
  const bool in_code = m.cpu.s[pc::CS] == m.code_seg;
  const uint16_t ip = in_code ? m.cpu.ip : 0;
  if (in_code)
    if (auto it = p.at_code.find(ip); it != p.at_code.end()) return it->second;
  SourcePlace at;
  if (in_code) at = place_of_code(m, ip);
  std::string text = at.known() ? at.text() : std::string("(code with no source place)");
  if (at.known() && at.op > 0x20 && at.op < 0x7F) text += std::string(" ") + char(at.op);
  auto [it, made] = p.index.emplace(text, uint32_t(p.place_text.size()));
  if (made) {
    p.place_text.push_back(std::move(text));
    p.place_count.push_back(0);
  }
  if (in_code) p.at_code.emplace(ip, it->second);
  return it->second;
}

void count_slice(void* ctx, Machine& m, uint64_t ran) {
  if (ran == 0) return;
  Profile& p = *static_cast<Profile*>(ctx);
  p.total += ran;
  const uint32_t place = place_now(p, m);
  p.place_count[place] += ran;
  names_now(m, p.chain);
  std::string key(p.chain.rbegin(), p.chain.rend());
  key.append(reinterpret_cast<const char*>(&place), sizeof place);
  p.stacks[key] += ran;
}

// The biggest counts first, then by name.
std::vector<std::pair<std::string, uint64_t>> top(
    const std::unordered_map<std::string, uint64_t>& c, size_t n) {
  std::vector<std::pair<std::string, uint64_t>> v(c.begin(), c.end());
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (v.size() > n) v.resize(n);
  return v;
}

void report(Machine& m, const Profile& p) {
  // The stacks in text, and the counts of each innermost name.
  std::unordered_map<std::string, uint64_t> places, names, stacks;
  for (size_t i = 0; i < p.place_text.size(); ++i) places[p.place_text[i]] += p.place_count[i];
  for (const auto& [key, n] : p.stacks) {
    const size_t chain = key.size() - sizeof(uint32_t);
    uint32_t place = 0;
    std::memcpy(&place, key.data() + chain, sizeof place);
    std::string stack = "(program)";
    for (size_t i = 0; i < chain; ++i) stack += ";" + name_text(uint8_t(key[i]));
    stacks[stack + ";" + p.place_text[place]] += n;
    names[chain ? name_text(uint8_t(key[chain - 1])) : std::string("(no name)")] += n;
  }
  std::string text = "profile: " + std::to_string(p.total) +
                     " instructions of laid code, counted in slices of " +
                     std::to_string(kSampleEvery) + " at the place each slice ended\n";
  auto table = [&](const char* what, const std::unordered_map<std::string, uint64_t>& c) {
    text += std::string("profile: the ") + what + " where most instructions ran\n";
    for (const auto& [key, n] : top(c, kTop)) {
      char line[64];
      std::snprintf(line, sizeof line, "%14llu %5.1f%%  ", static_cast<unsigned long long>(n),
                    p.total ? 100.0 * double(n) / double(p.total) : 0.0);
      text += line + key + "\n";
    }
  };
  table("places", places);
  table("names", names);
  trace_text(m, text);
  if (m.opts.profile_file.empty()) return;
  std::ofstream f(m.opts.profile_file, std::ios::binary | std::ios::trunc);
  std::map<std::string, uint64_t> sorted(stacks.begin(), stacks.end());
  for (const auto& [stack, n] : sorted) f << stack << ' ' << n << '\n';
  f.flush();
  if (!f) trace_text(m, "profile: cannot write " + m.opts.profile_file);
}

}  // namespace

int run_profiled(Machine& m, void (*body)(Machine&)) {
  if (!m.opts.profile) return m.run(body);
  Profile p;
  m.on_slice = &count_slice;
  m.slice_ctx = &p;
  m.sample_every = kSampleEvery;
  const int status = m.run(body);
  m.on_slice = nullptr;
  m.slice_ctx = nullptr;
  report(m, p);
  return status;
}

}  // namespace tav
