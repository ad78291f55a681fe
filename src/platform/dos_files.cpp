// DOS file control block services, confined to the host directory of the default drive.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos_functions.h"

namespace pc {

OpenFile::~OpenFile() {
  if (fd >= 0) ::close(fd);
}

namespace {

// Field offsets of a normal (not extended) FCB, as DOS 3.3 lays it out.
constexpr uint16_t kFcbDrive = 0x00;
constexpr uint16_t kFcbName = 0x01;      // 8 bytes, blank-padded
constexpr uint16_t kFcbBlock = 0x0C;     // current block (128 records each)
constexpr uint16_t kFcbRecSize = 0x0E;   // logical record size
constexpr uint16_t kFcbFileSize = 0x10;  // 32 bits
constexpr uint16_t kFcbDate = 0x14;
constexpr uint16_t kFcbTime = 0x16;
constexpr uint16_t kFcbRecord = 0x20;    // current record within the block, 0 to 127

// The default drive is C:, which an opened FCB names by its number.
constexpr uint8_t kDriveC = 3;
// Records larger than this are read and written through the DTA in pieces.
constexpr size_t kChunk = 4096;

struct Fcb {
  uint16_t seg, off;
  uint32_t phys() const { return Memory::phys(seg, off); }
};

// The FCB at DS:DX; an extended FCB (first byte FFh) has a 7-byte header before it.
Fcb fcb_at(const Dos& d, Cpu& c) {
  uint16_t off = c.dx();
  if (d.mem.read8(c.ds(), off) == 0xFF) off = uint16_t(off + 7);
  return {c.ds(), off};
}

uint16_t field16(const Dos& d, Fcb f, uint16_t at) {
  return d.mem.read16(f.seg, uint16_t(f.off + at));
}
void set_field16(Dos& d, Fcb f, uint16_t at, uint16_t v) {
  d.mem.write16(f.seg, uint16_t(f.off + at), v);
}

bool is_upper_ascii(uint8_t c) { return c >= 'A' && c <= 'Z'; }
uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 0x20) : c; }

// Characters DOS takes into a file name besides letters and digits. Everything else (blanks
// inside a name, separators, path characters, wildcards, control and non-ASCII bytes) makes
// the name unusable as a host file name.
bool dos_name_char(uint8_t c) {
  c = upper(c);
  if (is_upper_ascii(c) || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// One blank-padded field (name or extension) as host text in upper case; false when it holds
// a byte that no DOS file name may hold.
bool field_text(const uint8_t* f, size_t len, std::string& out) {
  size_t end = len;
  while (end > 0 && f[end - 1] == ' ') --end;
  for (size_t i = 0; i < end; ++i) {
    if (!dos_name_char(f[i])) return false;
    out.push_back(char(upper(f[i])));
  }
  return true;
}

bool is_device_name(const std::string& n) {
  static constexpr const char* kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",
                                             "COM2", "COM3", "COM4", "LPT1", "LPT2",
                                             "LPT3", "CLOCK$"};
  for (const char* dev : kDevices)
    if (n == dev) return true;
  return false;
}

// The FCB's drive, name and extension as a person would write them, for messages.
std::string shown_name(const uint8_t* f) {
  std::string s;
  s.push_back(f[0] == 0 ? 'C' : char(f[0] > 26 ? '?' : '@' + f[0]));
  s.push_back(':');
  auto add = [&s](const uint8_t* p, size_t n) {
    size_t end = n;
    while (end > 0 && p[end - 1] == ' ') --end;
    for (size_t i = 0; i < end; ++i) s.push_back(p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?');
  };
  add(f + 1, 8);
  if (f[9] != ' ' || f[10] != ' ' || f[11] != ' ') {
    s.push_back('.');
    add(f + 9, 3);
  }
  return s;
}

// The host file name (in upper case) that the FCB names in the default drive's directory.
// Fails, with the reason in d.open_error, for another drive and for any name that is not a
// plain DOS file name: nothing it returns can contain a path separator or a dot other than
// the one before the extension.
bool host_name(Dos& d, Fcb f, std::string& name) {
  uint8_t b[12];
  d.mem.read_block(f.seg, f.off, b, sizeof b);
  const std::string shown = shown_name(b);
  if (b[kFcbDrive] != 0 && b[kFcbDrive] != kDriveC) {
    d.open_error = shown + ": only the default drive C: is available";
    return false;
  }
  std::string base, ext;
  if (!field_text(b + kFcbName, 8, base) || base.empty() || !field_text(b + 9, 3, ext)) {
    d.open_error = shown + ": not a valid DOS file name";
    return false;
  }
  if (is_device_name(base)) {
    d.open_error = shown + ": a device name, not a file";
    return false;
  }
  name = ext.empty() ? base : base + "." + ext;
  return true;
}

bool same_ignoring_case(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i)
    if (upper(uint8_t(a[i])) != upper(uint8_t(b[i]))) return false;
  return a[i] == 0 && i == b.size();
}

// The regular file of the directory whose name equals `name` without regard to case: the
// upper-case spelling if it exists, else the first match in byte order. False when none.
bool find_entry(int dirfd, const std::string& name, std::string& found) {
  int fd = ::dup(dirfd);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool any = false;
  while (const dirent* e = ::readdir(dir)) {
    if (!same_ignoring_case(e->d_name, name)) continue;
    struct stat st;
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    std::string cand = e->d_name;
    if (cand == name || !any || (found != name && cand < found)) found = cand;
    any = true;
  }
  ::closedir(dir);
  return any;
}

// A DOS date and time word pair for a host modification time.
void dos_date_time(time_t t, uint16_t& date, uint16_t& time) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm) || tm.tm_year < 80) {
    date = (0 << 9) | (1 << 5) | 1;  // 1 January 1980
    time = 0;
    return;
  }
  date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Binds an open host file to the FCB and fills the FCB's opened fields as DOS does: the drive
