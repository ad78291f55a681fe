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
  // True once a write of output or printer bytes has failed (the run then ends with status 1).
  virtual bool output_failed() const { return false; }

  // Bulk work done for a program outside the executor (a long string typed at once): the
  // machine that runs on this console watches it to see Ctrl-C and its instruction limit.
  using WorkHook = void (*)(void* ctx, uint64_t units);
  void set_work_hook(WorkHook hook, void* ctx) {
    work_hook_ = hook;
    work_ctx_ = ctx;
  }
  void* work_context() const { return work_ctx_; }
  virtual void work(uint64_t units) {
    if (work_hook_) work_hook_(work_ctx_, units);
  }

 private:
  WorkHook work_hook_ = nullptr;
  void* work_ctx_ = nullptr;
};

// A console for tests: keys come from a script, output and printer bytes are kept (up to a cap,
// so that a fuzzed program printing without end costs no more than its time; the bytes past
// the cap are counted, not kept).
class ScriptedConsole : public Console {
 public:
  explicit ScriptedConsole(std::string keys = {}, size_t keep = SIZE_MAX)
      : keys_(std::move(keys)), keep_(keep) {}
  int read_key() override { return pos_ < keys_.size() ? uint8_t(keys_[pos_++]) : -1; }
  bool key_waiting() override { return pos_ < keys_.size(); }
  bool input_ended() override { return pos_ >= keys_.size(); }
  void write(uint8_t b) override { write(&b, 1); }
  void write(const uint8_t* bytes, size_t n) override { keep(out_, bytes, n); }
  void print(uint8_t b) override { keep(printed_, &b, 1); }
  void add_keys(const std::string& k) { keys_ += k; }
  // Starts again with new keys and nothing kept, for a console reused across runs.
  void reset(std::string keys) {
    keys_ = std::move(keys);
    pos_ = 0;
    out_.clear();
    printed_.clear();
    dropped_ = 0;
  }
  // Output and printer bytes that the cap kept out.
  uint64_t dropped() const { return dropped_; }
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
  void keep(std::string& to, const uint8_t* bytes, size_t n) {
    const size_t room = to.size() < keep_ ? keep_ - to.size() : 0;
    const size_t k = n < room ? n : room;
    to.append(reinterpret_cast<const char*>(bytes), k);
    dropped_ += n - k;
  }

  std::string keys_;
  size_t pos_ = 0;
  size_t keep_;
  std::string out_, printed_;
  uint64_t dropped_ = 0;
};

}  // namespace pc
