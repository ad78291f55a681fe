// DOS file handles, directories, find first and next, and the drives, inside each drive's
// host directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_functions.h"

namespace pc {

namespace {

using namespace drive;

// The longest path a handle function takes, the zero not counted.
constexpr size_t kMaxPath = 127;

void ok(Cpu& c) { c.flags &= uint16_t(~CF); }
void fail(Cpu& c, uint16_t err) {
  c.ax() = err;
  c.flags |= CF;
}

uint16_t host_error(int err) {
  switch (err) {
    case ENOENT: return kNoFile;
    case ENOTDIR: return kNoPath;
    case EMFILE:
    case ENFILE: return kTooMany;
    default: return kDenied;
  }
}

// The path at seg:off, parsed; kOk or the DOS error.
uint16_t path_at(const Dos& d, uint16_t seg, uint16_t off, bool wild, Path& p) {
  std::string text;
  if (!read_asciiz(d.mem, seg, off, kMaxPath, text)) return kNoPath;
  return parse_path(d, text, wild, p);
}

// The directory holding the path's last component, and that component's entry if it exists.
struct Place {
  Path path;
  Dir dir;
  Entry entry;
  bool exists = false;
};
uint16_t place_at(const Dos& d, uint16_t seg, uint16_t off, Place& pl) {
  if (const uint16_t e = path_at(d, seg, off, false, pl.path)) return e;
  if (!pl.path.has_name) return kNoFile;
  if (!open_dir(d, pl.path.drive, pl.path.dirs, pl.dir)) return kNoPath;
  pl.exists = find(d, pl.dir.fd(), pl.path.name, pl.entry);
  return kOk;
}

// Where a name is to be made, a missing last component is no error of its own: what is
// missing then is the path.
uint16_t as_path_error(uint16_t e) { return e == kNoFile ? uint16_t(kNoPath) : e; }

HandleFile* handle(Dos& d, uint16_t bx) {
  return bx < Dos::kHandles ? d.handles[bx].get() : nullptr;
}

// A free handle number for `f`, or -1 when all are taken.
int add_handle(Dos& d, std::shared_ptr<HandleFile> f) {
  for (size_t i = 0; i < Dos::kHandles; ++i)
    if (!d.handles[i]) {
      d.handles[i] = std::move(f);
      return int(i);
    }
  return -1;
}

// Opens a host file in the place's directory (never through a link) as a new handle.
void open_handle(Dos& d, Cpu& c, Place& pl, int flags, bool readable, bool writable,
                 mode_t mode = 0666) {
  if (std::none_of(d.handles.begin(), d.handles.end(), [](const auto& h) { return !h; }))
    return fail(c, kTooMany);
  const std::string name = pl.exists ? pl.entry.host : host_text(pl.path.name);
  const int fd =
      ::openat(pl.dir.fd(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return fail(c, host_error(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(c, kDenied);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto f = std::make_shared<HandleFile>();
  f->fd = fd;
  f->drive = pl.path.drive;
  f->readable = readable;
  f->writable = writable;
  c.ax() = uint16_t(add_handle(d, std::move(f)));
  ok(c);
}

// A line of console input for a read from a console handle: the 0Ah line editor reads it into
// the caller's own buffer, which is given back as it was afterwards; the line then ends with a
// carriage return and a line feed, as DOS hands it out.
std::string console_line(Dos& d, Cpu& c) {
  constexpr size_t kRoom = 128;
  // The borrowed bytes go back however the line input ends (the end of input and Ctrl-C end
  // the run from inside it).
  struct Borrowed {
    Memory& mem;
    uint16_t seg, off;
    uint8_t bytes[kRoom + 2];
    Borrowed(Memory& m, uint16_t s, uint16_t o) : mem(m), seg(s), off(o) {
      mem.read_block(seg, off, bytes, sizeof bytes);
    }
    ~Borrowed() { mem.write_block(seg, off, bytes, sizeof bytes); }
  };
  std::string line;
  {
    Borrowed saved(d.mem, c.ds(), c.dx());
    d.mem.write8(c.ds(), c.dx(), uint8_t(kRoom));
    Cpu t = c;
    t.set_ah(0x0A);
    dosfn::buffered_input(d, t);
    const uint8_t n = d.mem.read8(c.ds(), uint16_t(c.dx() + 1));
    line.resize(n);
    d.mem.read_block(c.ds(), uint16_t(c.dx() + 2), reinterpret_cast<uint8_t*>(line.data()), n);
  }
  d.out('\n');
  return line + "\r\n";
}

// The search state 4Eh keeps in the DTA's first 21 bytes, as DOS keeps its own there: drive,
// pattern, attribute, the number of entries passed, and which directory (see search_dirs).
constexpr size_t kSearchSlots = 64;

uint16_t dir_slot(Dos& d, uint8_t drv, const std::vector<Name11>& dirs) {
  for (size_t i = 0; i < d.search_dirs.size(); ++i)
    if (d.search_dirs[i].first == drv && d.search_dirs[i].second == dirs) return uint16_t(i);
  if (d.search_dirs.size() < kSearchSlots) {
    d.search_dirs.emplace_back(drv, dirs);
    return uint16_t(d.search_dirs.size() - 1);
  }
  // All slots taken: the oldest directory gives its slot up (a search in it then ends).
  const size_t slot = d.search_evict++ % kSearchSlots;
  d.search_dirs[slot] = {drv, dirs};
  return uint16_t(slot);
}

// The entry after the first `from` ones that fit, into the DTA with the state to go on.
void find_from(Dos& d, Cpu& c, uint8_t drv, uint16_t slot, const Name11& pattern, uint8_t attr,
               uint16_t from) {
  Dir dir;
  if (slot >= d.search_dirs.size()) return fail(c, kNoMore);
  if (!open_dir(d, drv, d.search_dirs[slot].second, dir)) return fail(c, kNoPath);
  uint16_t index = 0;
  for (const Entry& e : list(d, dir.fd())) {
    if (e.is_dir && !(attr & 0x10)) continue;
    if (!matches(pattern, e.name)) continue;
    if (index++ < from) continue;
    uint8_t b[43] = {};
    b[0] = uint8_t(drv + 1);
    std::memcpy(b + 1, pattern.data(), 11);
    b[12] = attr;
    b[13] = uint8_t(index);
    b[14] = uint8_t(index >> 8);
    b[15] = uint8_t(slot);
    b[16] = uint8_t(slot >> 8);
    b[21] = uint8_t((e.is_dir ? 0x10 : 0x20) | (e.read_only ? 0x01 : 0x00));
    uint16_t date, time;
    date_time(d.file_time(e.mtime), date, time);
    const uint32_t size = e.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(e.size);
    const uint8_t rest[8] = {uint8_t(time),       uint8_t(time >> 8), uint8_t(date),
                             uint8_t(date >> 8),  uint8_t(size),      uint8_t(size >> 8),
                             uint8_t(size >> 16), uint8_t(size >> 24)};
    std::memcpy(b + 22, rest, 8);
    const std::string name = host_text(e.name);
    // At most 12 characters (8.3 with its dot) into the zeroed 13 bytes: the NUL stays.
    std::copy_n(name.data(), std::min<size_t>(name.size(), 12), b + 30);
    d.mem.write_block(d.dta_seg, d.dta_off, b, sizeof b);
    return ok(c);
  }
  fail(c, kNoMore);
}

}  // namespace

namespace dosfn {

// 0Eh: DL (0 for A:) becomes the current drive when a directory is mapped to it; AL = the
// number of drive letters (at least 5, as DOS reports them).
void select_drive(Dos& d, Cpu& c) {
  if (d.drive_mapped(c.dl())) d.current_drive = c.dl();
  uint8_t last = 5;
  for (uint8_t n = 0; n < 26; ++n)
    if (d.drive_mapped(n)) last = std::max<uint8_t>(last, uint8_t(n + 1));
  c.set_al(last);
}

// 19h: AL = the current drive, 0 for A:. The drive byte that an FCB open writes for drive 0
// is this plus one.
void current_drive(Dos& d, Cpu& c) { c.set_al(d.current_drive); }

// 36h: free space of drive DL (0 the current one): AX sectors per cluster, BX free clusters,
// CX bytes per sector, DX all clusters (both at most FFFFh); AX = FFFFh for no such drive.
void free_space(Dos& d, Cpu& c) {
  const uint8_t drv = c.dl() == 0 ? d.current_drive : uint8_t(c.dl() - 1);
  struct statvfs sv {};
  if (!d.drive_mapped(drv) || ::statvfs(d.drive_root(drv).c_str(), &sv) != 0) {
    c.ax() = 0xFFFF;
    return;
  }
  constexpr uint64_t kCluster = 8 * 512;
  const uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  c.ax() = 8;
  c.cx() = 512;
  c.bx() = uint16_t(std::min<uint64_t>(uint64_t(sv.f_bavail) * unit / kCluster, 0xFFFF));
  c.dx() = uint16_t(std::min<uint64_t>(uint64_t(sv.f_blocks) * unit / kCluster, 0xFFFF));
}

// 39h: a new directory with the name (upper case) DS:DX gives.
void make_dir(Dos& d, Cpu& c) {
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, as_path_error(e));
  if (pl.exists) return fail(c, kDenied);
  if (::mkdirat(pl.dir.fd(), host_text(pl.path.name).c_str(), 0777) != 0) return fail(c, kDenied);
  ok(c);
}

// 3Ah: removes the empty directory DS:DX names; never the current directory or one above it.
void remove_dir(Dos& d, Cpu& c) {
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, as_path_error(e));
  if (!pl.exists || !pl.entry.is_dir) return fail(c, kNoPath);
  std::vector<Name11> full = pl.path.dirs;
  full.push_back(pl.path.name);
  const auto& cur = d.cwd[pl.path.drive];
  if (cur.size() >= full.size() && std::equal(full.begin(), full.end(), cur.begin()))
    return fail(c, kCurrentDir);
  if (::unlinkat(pl.dir.fd(), pl.entry.host.c_str(), AT_REMOVEDIR) != 0) return fail(c, kDenied);
  ok(c);
}

// 3Bh: the directory DS:DX names becomes its drive's current directory.
void change_dir(Dos& d, Cpu& c) {
  Path p;
  if (const uint16_t e = path_at(d, c.ds(), c.dx(), false, p)) return fail(c, e);
  if (p.has_name) p.dirs.push_back(p.name);
  Dir dir;
  if (!open_dir(d, p.drive, p.dirs, dir)) return fail(c, kNoPath);
  d.cwd[p.drive] = p.dirs;
  ok(c);
}

// 3Ch: creates (or empties) the file DS:DX names, opened for reading and writing; AX = the
// handle. Attribute CX bit 0 makes it read-only once created; directories and labels cannot
// be made this way.
void handle_create(Dos& d, Cpu& c) {
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, as_path_error(e));
  if (c.cx() & 0x18) return fail(c, kDenied);
  if (pl.exists && (pl.entry.is_dir || pl.entry.read_only)) return fail(c, kDenied);
  const uint16_t attr = c.cx();
  open_handle(d, c, pl, O_RDWR | O_CREAT | O_TRUNC, true, true);
  if (!(c.flags & CF) && (attr & 0x01)) ::fchmod(d.handles[c.ax()]->fd, 0444);
}

// 3Dh: opens the file DS:DX names; AL's low three bits: 0 read, 1 write, 2 both.
void handle_open(Dos& d, Cpu& c) {
  const uint8_t mode = c.al() & 7;
  if (mode > 2) return fail(c, kBadAccess);
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, e);
  if (!pl.exists) return fail(c, kNoFile);
  if (pl.entry.is_dir) return fail(c, kDenied);
  const int flags = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  open_handle(d, c, pl, flags, mode != 1, mode != 0);
}

// 3Eh: closes handle BX.
void handle_close(Dos& d, Cpu& c) {
  if (!handle(d, c.bx())) return fail(c, kBadHandle);
  d.handles[c.bx()].reset();
  ok(c);
}

// 3Fh: up to CX bytes from handle BX to DS:DX; AX = the bytes read (0 at the end of a file).
// The console hands out a line typed with DOS's line editing, a piece at a time.
void handle_read(Dos& d, Cpu& c) {
  HandleFile* h = handle(d, c.bx());
  if (!h) return fail(c, kBadHandle);
  if (!h->readable) return fail(c, kDenied);
  const uint16_t want = c.cx();
  if (h->kind == HandleFile::Console) {
    if (want == 0) {
      c.ax() = 0;
      return ok(c);
    }
    if (h->line.empty()) h->line = console_line(d, c);
    const size_t n = std::min<size_t>(want, h->line.size());
    d.mem.write_block(c.ds(), c.dx(), reinterpret_cast<const uint8_t*>(h->line.data()), n);
    h->line.erase(0, n);
    c.ax() = uint16_t(n);
    return ok(c);
  }
  if (h->kind != HandleFile::File) {
    c.ax() = 0;
    return ok(c);
  }
  uint8_t buf[4096];
  size_t got = 0;
  while (got < want) {
    const size_t n = std::min<size_t>(sizeof buf, want - got);
    const ssize_t r = ::pread(h->fd, buf, n, off_t(uint64_t(h->pos) + got));
    if (r < 0) return fail(c, kDenied);
    if (r == 0) break;
    d.mem.write_block(c.ds(), uint16_t(c.dx() + got), buf, size_t(r));
    got += size_t(r);
  }
  h->pos = uint32_t(h->pos + got);
  c.ax() = uint16_t(got);
  ok(c);
}

// 40h: CX bytes from DS:DX to handle BX; AX = the bytes written. CX = 0 cuts a file (or
// lengthens it) to the file pointer. Written bytes reach the host file at once.
void handle_write(Dos& d, Cpu& c) {
  HandleFile* h = handle(d, c.bx());
  if (!h) return fail(c, kBadHandle);
  if (!h->writable) return fail(c, kDenied);
  const uint16_t n = c.cx();
  std::vector<uint8_t> bytes(n);
  d.mem.read_block(c.ds(), c.dx(), bytes.data(), n);
  c.ax() = n;
  switch (h->kind) {
    case HandleFile::Console: d.out(bytes.data(), n); return ok(c);
    case HandleFile::Printer:
      for (uint8_t b : bytes) d.console->print(b);
      return ok(c);
    case HandleFile::Null: return ok(c);
    case HandleFile::File: break;
  }
  h->written = true;
  if (n == 0) {
    if (::ftruncate(h->fd, off_t(h->pos)) != 0) return fail(c, kDenied);
    return ok(c);
  }
  const ssize_t w = ::pwrite(h->fd, bytes.data(), n, off_t(h->pos));
  if (w < 0) return fail(c, kDenied);
  h->pos = uint32_t(h->pos + uint32_t(w));
  c.ax() = uint16_t(w);
  ok(c);
}

// 41h: deletes the file DS:DX names (no wildcards, not a read-only file).
void handle_delete(Dos& d, Cpu& c) {
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, e);
  if (!pl.exists) return fail(c, kNoFile);
  if (pl.entry.is_dir || pl.entry.read_only) return fail(c, kDenied);
  if (::unlinkat(pl.dir.fd(), pl.entry.host.c_str(), 0) != 0) return fail(c, host_error(errno));
  ok(c);
}

// 42h: the file pointer of handle BX moves to CX:DX from the start (AL 0), from where it is
// (1) or from the end (2); DX:AX = the new pointer.
void handle_seek(Dos& d, Cpu& c) {
  HandleFile* h = handle(d, c.bx());
  if (!h) return fail(c, kBadHandle);
  if (c.al() > 2) return fail(c, kBadFunction);
  const uint32_t by = uint32_t(c.cx()) << 16 | c.dx();
  uint32_t base = 0;
  if (h->kind == HandleFile::File) {
    if (c.al() == 1) base = h->pos;
    struct stat st {};
    if (c.al() == 2 && ::fstat(h->fd, &st) == 0) base = uint32_t(st.st_size);
    h->pos = base + by;
  }
  const uint32_t pos = h->kind == HandleFile::File ? h->pos : 0;
  c.ax() = uint16_t(pos);
  c.dx() = uint16_t(pos >> 16);
  ok(c);
}

// 43h: AL 0 gives the attributes of what DS:DX names in CX (01h read-only, 10h directory,
// 20h archive); AL 1 sets the read-only bit from CX.
void file_attributes(Dos& d, Cpu& c) {
  if (c.al() > 1) return fail(c, kBadFunction);
  Place pl;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), pl)) return fail(c, e);
  if (!pl.exists) return fail(c, kNoFile);
  if (c.al() == 0) {
    c.cx() = uint16_t((pl.entry.is_dir ? 0x10 : 0x20) | (pl.entry.read_only ? 0x01 : 0x00));
    return ok(c);
  }
  if (pl.entry.is_dir || (c.cx() & 0x18)) return fail(c, kDenied);
  const int fd = ::openat(pl.dir.fd(), pl.entry.host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(c, kDenied);
  struct stat st {};
  ::fstat(fd, &st);
  const mode_t mode = (c.cx() & 0x01) ? (st.st_mode & 07555) : (st.st_mode | S_IWUSR);
  const int r = ::fchmod(fd, mode);
  ::close(fd);
  if (r != 0) return fail(c, kDenied);
  ok(c);
}

