// The file and memory source readers, and the opening of source files through FCB 1.
#include "compiler/source_files.h"

#include <dirent.h>

#include <algorithm>

#include "machine/dos_call.h"
#include "machine/machine.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

// File control block 1 and the record buffer (also the disk transfer area) in the prefix copy.
constexpr uint16_t kFcb1 = kPrefixFcb1;
constexpr uint16_t kFcb1Ext = kFcb1 + 9;
constexpr uint16_t kFcb1Block = kFcb1 + 12;     // current block
constexpr uint16_t kFcb1FileSize = kFcb1 + 16;  // 32 bits
constexpr uint16_t kFcb1Record = kFcb1 + 32;    // current record
constexpr uint16_t kBuffer = kPrefixTail;
constexpr uint16_t kBufferEnd = 0x100;
constexpr uint16_t kRecord = 128;

// memory_reader: the byte at rd_seg:rd_ptr, or the "Rd" stop once rd_ptr has reached rd_end.
uint16_t memory_reader(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  uint16_t p = m.word(l.rd_ptr);
  if (p == m.word(l.rd_end)) m.overflow_stop(ovfl::kRead);
  m.cpu.set_al(m.mem.read8(m.word(l.rd_seg), p));
  m.set_word(l.rd_ptr, uint16_t(p + 1));
  return ret;
}

// file_reader: the next byte of the record buffer; when it is used up, the next record of the
// file through DOS function 14h on FCB 1. A partial last record (result 3) holds as many bytes
// as the file size in the FCB leaves for it, and only those are read; the end of the file
// (nothing more to read) is the "Rd" stop.
uint16_t file_reader(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  uint16_t p = m.word(l.rd_ptr);
  if (p != m.word(l.rd_end)) {
    m.cpu.set_al(m.byte(p));
    m.set_word(l.rd_ptr, uint16_t(p + 1));
    return ret;
  }
  // A long source is compiled without running code: its reading is what Ctrl-C must see.
  m.poll_work(kRecord);
  const uint32_t rec = uint32_t(m.word(kFcb1Block)) * 128u + (m.byte(kFcb1Record) & 0x7F);
  const uint8_t result = call_dos(m, dosfn::kFcbReadSeq, m.data_seg, kFcb1);
  uint16_t end = kBufferEnd;
  if (result == 0x03) {
    const uint32_t size = m.word(kFcb1FileSize) | uint32_t(m.word(kFcb1FileSize + 2)) << 16;
    const uint64_t start = uint64_t(rec) * kRecord;
    const uint64_t valid = size > start ? std::min<uint64_t>(size - start, kRecord) : 0;
    if (valid == 0) m.overflow_stop(ovfl::kRead);
    end = uint16_t(kBuffer + valid);
  } else if (result != 0x00) {
    m.overflow_stop(ovfl::kRead);
  }
  m.set_word(l.rd_ptr, uint16_t(kBuffer + 1));
  m.set_word(l.rd_end, end);
  m.cpu.set_al(m.byte(kBuffer));
  return ret;
}

// The steps of open_source_file before the open itself.
void prepare_fcb1(Machine& m) {
  const Layout& l = m.lay;
  if (m.byte(kFcb1Ext) == ' ')
    m.mem.write_block(m.data_seg, kFcb1Ext, reinterpret_cast<const uint8_t*>("TAV"), 3);
  m.set_word(l.rd_ptr, kBuffer);
  m.set_word(l.rd_end, kBuffer);
  m.set_word(l.rd_seg, m.data_seg);
  call_dos(m, dosfn::kSetDta, m.data_seg, kBuffer);
  m.mem.fill(m.data_seg, kFcb1Block, 0, 21);  // 68h to 7Ch
}

uint8_t upper(char c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 0x20) : uint8_t(c); }

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The host path file mode opens for `path`: the path itself when its base name has an
// extension; otherwise the file named base.TAV in the same directory, matched without regard
// to case (the exact spellings base.tav and base.TAV first). False, with the reason, when no
// such file is there.
bool source_path(const std::string& path, std::string& out, std::string& why) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (base.empty() || (dot != std::string::npos && dot + 1 < base.size())) {
    out = path;
    return true;
  }
  std::string stem = base;
  while (!stem.empty() && stem.back() == '.') stem.pop_back();
  const std::string want = stem + ".tav", want_upper = stem + ".TAV";
  std::string found;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!same_ignoring_case(name, want)) continue;
      auto rank = [&](const std::string& n) { return n == want ? 0 : n == want_upper ? 1 : 2; };
      if (found.empty() || rank(name) < rank(found) || (rank(name) == rank(found) && name < found))
        found = name;
    }
    ::closedir(d);
  }
  if (found.empty()) {
    why = "no file " + want + " there (in any case)";
    return false;
  }
  out = dir + found;
  return true;
}

}  // namespace

void open_source_file(Machine& m) {
  prepare_fcb1(m);
  if (call_dos(m, dosfn::kFcbOpen, m.data_seg, kFcb1) == 0xFF)
    m.host_error("cannot open source file " +
                 (m.dos.open_error.empty() ? std::string("in FCB 1") : m.dos.open_error));
}

void open_source_file(Machine& m, const std::string& host_path) {
  prepare_fcb1(m);
  std::string path, why;
  if (m.opts.source_text) {
    if (!pc::fcb_open_text(m.dos, m.data_seg, kFcb1, *m.opts.source_text, why))
      m.host_error("cannot read the source text: " + why);
    return;
  }
  if (!source_path(host_path, path, why) || !pc::fcb_open_host(m.dos, m.data_seg, kFcb1, path, why))
    m.host_error("cannot open source file " + host_path + ": " + why);
}

void name_to_fcb(Machine& m) {
  m.mem.fill(m.data_seg, kFcb1 + 1, ' ', 11);
  m.set_byte(kFcb1, uint8_t(pdl::first_byte(m) - 0x40));
  pdl::lift(m);
  const uint16_t n = std::min<uint16_t>(pdl::top_length(m), 11);
  m.mem.copy_move(m.data_seg, kFcb1 + 1, m.data_seg, pdl::top_begin(m), n);
  open_source_file(m);
}

void install_source_files(HandlerTable& t) {
  t[unsigned(Rt::memory_reader)] = &memory_reader;
  t[unsigned(Rt::file_reader)] = &file_reader;
}

}  // namespace tav
