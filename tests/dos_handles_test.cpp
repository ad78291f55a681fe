// The DOS handle, directory, find and drive functions, their agreement with the FCB functions
// on the same files, the sandbox against hostile names and handles, and files written before
// each kind of stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/dos/dos_drive.h"
#include "support/dos_rig.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kPath = 0x2000, kPath2 = 0x2100, kBuf = 0x3000, kDta = 0x3800, kFcb = 0x3400;

struct DosRig : DosCalls {
  explicit DosRig(const fs::path& drive, std::vector<std::pair<char, std::string>> drives = {})
      : DosCalls(drive, std::move(drives), kDta) {}
  // A call on the path `p` (put at kPath); AX after it, or the error with 0x10000 added.
  uint32_t on(uint8_t ah, const std::string& p, uint8_t al = 0, uint16_t cx = 0) {
    put(kPath, p + std::string(1, '\0'));
    pc::Cpu c = call(ah, al, 0, cx, kPath);
    return c.ax() | ((c.flags & pc::CF) ? 0x10000u : 0u);
  }
  // The error code of a call on path `p`, 0 for success.
  uint16_t err(uint8_t ah, const std::string& p, uint8_t al = 0) {
    const uint32_t r = on(ah, p, al);
    return r >= 0x10000u ? uint16_t(r) : 0;
  }
  uint16_t open(const std::string& p, uint8_t mode = 2) {
    const uint32_t h = on(0x3D, p, mode);
    EXPECT_LT(h, 0x10000u) << p;
    return uint16_t(h);
  }
  uint16_t create(const std::string& p) {
    const uint32_t h = on(0x3C, p);
    EXPECT_LT(h, 0x10000u) << p;
    return uint16_t(h);
  }
  uint16_t write(uint16_t h, const std::string& s) {
    put(kBuf, s);
    return call(0x40, 0, h, uint16_t(s.size()), kBuf).ax();
  }
  std::string read(uint16_t h, uint16_t n) {
    pc::Cpu c = call(0x3F, 0, h, n, kBuf);
    if (c.flags & pc::CF) return "<error>";
    return get(kBuf, c.ax());
  }
  uint32_t seek(uint16_t h, uint8_t how, int32_t by) {
    pc::Cpu c = call(0x42, how, h, uint16_t(uint32_t(by) >> 16), uint16_t(by));
    return uint32_t(c.dx()) << 16 | c.ax();
  }
  // Names that find first and next list for a pattern.
  std::vector<std::string> find(const std::string& pattern, uint16_t attr = 0) {
    std::vector<std::string> out;
    uint32_t r = on(0x4E, pattern, 0, attr);
    while (r < 0x10000u) {
      out.push_back(get(kDta + 30, 13).c_str());
      r = call(0x4F, 0, 0, 0, 0).flags & pc::CF ? 0x10000u : 0u;
    }
    return out;
  }
};

