// Standard input and output as the DOS console, and the printer as a file.
#include "platform/host/host_console.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cpu/halt.h"

namespace pc {

HostConsole::HostConsole(std::string printer_path, int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), printer_path_(std::move(printer_path)) {
  terminal_ = ::isatty(in_fd_) != 0;
  out_terminal_ = ::isatty(out_fd_) != 0;
  struct stat out {
  }, err{};
  out_pipe_ = ::fstat(out_fd_, &out) == 0 && S_ISFIFO(out.st_mode);
  // Standard output and standard error on one terminal: a diagnostic may have to start a line.
  shared_line_ = out_terminal_ && ::isatty(2) && ::fstat(out_fd_, &out) == 0 &&
                 ::fstat(2, &err) == 0 && out.st_rdev == err.st_rdev;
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
  return keys_.next(terminal_, wait, [this](int timeout_ms) { return next_byte(timeout_ms); });
}

int HostConsole::read_key() {
  write_out();
  if (!next_key(true)) return -1;
  const int k = keys_.take();
  ++keys_taken_;
  return k;
}

bool HostConsole::key_waiting() {
  write_out();
  // From a pipe or a file the answer waits for the next byte or the end of the input, so that
  // a program sees what a complete file would give it, however slowly the writer writes.
  return next_key(!terminal_);
}

bool HostConsole::input_ended() { return ended_ && keys_.empty() && in_pos_ == in_len_; }

void HostConsole::write(uint8_t b) { write(&b, 1); }

void HostConsole::write(const uint8_t* bytes, size_t n) {
  if (failed_) return;
  while (n) {
    const size_t k = std::min(n, kBlock - out_.len);
    std::memcpy(out_.buf + out_.len, bytes, k);
    if (k) last_out_ = bytes[k - 1];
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
  const bool pipe = fd == out_fd_ && out_pipe_;
  while (done < len) {
    // Wait for room, and for Ctrl-C: a reader that does not read must not keep it out.
    // Once Ctrl-C is pending (its wake-up byte may be taken already), nothing waits for room.
    struct pollfd p[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    const int r = ::poll(p, wake_[0] >= 0 ? 2 : 1, interrupt_pending() ? 0 : -1);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if ((p[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
      // No room, and a signal woke the wait: Ctrl-C ends the run without waiting for room.
      if (p[1].revents & POLLIN) {
        unsigned char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      }
      if (interrupt_pending()) dropped_by_interrupt();
      continue;
    }
    // A pipe with room takes PIPE_BUF bytes without blocking; more might block halfway.
    size_t n = len - done;
    if (pipe && n > PIPE_BUF) n = PIPE_BUF;
    const ssize_t w = ::write(fd, buf + done, n);
    if (w < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = EIO;
      return false;
    }
    done += size_t(w);
  }
  return true;
}

void HostConsole::dropped_by_interrupt() {
  // What is kept cannot be written: it is dropped, and the run ends as Ctrl-C ends it ("^C"
  // cannot be written either). The printer file takes its bytes as ever.
  out_.len = out_.done = 0;
  throw Halt{kExitInterrupted};
}

void HostConsole::fail(const std::string& what, int err) {
  failed_ = true;
  out_.len = out_.done = prn_.len = prn_.done = 0;
  // A terminal in raw mode does not return the carriage by itself.
  const std::string line = what + ": " + std::strerror(err) + (::isatty(2) ? "\r\n" : "\n");
  for (size_t done = 0; done < line.size();) {
    const ssize_t w = ::write(2, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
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

namespace {
// Writes what fd takes now without waiting (for a signal handler): PIPE_BUF bytes at a time
// while poll says there is room.
void write_while_ready(int fd, const unsigned char* buf, size_t done, size_t len) {
  while (done < len) {
    struct pollfd p = {fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    const size_t n = len - done < PIPE_BUF ? len - done : PIPE_BUF;
    const ssize_t w = ::write(fd, buf + done, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += size_t(w);
  }
}
}  // namespace

void HostConsole::flush_from_signal() {
  if (failed_) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  write_while_ready(out_fd_, out_.buf, out_.done, out_.len);
  if (printer_fd_ >= 0) write_while_ready(printer_fd_, prn_.buf, prn_.done, prn_.len);
}

bool HostConsole::begin_diagnostic_line() {
  const bool cut = shared_line_ && last_out_ != '\n' && last_out_ != 0;
  last_out_ = '\n';  // the diagnostic ends its own line
  return cut;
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
