// Standard input and output as the DOS console, and the printer as a file.
#include "platform/host/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cpu/halt.h"

namespace pc {

namespace {
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kSequenceWaitMs = 40;
}  // namespace

HostConsole::HostConsole(std::string printer_path, int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), printer_path_(std::move(printer_path)) {
  terminal_ = ::isatty(in_fd_) != 0;
  out_terminal_ = ::isatty(out_fd_) != 0;
  if (::pipe(wake_) == 0) {
    for (int fd : wake_) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    wake_[0] = wake_[1] = -1;
  }
}

HostConsole::~HostConsole() {
  try {
    flush();
  } catch (const Halt&) {
    // Reported already; a destructor has nowhere to take the end of the run.
  }
  if (printer_fd_ >= 0) ::close(printer_fd_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void HostConsole::interrupted() {
  write(reinterpret_cast<const uint8_t*>("^C\r\n"), 4);
  flush();
  throw Halt{kExitInterrupted};
}

int HostConsole::next_byte(int timeout_ms) {
  for (;;) {
    if (in_pos_ < in_len_) return in_[in_pos_++];
    if (interrupt_pending()) interrupted();
    if (ended_) return kEnd;
    struct pollfd p[2] = {{in_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, wake_[0] >= 0 ? 2 : 1, timeout_ms);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      ended_ = true;
      continue;
    }
    if (r == 0) return kNone;
    if (p[1].revents & POLLIN) {
      unsigned char drain[16];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
      if (interrupt_pending()) interrupted();
    }
    if (p[0].revents == 0) continue;
    const ssize_t n = ::read(in_fd_, in_, sizeof in_);
    if (n > 0) {
      in_pos_ = 0;
      in_len_ = size_t(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended_ = true;
    }
  }
}

bool HostConsole::next_key(bool wait) {
  if (ready_ != kNone) return true;
  if (terminal_) {
    while (!decoder_.has_key()) {
      const int b = next_byte(decoder_.in_sequence() ? kSequenceWaitMs : wait ? -1 : 0);
      if (b >= 0) {
        decoder_.feed(uint8_t(b));
      } else if (decoder_.in_sequence()) {
        decoder_.timeout();
      } else {
        return false;
      }
    }
    ready_ = decoder_.pop();
    return true;
  }
  for (;;) {
    const int b = next_byte(wait ? -1 : 0);
    if (b < 0) return false;
    const bool after_cr = after_cr_;
    after_cr_ = b == '\r';
    if (b == '\n' && after_cr) continue;  // CR LF is one Enter
    ready_ = b == '\n' ? 0x0D : b;
    return true;
  }
}

int HostConsole::read_key() {
  write_out();
  if (!next_key(true)) return -1;
  const int k = ready_;
  ready_ = kNone;
  return k;
}

bool HostConsole::key_waiting() {
  write_out();
  return next_key(false);
}

bool HostConsole::input_ended() {
  return ended_ && ready_ == kNone && in_pos_ == in_len_ && !decoder_.has_key() &&
         !decoder_.in_sequence();
}

void HostConsole::write(uint8_t b) { write(&b, 1); }

void HostConsole::write(const uint8_t* bytes, size_t n) {
  if (failed_) return;
  while (n) {
    const size_t k = std::min(n, kBlock - out_.len);
    std::memcpy(out_.buf + out_.len, bytes, k);
    // The bytes are in place before the length that a signal handler reads says so.
    std::atomic_signal_fence(std::memory_order_release);
    out_.len += k;
    bytes += k;
    n -= k;
    if (out_.len == kBlock) write_out();
  }
  if (out_terminal_) write_out();
}

bool HostConsole::write_all(int fd, const unsigned char* buf, size_t& done, size_t len) {
  while (done < len) {
    const ssize_t w = ::write(fd, buf + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor set to non-blocking by whoever shares it: wait until it takes more.
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (w < 0) return false;
    if (w == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

void HostConsole::fail(const std::string& what, int err) {
  failed_ = true;
  out_.len = out_.done = prn_.len = prn_.done = 0;
  // A terminal in raw mode does not return the carriage by itself.
  const std::string line = what + ": " + std::strerror(err) + (::isatty(2) ? "\r\n" : "\n");
  size_t done = 0;
  write_all(2, reinterpret_cast<const unsigned char*>(line.data()), done, line.size());
  throw Halt{kExitHostError};
}

void HostConsole::write_out() {
  if (failed_ || out_.len == 0) return;
  if (!write_all(out_fd_, out_.buf, out_.done, out_.len))
    fail("cannot write to standard output", errno);
  out_.len = out_.done = 0;
}

void HostConsole::write_printer() {
  if (failed_ || prn_.len == 0) return;
  if (!write_all(printer_fd_, prn_.buf, prn_.done, prn_.len))
    fail("cannot write the printer file " + printer_path_, errno);
  prn_.len = prn_.done = 0;
}

void HostConsole::flush() {
  write_out();
  write_printer();
}

void HostConsole::flush_from_signal() {
  if (failed_) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  size_t done = out_.done;
  write_all(out_fd_, out_.buf, done, out_.len);
  done = prn_.done;
  if (printer_fd_ >= 0) write_all(printer_fd_, prn_.buf, done, prn_.len);
}

// The printer: bytes appended to the printer file, which is created on first use. A file that
// cannot be opened or written ends the run as any failed write does.
void HostConsole::print(uint8_t b) {
  if (failed_) return;
  if (printer_fd_ < 0) {
    printer_fd_ = ::open(printer_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (printer_fd_ < 0) fail("cannot open the printer file " + printer_path_, errno);
  }
  prn_.buf[prn_.len] = b;
  std::atomic_signal_fence(std::memory_order_release);
  ++prn_.len;
  if (prn_.len == kBlock) write_printer();
}

}  // namespace pc
