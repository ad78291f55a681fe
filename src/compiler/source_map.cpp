// The source map: which operator at which source place laid each piece of code.
#include "compiler/source_map.h"

namespace tav::compiler {

namespace {

// The console line reader keeps its line at data offset 82h; after the first character of a
// new line is read, rd_ptr stands at 83h.
constexpr uint16_t kLineChars = 0x82;
// Distinct source names kept; further ones share one name.
constexpr size_t kMaxSources = 256;

// An FCB's name and extension as "NAME.EXT", blanks dropped.
std::string fcb_name(const Machine& m) {
  std::string name, ext;
  for (uint16_t i = 0; i < 8; ++i)
    if (const uint8_t c = m.byte(uint16_t(0x5D + i)); c != ' ') name.push_back(char(c));
  for (uint16_t i = 0; i < 3; ++i)
    if (const uint8_t c = m.byte(uint16_t(0x65 + i)); c != ' ') ext.push_back(char(c));
  return ext.empty() ? name : name + "." + ext;
}

}  // namespace

SourceMap* SourceMap::of(Machine& m) {
  if (!m.opts.diagnose) return nullptr;
  Diagnostics& d = m.state<Diagnostics>();
  if (!d.places) d.places = std::make_unique<SourceMap>();
  return static_cast<SourceMap*>(d.places.get());
}

uint16_t SourceMap::source_index(const std::string& name) {
  for (size_t i = 0; i < sources_.size(); ++i)
    if (sources_[i] == name) return uint16_t(i);
  if (sources_.size() >= kMaxSources) return source_index("<file>");
  sources_.push_back(name);
  return uint16_t(sources_.size() - 1);
}

void SourceMap::begin(const Machine& m) {
  ++compiles_;
  Frame f;
  const uint16_t reader = m.word(m.lay.source_reader);
  std::string name = "<reader>";
  if (reader == routine_address(Rt::console_line_reader)) {
    f.kind = Kind::Prompt;
    name = "<prompt>";
  } else if (reader == routine_address(Rt::file_reader)) {
    name = next_file_.empty() ? fcb_name(m) : next_file_;
    next_file_.clear();
  } else if (reader == routine_address(Rt::memory_reader)) {
    name = "<memory>";
  } else if (reader == routine_address(Rt::raw_key_reader)) {
    name = "<keyboard>";
  }
  f.source = source_index(name);
  f.last.source = f.source;
  frames_.push_back(std::move(f));
}

void SourceMap::end(uint16_t start, uint16_t end) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (start <= end) {
    // Code laid before over the same addresses is gone.
    for (uint32_t a = start; a < end; ++a) starts_[a >> 6] &= ~(uint64_t(1) << (a & 63));
    for (const auto& [addr, place] : f.laid)
      if (addr >= start && addr < end) set_start(addr, place);
    if (!is_start(end)) set_start(end, Place{});  // what follows is no code of this program
  }
  frames_.pop_back();
}

void SourceMap::saw(const Machine& m, uint8_t c) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  if (f.kind == Kind::Prompt) {
    const uint16_t p = m.word(m.lay.rd_ptr);
    if (p == kLineChars + 1) ++prompt_lines_;
    f.last = {f.source, prompt_lines_, uint32_t(uint16_t(p - kLineChars)), c};
    return;
  }
  if (f.last.line == 0 || f.after_newline) {
    ++f.last.line;
    f.last.col = 0;
  }
  ++f.last.col;
  f.last.op = c;
  f.after_newline = c == '\n';
}

void SourceMap::keep_lookahead() {
  if (!frames_.empty()) frames_.back().look = frames_.back().last;
}

void SourceMap::op(uint16_t addr, uint8_t c, bool lookahead) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  Place p = lookahead ? f.look : f.last;
  p.op = c;
  f.started = true;
  // One entry per address: a construct that lays nothing leaves its place to the next one.
  if (!f.laid.empty() && f.laid.back().first == addr)
    f.laid.back().second = p;
  else
    f.laid.emplace_back(addr, p);
}

void SourceMap::open(Open what, bool at_last_read) {
  if (frames_.empty()) return;
  Frame& f = frames_.back();
  const Place at = at_last_read || f.laid.empty() ? f.last : f.laid.back().second;
  f.open.push_back({what, at});
  if (what == Open::Literal) f.nested = {};
}

void SourceMap::close() {
  if (!frames_.empty() && !frames_.back().open.empty()) frames_.back().open.pop_back();
}

void SourceMap::nested_quote() {
  if (!frames_.empty()) frames_.back().nested = frames_.back().last;
}

SourcePlace SourceMap::show(const Place& p) const {
  SourcePlace s;
  s.source = p.source < sources_.size() ? sources_[p.source] : std::string();
  s.line = p.line;
  s.col = p.col;
  s.op = p.op;
  return s;
}

bool SourceMap::code_place(uint16_t addr, SourcePlace& out) const {
  // The nearest first address at or below addr: whole words of the bitmap at a time.
  int32_t a = addr;
  while (a >= 0) {
    const uint64_t w = starts_[size_t(a) >> 6] & (~uint64_t(0) >> (63 - (a & 63)));
    if (w == 0) {
      a = (a & ~63) - 1;
      continue;
    }
    const Place& p = places_[size_t((a & ~63) + 63 - __builtin_clzll(w))];
    if (p.line == 0) return false;
    out = show(p);
    return true;
  }
  return false;
}

bool SourceMap::compiling(std::string& ended, SourcePlace& now) const {
  if (frames_.empty()) return false;
  const Frame& f = frames_.back();
  now = show(f.last);
  if (!f.started) {
    ended = "the source ended before a program began (no \"(\" or \"{\" was found)";
    return true;
  }
  if (f.open.empty()) {
    ended = "the source ended before the program was complete";
    return true;
  }
  const Opened& o = f.open.back();
  const std::string at = show(o.at).line_col();
  switch (o.what) {
    case Open::Group: ended = "the source ended inside the group opened at " + at; break;
    case Open::Block: ended = "the source ended inside the definition block opened at " + at; break;
    case Open::Literal:
      ended = "the source ended inside the string literal opened at " + at;
      if (f.nested.line != 0)
        ended += " (the " + std::string(1, char(f.nested.op)) + " at " + show(f.nested).line_col() +
                 " opened a nested quote)";
      break;
    case Open::Comment: ended = "the source ended inside the comment opened at " + at; break;
  }
  return true;
}

}  // namespace tav::compiler