// 44h: device information of handle BX (AL 0: DX = the bits, 80D3h for the console, the
// drive number for a file), setting it (AL 1, accepted for devices), input status (AL 6) and
// output status (AL 7: AL = FFh ready).
void ioctl(Dos& d, Cpu& c) {
  HandleFile* h = handle(d, c.bx());
  if (!h) return fail(c, kBadHandle);
  switch (c.al()) {
    case 0x00: {
      uint16_t info = 0;
      switch (h->kind) {
        case HandleFile::Console: info = 0x80D3; break;
        case HandleFile::Printer: info = 0xA0C0; break;
        case HandleFile::Null: info = 0x8084; break;
        case HandleFile::File: info = uint16_t(h->drive | (h->written ? 0 : 0x40)); break;
      }
      c.dx() = info;
      c.ax() = info;
      return ok(c);
    }
    case 0x01:
      if (h->kind == HandleFile::File) return fail(c, kBadFunction);
      return ok(c);
    case 0x06: {
      bool ready = true;
      if (h->kind == HandleFile::Console)
        ready = !h->line.empty() || d.console->key_waiting();
      else if (h->kind == HandleFile::File) {
        struct stat st {};
        ready = ::fstat(h->fd, &st) == 0 && h->pos < uint64_t(st.st_size);
      } else {
        ready = false;
      }
      c.set_al(ready ? 0xFF : 0x00);
      return ok(c);
    }
    case 0x07: c.set_al(0xFF); return ok(c);
    default: {
      char what[40];
      std::snprintf(what, sizeof what, "DOS function 44h subfunction %02Xh", c.al());
      d.not_provided(what);
      return fail(c, kBadFunction);
    }
  }
}

