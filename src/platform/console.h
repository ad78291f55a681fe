// The console, keyboard and printer endpoints the DOS layer talks to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pc {

// A key stream as DOS delivers it (an extended key is a zero byte, then its scan code), an output
// byte stream and a printer. The real programs attach the host terminal; tests attach a script.
class Console {
 public:
  virtual ~Console() = default;
  // The next key, waiting for one. -1 when input has ended for good.
  virtual int read_key() = 0;
  // Whether a key is waiting (does not consume it). False at the end of input.
  virtual bool key_waiting() = 0;
  // True once no key will ever come again (a script or a pipe that has ended).
  virtual bool input_ended() = 0;
  virtual void write(uint8_t byte) = 0;
  virtual void write(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) write(bytes[i]);
  }
  virtual void print(uint8_t byte) = 0;  // to the printer
  virtual void flush() {}
  // True when the keys come from a person at a terminal, where Ctrl-C is a signal, not a key.
  virtual bool is_terminal() const { return false; }
};

// A console for tests: keys come from a script, output and printer bytes are kept.
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string keys = {}) : keys_(std::move(keys)) {}
  int read_key() override { return pos_ < keys_.size() ? uint8_t(keys_[pos_++]) : -1; }
  bool key_waiting() override { return pos_ < keys_.size(); }
  bool input_ended() override { return pos_ >= keys_.size(); }
  void write(uint8_t b) override { out_.push_back(char(b)); }
  void print(uint8_t b) override { printed_.push_back(char(b)); }
  void add_keys(const std::string& k) { keys_ += k; }
  // The keys that the host console makes of these bytes from a pipe or a file: a line feed,
  // or a carriage return with a line feed after it, is one Enter (0Dh).
  static std::string as_pipe(const std::string& bytes) {
    std::string k;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') continue;
      k.push_back(bytes[i] == '\n' ? '\r' : bytes[i]);
    }
    return k;
  }
  const std::string& output() const { return out_; }
  const std::string& printed() const { return printed_; }
  std::string take_output() { return std::exchange(out_, {}); }

 private:
  std::string keys_;
  size_t pos_ = 0;
  std::string out_, printed_;
};

}  // namespace pc