TEST(DosHandles, CreateWriteSeekReadDuplicateAndClose) {
  TempDir tmp;
  DosRig d(tmp.path);
  const uint16_t h = d.create("notes.txt");
  EXPECT_EQ(h, 5);  // 0 to 4 are the standard handles
  EXPECT_EQ(d.write(h, "hello, handles"), 14);
  EXPECT_EQ(slurp(tmp.path / "NOTES.TXT"), "hello, handles");  // on disk at once, upper case
  EXPECT_EQ(d.seek(h, 0, 7), 7u);
  EXPECT_EQ(d.read(h, 100), "handles");
  EXPECT_EQ(d.read(h, 100), "");  // the end of the file
  EXPECT_EQ(d.seek(h, 2, -7), 7u);
  // A duplicate shares the file pointer.
  const uint16_t dup = d.call(0x45, 0, h, 0, 0).ax();
  EXPECT_EQ(dup, 6);
  EXPECT_EQ(d.read(dup, 3), "han");
  EXPECT_EQ(d.seek(h, 1, 0), 10u);
  // Writing nothing cuts the file at the pointer.
  EXPECT_EQ(d.write(h, ""), 0);
  EXPECT_EQ(slurp(tmp.path / "NOTES.TXT"), "hello, han");
  // 46h: handle 9 becomes the same file; closing one name leaves the others.
  EXPECT_FALSE(d.call(0x46, 0, h, 9, 0).flags & pc::CF);
  EXPECT_FALSE(d.call(0x3E, 0, h, 0, 0).flags & pc::CF);
  EXPECT_EQ(d.seek(9, 0, 0), 0u);
  EXPECT_EQ(d.read(dup, 5), "hello");
  // 57h: the date and time set are the ones read back.
  const uint16_t date = (44 << 9) | (2 << 5) | 29, time = (13 << 11) | (14 << 5) | 10;
  EXPECT_FALSE(d.call(0x57, 1, 9, time, date).flags & pc::CF);
  pc::Cpu t = d.call(0x57, 0, dup, 0, 0);
  EXPECT_EQ(t.dx(), date);
  EXPECT_EQ(t.cx(), time);
  // A handle opened for reading refuses writes; closed and unknown handles are errors.
  const uint16_t ro = d.open("NOTES.TXT", 0);
  pc::Cpu w = d.call(0x40, 0, ro, 1, kBuf);
  EXPECT_TRUE(w.flags & pc::CF);
  EXPECT_EQ(w.ax(), 5);
  d.call(0x3E, 0, ro, 0, 0);
  for (uint16_t bad : {uint16_t(h), uint16_t(12), uint16_t(20), uint16_t(0xFFFF)}) {
    for (uint8_t fn : {0x3E, 0x3F, 0x40, 0x42, 0x45, 0x57}) {
      pc::Cpu c = d.call(fn, 0, bad, 1, kBuf);
      EXPECT_TRUE(c.flags & pc::CF) << int(fn) << " on " << bad;
      EXPECT_EQ(c.ax(), 6) << int(fn) << " on " << bad;
    }
  }
  EXPECT_EQ(d.on(0x3D, "NOTES.TXT", 3), 0x1000Cu);  // no such access mode
  EXPECT_EQ(d.on(0x3D, "MISSING.TXT"), 0x10002u);
}

// The console and printer handles: writes go where DOS's character output goes, reads from
// the console hand out a typed line with its carriage return and line feed, a piece at a time.
TEST(DosHandles, StandardHandlesAreTheConsoleAndThePrinter) {
  TempDir tmp;
  Rig r(Variant::Tav86, "ab\bc\r", [&] {
    MachineOptions o;
    o.drive_dir = tmp.path.string();
    return o;
  }());
  Machine& m = *r.m;
  auto call = [&m](uint8_t ah, uint16_t bx, uint16_t cx, uint16_t dx) {
    pc::Cpu c = m.cpu;
    c.ds() = m.data_seg;
    c.ax() = uint16_t(ah << 8);
    c.bx() = bx;
    c.cx() = cx;
    c.dx() = dx;
    m.dos.int21(c);
    return c;
  };
  m.mem.write_block(m.data_seg, kBuf, reinterpret_cast<const uint8_t*>("A\tB"), 3);
  EXPECT_EQ(call(0x40, 1, 3, kBuf).ax(), 3);
  EXPECT_EQ(call(0x40, 2, 1, kBuf).ax(), 1);
  EXPECT_EQ(call(0x40, 4, 3, kBuf).ax(), 3);
  EXPECT_EQ(r.con.printed(), "A\tB");
  const std::string before = r.con.take_output();
  EXPECT_EQ(before, "A       BA");
  std::string line;
  for (int i = 0; i < 2; ++i) {  // two bytes at a time
    pc::Cpu c = call(0x3F, 0, 2, kBuf);
    ASSERT_FALSE(c.flags & pc::CF);
    std::string piece(c.ax(), '\0');
    m.mem.read_block(m.data_seg, kBuf, reinterpret_cast<uint8_t*>(piece.data()), c.ax());
    line += piece;
  }
  EXPECT_EQ(line, "ac\r\n");
  EXPECT_EQ(r.con.output(), "ab\b \bc\r\n");
  pc::Cpu info = call(0x44, 1, 0, 0);
  EXPECT_EQ(info.dx(), 0x80D3);
  // Nothing more typed: the run ends as every read at the end of input ends it, and the
  // buffer the line editor borrowed is as it was.
  std::string buf(130, '\0'), after(130, '\0');
  m.mem.read_block(m.data_seg, kBuf, reinterpret_cast<uint8_t*>(buf.data()), buf.size());
  EXPECT_THROW(call(0x3F, 0, 10, kBuf), pc::Halt);
  m.mem.read_block(m.data_seg, kBuf, reinterpret_cast<uint8_t*>(after.data()), after.size());
  EXPECT_EQ(after, buf);
}

