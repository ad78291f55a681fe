// File mode and the command line: the prefix DOS builds, the tail in the workspace, the name
// images, the control-character error path, and running the first program of a source file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "startup/modes.h"
#include "startup/system.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

MachineOptions with_args(std::vector<std::string> args) {
  MachineOptions o;
  o.args = std::move(args);
  return o;
}

std::string bytes(const Machine& m, uint16_t seg, uint16_t off, size_t n) {
  std::string s(n, '\0');
  m.mem.read_block(seg, off, reinterpret_cast<uint8_t*>(s.data()), n);
  return s;
}
// A 16-byte name image: drive, then 11 bytes of name and extension, then four zeros.
std::string image(char drive, const std::string& name11) {
  return std::string(1, drive) + name11 + std::string(4, '\0');
}
// The workspace text, from text_begin to text_end.
std::string ws_text(const Machine& m) {
  const uint16_t b = m.word(m.lay.text_begin), e = m.word(m.lay.text_end);
  return bytes(m, m.ws_seg, b, uint16_t(e - b));
}

// The banner and memory report of tav86 with every area 64 KB, as the error path prints them.
const char kReport[] =
    "\r\n       TAV(8086)/OSKAV\r\nQuornel\r\n       February 2, 1986\r\n\n"
    "Code  0F10:FFFFH   CPL 60415\r\n"
    "Data  1F10:FFFEH   PDL 64453\r\n"
    "Extra 2F10:FFFEH   WS  65534\r\n"
    "Stack 3F10:FFFCH   STK 65532\r\n";

TEST(CommandLine, PrefixHoldsTheTailAndTwoFcbsAsDosBuildsThem) {
  struct Case {
    std::vector<std::string> args;
    std::string tail, fcb1, fcb2;  // fcb: drive byte and 11 name bytes
  };
  const Case cases[] = {
      // Only the base name of the source path reaches the program.
      {{"examples/hello.tav", "some", "words"},
       " hello.tav some words",
       std::string("\0HELLO   TAV", 12),
       std::string("\0SOME       ", 12)},
      {{}, "", std::string("\0           ", 12), std::string("\0           ", 12)},
      {{"/abs/dir/p", "b:*.x", "more"},
       " p b:*.x more",
       std::string("\0P          ", 12),
       std::string("\x02????????X  ", 12)},
      {{"b:"}, " b:", std::string("\x02           ", 12), std::string("\0           ", 12)},
      // Any character but a terminator before a colon is a drive (here an invalid one); one
      // leading separator is skipped, a second one ends the name at once.
      {{"1:x", "==y"},
       " 1:x ==y",
       std::string("\xF1X          ", 12),
       std::string("\0           ", 12)},
      {{"p", ";y"}, " p ;y", std::string("\0P          ", 12), std::string("\0Y          ", 12)},
  };
  for (const Case& c : cases) {
    Rig r(Variant::Tav86, {}, with_args(c.args));
    const Machine& m = *r.m;
    EXPECT_EQ(bytes(m, m.data_seg, 0x80, c.tail.size() + 2), char(c.tail.size()) + c.tail + "\r");
    EXPECT_EQ(bytes(m, m.data_seg, 0x5C, 12), c.fcb1) << c.tail;
    EXPECT_EQ(bytes(m, m.data_seg, 0x6C, 12), c.fcb2) << c.tail;
  }
}

TEST(CommandLine, TailLongerThanDosAllowsIsRefused) {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  MachineOptions o = with_args({"p.tav", std::string(121, 'x')});  // " p.tav " + 121 = 128
  o.diagnostics = &diag;
  auto m = make_machine(Variant::Tav86, con, o);
  EXPECT_EQ(run(*m), 1);
  EXPECT_EQ(con.output(), "");
  EXPECT_NE(diag.str().find("command line too long"), std::string::npos) << diag.str();
  // 126 characters still fit.
  MachineOptions fits = with_args({"p", std::string(123, 'x')});
  Rig r(Variant::Tav86, {}, fits);
  EXPECT_EQ(r.m->byte(0x80), 126);
  EXPECT_EQ(r.m->byte(0xFF), 0x0D);
}

