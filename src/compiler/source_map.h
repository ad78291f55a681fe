// The map from laid code addresses to the source places that laid them, kept on the host side.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "machine/diagnostics.h"
#include "machine/machine.h"

namespace tav::compiler {

// Kept only when the machine's diagnostics are on (SourceMap::of gives null otherwise, and the
// compiler then records nothing). It never touches emulated memory. What it holds is bounded:
// one entry per laid code address at most, and one frame per compile under way.
class SourceMap final : public PlaceSource {
 public:
  // What the source of an open construct is.
  enum class Open : uint8_t { Group, Block, Literal, Comment };

  SourceMap() {
    if (!places_) throw std::bad_alloc();
  }
  // The map of machine m, made on first use; null when m keeps no source places.
  static SourceMap* of(Machine& m);

  // A compile begins, reading through the current source_reader.
  void begin(const Machine& m);
  // The compile that began last has laid its code from `start` up to `end`.
  void end(uint16_t start, uint16_t end);
  // The compiler read character c.
  void saw(const Machine& m, uint8_t c);
  // The character read last is handed back to the compile loop (a lookahead): its place is kept.
  void keep_lookahead();
  // Operator c (read last, or the lookahead kept) lays its code from code address `addr`.
  void op(uint16_t addr, uint8_t c, bool lookahead);
  // A group, block, literal or comment opens at the operator's place (or, for a comment, at the
  // character read last), and the innermost one closes.
  void open(Open what, bool at_last_read = false);
  void close();
  // Inside a string literal, a nested quote opened at the character read last.
  void nested_quote();
  // The name the next compile from file control block 1 is shown under (file mode's path).
  void name_next_file(std::string name) { next_file_ = std::move(name); }

  bool code_place(uint16_t addr, SourcePlace& out) const override;
  bool compiling(std::string& ended, SourcePlace& now) const override;
  // A stop ended every compile under way (the prompt goes on after it): none is open now.
  void abandon_compiles() { frames_.clear(); }
  uint64_t compiles() const override { return compiles_; }
  bool program_begun() const override { return !frames_.empty() && frames_.back().started; }

 private:
  struct Place {
    uint16_t source = 0;  // index into sources_
    uint32_t line = 0, col = 0;
    uint8_t op = 0;
  };
  struct Opened {
    Open what;
    Place at;
  };
  enum class Kind : uint8_t { Prompt, Counted };
  // One compile under way.
  struct Frame {
    Kind kind = Kind::Counted;
    uint16_t source = 0;
    Place last, look;  // the character read last, and the lookahead kept
    bool after_newline = false;
    bool started = false;  // the program's first "(" or "{" was found
    std::vector<Opened> open;
    std::vector<std::pair<uint16_t, Place>> laid;
    Place nested;  // the nested quote inside the innermost literal (line 0: none)
  };

  uint16_t source_index(const std::string& name);
  SourcePlace show(const Place& p) const;

  std::vector<std::string> sources_;
  // The place of each operator's code by its first address, and a bit per code address that
  // is such a first address (a flat table: a compile rewrites it in time proportional to the
  // code it laid, and a lookup steps back to the nearest first address).
  // Zeroed pages from calloc, so that only the pages of code that is laid are ever touched (a
  // start-up pays nothing for the table).
  struct Free {
    void operator()(Place* p) const { std::free(p); }
  };
  std::unique_ptr<Place[], Free> places_{static_cast<Place*>(std::calloc(0x10000, sizeof(Place)))};
  std::vector<uint64_t> starts_ = std::vector<uint64_t>(0x10000 / 64);
  bool is_start(uint32_t a) const { return (starts_[a >> 6] >> (a & 63) & 1) != 0; }
  void set_start(uint32_t a, const Place& p) {
    places_[a] = p;
    starts_[a >> 6] |= uint64_t(1) << (a & 63);
  }
  std::vector<Frame> frames_;
  uint64_t compiles_ = 0;      // compiles begun
  uint32_t prompt_lines_ = 0;  // lines read at the prompt in this session
  std::string next_file_;
};

}  // namespace tav::compiler