// Directories: made, entered, listed, left by "..", and removed; the current directory of a
// drive is where relative names go, and it cannot be removed.
TEST(DosHandles, DirectoriesAndTheCurrentDirectory) {
  TempDir tmp;
  DosRig d(tmp.path);
  EXPECT_EQ(d.err(0x39, "work"), 0);
  EXPECT_TRUE(fs::is_directory(tmp.path / "WORK"));
  EXPECT_EQ(d.err(0x39, "WORK"), 0x05);  // there already
  EXPECT_EQ(d.err(0x3B, "work"), 0);
  d.put(kBuf, std::string(64, '#'));
  pc::Cpu c = d.call(0x47, 0, 0, 0, 0);
  c.si() = kBuf;
  c.ax() = 0x4700;
  c.dx() = 0;
  d.m().dos.int21(c);
  EXPECT_EQ(std::string(d.get(kBuf, 64).c_str()), "WORK");
  const uint16_t h = d.create("IN.TXT");
  d.write(h, "inside");
  d.call(0x3E, 0, h, 0, 0);
  EXPECT_EQ(slurp(tmp.path / "WORK" / "IN.TXT"), "inside");
  EXPECT_EQ(d.err(0x3A, "\\WORK"), 0x10);  // the current directory
  EXPECT_EQ(d.find("*.*"), std::vector<std::string>{"IN.TXT"});
  EXPECT_EQ(d.find("..\\*.*", 0x10), std::vector<std::string>{"WORK"});
  EXPECT_EQ(d.err(0x3B, ".."), 0);
  EXPECT_EQ(d.err(0x3B, ".."), 0x03);    // nothing above the root
  EXPECT_EQ(d.err(0x3A, "WORK"), 0x05);  // not empty
  EXPECT_EQ(d.err(0x41, "work\\in.txt"), 0);
  EXPECT_EQ(d.err(0x3A, "WORK"), 0);
  EXPECT_FALSE(fs::exists(tmp.path / "WORK"));
}

