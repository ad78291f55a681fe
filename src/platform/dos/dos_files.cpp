// DOS file control block services, confined to the host directory each drive maps to.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_functions.h"

namespace pc {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

namespace {

using drive::upper;

// Field offsets of a normal (not extended) FCB, as DOS 3.3 lays it out.
constexpr uint16_t kFcbDrive = 0x00;
constexpr uint16_t kFcbName = 0x01;      // 8 bytes, blank-padded, then the 3 of the extension
constexpr uint16_t kFcbBlock = 0x0C;     // current block (128 records each)
constexpr uint16_t kFcbRecSize = 0x0E;   // logical record size
constexpr uint16_t kFcbFileSize = 0x10;  // 32 bits
constexpr uint16_t kFcbDate = 0x14;
constexpr uint16_t kFcbTime = 0x16;
constexpr uint16_t kFcbSearch = 0x18;   // reserved: where search next (12h) goes on
constexpr uint16_t kFcbRecord = 0x20;   // current record within the block, 0 to 127
constexpr uint16_t kFcbRandom = 0x21;   // random record, 32 bits (24 for records of 64 or more)
constexpr uint16_t kFcbNewName = 0x11;  // rename (17h): the new name and extension

// Records larger than this are read and written through the DTA in pieces.
constexpr size_t kChunk = 4096;

struct Fcb {
  uint16_t seg, off;
  bool extended = false;
  uint8_t attr = 0;  // the search attribute of an extended FCB
  uint32_t phys() const { return Memory::phys(seg, off); }
};

// The FCB at DS:DX; an extended FCB (first byte FFh) has a 7-byte header before it, whose
// last byte is the attribute.
Fcb fcb_at(const Dos& d, Cpu& c) {
  uint16_t off = c.dx();
  if (d.mem.read8(c.ds(), off) == 0xFF)
    return {c.ds(), uint16_t(off + 7), true, d.mem.read8(c.ds(), uint16_t(off + 6))};
  return {c.ds(), off};
}

uint16_t field16(const Dos& d, Fcb f, uint16_t at) {
  return d.mem.read16(f.seg, uint16_t(f.off + at));
}
void set_field16(Dos& d, Fcb f, uint16_t at, uint16_t v) {
  d.mem.write16(f.seg, uint16_t(f.off + at), v);
}
uint32_t field32(const Dos& d, Fcb f, uint16_t at) {
  return field16(d, f, at) | uint32_t(field16(d, f, uint16_t(at + 2))) << 16;
}
void set_field32(Dos& d, Fcb f, uint16_t at, uint32_t v) {
  set_field16(d, f, at, uint16_t(v));
  set_field16(d, f, uint16_t(at + 2), uint16_t(v >> 16));
}
Name11 name_at(const Dos& d, Fcb f, uint16_t at) {
  Name11 n;
  d.mem.read_block(f.seg, uint16_t(f.off + at), n.data(), n.size());
  return n;
}

// The FCB's drive, name and extension as a person would write them, for messages.
std::string shown_name(uint8_t drive, uint8_t current, const Name11& n) {
  std::string s;
  s.push_back(drive == 0 ? char('A' + current) : char(drive > 26 ? '?' : '@' + drive));
  s.push_back(':');
  auto add = [&s](const uint8_t* p, size_t len) {
    size_t end = len;
    while (end > 0 && p[end - 1] == ' ') --end;
    for (size_t i = 0; i < end; ++i) s.push_back(p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?');
  };
  add(n.data(), 8);
  if (n[8] != ' ' || n[9] != ' ' || n[10] != ' ') {
    s.push_back('.');
    add(n.data() + 8, 3);
  }
  return s;
}

// The drive an FCB's drive byte names (0: the current drive); false when it is not mapped.
bool fcb_drive(const Dos& d, uint8_t byte, uint8_t& drive) {
  drive = byte == 0 ? d.current_drive : uint8_t(byte - 1);
  return byte <= 26 && d.drive_mapped(drive);
}

// The directory the FCB's drive works in (its current directory) and the FCB's name, checked:
// no wildcards unless `wild`, only DOS name bytes, no device. Fails with the reason in
// d.open_error. Nothing it returns can name a file outside the drive's directory.
bool fcb_place(Dos& d, Fcb f, bool wild, drive::Dir& dir, Name11& name, uint8_t& drv) {
  const uint8_t byte = d.mem.read8(f.seg, uint16_t(f.off + kFcbDrive));
  name = name_at(d, f, kFcbName);
  const std::string shown = shown_name(byte, d.current_drive, name);
  if (!fcb_drive(d, byte, drv)) {
    d.open_error = shown + ": no such drive";
    return false;
  }
  if (!drive::check_name(name, wild)) {
    d.open_error = shown + (drive::is_device(name) ? ": a device name, not a file"
                                                   : ": not a valid DOS file name");
    return false;
  }
  if (!drive::open_dir(d, drv, d.cwd[drv], dir)) {
    d.open_error = shown + ": the drive's directory " + d.drive_root(drv) + " cannot be read";
    return false;
  }
  return true;
}

// Binds an open host file to the FCB and fills the FCB's opened fields as DOS does: the drive
// number, current block 0, record size 128, file size, date and time.
void bind(Dos& d, Fcb f, int fd, std::string path, bool writable, uint8_t drv) {
  struct stat st {};
  ::fstat(fd, &st);
  auto of = std::make_unique<OpenFile>();
  of->fd = fd;
  of->host_path = std::move(path);
  of->writable = writable;
  d.files[f.phys()] = std::move(of);  // an earlier binding of the same FCB is closed
  if (d.mem.read8(f.seg, f.off) == 0) d.mem.write8(f.seg, f.off, uint8_t(drv + 1));
  set_field16(d, f, kFcbBlock, 0);
  set_field16(d, f, kFcbRecSize, 128);
  set_field32(d, f, kFcbFileSize, st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size));
  uint16_t date, time;
  drive::date_time(d.file_time(st.st_mtime), date, time);
  set_field16(d, f, kFcbDate, date);
  set_field16(d, f, kFcbTime, time);
  d.open_error.clear();
}

// Opens (or with `create`, creates or truncates) the file an FCB names in its drive's current
// directory. Symbolic links are not followed and only regular files are taken, so no name
// reaches a file outside the directory.
bool open_in_drive(Dos& d, Fcb f, bool create) {
  d.files.erase(f.phys());  // whatever the FCB had open, it now names another file
  drive::Dir dir;
  Name11 name;
  uint8_t drv;
  if (!fcb_place(d, f, false, dir, name, drv)) return false;
  drive::Entry e;
  const bool exists = drive::find(d, dir.fd(), name, e);
  if (exists && e.is_dir) {
    d.open_error = e.host + ": a directory";
    return false;
  }
  if (!exists && !create) {
    d.open_error = drive::host_text(name) + ": no such file in " + d.drive_root(drv);
    return false;
  }
  const std::string file = exists ? e.host : drive::host_text(name);
  const int base = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = create ? ::openat(dir.fd(), file.c_str(), base | O_RDWR | O_CREAT | O_TRUNC, 0666)
                  : ::openat(dir.fd(), file.c_str(), base | O_RDWR);
  bool writable = fd >= 0;
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::openat(dir.fd(), file.c_str(), base | O_RDONLY);
  if (fd < 0) {
    d.open_error = file + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    d.open_error = file + ": not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bind(d, f, fd, d.drive_root(drv) + "/" + file, writable, drv);
  return true;
}

OpenFile* open_file(Dos& d, Fcb f) {
  auto it = d.files.find(f.phys());
  return it == d.files.end() ? nullptr : it->second.get();
}

// The record the FCB's current block and record name, and its size (0 counts as 128).
uint32_t current_record(const Dos& d, Fcb f) {
  const uint8_t record = d.mem.read8(f.seg, uint16_t(f.off + kFcbRecord)) & 0x7F;
  return uint32_t(field16(d, f, kFcbBlock)) * 128u + record;
}
uint16_t record_size(const Dos& d, Fcb f) {
  const uint16_t n = field16(d, f, kFcbRecSize);
  return n == 0 ? 128 : n;
}
void set_current_record(Dos& d, Fcb f, uint32_t rec) {
  set_field16(d, f, kFcbBlock, uint16_t(rec / 128));
  d.mem.write8(f.seg, uint16_t(f.off + kFcbRecord), uint8_t(rec % 128));
}
// The random record field: 4 bytes for records under 64 bytes, else 3 (the fourth is not
// DOS's then and stays as the program left it).
uint32_t random_record(const Dos& d, Fcb f) {
  const uint32_t r = field32(d, f, kFcbRandom);
  return record_size(d, f) < 64 ? r : r & 0xFFFFFF;
}
void set_random_record(Dos& d, Fcb f, uint32_t r) {
  if (record_size(d, f) < 64) return set_field32(d, f, kFcbRandom, r);
  set_field16(d, f, kFcbRandom, uint16_t(r));
  d.mem.write8(f.seg, uint16_t(f.off + kFcbRandom + 2), uint8_t(r >> 16));
}

// How many records of a transfer went and the AL DOS reports for it: 0 all, 1 the end of the
// file (reads) or a refused write, 2 a DTA that would run past its segment (nothing moves),
// 3 a partial last record read (the rest of it zeros).
struct Moved {
  uint32_t records;
  uint8_t al;
};

Moved read_records(Dos& d, const OpenFile& of, uint32_t rec, uint32_t count, uint16_t size) {
  if (uint64_t(d.dta_off) + uint64_t(count) * size > 0x10000u) return {0, 0x02};
  uint8_t buf[kChunk];
  for (uint32_t r = 0; r < count; ++r) {
    const uint16_t at = uint16_t(d.dta_off + r * size);
    const off_t pos = off_t(uint64_t(rec + r) * size);
    size_t got = 0;
    while (got < size) {
      const size_t want = std::min<size_t>(kChunk, size - got);
      const ssize_t n = ::pread(of.fd, buf, want, pos + off_t(got));
      if (n <= 0) break;
      d.mem.write_block(d.dta_seg, uint16_t(at + got), buf, size_t(n));
      got += size_t(n);
    }
    if (got == 0) return {r, 0x01};
    if (got < size) {
      d.mem.fill(d.dta_seg, uint16_t(at + got), 0, size - got);
      return {r + 1, 0x03};
    }
  }
  return {count, 0x00};
}

Moved write_records(Dos& d, Fcb f, const OpenFile& of, uint32_t rec, uint32_t count,
                    uint16_t size) {
  if (!of.writable) return {0, 0x01};
  if (uint64_t(d.dta_off) + uint64_t(count) * size > 0x10000u) return {0, 0x02};
  if (uint64_t(rec + uint64_t(count)) * size > 0xFFFFFFFFull) return {0, 0x01};
  uint8_t buf[kChunk];
  Moved m{0, 0x00};
  for (; m.records < count; ++m.records) {
    const uint16_t at = uint16_t(d.dta_off + m.records * size);
    const uint64_t pos = uint64_t(rec + m.records) * size;
    for (size_t done = 0; done < size;) {
      const size_t n = std::min<size_t>(kChunk, size - done);
      d.mem.read_block(d.dta_seg, uint16_t(at + done), buf, n);
      if (::pwrite(of.fd, buf, n, off_t(pos + done)) != ssize_t(n)) {
        m.al = 0x01;
        break;
      }
      done += n;
    }
    if (m.al) break;
  }
  const uint64_t end = uint64_t(rec + m.records) * size;
  if (end > field32(d, f, kFcbFileSize)) set_field32(d, f, kFcbFileSize, uint32_t(end));
  return m;
}

// The directory entry DOS puts in the DTA for a found file: the drive byte (with the extended
// header first for an extended FCB), then 32 bytes: name, attribute, reserved, time, date,
// first cluster (0 here) and size.
void put_found(Dos& d, Fcb f, uint8_t drv, const drive::Entry& e) {
  uint8_t b[7 + 33] = {};
  size_t n = 0;
  if (f.extended) {
    b[0] = 0xFF;
    b[6] = f.attr;
    n = 7;
  }
  b[n] = uint8_t(drv + 1);
  std::memcpy(b + n + 1, e.name.data(), 11);
  b[n + 12] = uint8_t((e.is_dir ? 0x10 : 0x20) | (e.read_only ? 0x01 : 0x00));
  uint16_t date, time;
  drive::date_time(d.file_time(e.mtime), date, time);
  const uint32_t size = e.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(e.size);
  auto put16 = [&b](size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  put16(n + 1 + 22, time);
  put16(n + 1 + 24, date);
  put16(n + 1 + 28, uint16_t(size));
  put16(n + 1 + 30, uint16_t(size >> 16));
  d.mem.write_block(d.dta_seg, d.dta_off, b, n + 33);
}

// Search first (from = 0) and next: the entry after the `from` ones the FCB's pattern fits,
// in the order of DOS names. Directories count only for an extended FCB whose attribute asks
// for them. The place to go on from is kept in the FCB's reserved bytes.
uint8_t search(Dos& d, Fcb f, uint16_t from) {
  drive::Dir dir;
  Name11 pattern;
  uint8_t drv;
  if (!fcb_place(d, f, true, dir, pattern, drv)) return 0xFF;
  uint16_t index = 0;
  for (const drive::Entry& e : drive::list(d, dir.fd())) {
    if (e.is_dir && !(f.extended && (f.attr & 0x10))) continue;
    if (!drive::matches(pattern, e.name)) continue;
    if (index++ < from) continue;
    put_found(d, f, drv, e);
    set_field16(d, f, kFcbSearch, index);
    return 0x00;
  }
  set_field16(d, f, kFcbSearch, index);
  return 0xFF;
}

bool is_terminator(uint8_t c) {
  return c <= 0x20 || c == 0x7F || std::strchr("\"./:;<=>[\\]|+,", c) != nullptr;
}
bool is_separator(uint8_t c) {
  return c == ' ' || c == '\t' || (c != 0 && std::strchr(":.;,=+", c) != nullptr);
}

// One name field of function 29h: up to `len` characters, "*" filling the rest with "?", the
// characters beyond the field skipped up to a terminator. True when any character was given.
bool parse_field(const uint8_t* s, size_t n, size_t& i, uint8_t* out, size_t len, bool& wild) {
  size_t j = 0;
  bool given = false;
  for (; i < n && !is_terminator(s[i]); ++i) {
    given = true;
    uint8_t c = upper(s[i]);
    if (j >= len) continue;
    if (c == '*') {
      while (j < len) out[j++] = '?';
      wild = true;
      continue;
    }
    if (c == '?') wild = true;
    out[j++] = c;
  }
  if (given)
    while (j < len) out[j++] = ' ';
  return given;
}

}  // namespace

uint8_t parse_fcb_name(const uint8_t* s, size_t n, uint8_t flags, uint8_t* fcb, size_t& used,
                       uint32_t drives) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  // Blanks, then (with bit 0) one separator and the blanks after it.
  skip_blanks();
  if ((flags & 1) && i < n && is_separator(s[i])) {
    ++i;
    skip_blanks();
  }
  bool bad_drive = false, wild = false;
  // Any character that does not end a name stands for a drive before a colon.
  if (i + 1 < n && s[i + 1] == ':' && !is_terminator(s[i])) {
    fcb[0] = uint8_t(upper(s[i]) - '@');
    bad_drive = fcb[0] == 0 || fcb[0] > 26 || !(drives & (1u << fcb[0]));
    i += 2;
  } else if (!(flags & 2)) {
    fcb[0] = 0;
  }
  if (!parse_field(s, n, i, fcb + 1, 8, wild) && !(flags & 4)) std::memset(fcb + 1, ' ', 8);
  if (i < n && s[i] == '.') {
    ++i;
    if (!parse_field(s, n, i, fcb + 9, 3, wild)) std::memset(fcb + 9, ' ', 3);
  } else if (!(flags & 8)) {
    std::memset(fcb + 9, ' ', 3);
  }
  std::memset(fcb + 12, 0, 4);  // current block and record size
  used = i;
  return bad_drive ? 0xFF : wild ? 0x01 : 0x00;
}

bool fcb_open_host(Dos& d, uint16_t seg, uint16_t off, const std::string& path, std::string& why) {
  d.files.erase(Memory::phys(seg, off));
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "it is a directory" : "not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bind(d, Fcb{seg, off}, fd, path, false, d.current_drive);
  return true;
}

bool fcb_open_text(Dos& d, uint16_t seg, uint16_t off, const std::string& text, std::string& why) {
  d.files.erase(Memory::phys(seg, off));
  // An anonymous in-memory file: the FCB reads it as it reads any host file.
  int fd = ::memfd_create("tav-source", MFD_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += size_t(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  bind(d, Fcb{seg, off}, fd, "", false, d.current_drive);
  return true;
}

namespace dosfn {

// 0Fh: AL = 0 and the FCB filled when the file exists, else FFh.
void fcb_open(Dos& d, Cpu& c) { c.set_al(open_in_drive(d, fcb_at(d, c), false) ? 0x00 : 0xFF); }

// 16h: the file is created (or an existing one emptied) and opened; FFh when that fails.
void fcb_create(Dos& d, Cpu& c) { c.set_al(open_in_drive(d, fcb_at(d, c), true) ? 0x00 : 0xFF); }

// 10h: AL = 0 when the FCB had an open file, FFh otherwise. Written records are on disk
// already: every write goes to the host file at once.
void fcb_close(Dos& d, Cpu& c) { c.set_al(d.files.erase(fcb_at(d, c).phys()) ? 0x00 : 0xFF); }

// 11h and 12h: the first (next) file the FCB's name fits, '?' matching any byte, into the DTA
// as an unopened FCB; AL = 0, or FFh when there is none (more).
void fcb_search_first(Dos& d, Cpu& c) { c.set_al(search(d, fcb_at(d, c), 0)); }
void fcb_search_next(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  c.set_al(search(d, f, field16(d, f, kFcbSearch)));
}

// 13h: deletes every file the name fits ('?' wildcards); AL = 0 when any went, else FFh.
void fcb_delete(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  drive::Dir dir;
  Name11 pattern;
  uint8_t drv;
  if (!fcb_place(d, f, true, dir, pattern, drv)) return c.set_al(0xFF);
  bool any = false;
  for (const drive::Entry& e : drive::list(d, dir.fd()))
    if (!e.is_dir && !e.read_only && drive::matches(pattern, e.name) &&
        ::unlinkat(dir.fd(), e.host.c_str(), 0) == 0)
      any = true;
  c.set_al(any ? 0x00 : 0xFF);
}

// 17h: the special FCB holds the old name at 01h and the new one at 11h. '?' in the old name
// matches any byte; in the new name it keeps the old name's byte. AL = 0 when every file the
// old name fits was renamed, FFh when none fits, a new name is no DOS name or is taken.
void fcb_rename(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  drive::Dir dir;
  Name11 pattern;
  uint8_t drv;
  if (!fcb_place(d, f, true, dir, pattern, drv)) return c.set_al(0xFF);
  const Name11 to = name_at(d, f, kFcbNewName);
  bool any = false;
  for (const drive::Entry& e : drive::list(d, dir.fd())) {
    if (e.is_dir || !drive::matches(pattern, e.name)) continue;
    Name11 n = to;
    for (size_t i = 0; i < 11; ++i)
      if (n[i] == '?') n[i] = e.name[i];
    drive::Entry taken;
    if (!drive::check_name(n, false)) return c.set_al(0xFF);
    if (n == e.name) {
      any = true;
      continue;
    }
    if (drive::find(d, dir.fd(), n, taken)) return c.set_al(0xFF);
    const std::string host = drive::host_text(n);
    // Never over an entry that is not listed (a link, a name that is no DOS name).
    if (::renameat2(dir.fd(), e.host.c_str(), dir.fd(), host.c_str(), RENAME_NOREPLACE) != 0)
      return c.set_al(0xFF);
    any = true;
  }
  c.set_al(any ? 0x00 : 0xFF);
}

// 14h: the current record into the DTA, and the current record moves on (see Moved for AL).
void fcb_read_seq(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) return c.set_al(0x01);
  const uint32_t rec = current_record(d, f);
  const Moved m = read_records(d, *of, rec, 1, record_size(d, f));
  if (m.records) set_current_record(d, f, rec + 1);
  c.set_al(m.al);
}

// 15h: the DTA's record to the current record. AL = 0 when written, 1 when it cannot be (the
// FCB has no file open for writing, or the disk refuses it), 2 for a DTA that runs past the
// end of its segment. The FCB's file size grows with the file.
void fcb_write_seq(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) return c.set_al(0x01);
  const uint32_t rec = current_record(d, f);
  const Moved m = write_records(d, f, *of, rec, 1, record_size(d, f));
  if (m.records) set_current_record(d, f, rec + 1);
  c.set_al(m.al);
}

// 21h and 22h: the record the random record field names, read or written as 14h and 15h do;
// the current block and record are set to it, and neither moves on.
void fcb_read_random(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) return c.set_al(0x01);
  const uint32_t rec = random_record(d, f);
  set_current_record(d, f, rec);
  c.set_al(read_records(d, *of, rec, 1, record_size(d, f)).al);
}
void fcb_write_random(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) return c.set_al(0x01);
  const uint32_t rec = random_record(d, f);
  set_current_record(d, f, rec);
  c.set_al(write_records(d, f, *of, rec, 1, record_size(d, f)).al);
}

// 23h: the number of records of the FCB's record size the named file holds (a partial last
// record counted) into the random record field; AL = 0, or FFh when there is no such file.
void fcb_file_size(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  drive::Dir dir;
  Name11 name;
  uint8_t drv;
  drive::Entry e;
  if (!fcb_place(d, f, false, dir, name, drv) || !drive::find(d, dir.fd(), name, e) || e.is_dir)
    return c.set_al(0xFF);
  const uint16_t size = record_size(d, f);
  set_random_record(d, f, uint32_t(std::min<uint64_t>((e.size + size - 1) / size, 0xFFFFFFFF)));
  c.set_al(0x00);
}

// 24h: the random record field from the current block and record.
void fcb_set_random(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  set_random_record(d, f, current_record(d, f));
}

// 27h: CX records from the random record on into the DTA; CX = the records read (a partial
// last one counted), the random record and the current block and record move past them.
void fcb_read_block(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) {
    c.cx() = 0;
    return c.set_al(0x01);
  }
  const uint32_t rec = random_record(d, f);
  const Moved m = read_records(d, *of, rec, c.cx(), record_size(d, f));
  c.cx() = uint16_t(m.records);
  set_random_record(d, f, rec + m.records);
  set_current_record(d, f, rec + m.records);
  c.set_al(m.al);
}

