// Standard input and output as the DOS console, and the printer as a file.
#include "platform/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/halt.h"

namespace pc {

namespace {
// How long the rest of an escape sequence may take to arrive after its ESC.
constexpr int kSequenceWaitMs = 40;
// Output kept before a write when the output is not a terminal.
constexpr size_t kOutBlock = 1 << 16;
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
  flush();
  if (printer_) std::fclose(printer_);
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

void HostConsole::write(uint8_t b) {
  out_.push_back(char(b));
  if (out_terminal_ || out_.size() >= kOutBlock) write_out();
}

void HostConsole::write(const uint8_t* bytes, size_t n) {
  out_.append(reinterpret_cast<const char*>(bytes), n);
  if (out_terminal_ || out_.size() >= kOutBlock) write_out();
}

void HostConsole::write_out() {
  size_t done = 0;
  while (done < out_.size()) {
    const ssize_t w = ::write(out_fd_, out_.data() + done, out_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;  // the output is gone (closed pipe, full disk): what is left is dropped
    done += size_t(w);
  }
  out_.clear();
}

void HostConsole::flush() {
  write_out();
  if (printer_) std::fflush(printer_);
}

// The printer: bytes appended to the printer file, which is created on first use. A file that
// cannot be opened is reported once; the bytes are then dropped, as with no printer attached.
void HostConsole::print(uint8_t b) {
  if (!printer_ && !printer_failed_) {
    printer_ = std::fopen(printer_path_.c_str(), "ab");
    // The printer takes each byte as it is sent, so a run killed by a signal loses none.
    if (printer_) std::setvbuf(printer_, nullptr, _IONBF, 0);
    if (!printer_) {
      printer_failed_ = true;
      const int err = errno;
      // A terminal in raw mode does not return the carriage by itself.
      std::fprintf(stderr, "cannot open the printer file %s: %s%s", printer_path_.c_str(),
                   std::strerror(err), ::isatty(2) ? "\r\n" : "\n");
    }
  }
  if (printer_) std::fputc(b, printer_);
}

}  // namespace pc