// Find first and next list what FCB search lists, and handle reads give the bytes FCB reads
// give, for the same files: the two families agree.
TEST(DosHandles, HandlesAndFcbsAgreeOnTheSameFiles) {
  TempDir tmp;
  std::string big;
  for (int i = 0; i < 1000; ++i) big.push_back(char(i * 7 + i / 13));
  spit(tmp.path / "BIG.DAT", big);
  spit(tmp.path / "small.dat", "tiny");
  spit(tmp.path / "OTHER.TXT", "other");
  spit(tmp.path / "NOEXT", "none");
  DosRig d(tmp.path);
  // Listings.
  for (const std::string pat : {"*.*", "*.DAT", "?????.*", "*", "B*.D?T"}) {
    pc::Name11 n;
    size_t used = 0;
    uint8_t fcb[16];
    pc::parse_fcb_name(reinterpret_cast<const uint8_t*>(pat.data()), pat.size(), 0, fcb, used);
    std::vector<std::string> via_fcb;
    d.put(kFcb, std::string(reinterpret_cast<const char*>(fcb), 12) + std::string(25, '\0'));
    for (uint8_t fn = 0x11; d.call(fn, 0, 0, 0, kFcb).al() == 0; fn = 0x12) {
      std::string s = d.get(kDta + 1, 11);
      std::memcpy(n.data(), s.data(), 11);
      via_fcb.push_back(pc::drive::host_text(n));
    }
    EXPECT_EQ(d.find(pat), via_fcb) << pat;
    EXPECT_FALSE(via_fcb.empty()) << pat;
  }
  // Contents: 128-byte FCB records against handle reads of 128 bytes.
  d.put(kFcb, std::string("\0BIG     DAT", 12) + std::string(25, '\0'));
  ASSERT_EQ(d.call(0x0F, 0, 0, 0, kFcb).al(), 0);
  const uint16_t h = d.open("big.dat", 0);
  for (int rec = 0;; ++rec) {
    const uint8_t al = d.call(0x14, 0, 0, 0, kFcb).al();
    const std::string via_handle = d.read(h, 128);
    if (al == 1) {
      EXPECT_EQ(via_handle, "");
      break;
    }
    const std::string via_fcb = d.get(kDta, 128);
    EXPECT_EQ(via_fcb.substr(0, via_handle.size()), via_handle) << rec;
    EXPECT_EQ(al == 3, via_handle.size() < 128) << rec;
  }
  // A file written through handles reads back through an FCB, and the other way round.
  const uint16_t w = d.create("MIXED.DAT");
  d.write(w, std::string(128, 'h'));
  d.put(kFcb, std::string("\0MIXED   DAT", 12) + std::string(25, '\0'));
  ASSERT_EQ(d.call(0x0F, 0, 0, 0, kFcb).al(), 0);
  EXPECT_EQ(d.call(0x14, 0, 0, 0, kFcb).al(), 0);
  EXPECT_EQ(d.get(kDta, 128), std::string(128, 'h'));
  d.put(kDta, std::string(128, 'f'));
  EXPECT_EQ(d.call(0x15, 0, 0, 0, kFcb).al(), 0);
  EXPECT_EQ(d.read(w, 200), std::string(128, 'f'));
}

// The same name typed for an FCB (parsed by 29h) and for a handle opens the same file or
// fails in both: the two families follow one set of name rules.
TEST(DosHandles, FcbAndHandleNamesFollowTheSameRules) {
  TempDir tmp;
  spit(tmp.path / "ReadMe.Txt", "readme");
  spit(tmp.path / "NOEXT", "noext");
  spit(tmp.path / "TOOLONGN.TXT", "cut short");
  fs::create_directory(tmp.path / "DIR.D");
  DosRig d(tmp.path);
  const char* names[] = {"readme.txt",   "README.TXT",   "noext",  "NOEXT.", "dir.d",
                         "missing",      "read me.txt",  "a*.txt", "con",    "nul.txt",
                         "C:readme.txt", "D:readme.txt", "x.y.z"};
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    d.put(kBuf, name + std::string(1, '\0'));
    d.put(kFcb, std::string(37, '\0'));
    pc::Cpu c = d.m().cpu;
    c.ds() = c.es() = d.m().data_seg;
    c.si() = kBuf;
    c.di() = kFcb;
    c.ax() = 0x2900;
    d.m().dos.int21(c);
    const bool parsed_whole = c.si() == kBuf + name.size();
    const bool by_fcb = parsed_whole && d.call(0x0F, 0, 0, 0, kFcb).al() == 0;
    const uint32_t h = d.on(0x3D, name);
    EXPECT_EQ(by_fcb, h < 0x10000u);
    if (by_fcb) {
      EXPECT_EQ(d.call(0x14, 0, 0, 0, kFcb).al(), 3);
      EXPECT_EQ(d.read(uint16_t(h), 128), std::string(d.get(kDta, 128).c_str()));
      d.call(0x3E, 0, uint16_t(h), 0, 0);
    }
  }
}