// 45h: AX = a new handle for the file of handle BX, sharing its file pointer.
void handle_dup(Dos& d, Cpu& c) {
  if (!handle(d, c.bx())) return fail(c, kBadHandle);
  const int n = add_handle(d, d.handles[c.bx()]);
  if (n < 0) return fail(c, kTooMany);
  c.ax() = uint16_t(n);
  ok(c);
}

// 46h: handle CX (closed first if open) becomes another name for the file of handle BX.
void handle_force_dup(Dos& d, Cpu& c) {
  if (!handle(d, c.bx()) || c.cx() >= Dos::kHandles) return fail(c, kBadHandle);
  d.handles[c.cx()] = d.handles[c.bx()];
  ok(c);
}

// 47h: the current directory of drive DL (0 the current drive) at DS:SI, without drive and
// first backslash ("" at the root), zero-terminated.
void current_dir(Dos& d, Cpu& c) {
  const uint8_t drv = c.dl() == 0 ? d.current_drive : uint8_t(c.dl() - 1);
  if (!d.drive_mapped(drv)) return fail(c, kBadDrive);
  std::string s;
  for (const Name11& n : d.cwd[drv]) s += (s.empty() ? "" : "\\") + host_text(n);
  s.resize(std::min<size_t>(s.size(), 63));
  s.push_back('\0');
  d.mem.write_block(c.ds(), c.si(), reinterpret_cast<const uint8_t*>(s.data()), s.size());
  c.ax() = 0x0100;
  ok(c);
}

