// The FCB file services: open, create, sequential read and write, close, and the sandbox that
// keeps every FCB name inside the default drive's directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "compiler/source_files.h"
#include "machine/dos_call.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

void spit(const fs::path& p, const std::string& s) {
  std::ofstream(p, std::ios::binary) << s;
}
// Every path under dir with its contents, to show that nothing changed.
std::set<std::string> snapshot(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out.insert(e.path().string() + "=" + (e.is_regular_file() ? slurp(e.path()) : "<dir>"));
  return out;
}

constexpr uint16_t kFcb = 0x2000;  // in the free PDL space of a fresh machine
constexpr uint16_t kDta = 0x3000;

struct FcbRig {
  Rig r;
  explicit FcbRig(const fs::path& drive)
      : r(Variant::Tav86, {}, [&] {
          MachineOptions o;
          o.drive_dir = drive.string();
          return o;
        }()) {
    dos(0x1A, kDta);
  }
  uint8_t dos(uint8_t fn, uint16_t dx) { return call_dos(*r.m, fn, r.m->data_seg, dx); }
  // An unopened FCB at kFcb: the drive byte, then 11 bytes of name and extension.
  void fcb(uint8_t drive, const std::string& name11, uint16_t at = kFcb) {
    r.m->mem.fill(r.m->data_seg, at, 0, 37);
    r.m->set_byte(at, drive);
    r.m->mem.write_block(r.m->data_seg, uint16_t(at + 1),
                         reinterpret_cast<const uint8_t*>(name11.data()), name11.size());
  }
  uint16_t word(uint16_t off) { return r.m->word(uint16_t(kFcb + off)); }
  uint32_t size() { return word(0x10) | uint32_t(word(0x12)) << 16; }
  void set_dta(const std::string& s) {
    r.m->mem.write_block(r.m->data_seg, kDta, reinterpret_cast<const uint8_t*>(s.data()),
                         s.size());
  }
  std::string dta(size_t n = 128) {
    std::string s(n, '\0');
    r.m->mem.read_block(r.m->data_seg, kDta, reinterpret_cast<uint8_t*>(s.data()), n);
    return s;
  }
};

TEST(DosFiles, CreateWriteCloseOpenReadRoundTrip) {
  TempDir tmp;
  FcbRig f(tmp.path);
  f.fcb(0, "data    bin");
  ASSERT_EQ(f.dos(0x16, kFcb), 0x00);
  EXPECT_EQ(f.r.m->byte(kFcb), 3);  // the default drive is C:
  EXPECT_EQ(f.word(0x0E), 128);     // record size
  EXPECT_EQ(f.size(), 0u);
  for (char c : {'A', 'B', 'C'}) {
    f.set_dta(std::string(128, c));
    EXPECT_EQ(f.dos(0x15, kFcb), 0x00);
  }
  EXPECT_EQ(f.size(), 384u);
  EXPECT_EQ(f.r.m->byte(kFcb + 0x20), 3);  // current record
  EXPECT_EQ(f.dos(0x10, kFcb), 0x00);
  EXPECT_EQ(f.dos(0x10, kFcb), 0xFF);  // no longer open
  // Created in upper case, whatever the case in the FCB.
  EXPECT_EQ(slurp(tmp.path / "DATA.BIN"),
            std::string(128, 'A') + std::string(128, 'B') + std::string(128, 'C'));
  EXPECT_FALSE(fs::exists(tmp.path / "data.bin"));

  f.fcb(0, "DATA    BIN");
  ASSERT_EQ(f.dos(0x0F, kFcb), 0x00);
  EXPECT_EQ(f.size(), 384u);
  for (char c : {'A', 'B', 'C'}) {
    EXPECT_EQ(f.dos(0x14, kFcb), 0x00);
    EXPECT_EQ(f.dta(), std::string(128, c));
  }
  EXPECT_EQ(f.dos(0x14, kFcb), 0x01);  // end of file
}