TEST(CommandLine, CopyCommandTailLeavesFcb1TwoImagesAndTheText) {
  struct Case {
    std::vector<std::string> args;
    std::string fcb1, img1, img2, text;  // text: the count byte, then the characters
  };
  const std::string blank = image(0, "           ");
  const Case cases[] = {
      {{"prog", "b:file.dat", "abcdefghij.x", "rest"},
       image(0, "PROG       "),
       image(2, "FILE    DAT"),
       image(0, "ABCDEFGHX  "),
       std::string("\x04") + "B:FILE.DAT ABCDEFGHIJ.X REST"},
      {{"x", "a*.t", "*.*"},
       image(0, "X          "),
       image(0, "A???????T  "),
       image(0, "???????????"),
       std::string("\0A*.T *.*", 9)},
      {{"Prog.Tav", "data"},
       image(0, "PROG    TAV"),
       image(0, "DATA       "),
       blank,
       std::string("\0DATA", 5)},
      // A name ended by "=" or "_" takes its terminator with it.
      {{"prog=x", "y"},
       image(0, "PROG       "),
       image(0, "X          "),
       image(0, "Y          "),
       std::string("\0X Y", 4)},
      {{"a_b"}, image(0, "A          "), image(0, "B          "), blank, std::string("\0B", 2)},
      // Any character before a colon is a drive, unchecked.
      {{"p", "1:x", "@:y.z"},
       image(0, "P          "),
       image(char(0xF1), "X          "),
       image(0, "Y       Z  "),
       std::string("\0"
                   "1:X @:Y.Z",
                   10)},
      // Characters beyond a field are dropped up to a terminator, here the second ".".
      {{"c:long.name.ext", "d:"},
       image(3, "LONG    NAM"),
       image(0, "EXT        "),
       image(4, "           "),
       std::string("\0EXT D:", 7)},
      {{"p"}, image(0, "P          "), blank, blank, std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    Rig r(Variant::Tav86, {}, with_args(c.args));
    Machine& m = *r.m;
    copy_command_tail(m);
    const uint16_t te = m.word(m.lay.text_end);
    EXPECT_EQ(bytes(m, m.data_seg, 0x5C, 16), c.fcb1) << c.args[0];
    EXPECT_EQ(bytes(m, m.ws_seg, te, 16), c.img1) << c.args[0];
    EXPECT_EQ(bytes(m, m.ws_seg, uint16_t(te + 16), 16), c.img2) << c.args[0];
    EXPECT_EQ(ws_text(m), c.text) << c.args[0];
    EXPECT_EQ(m.word(m.lay.win_begin), m.word(m.lay.text_begin));
  }
}

TEST(CommandLine, ControlCharacterInANameEmptiesTheWorkspaceAndEnds) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"p", "a\tb"},
       "command line, word 2, character 2: the control character 09h (Tab) cannot stand "
       "in a file name\n"},
      {{"a\x01z"},
       "command line, word 1, character 2: the control character 01h cannot stand in a "
       "file name\n"},
  };
  for (const Case& c : cases) {
    Rig r(Variant::Tav86, {}, with_args(c.args));
    Machine& m = *r.m;
    try {
      copy_command_tail(m);
      ADD_FAILURE() << "no stop";
    } catch (const pc::Halt& h) {
      EXPECT_EQ(h.status, 1);  // a failure: not reported as success
    }
    EXPECT_EQ(r.diag.str(), c.message);
    EXPECT_EQ(r.output().substr(0, 1), "?");
    EXPECT_EQ(m.word(m.lay.text_end), m.word(m.lay.text_begin));
    EXPECT_EQ(m.word(m.lay.win_end), m.word(m.lay.text_begin));
  }
}

// Runs a machine in file mode on a source file written to a temporary directory (which is
// also the default drive); the first argument is the file's path there.
struct FileRun {
  TempDir dir;
  pc::ScriptedConsole con;
  std::ostringstream diag;
  std::unique_ptr<Machine> m;
  int status = -1;

