// The FCB file services: open, create, search, delete, rename, sequential, random and block
// access, and the sandbox that keeps every FCB name inside its drive's directory.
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
  // A call with CX too; the registers DOS returns.
  pc::Cpu regs(uint8_t fn, uint16_t dx, uint16_t cx) {
    pc::Cpu c = r.m->cpu;
    c.ds() = r.m->data_seg;
    c.ax() = uint16_t(fn << 8);
    c.dx() = dx;
    c.cx() = cx;
    r.m->dos.int21(c);
    return c;
  }
  void set_word(uint16_t off, uint16_t v) { r.m->set_word(uint16_t(kFcb + off), v); }
  void set_random(uint32_t rec) {
    set_word(0x21, uint16_t(rec));
    set_word(0x23, uint16_t(rec >> 16));
  }
  uint32_t random() { return word(0x21) | uint32_t(word(0x23)) << 16; }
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
    r.m->mem.write_block(r.m->data_seg, kDta, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::string dta(size_t n = 128, uint16_t at = 0) {
    std::string s(n, '\0');
    r.m->mem.read_block(r.m->data_seg, uint16_t(kDta + at), reinterpret_cast<uint8_t*>(s.data()),
                        n);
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
  EXPECT_EQ(fcb, std::string("\x01"
                             "B???????C  ") +
                     std::string(4, '\0') + "\xEE\xEE\xEE\xEE");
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
  spit(drive / "GOOD.TXT", "good");
  const auto before = snapshot(tmp.path);
  FcbRig f(drive);
  struct Case {
    uint8_t drive;
    std::string name11;
  };
  const Case cases[] = {
      {0, "..         "},
      {0, "..      TXT"},
      {0, "../SECRET  "},
      {0, "..\\SECRET  "},
      {0, "/tmp/x  TXT"},
      {0, "\\TMP\\X  TXT"},
      {0, ".       ..."},
      {0, "SECRET  ../"},
      {0, "SUB        "},
      {0, std::string("A\0B     TXT", 11)},
      {0, "A\nB     TXT"},
      {0,
       "A\x01"
       "B     TXT"},
      {0, "\x7F       TXT"},
      {0, "\xE9t\xE9     TXT"},
      {0, "A B     TXT"},
      {0, "        TXT"},
      {0, "A.B     TXT"},
      {0, "C:SECRET   "},
      {0, "???????????"},
      {0, "*       TXT"},
      {0, "CON        "},
      {0, "nul     TXT"},
      {0, "PRN        "},
      {0, "AUX     DAT"},
      {0, "COM1       "},
      {0, "LPT1    TXT"},
      {0, "CLOCK$     "},
      {0, "LINK    TXT"},
      {1, "SECRET     "},
      {2, "SECRET  TXT"},
      {0x1B, "SECRET     "},
      {0x40, "X          "},
  };
  // Open, create, search, delete, file size and rename (to a good new name) on each name;
  // then renames of a good file to each name.
  for (const Case& c : cases) {
    // A pattern of '?' is a fair question for search, delete and rename: it fits GOOD.TXT.
    const bool wild = c.name11.find('?') != std::string::npos;
    for (uint8_t fn : {0x0F, 0x16, 0x11, 0x13, 0x23, 0x17}) {
      if (wild && (fn == 0x11 || fn == 0x13 || fn == 0x17)) continue;
      f.fcb(c.drive, c.name11);
      f.r.m->mem.write_block(f.r.m->data_seg, kFcb + 0x11,
                             reinterpret_cast<const uint8_t*>("NEW     TXT"), 11);
      EXPECT_EQ(f.dos(fn, kFcb), 0xFF) << "function " << int(fn) << " on " << c.name11;
      // The same name in an extended FCB (FFh, 5 reserved bytes, attribute, then the FCB).
      f.fcb(c.drive, c.name11, kFcb + 7);
      f.r.m->mem.fill(f.r.m->data_seg, kFcb, 0, 7);
      f.r.m->set_byte(kFcb, 0xFF);
      EXPECT_EQ(f.dos(fn, kFcb), 0xFF) << "extended, function " << int(fn) << " on " << c.name11;
    }
    if (c.drive != 0 || wild) continue;
    f.fcb(0, "GOOD    TXT");
    f.r.m->mem.write_block(f.r.m->data_seg, kFcb + 0x11,
                           reinterpret_cast<const uint8_t*>(c.name11.data()), 11);
    EXPECT_EQ(f.dos(0x17, kFcb), 0xFF) << "rename to " << c.name11;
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

// Search first and next list the files a pattern fits, in the order of their DOS names, each
// as an unopened FCB in the DTA; names that are no DOS names, links and (for a normal FCB)
// directories are not listed. The end is FFh, and stays FFh.
TEST(DosFiles, SearchListsMatchingFilesAsUnopenedFcbs) {
  TempDir tmp;
  spit(tmp.path / "B.TXT", "bb");
  spit(tmp.path / "a.txt", std::string(300, 'a'));
  spit(tmp.path / "C.DAT", "c");
  spit(tmp.path / "toolongname.txt", "x");
  spit(tmp.path / "two.dots.txt", "x");
  fs::create_directory(tmp.path / "SUBTXT");
  fs::create_directory(tmp.path / "SUB.TXT");
  fs::create_symlink(tmp.path / "C.DAT", tmp.path / "LINK.TXT");
  FcbRig f(tmp.path);
  std::vector<std::string> found;
  f.fcb(0, "????????TXT");
  for (uint8_t fn = 0x11;; fn = 0x12) {
    const uint8_t al = f.dos(fn, kFcb);
    if (al == 0xFF) break;
    ASSERT_EQ(al, 0x00);
    found.push_back(f.dta(12));
    EXPECT_EQ(f.r.m->byte(kDta + 12), 0x20);  // archive attribute
  }
  EXPECT_EQ(found, (std::vector<std::string>{"\x03"
                                             "A       TXT",
                                             "\x03"
                                             "B       TXT"}));
  EXPECT_EQ(f.dos(0x12, kFcb), 0xFF);
  // The size of A.TXT at 1Dh of the entry.
  f.fcb(0, "A       TXT");
  ASSERT_EQ(f.dos(0x11, kFcb), 0x00);
  EXPECT_EQ(uint8_t(f.dta(2, 29)[0]) | uint8_t(f.dta(2, 29)[1]) << 8, 300);
  // An extended FCB asking for directories lists them too, with the extended header first.
  f.fcb(0, "???????????", kFcb + 7);
  f.r.m->mem.fill(f.r.m->data_seg, kFcb, 0, 7);
  f.r.m->set_byte(kFcb, 0xFF);
  f.r.m->set_byte(kFcb + 6, 0x10);
  found.clear();
  for (uint8_t fn = 0x11; f.dos(fn, kFcb) == 0x00; fn = 0x12)
    found.push_back(f.dta(12, 8).substr(0, 11) + char(f.dta(1, 7 + 12)[0]));
  EXPECT_EQ(found, (std::vector<std::string>{"A       TXT ", "B       TXT ", "C       DAT ",
                                             "SUB     TXT\x10", "SUBTXT     \x10"}));
  EXPECT_EQ(uint8_t(f.dta(1)[0]), 0xFF);
}

// Delete takes wildcards and leaves what the pattern does not fit; rename keeps the old
// name's byte wherever the new name holds '?', and refuses a name that is taken.
TEST(DosFiles, DeleteAndRenameWithWildcards) {
  TempDir tmp;
  for (const char* n : {"ONE.TXT", "TWO.TXT", "KEEP.DAT", "OLD.DAT", "OLD2.DAT"})
    spit(tmp.path / n, n);
  FcbRig f(tmp.path);
  auto names = [&] {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(tmp.path)) s.insert(e.path().filename().string());
    return s;
  };
  f.fcb(0, "????????TXT");
  EXPECT_EQ(f.dos(0x13, kFcb), 0x00);
  EXPECT_EQ(f.dos(0x13, kFcb), 0xFF);  // nothing left to delete
  EXPECT_EQ(names(), (std::set<std::string>{"KEEP.DAT", "OLD.DAT", "OLD2.DAT"}));

  auto rename = [&](const std::string& from, const std::string& to) {
    f.fcb(0, from);
    f.r.m->mem.write_block(f.r.m->data_seg, kFcb + 0x11,
                           reinterpret_cast<const uint8_t*>(to.data()), 11);
    return f.dos(0x17, kFcb);
  };
  EXPECT_EQ(rename("OLD?    DAT", "NEW?    ???"), 0x00);  // OLD.DAT and OLD2.DAT
  EXPECT_EQ(names(), (std::set<std::string>{"KEEP.DAT", "NEW.DAT", "NEW2.DAT"}));
  EXPECT_EQ(slurp(tmp.path / "NEW2.DAT"), "OLD2.DAT");
  EXPECT_EQ(rename("KEEP    DAT", "NEW     DAT"), 0xFF);  // taken
  EXPECT_EQ(rename("MISSING DAT", "X       DAT"), 0xFF);
  EXPECT_EQ(rename("KEEP    DAT", "../KEEP DAT"), 0xFF);
  EXPECT_EQ(rename("KEEP    DAT", "CON        "), 0xFF);
  EXPECT_EQ(names(), (std::set<std::string>{"KEEP.DAT", "NEW.DAT", "NEW2.DAT"}));
  EXPECT_EQ(rename("????????DAT", "????????BAK"), 0x00);
  EXPECT_EQ(names(), (std::set<std::string>{"KEEP.BAK", "NEW.BAK", "NEW2.BAK"}));
}

// Random and block reads give the records sequential reads give, whatever the order and the
// record size; random and block writes put them where sequential writes would. A partial
// last record reads as such in every form.
TEST(DosFiles, RandomAndBlockAccessAgreeWithSequentialAccess) {
  TempDir tmp;
  std::string content;
  for (int i = 0; i < 257; ++i) content.push_back(char(i * 37 + 11));  // 25 records and 7 bytes
  spit(tmp.path / "DATA", content);
  FcbRig f(tmp.path);
  constexpr uint16_t kSize = 10;
  f.fcb(0, "DATA       ");
  ASSERT_EQ(f.dos(0x0F, kFcb), 0x00);
  f.set_word(0x0E, kSize);
  std::vector<std::string> seq;
  std::vector<uint8_t> seq_al;
  for (;;) {
    const uint8_t al = f.dos(0x14, kFcb);
    if (al == 0x01) break;
    seq_al.push_back(al);
    seq.push_back(f.dta(kSize));
  }
  ASSERT_EQ(seq.size(), 26u);
  EXPECT_EQ(seq_al.back(), 0x03);
  EXPECT_EQ(seq.back(), content.substr(250) + std::string(3, '\0'));
  for (uint32_t rec : {25u, 0u, 13u, 7u, 24u, 1u}) {
    f.set_random(rec);
    EXPECT_EQ(f.dos(0x21, kFcb), seq_al[rec]) << rec;
    EXPECT_EQ(f.dta(kSize), seq[rec]) << rec;
    EXPECT_EQ(f.word(0x0C) * 128u + f.r.m->byte(kFcb + 0x20), rec);  // current record set to it
    EXPECT_EQ(f.random(), rec);                                      // and nothing moves on
  }
  f.set_random(26);
  EXPECT_EQ(f.dos(0x21, kFcb), 0x01);
  // One block read of everything from record 3.
  f.set_random(3);
  pc::Cpu c = f.regs(0x27, kFcb, 100);
  EXPECT_EQ(c.al(), 0x03);
  EXPECT_EQ(c.cx(), 23);
  EXPECT_EQ(f.random(), 26u);
  std::string joined;
  for (size_t i = 3; i < seq.size(); ++i) joined += seq[i];
  EXPECT_EQ(f.dta(uint16_t(joined.size())), joined);
  // 24h: the random record from the current block and record.
  f.set_word(0x0C, 2);
  f.r.m->set_byte(kFcb + 0x20, 5);
  f.dos(0x24, kFcb);
  EXPECT_EQ(f.random(), 261u);

  // Writes: records written at random places, in reverse order, make the same file as the
  // sequential writes of the same records.
  f.fcb(0, "COPY       ");
  ASSERT_EQ(f.dos(0x16, kFcb), 0x00);
  f.set_word(0x0E, kSize);
  for (int rec = 24; rec >= 0; --rec) {
    f.set_dta(seq[size_t(rec)]);
    f.set_random(uint32_t(rec));
    ASSERT_EQ(f.dos(0x22, kFcb), 0x00);
  }
  EXPECT_EQ(f.size(), 250u);
  EXPECT_EQ(slurp(tmp.path / "COPY"), content.substr(0, 250));
  // A block write of three records at 25 and then a cut back to 26 records.
  f.set_dta(seq[25] + "ABCDEFGHIJ" + "KLMNOPQRST");
  f.set_random(25);
  c = f.regs(0x28, kFcb, 3);
  EXPECT_EQ(c.al(), 0x00);
  EXPECT_EQ(c.cx(), 3);
  EXPECT_EQ(f.size(), 280u);
  EXPECT_EQ(f.random(), 28u);
  f.set_random(26);
  EXPECT_EQ(f.regs(0x28, kFcb, 0).al(), 0x00);
  EXPECT_EQ(f.size(), 260u);
  EXPECT_EQ(slurp(tmp.path / "COPY"), content.substr(0, 250) + seq[25]);
  // A block that would run past the DTA's segment moves nothing.
  f.dos(0x1A, 0xFFF0);
  f.set_random(0);
  c = f.regs(0x28, kFcb, 2);
  EXPECT_EQ(c.al(), 0x02);
  EXPECT_EQ(c.cx(), 0);
  EXPECT_EQ(fs::file_size(tmp.path / "COPY"), 260u);
}

// 23h counts records of the FCB's record size, a partial last one included, into the random
// record field, for a file that need not be open.
TEST(DosFiles, FileSizeCountsRecordsOfTheFcbsSize) {
  TempDir tmp;
  spit(tmp.path / "SIZE.DAT", std::string(1000, 's'));
  FcbRig f(tmp.path);
  struct Case {
    uint16_t record_size;
    uint32_t records;
  };
  for (const Case& c : {Case{128, 8}, Case{10, 100}, Case{1, 1000}, Case{1000, 1}, Case{0, 8}}) {
    f.fcb(0, "size    dat");
    f.set_word(0x0E, c.record_size);
    f.set_random(0xFFFFFFFF);
    EXPECT_EQ(f.dos(0x23, kFcb), 0x00);
    const uint32_t mask = c.record_size >= 64 || c.record_size == 0 ? 0xFFFFFF : 0xFFFFFFFF;
    EXPECT_EQ(f.random() & mask, c.records) << c.record_size;
  }
  f.fcb(0, "NONE    DAT");
  EXPECT_EQ(f.dos(0x23, kFcb), 0xFF);
}

}  // namespace
}  // namespace tav::test
