// The console of the real programs: keys from standard input, output to standard output, and
// the printer appended to a file.
#pragma once

#include <atomic>
#include <string>

#include "platform/host/console.h"
#include "platform/host/terminal.h"

namespace pc {

// Keys: at a terminal, the decoded key sequences (see KeyDecoder); from a pipe or a file, its
// bytes, where a line feed, or a carriage return with a line feed after it, is one Enter (0Dh).
// The end of input is the end of the keys. Output is written at once to a terminal and in
// blocks otherwise, always before input is waited for, so a prompt is visible first; the
// printer file is written in blocks too. A write that fails (a full disk, an I/O error, a
// closed pipe when SIGPIPE is ignored) ends the run at once: one line on standard error, then
// status 1, and nothing more is written.
class HostConsole : public Console {
 public:
  explicit HostConsole(std::string printer_path = "tav.prn", int in_fd = 0, int out_fd = 1);
  ~HostConsole() override;
  HostConsole(const HostConsole&) = delete;
  HostConsole& operator=(const HostConsole&) = delete;

  int read_key() override;
  uint64_t keys_taken() const override { return keys_taken_; }
  bool key_waiting() override;
  bool input_ended() override;
  void write(uint8_t b) override;
  void write(const uint8_t* bytes, size_t n) override;
  void print(uint8_t b) override;
  void flush() override;
  bool is_terminal() const override { return terminal_; }
  bool output_failed() const override { return failed_; }
  bool begin_diagnostic_line() override;

  // Writes out the kept output and printer bytes with nothing but write(2), for a signal
  // handler that is about to end the process (SIGTERM, SIGHUP, a closed pipe).
  void flush_from_signal();

  // The Ctrl-C flag: when it is set, a wait for input ends the run as Ctrl-C does ("^C", a line
  // end, status 130). A signal handler sets the flag and then writes a byte to wake_fd() to
  // wake a wait that is already under way.
  void set_interrupt(const std::atomic<bool>* flag) { interrupt_ = flag; }
  int wake_fd() const { return wake_[1]; }
  // Decode key sequences as from a terminal even when the input is not one (for tests).
  void decode_as_terminal(bool on) { terminal_ = on; }

 private:
  static constexpr int kNone = -2, kEnd = -1;
  // The next input byte: waits up to timeout_ms (-1: for ever). kNone when none came in time,
  // kEnd at the end of input.
  int next_byte(int timeout_ms);
  // Makes the next key ready in keys_; false when none is (wait: only at the end of input).
  bool next_key(bool wait);
  [[noreturn]] void interrupted();
  void write_out();      // the kept output to out_fd
  void write_printer();  // the kept printer bytes to the printer file
  // Writes buf[done, len) to fd; false (errno set) when a write fails. While fd has no room,
  // Ctrl-C drops the kept output and ends the run (dropped_by_interrupt).
  bool write_all(int fd, const unsigned char* buf, size_t& done, size_t len);
  [[noreturn]] void dropped_by_interrupt();
  // A failed write: the message, and the end of the run (status 1). Later writes are dropped.
  [[noreturn]] void fail(const std::string& what, int err);
  bool interrupt_pending() const {
    return interrupt_ && interrupt_->load(std::memory_order_relaxed);
  }

  int in_fd_, out_fd_;
  bool terminal_ = false, out_terminal_ = false;
  bool out_pipe_ = false;     // standard output is a pipe
  bool shared_line_ = false;  // standard output and standard error are one terminal
  uint8_t last_out_ = 0;      // the last byte of output (0: none yet)
  bool ended_ = false;
  uint64_t keys_taken_ = 0;
  KeyReader keys_;
  unsigned char in_[4096];
  size_t in_pos_ = 0, in_len_ = 0;
  const std::atomic<bool>* interrupt_ = nullptr;
  int wake_[2] = {-1, -1};

  // Kept output and printer bytes: buf[0, len) is kept, of which [0, done) is written already.
  // Fixed buffers, so that a signal handler can write them out at any moment.
  static constexpr size_t kBlock = 1 << 16;
  struct Kept {
    unsigned char buf[kBlock];
    size_t len = 0, done = 0;
  };
  Kept out_, prn_;
  bool failed_ = false;

  std::string printer_path_;
  int printer_fd_ = -1;
};

}  // namespace pc