  FileRun(const std::string& name, const std::string* source, std::vector<std::string> args) {
    if (source) std::ofstream(dir.path / name, std::ios::binary) << *source;
    MachineOptions o;
    o.args = {(dir.path / (args.empty() ? name : args[0])).string()};
    for (size_t i = 1; i < args.size(); ++i) o.args.push_back(args[i]);
    o.drive_dir = dir.path.string();
    o.diagnostics = &diag;
    m = make_machine(Variant::Tav86, con, o);
    status = run(*m);
  }
};

TEST(FileMode, TabBetweenWordsPrintsQuestionMarkBannerAndReport) {
  // The file does not exist: the error path opens nothing. Standard output is the same as
  // ever; the status and the line on standard error say it failed, and where.
  FileRun run("none.tav", nullptr, {"none.tav", "a\tb"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.con.output(), std::string("?") + kReport);
  EXPECT_EQ(run.diag.str(),
            "command line, word 2, character 2: the control character 09h (Tab) cannot "
            "stand in a file name\n");
}

TEST(FileMode, OnlyTheFirstProgramRunsOnce) {
  const std::string src = "text before ('ONE'TL)('TWO'TL)";
  FileRun run("two.tav", &src, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.con.output(), "ONE");
}

TEST(FileMode, ProgramOverSeveralRecordsEndsInAShortLastRecord) {
  // 300 bytes before the program, a program of 214 bytes: the ")" is in a record of 2 bytes.
  const std::string src = std::string(300, 'x') + "('AB'TL" + std::string(200, ' ') + "'CD'TL)";
  ASSERT_EQ(src.size() % 128, 2u);
  FileRun run("long.tav", &src, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.con.output(), "ABCD");
}

TEST(FileMode, SourceTextFromMemoryRunsLikeAFileOfIt) {
  // No file of that name exists: the text given in the options is the source, over records.
  pc::ScriptedConsole con;
  MachineOptions o;
  o.args = {"stdin", "word"};
  o.source_text = std::string(200, ' ') + "('ONE'TL)('NOT'TL)";
  auto m = make_machine(Variant::Tav86, con, o);
  EXPECT_EQ(run(*m), 0);
  EXPECT_EQ(con.output(), "ONE");
}

TEST(FileMode, IncompleteProgramIsTheRdStop) {
  const std::string src = "('AB'TL";
  FileRun run("part.tav", &src, {});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.con.output(), "\r\nRd ovfl");
}

TEST(FileMode, MissingFileIsOneLineOnStandardErrorAndStatusOne) {
  FileRun run("missing.tav", nullptr, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.con.output(), "");
  const std::string path = (run.dir.path / "missing.tav").string();
  EXPECT_EQ(run.diag.str(), "cannot open source file " + path + ": No such file or directory\n");
}

TEST(FileMode, NameWithoutExtensionFindsTavInAnyCase) {
  const std::string src = "('FOUND'TL)";
  for (const char* typed : {"prog", "prog.", "PROG"}) {
    FileRun run("Prog.TAV", &src, {typed});
    EXPECT_EQ(run.status, 0) << typed << run.diag.str();
    EXPECT_EQ(run.con.output(), "FOUND") << typed;
  }
  FileRun other("prog", &src, {"prog"});  // a file without extension is not the source
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.diag.str().find("prog.tav"), std::string::npos) << other.diag.str();
}

TEST(FileMode, ProgramStartsWithTheTailAfterTheFirstNameAndTheNamesInItsFcbs) {
  const std::string src = "( )";
  FileRun run("show.tav", &src, {"show.tav", "b:file.dat", "two", "three", "four"});
  ASSERT_EQ(run.status, 0) << run.diag.str();
  const Machine& m = *run.m;
  EXPECT_EQ(ws_text(m), "B:FILE.DAT TWO THREE FOUR");
  EXPECT_EQ(m.word(m.lay.win_begin), m.word(m.lay.text_begin));
  EXPECT_EQ(m.word(m.lay.win_end), m.word(m.lay.text_begin));
  EXPECT_EQ(bytes(m, m.data_seg, 0x5C, 32), image(2, "FILE    DAT") + image(0, "TWO        "));
  // The tail at 80h: the count of characters the parses left, from the start of the text.
  EXPECT_EQ(bytes(m, m.data_seg, 0x80, 12), std::string("\x0A") + "B:FILE.DAT\r");
}

}  // namespace
}  // namespace tav::test
