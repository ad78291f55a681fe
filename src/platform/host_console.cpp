// Standard input and output as the DOS console: a line feed (or CR LF) is the Enter key.
#include "platform/host_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

HostConsole::HostConsole(std::string printer_path) : printer_path_(std::move(printer_path)) {
  terminal_ = ::isatty(0) != 0;
}

HostConsole::~HostConsole() {
  flush();
  if (printer_) std::fclose(printer_);
}

bool HostConsole::fill(bool wait) {
  if (pending_ != -2) return true;
  if (ended_) return false;
  if (!wait) {
    struct pollfd p = {0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
  }
  unsigned char c;
  for (;;) {
    ssize_t r = ::read(0, &c, 1);
    if (r == 1) {
      pending_ = c;
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    ended_ = true;
    return false;
  }
}

int HostConsole::next_byte() {
  if (!fill(true)) return -1;
  int b = pending_;
  pending_ = -2;
  return b;
}

int HostConsole::read_key() {
  flush();
  int b = next_byte();
  if (b == '\n') return 0x0D;
  if (b == '\r') {
    if (fill(false) && pending_ == '\n') pending_ = -2;
    return 0x0D;
  }
  return b;
}

bool HostConsole::key_waiting() {
  flush();
  return fill(false);
}

bool HostConsole::input_ended() { return ended_ && pending_ == -2; }

void HostConsole::write(uint8_t b) {
  out_.push_back(char(b));
  if (out_.size() >= 4096) flush();
}

void HostConsole::write(const uint8_t* bytes, size_t n) {
  out_.append(reinterpret_cast<const char*>(bytes), n);
  if (out_.size() >= 4096) flush();
}

void HostConsole::flush() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t w = ::write(1, out_.data() + done, out_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  out_.clear();
}

void HostConsole::print(uint8_t b) {
  if (!printer_ && !printer_failed_) {
    printer_ = std::fopen(printer_path_.c_str(), "ab");
    if (!printer_) {
      printer_failed_ = true;
      std::fprintf(stderr, "cannot open the printer file %s: %s\n", printer_path_.c_str(),
                   std::strerror(errno));
    }
  }
  if (printer_) std::fputc(b, printer_);
}

}  // namespace pc
