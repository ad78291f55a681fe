// The console of the browser build: keys, output and printer bytes pass through the page's
// worker (JavaScript), which has no terminal, no signals and no file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal.h"

namespace pc {

// Keys come from the worker: as typed at the page's terminal (decoded as a terminal's key
// sequences, see KeyDecoder), or from a run's standard input, where a line feed, or a carriage
// return with a line feed after it, is one Enter (0Dh), as from a pipe. Output and printer
// bytes are kept and handed to the worker in blocks: before input is waited for, when a block
// is full, at the end, and every few hundredths of a second while a run goes on. The worker's
// Stop ends the run as Ctrl-C does ("^C", a line end, status 130).
class BrowserConsole : public Console {
 public:
  explicit BrowserConsole(bool terminal) : terminal_(terminal) {}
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
  void write_out();
  void write_printer();

  bool terminal_;
  bool ended_ = false;
  bool after_cr_ = false;
  int ready_ = kNone;
  KeyDecoder decoder_;
  uint8_t in_[256];
  size_t in_pos_ = 0, in_len_ = 0;
  static constexpr size_t kBlock = 1 << 16;
  std::vector<uint8_t> out_, prn_;
  double last_flush_ms_ = 0;
};

}  // namespace pc