// 4Eh: the first file (with CX bit 10h, or directory) the path DS:DX fits, wildcards '?' and
// '*' in its last component, into the DTA: the search state (21 bytes), the attribute, time,
// date, size and the name as text. Error 12h when nothing fits.
void find_first(Dos& d, Cpu& c) {
  Path p;
  if (const uint16_t e = path_at(d, c.ds(), c.dx(), true, p)) return fail(c, e);
  if (!p.has_name) return fail(c, kNoMore);
  Dir dir;
  if (!open_dir(d, p.drive, p.dirs, dir)) return fail(c, kNoPath);
  const uint16_t slot = dir_slot(d, p.drive, p.dirs);
  find_from(d, c, p.drive, slot, p.name, uint8_t(c.cx()), 0);
}

// 4Fh: the next file of the search whose state the DTA holds.
void find_next(Dos& d, Cpu& c) {
  uint8_t b[17];
  d.mem.read_block(d.dta_seg, d.dta_off, b, sizeof b);
  Name11 pattern;
  std::memcpy(pattern.data(), b + 1, 11);
  const uint8_t drv = uint8_t(b[0] - 1);
  const uint16_t slot = uint16_t(b[15] | b[16] << 8);
  if (!d.drive_mapped(drv) || slot >= d.search_dirs.size() || d.search_dirs[slot].first != drv)
    return fail(c, kNoMore);
  find_from(d, c, drv, slot, pattern, b[12], uint16_t(b[13] | b[14] << 8));
}

