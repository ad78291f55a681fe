// What the fuzz harnesses share: a scratch drive in a sandbox, machines built in one reused
// place, runs that catch every stop, and the check that nothing outside the drive changed.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/cpu/halt.h"
#include "platform/host/console.h"
#include "startup/system.h"

namespace tav::fuzz {

// Instructions one input may run: short enough for thousands of inputs a second.
constexpr uint64_t kLimit = 20000;
// Console and printer bytes one input may leave kept; the rest is counted and dropped.
constexpr size_t kKeep = 4096;

[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "fuzz harness: %s\n", why.c_str());
  std::abort();
}

// A directory's entries with their kinds, sizes and modification times (names alone with
// `names_only`), for the sandbox check.
inline std::map<std::string, std::string> listing(const std::string& dir, bool names_only = false) {
  std::map<std::string, std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) die("cannot list " + dir);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (names_only) {
      out[name];
      continue;
    }
    struct stat st {};
    ::lstat((dir + "/" + name).c_str(), &st);
    out[name] = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  ::closedir(d);
  return out;
}

// A private directory holding the drive the machines see and, beside it, a directory with a
// file that no input may touch. The process works in the second one, so a file name that
// escaped to the working directory would show there too.
class Sandbox {
 public:
  Sandbox() {
    char tmpl[] = "/tmp/tavfuzz.XXXXXX";
    if (!::mkdtemp(tmpl)) die("cannot make the sandbox");
    root_ = tmpl;
    drive_ = root_ + "/drive";
    outside_ = root_ + "/outside";
    ::mkdir(drive_.c_str(), 0700);
    ::mkdir(outside_.c_str(), 0700);
    if (std::FILE* f = std::fopen((outside_ + "/KEEP.TAV").c_str(), "wb")) {
      std::fputs("('must stay'TL)", f);
      std::fclose(f);
    }
    if (::chdir(outside_.c_str()) != 0) die("cannot enter the sandbox");
    root_list_ = listing(root_, true);
    outside_list_ = listing(outside_);
  }
  ~Sandbox() {
    check_and_clear();
    ::unlink((outside_ + "/KEEP.TAV").c_str());
    ::rmdir(drive_.c_str());
    ::rmdir(outside_.c_str());
    ::rmdir(root_.c_str());
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  const std::string& drive() const { return drive_; }
  std::string printer() const { return drive_ + "/tav.prn"; }

  // After each input: the directories beside the drive are as they were, and the drive is
  // emptied for the next input.
  void check_and_clear() {
    if (listing(root_, true) != root_list_) die("the sandbox directory changed");
    if (listing(outside_) != outside_list_) die("a file outside the drive changed");
    DIR* d = ::opendir(drive_.c_str());
    if (!d) die("the drive directory is gone");
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    for (const std::string& n : names) remove_tree(drive_ + "/" + n);
  }

 private:
  // Removes p and, for a directory (never a link), what is in it, making it writable first:
  // a program may have made directories with files in them, or made one read-only. The depth
  // is bounded by the length of a DOS path.
  static void remove_tree(const std::string& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ::chmod(p.c_str(), 0700);
      std::vector<std::string> inside;
      if (DIR* d = ::opendir(p.c_str())) {
        while (const dirent* e = ::readdir(d)) {
          const std::string name = e->d_name;
          if (name != "." && name != "..") inside.push_back(p + "/" + name);
        }
        ::closedir(d);
      }
      for (const std::string& q : inside) remove_tree(q);
      if (::rmdir(p.c_str()) != 0) die("cannot clear " + p);
      return;
    }
    if (::unlink(p.c_str()) != 0) die("cannot clear " + p);
  }

  std::string root_, drive_, outside_;
  std::map<std::string, std::string> root_list_, outside_list_;
};

// One place where machines are built and ended again: its storage stays mapped between
// inputs, so a new machine costs its own start-up, not fresh pages for its megabyte.
class MachineSlot {
 public:
  MachineSlot() : storage_(static_cast<unsigned char*>(::operator new(sizeof(Machine), kAlign))) {}
  ~MachineSlot() {
    clear();
    ::operator delete(storage_, kAlign);
  }
  MachineSlot(const MachineSlot&) = delete;
  MachineSlot& operator=(const MachineSlot&) = delete;

  Machine& build(Variant v, pc::Console& con, MachineOptions o) {
    clear();
    m_ = new (storage_) Machine(v, con, std::move(o), system_handlers());
    return *m_;
  }
  void clear() {
    if (m_) m_->~Machine();
    m_ = nullptr;
  }

 private:
  static constexpr std::align_val_t kAlign{alignof(Machine)};
  unsigned char* storage_;
  Machine* m_ = nullptr;
};

// Options every harness starts from: the limit, the drive and printer in the sandbox, host
// messages kept in `diag`.
inline MachineOptions base_options(const Sandbox& box, std::ostringstream& diag) {
  MachineOptions o;
  o.instruction_limit = kLimit;
  o.drive_dir = box.drive();
  o.printer_path = box.printer();
  o.diagnostics = &diag;
  // The clock stands still, so that two runs of one input see the same dates and times.
  o.frozen_clock_us = int64_t(1'000'000'000) * 1'000'000;
  return o;
}

// Every end a run may have: the statuses of program end, host error, overflow, unimplemented
// code and Ctrl-C, and a DOS program end with any return code.
inline void check_status(const Machine& m, int status) {
  if (status < 0 || status > 255) die("exit status " + std::to_string(status));
  if (m.stop_reason() == StopReason::None) die("a run ended without a stop reason");
  // Host calls of laid code nest, and each level's slice is taken from what was left when it
  // began, so the limit is a bound per level rather than an exact count.
  if (m.executed() > kLimit * (Machine::kMaxHostCalls + 1) + 0x10000)
    die("the run went past its instruction limit: " + std::to_string(m.executed()));
}

// The input's first byte picks a program.
inline Variant variant_of(uint8_t b) {
  switch (b % 3) {
    case 0: return Variant::Tav86;
    case 1: return Variant::Tav86f;
    default: return Variant::Tav87;
  }
}

}  // namespace tav::fuzz
