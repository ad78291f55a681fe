// The console of the browser build: keys, output and printer bytes pass through the page's
// worker (JavaScript), which has no terminal, no signals and no file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/terminal.h"

namespace pc {

// Keys come from the worker: as typed at the page's terminal (decoded as a terminal's key
// sequences, see KeyDecoder), or from a run's standard input, where a line feed, or a carriage
// return with a line feed after it, is one Enter (0Dh), as from a pipe. Output and printer
// bytes are kept and handed to the worker in blocks: before input is waited for, when a block
// is full, at the end, and every few hundredths of a second while a run goes on. The printer's
// bytes are also appended to the printer file on the drive, at the moments the native console
// writes them there (a full block, a flush), so that a program sees the same file. The
// worker's Stop ends the run as Ctrl-C does ("^C", a line end, status 130).
class BrowserConsole : public Console {
 public:
  BrowserConsole(bool terminal, std::string printer_path)
      : terminal_(terminal), printer_path_(std::move(printer_path)) {}
  ~BrowserConsole() override;
  BrowserConsole(const BrowserConsole&) = delete;
  BrowserConsole& operator=(const BrowserConsole&) = delete;

  int read_key() override;
  bool key_waiting() override;
  bool input_ended() override;
  void write(uint8_t b) override { write(&b, 1); }
  void write(const uint8_t* bytes, size_t n) override;
  void print(uint8_t b) override;
  void flush() override;
  bool is_terminal() const override { return terminal_; }
  bool output_failed() const override { return failed_; }
  bool poll_stop() override;

  // Whether the worker's keys come from a terminal (the page's prompt) rather than a run's
  // standard input.
  static bool host_is_terminal();
  // All of the input, up to `limit` bytes (a program read from standard input); false past it.
  // The keys have ended after it.
  bool read_all(std::string& text, size_t limit);

 private:
  static constexpr int kNone = -2, kEnd = -1;
  int next_byte(int timeout_ms);
  bool next_key(bool wait);
  [[noreturn]] void interrupted();
  // A printer file that cannot be opened or written: the message, then status 1.
  [[noreturn]] void fail(const std::string& what, int err);
  void write_out();
  void write_printer();       // the printer bytes to the worker
  void write_printer_file();  // and to the printer file

  bool terminal_;
  bool ended_ = false;
  KeyReader keys_;
  uint8_t in_[256];
  size_t in_pos_ = 0, in_len_ = 0;
  static constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> out_, prn_, prn_file_;
  double last_flush_ms_ = 0;
  std::string printer_path_;
  std::FILE* printer_file_ = nullptr;  // opened on the first printed byte
  bool failed_ = false;
};

}  // namespace pc