TEST(DosFiles, LookupIgnoresCaseAndAShortLastRecordIsPartial) {
  TempDir tmp;
  spit(tmp.path / "Short.txt", std::string(200, 'x'));
  FcbRig f(tmp.path);
  f.fcb(3, "SHORT   TXT");  // C: is the default drive too
  ASSERT_EQ(f.dos(0x0F, kFcb), 0x00);
  EXPECT_EQ(f.size(), 200u);
  EXPECT_EQ(f.dos(0x14, kFcb), 0x00);
  f.set_dta(std::string(128, '#'));
  EXPECT_EQ(f.dos(0x14, kFcb), 0x03);  // 72 bytes, the rest of the record zeros
  EXPECT_EQ(f.dta(), std::string(72, 'x') + std::string(56, '\0'));
  EXPECT_EQ(f.dos(0x14, kFcb), 0x01);
  // Create finds the same file and empties it rather than making a second one.
  f.fcb(0, "short   txt");
  ASSERT_EQ(f.dos(0x16, kFcb), 0x00);
  EXPECT_EQ(fs::file_size(tmp.path / "Short.txt"), 0u);
  EXPECT_FALSE(fs::exists(tmp.path / "SHORT.TXT"));
  // A file that is not there, and a read or write on an FCB that was never opened.
  f.fcb(0, "MISSING    ");
  EXPECT_EQ(f.dos(0x0F, kFcb), 0xFF);
  EXPECT_EQ(f.dos(0x14, kFcb), 0x01);
  EXPECT_EQ(f.dos(0x15, kFcb), 0x01);
}

TEST(DosFiles, DtaRunningPastItsSegmentIsRefused) {
  TempDir tmp;
  spit(tmp.path / "A", std::string(300, 'a'));
  FcbRig f(tmp.path);
  f.fcb(0, "A          ");
  ASSERT_EQ(f.dos(0x0F, kFcb), 0x00);
  f.dos(0x1A, 0xFFC0);
  EXPECT_EQ(f.dos(0x14, kFcb), 0x02);
  EXPECT_EQ(f.r.m->byte(kFcb + 0x20), 0);  // nothing read, the record stays
  EXPECT_EQ(f.dos(0x15, kFcb), 0x02);
}

// Function 29h writes the whole 16-byte head of an unopened FCB: drive, name, extension and
// the current block and record size zeroed; SI moves past the text parsed.
TEST(DosFiles, ParseFileNameWritesDriveNameExtensionAndTwoZeroWords) {
  TempDir tmp;
  FcbRig f(tmp.path);
  Machine& m = *f.r.m;
  m.mem.fill(m.data_seg, kFcb, 0xEE, 20);
  m.mem.write_block(m.data_seg, kDta, reinterpret_cast<const uint8_t*>(" a:b*.c d"), 9);
  m.cpu.si() = kDta;
  m.cpu.es() = m.data_seg;
  m.cpu.di() = kFcb;
  const pc::Cpu saved = m.cpu;
  m.cpu.set_ah(0x29);
  m.cpu.set_al(0x01);
  m.cpu.ds() = m.data_seg;
  m.dos.int21(m.cpu);
  EXPECT_EQ(m.cpu.al(), 0xFF);  // A: is no drive here; b* is a wildcard too
  EXPECT_EQ(m.cpu.si(), kDta + 7);
  std::string fcb(20, '\0');
  m.mem.read_block(m.data_seg, kFcb, reinterpret_cast<uint8_t*>(fcb.data()), 20);
  EXPECT_EQ(fcb, std::string("\x01" "B???????C  ") + std::string(4, '\0') + "\xEE\xEE\xEE\xEE");
  m.cpu = saved;
}