// Drives: C: (and the current drive) is the drive directory, another letter maps to another
// directory, an unmapped one fails as DOS fails; 19h and 0Eh follow the selected drive.
TEST(DosHandles, DrivesMapLettersToDirectories) {
  TempDir tmp;
  fs::create_directory(tmp.path / "c");
  fs::create_directory(tmp.path / "d");
  spit(tmp.path / "d" / "ON_D.TXT", "d");
  DosRig d(tmp.path / "c", {{'d', (tmp.path / "d").string()}});
  EXPECT_EQ(d.call(0x19, 0, 0, 0, 0).al(), 2);
  EXPECT_EQ(d.find("D:*.*"), std::vector<std::string>{"ON_D.TXT"});
  EXPECT_EQ(d.on(0x3D, "E:X.TXT"), 0x1000Fu);
  EXPECT_EQ(d.on(0x3D, "ON_D.TXT"), 0x10002u);  // not on C:
  EXPECT_EQ(d.call(0x0E, 0, 0, 0, 4).al(), 5);  // E: is not mapped: the drive stays
  EXPECT_EQ(d.call(0x19, 0, 0, 0, 0).al(), 2);
  d.call(0x0E, 0, 0, 0, 3);
  EXPECT_EQ(d.call(0x19, 0, 0, 0, 0).al(), 3);
  EXPECT_LT(d.on(0x3D, "ON_D.TXT"), 0x10000u);
  // An FCB for drive 0 now opens on D: and gets drive byte 4.
  d.put(kFcb, std::string("\0ON_D    TXT", 12) + std::string(25, '\0'));
  EXPECT_EQ(d.call(0x0F, 0, 0, 0, kFcb).al(), 0);
  EXPECT_EQ(d.get(kFcb, 1), "\x04");
  d.put(kFcb, std::string("\x01ON_D    TXT", 12) + std::string(25, '\0'));  // A:
  EXPECT_EQ(d.call(0x0F, 0, 0, 0, kFcb).al(), 0xFF);
  EXPECT_EQ(d.call(0x36, 0, 0, 0, 1).ax(), 0xFFFF);  // no A:
  pc::Cpu space = d.call(0x36, 0, 0, 0, 0);
  EXPECT_EQ(space.ax(), 8);
  EXPECT_EQ(space.cx(), 512);
  // 56h does not move a file across drives.
  d.put(kPath2, std::string("C:MOVED.TXT", 12));
  d.put(kPath, std::string("ON_D.TXT", 9));
  pc::Cpu mv = d.call(0x56, 0, 0, 0, kPath, kPath2);
  EXPECT_TRUE(mv.flags & pc::CF);
  EXPECT_EQ(mv.ax(), 0x11);
  EXPECT_TRUE(fs::exists(tmp.path / "d" / "ON_D.TXT"));
}

// No handle call, however hostile its name, changes anything outside the drive's directory
// or reads through a link: each one fails, and the parent directory is as it was.
TEST(DosHandles, HostileNamesNeverReachOutsideTheDrive) {
  TempDir tmp;
  const fs::path drive = tmp.path / "drive";
  fs::create_directory(drive);
  fs::create_directory(drive / "SUB");
  fs::create_directory(tmp.path / "OUTDIR");
  spit(tmp.path / "SECRET", "outside");
  spit(tmp.path / "SECRET.TXT", "outside");
  spit(drive / "FILE.TXT", "inside");
  fs::create_symlink(tmp.path / "SECRET.TXT", drive / "LINK.TXT");
  fs::create_symlink(tmp.path / "OUTDIR", drive / "LINKDIR");
  const auto before = snapshot(tmp.path);
  DosRig d(drive);
  const std::string hostile[] = {
      "..\\SECRET",
      "../SECRET",
      "\\..\\SECRET",
      "SUB\\..\\..\\SECRET",
      "C:..\\SECRET.TXT",
      "D:SECRET",
      "Q:\\SECRET",
      "..",
      "SUB\\",
      "CON",
      "nul.txt",
      "PRN",
      "AUX.DAT",
      "LPT1",
      "CLOCK$",
      "A\x01"
      "B.TXT",
      "\x7F.TXT",
      "\xE9t\xE9.TXT",
      "A B.TXT",
      "LONGNAMEX.TXT",
      "FILE.TEXT",
      "A.B.C",
      ".TXT",
      "LINK.TXT",
      "LINKDIR\\X.TXT",
      "LINKDIR",
      "*.TXT",
      "FILE?.TXT",
      std::string(200, 'A'),
      "SUB\\\\FILE.TXT",
      "SUB//FILE.TXT",
      "",
      "\\",
      "C:",
      "SUB\\..\\..\\OUTDIR\\X",
  };
  for (const std::string& p : hostile) {
    SCOPED_TRACE(p);
    for (uint8_t fn : {0x3C, 0x3D, 0x41, 0x39, 0x3A, 0x43}) {
      const uint32_t r = d.on(fn, p, fn == 0x43 ? 1 : 2);
      EXPECT_GE(r, 0x10000u) << "function " << std::hex << int(fn);
    }
    // Renames from a good file to the hostile name, and from the hostile name to a good one.
    d.put(kPath, std::string("FILE.TXT", 9));
    d.put(kPath2, p + std::string(1, '\0'));
    EXPECT_TRUE(d.call(0x56, 0, 0, 0, kPath, kPath2).flags & pc::CF);
    d.put(kPath2, std::string("NEW.TXT", 8));
    d.put(kPath, p + std::string(1, '\0'));
    EXPECT_TRUE(d.call(0x56, 0, 0, 0, kPath, kPath2).flags & pc::CF);
    // Entering the name as a directory fails or stays inside: a file made next lands in the
    // drive.
    d.on(0x3B, p);
    EXPECT_EQ(d.m().dos.cwd[2].size() <= 1, true);
    d.on(0x3B, "\\");
  }
  // The link is not listed; found names are only the drive's own.
  EXPECT_EQ(d.find("*.*", 0x10), (std::vector<std::string>{"FILE.TXT", "SUB"}));
  EXPECT_EQ(snapshot(tmp.path), before);
}