// number, current block 0, record size 128, file size, date and time.
void bind(Dos& d, Fcb f, int fd, std::string path, bool writable) {
  struct stat st {};
  ::fstat(fd, &st);
  auto of = std::make_unique<OpenFile>();
  of->fd = fd;
  of->host_path = std::move(path);
  of->writable = writable;
  d.files[f.phys()] = std::move(of);  // an earlier binding of the same FCB is closed
  if (d.mem.read8(f.seg, f.off) == 0) d.mem.write8(f.seg, f.off, kDriveC);
  set_field16(d, f, kFcbBlock, 0);
  set_field16(d, f, kFcbRecSize, 128);
  const uint32_t size = st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
  set_field16(d, f, kFcbFileSize, uint16_t(size));
  set_field16(d, f, kFcbFileSize + 2, uint16_t(size >> 16));
  uint16_t date, time;
  dos_date_time(st.st_mtime, date, time);
  set_field16(d, f, kFcbDate, date);
  set_field16(d, f, kFcbTime, time);
  d.open_error.clear();
}

// Opens (or with `create`, creates or truncates) the file an FCB names in the default drive's
// directory. Symbolic links are not followed and only regular files are taken, so no name
// reaches a file outside the directory.
bool open_in_drive(Dos& d, Fcb f, bool create) {
  d.files.erase(f.phys());  // whatever the FCB had open, it now names another file
  std::string name;
  if (!host_name(d, f, name)) return false;
  const int dirfd = ::open(d.drive_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    d.open_error = name + ": the drive's directory " + d.drive_dir + " cannot be read";
    return false;
  }
  std::string found;
  const bool exists = find_entry(dirfd, name, found);
  if (!exists && !create) {
    ::close(dirfd);
    d.open_error = name + ": no such file in " + d.drive_dir;
    return false;
  }
  const std::string file = exists ? found : name;
  const int base = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = create ? ::openat(dirfd, file.c_str(), base | O_RDWR | O_CREAT | O_TRUNC, 0666)
                  : ::openat(dirfd, file.c_str(), base | O_RDWR);
  bool writable = fd >= 0;
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS || errno == EPERM))
    fd = ::openat(dirfd, file.c_str(), base | O_RDONLY);
  const int err = errno;
  ::close(dirfd);
  if (fd < 0) {
    d.open_error = file + ": " + std::strerror(err);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    d.open_error = file + ": not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  bind(d, f, fd, d.drive_dir + "/" + file, writable);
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
  uint16_t n = field16(d, f, kFcbRecSize);
  return n == 0 ? 128 : n;
}
void advance_record(Dos& d, Fcb f, uint32_t rec) {
  ++rec;
  set_field16(d, f, kFcbBlock, uint16_t(rec / 128));
  d.mem.write8(f.seg, uint16_t(f.off + kFcbRecord), uint8_t(rec % 128));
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

uint8_t parse_fcb_name(const uint8_t* s, size_t n, uint8_t flags, uint8_t* fcb, size_t& used) {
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
  // Any character that does not end a name stands for a drive before a colon; only C: is one.
  if (i + 1 < n && s[i + 1] == ':' && !is_terminator(s[i])) {
    fcb[0] = uint8_t(upper(s[i]) - '@');
    bad_drive = fcb[0] != kDriveC;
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
  bind(d, Fcb{seg, off}, fd, path, false);
  return true;
}

bool fcb_open_text(Dos& d, uint16_t seg, uint16_t off, const std::string& text,
                   std::string& why) {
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
  bind(d, Fcb{seg, off}, fd, "", false);
  return true;
}

namespace dosfn {

// 0Fh: AL = 0 and the FCB filled when the file exists, else FFh.
void fcb_open(Dos& d, Cpu& c) { c.set_al(open_in_drive(d, fcb_at(d, c), false) ? 0x00 : 0xFF); }

// 16h: the file is created (or an existing one emptied) and opened; FFh when that fails.
void fcb_create(Dos& d, Cpu& c) { c.set_al(open_in_drive(d, fcb_at(d, c), true) ? 0x00 : 0xFF); }

// 10h: AL = 0 when the FCB had an open file, FFh otherwise.
void fcb_close(Dos& d, Cpu& c) {
  c.set_al(d.files.erase(fcb_at(d, c).phys()) ? 0x00 : 0xFF);
}

// 14h: the current record into the DTA. AL = 0 for a whole record, 1 at the end of the file
// (nothing read), 2 when the record would run past the end of the DTA's segment, 3 for a
// partial last record (the rest of the record filled with zeros).
void fcb_read_seq(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of) return c.set_al(0x01);
  const uint16_t size = record_size(d, f);
  if (uint32_t(d.dta_off) + size > 0x10000u) return c.set_al(0x02);
  const uint32_t rec = current_record(d, f);
  const off_t pos = off_t(rec) * size;
  uint8_t buf[kChunk];
  size_t got = 0;
  while (got < size) {
    const size_t want = std::min<size_t>(kChunk, size - got);
    const ssize_t r = ::pread(of->fd, buf, want, pos + off_t(got));
    if (r <= 0) break;
    d.mem.write_block(d.dta_seg, uint16_t(d.dta_off + got), buf, size_t(r));
    got += size_t(r);
  }
  if (got == 0) return c.set_al(0x01);
  if (got < size) d.mem.fill(d.dta_seg, uint16_t(d.dta_off + got), 0, size - got);
  advance_record(d, f, rec);
  c.set_al(got < size ? 0x03 : 0x00);
}

// 15h: the DTA's record to the current record. AL = 0 when written, 1 when it cannot be (the
// FCB has no file open for writing, or the disk refuses it), 2 for a DTA that runs past the
// end of its segment. The FCB's file size grows with the file.
void fcb_write_seq(Dos& d, Cpu& c) {
  const Fcb f = fcb_at(d, c);
  OpenFile* of = open_file(d, f);
  if (!of || !of->writable) return c.set_al(0x01);
  const uint16_t size = record_size(d, f);
  if (uint32_t(d.dta_off) + size > 0x10000u) return c.set_al(0x02);
  const uint32_t rec = current_record(d, f);
  const uint64_t end = uint64_t(rec) * size + size;
  if (end > 0xFFFFFFFFull) return c.set_al(0x01);  // beyond what the FCB's size can show
  uint8_t buf[kChunk];
  for (size_t done = 0; done < size;) {
    const size_t n = std::min<size_t>(kChunk, size - done);
    d.mem.read_block(d.dta_seg, uint16_t(d.dta_off + done), buf, n);
    const ssize_t w = ::pwrite(of->fd, buf, n, off_t(uint64_t(rec) * size + done));
    if (w != ssize_t(n)) return c.set_al(0x01);
    done += n;
  }
  const uint32_t old = uint32_t(field16(d, f, kFcbFileSize)) |
                       uint32_t(field16(d, f, kFcbFileSize + 2)) << 16;
  if (end > old) {
    set_field16(d, f, kFcbFileSize, uint16_t(end));
    set_field16(d, f, kFcbFileSize + 2, uint16_t(end >> 16));
  }
  advance_record(d, f, rec);
  c.set_al(0x00);
}

void set_dta(Dos& d, Cpu& c) {
  d.dta_seg = c.ds();
  d.dta_off = c.dx();
}

// 29h: the name at DS:SI into the FCB at ES:DI; SI moves past what was parsed.
void parse_filename(Dos& d, Cpu& c) {
  uint8_t text[128], fcb[16];
  d.mem.read_block(c.ds(), c.si(), text, sizeof text);
  d.mem.read_block(c.es(), c.di(), fcb, sizeof fcb);
  size_t used = 0;
  const uint8_t al = parse_fcb_name(text, sizeof text, c.al(), fcb, used);
  d.mem.write_block(c.es(), c.di(), fcb, sizeof fcb);
  c.si() = uint16_t(c.si() + used);
  c.set_al(al);
}

}  // namespace dosfn
}  // namespace pc