// 28h: CX records from the DTA to the random record on, as 27h reads them. CX = 0 writes
// nothing and sets the file's size to the random record times the record size.
void fcb_write_block(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of || !of->writable) {
    c.cx() = 0;
    return c.set_al(0x01);
  }
  const uint32_t rec = random_record(d, f);
  const uint16_t size = record_size(d, f);
  if (c.cx() == 0) {
    const uint64_t end = uint64_t(rec) * size;
    if (end > 0xFFFFFFFFu || ::ftruncate(of->fd, off_t(end)) != 0) return c.set_al(0x01);
    set_field32(d, f, kFcbFileSize, uint32_t(end));
    return c.set_al(0x00);
  }
  const Moved m = write_records(d, f, *of, rec, c.cx(), size);
  c.cx() = uint16_t(m.records);
  set_random_record(d, f, rec + m.records);
  set_current_record(d, f, rec + m.records);
  c.set_al(m.al);
}

void set_dta(Dos& d, Cpu& c) {
  d.dta_seg = c.ds();
  d.dta_off = c.dx();
}

// 2Fh: the DTA in ES:BX.
void get_dta(Dos& d, Cpu& c) {
  c.es() = d.dta_seg;
  c.bx() = d.dta_off;
}

// 29h: the name at DS:SI into the FCB at ES:DI; SI moves past what was parsed.
void parse_filename(Dos& d, Cpu& c) {
  uint8_t text[128], fcb[16];
  d.mem.read_block(c.ds(), c.si(), text, sizeof text);
  d.mem.read_block(c.es(), c.di(), fcb, sizeof fcb);
  uint32_t drives = 0;
  for (uint8_t n = 0; n < 26; ++n)
    if (d.drive_mapped(n)) drives |= 1u << (n + 1);
  size_t used = 0;
  const uint8_t al = parse_fcb_name(text, sizeof text, c.al(), fcb, used, drives);
  d.mem.write_block(c.es(), c.di(), fcb, sizeof fcb);
  c.si() = uint16_t(c.si() + used);
  c.set_al(al);
}

}  // namespace dosfn
}  // namespace pc
