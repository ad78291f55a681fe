// The console of the real programs: keys from standard input, output to standard output, and
// the printer appended to a file.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace pc {

class HostConsole : public Console {
 public:
  explicit HostConsole(std::string printer_path = "tav.prn");
  ~HostConsole() override;
  int read_key() override;
  bool key_waiting() override;
  bool input_ended() override;
  void write(uint8_t b) override;
  void write(const uint8_t* bytes, size_t n) override;
  void print(uint8_t b) override;
  void flush() override;
  bool is_terminal() const override { return terminal_; }

 private:
  int next_byte();  // one byte of standard input, -1 at its end
  bool fill(bool wait);

  std::string printer_path_;
  std::FILE* printer_ = nullptr;
  bool printer_failed_ = false;
  bool terminal_ = false;
  bool ended_ = false;
  int pending_ = -2;  // a byte read ahead (-2: none)
  std::string out_;
};

}  // namespace pc