TEST(DosFiles, HostileNamesNeverReachOutsideTheDirectory) {
  TempDir tmp;
  const fs::path drive = tmp.path / "drive";
  fs::create_directory(drive);
  fs::create_directory(drive / "SUB");
  spit(tmp.path / "SECRET", "outside");
  spit(tmp.path / "SECRET.TXT", "outside");
  fs::create_symlink(tmp.path / "SECRET.TXT", drive / "LINK.TXT");
  const auto before = snapshot(tmp.path);
  FcbRig f(drive);
  struct Case {
    uint8_t drive;
    std::string name11;
  };
  const Case cases[] = {
      {0, "..         "},      {0, "..      TXT"},       {0, "../SECRET  "},
      {0, "..\\SECRET  "},     {0, "/tmp/x  TXT"},       {0, "\\TMP\\X  TXT"},
      {0, ".       ..."},      {0, "SECRET  ../"},       {0, "SUB        "},
      {0, std::string("A\0B     TXT", 11)},            {0, "A\nB     TXT"},
      {0, "A\x01" "B     TXT"}, {0, "\x7F       TXT"},  {0, "\xE9t\xE9     TXT"},
      {0, "A B     TXT"},      {0, "        TXT"},       {0, "A.B     TXT"},
      {0, "C:SECRET   "},      {0, "???????????"},       {0, "*       TXT"},
      {0, "CON        "},      {0, "nul     TXT"},       {0, "PRN        "},
      {0, "AUX     DAT"},      {0, "COM1       "},       {0, "LPT1    TXT"},
      {0, "CLOCK$     "},      {0, "LINK    TXT"},       {1, "SECRET     "},
      {2, "SECRET  TXT"},      {0x1B, "SECRET     "},    {0x40, "X          "},
  };
  for (const Case& c : cases) {
    for (uint8_t fn : {0x0F, 0x16}) {
      f.fcb(c.drive, c.name11);
      EXPECT_EQ(f.dos(fn, kFcb), 0xFF) << "function " << int(fn) << " on " << c.name11;
      // The same name in an extended FCB (FFh, 5 reserved bytes, attribute, then the FCB).
      f.fcb(c.drive, c.name11, kFcb + 7);
      f.r.m->mem.fill(f.r.m->data_seg, kFcb, 0, 7);
      f.r.m->set_byte(kFcb, 0xFF);
      EXPECT_EQ(f.dos(fn, kFcb), 0xFF) << "extended, function " << int(fn) << " on " << c.name11;
    }
  }
  EXPECT_EQ(snapshot(tmp.path), before);
  EXPECT_EQ(slurp(tmp.path / "SECRET.TXT"), "outside");
}

// name_to_fcb, the way C names a source file: the name item goes into FCB 1 no further than the
// extension field, and no name item, however long or hostile, opens a file outside the drive.
TEST(DosFiles, NameToFcbStopsAtTheExtensionAndOpensOnlyInsideTheDrive) {
  TempDir tmp;
  const fs::path drive = tmp.path / "drive";
  fs::create_directory(drive);
  spit(tmp.path / "EVIL.TAV", "(outside)");
  spit(drive / "prog.tav", "(inside)");
  const auto before = snapshot(tmp.path);
  struct Case {
    std::string name, drive;
    bool opens;
  };
  const Case cases[] = {
      {"PROG    ", "@", true},
      {"PROG    TAV", "C", true},
      {"PROG    ", "a", false},  // a lower-case drive letter is no drive
      {"PROG    ", "A", false},
      {"../EVIL.TAV", "@", false},
      {"..      TAV/../../EVIL.TAV and more bytes", "@", false},
      {"\\EVIL   TAV", "@", false},
      {std::string("EVIL\0   TAV", 11), "@", false},
  };
  for (const Case& c : cases) {
    Rig r(Variant::Tav86, {}, [&] {
      MachineOptions o;
      o.drive_dir = drive.string();
      return o;
    }());
    Machine& m = *r.m;
    r.push(c.name);
    r.push(c.drive);
    int status = -1;
    try {
      name_to_fcb(m);
    } catch (const pc::Halt& h) {
      status = h.status;
    }
    const std::string n11 = (c.name + std::string(11, ' ')).substr(0, 11);
    std::string fcb(11, '\0');
    m.mem.read_block(m.data_seg, 0x5D, reinterpret_cast<uint8_t*>(fcb.data()), 11);
    if (n11.substr(8, 3) != "   ")
      EXPECT_EQ(fcb, n11) << c.name;
    else
      EXPECT_EQ(fcb, n11.substr(0, 8) + "TAV") << c.name;
    EXPECT_EQ(r.stack(), std::vector<std::string>{c.name});  // the drive item lifted
    if (c.opens) {
      EXPECT_EQ(status, -1) << c.name;
      std::string got;
      for (int i = 0; i < 8; ++i) {
        r.op(Rt::file_reader);
        got.push_back(char(m.cpu.al()));
      }
      EXPECT_EQ(got, "(inside)");
      EXPECT_EQ(r.op_status(Rt::file_reader), 2);  // the end of the file: the Rd stop
    } else {
      EXPECT_EQ(status, 1) << c.name;
      EXPECT_EQ(r.diag.str().rfind("cannot open source file ", 0), 0u) << r.diag.str();
    }
  }
  EXPECT_EQ(snapshot(tmp.path), before);
}

}  // namespace
}  // namespace tav::test