// A file written through an FCB (K from TAV) and one written through a handle are complete
// on disk the moment the run stops, whatever the stop.
TEST(DosHandles, WrittenRecordsAreOnDiskAtEveryKindOfStop) {
  struct Stop {
    const char* name;
    const char* tail;  // run after the writes
    int status;
    bool interrupt;
  };
  const Stop stops[] = {
      {"program end", "_", 0, false},       {"overflow", "(0:)", 2, false},
      {"end of input", "0 8K", 0, false},   {"Ctrl-C", "(:)", 130, true},
      {"function 4Ch", "0 76K", -1, false}, {"the program's own end", "", -2, false},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.name);
    TempDir tmp;
    MachineOptions o;
    o.drive_dir = tmp.path.string();
    Rig r(Variant::Tav86, {}, o);
    Machine& m = *r.m;
    if (s.interrupt) m.interrupt_requested = true;
    // Three records through an FCB, never closed; then the same through handle calls.
    const std::string program =
        std::string("(0%'STOP    DAT'| 0 pG|pG|pG|pG|| pL pG37+ 26k 22K L") +
        " pG14+ 4&S pG37+ 'ONE.'&S 21K L pG37+ 'TWO.'&S 21K L pG37+ 'SIX.'&S 21K L " + s.tail + ")";
    // The handle file first, from the host, so that both are open when the program stops.
    pc::Cpu c = m.cpu;
    c.ds() = m.data_seg;
    m.mem.write_block(m.data_seg, kPath, reinterpret_cast<const uint8_t*>("H.DAT\0"), 6);
    c.ax() = 0x3C00;
    c.cx() = 0;
    c.dx() = kPath;
    m.dos.int21(c);
    const uint16_t h = c.ax();
    m.mem.write_block(m.data_seg, kBuf, reinterpret_cast<const uint8_t*>("handle bytes"), 12);
    c.ax() = 0x4000;
    c.bx() = h;
    c.cx() = 12;
    c.dx() = kBuf;
    m.dos.int21(c);
    const Rig::Result res = r.run_tav(program);
    if (s.status == -2) {
      EXPECT_FALSE(res.stopped);
    } else {
      EXPECT_TRUE(res.stopped);
      if (s.status >= 0) {
        EXPECT_EQ(res.status, s.status);
      }
    }
    EXPECT_EQ(slurp(tmp.path / "STOP.DAT"), "ONE.TWO.SIX.");
    EXPECT_EQ(slurp(tmp.path / "H.DAT"), "handle bytes");
  }
}

}  // namespace
}  // namespace tav::test