// 56h: renames (or moves within its drive) the file DS:DX names to the name ES:DI gives.
void handle_rename(Dos& d, Cpu& c) {
  Place from, to;
  if (const uint16_t e = place_at(d, c.ds(), c.dx(), from)) return fail(c, e);
  if (const uint16_t e = place_at(d, c.es(), c.di(), to)) return fail(c, as_path_error(e));
  if (from.path.drive != to.path.drive) return fail(c, kNotSame);
  if (!from.exists || from.entry.is_dir) return fail(c, kNoFile);
  if (to.exists) return fail(c, kDenied);
  if (::renameat2(from.dir.fd(), from.entry.host.c_str(), to.dir.fd(),
                  host_text(to.path.name).c_str(), RENAME_NOREPLACE) != 0)
    return fail(c, host_error(errno));
  ok(c);
}

// 57h: AL 0 gives the date (DX) and time (CX) of handle BX's file; AL 1 sets them.
void file_date_time(Dos& d, Cpu& c) {
  HandleFile* h = handle(d, c.bx());
  if (!h) return fail(c, kBadHandle);
  if (c.al() > 1) return fail(c, kBadFunction);
  if (h->kind != HandleFile::File) return fail(c, kBadHandle);
  if (c.al() == 0) {
    struct stat st {};
    ::fstat(h->fd, &st);
    uint16_t date, time;
    date_time(d.file_time(st.st_mtime), date, time);
    c.cx() = time;
    c.dx() = date;
    return ok(c);
  }
  const time_t t = host_time(c.dx(), c.cx());
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  if (::futimens(h->fd, ts) != 0) return fail(c, kDenied);
  ok(c);
}

}  // namespace dosfn
}  // namespace pc
