// The browser's console: the calls into the worker that carry keys, output and Stop.
#include "platform/web/browser_console.h"

#include <emscripten.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cpu/halt.h"

// The worker's side (web/src/engine.js sets Module.tavHost): read gives up to `cap` bytes, or
// 0 when none came within timeout_ms (-1: wait for ever), -1 at the end of input, -3 when Stop
// was asked for; out takes output (channel 1) and printer (channel 3) bytes; stop says whether
// Stop was asked for.
// clang-format off
EM_JS(int, tav_host_read, (uint8_t* buf, int cap, int timeout_ms), {
  var got = Module.tavHost.read(cap, timeout_ms);
  if (typeof got === 'number') return got;
  HEAPU8.set(got, buf);
  return got.length;
});
EM_JS(void, tav_host_out, (int channel, const uint8_t* buf, int len), {
  Module.tavHost.out(channel, HEAPU8.slice(buf, buf + len));
});
EM_JS(int, tav_host_terminal, (), {
  return Module.tavHost.terminal ? 1 : 0;
});
EM_JS(int, tav_host_stop, (), {
  return Module.tavHost.stop() ? 1 : 0;
});
// clang-format on

namespace pc {

namespace {
constexpr double kFlushEveryMs = 30;
constexpr int kStdout = 1, kPrinter = 3;
}  // namespace

BrowserConsole::~BrowserConsole() {
  try {
    flush();
  } catch (const Halt&) {
    // Said already; a destructor has nowhere to take the end of the run.
  }
  if (printer_file_) std::fclose(printer_file_);
}

void BrowserConsole::interrupted() {
  write(reinterpret_cast<const uint8_t*>("^C\r\n"), 4);
  flush();
  throw Halt{kExitInterrupted};
}

int BrowserConsole::next_byte(int timeout_ms) {
  for (;;) {
    if (in_pos_ < in_len_) return in_[in_pos_++];
    if (ended_) return kEnd;
    const int n = tav_host_read(in_, int(sizeof in_), timeout_ms);
    if (n == -3) interrupted();
    if (n < 0) {
      ended_ = true;
      continue;
    }
    if (n == 0) return kNone;
    in_pos_ = 0;
    in_len_ = size_t(n);
  }
}

bool BrowserConsole::next_key(bool wait) {
  return keys_.next(terminal_, wait, [this](int timeout_ms) { return next_byte(timeout_ms); });
}

int BrowserConsole::read_key() {
  write_out();
  if (!next_key(true)) return -1;
  const int k = keys_.take();
  return k;
}

bool BrowserConsole::key_waiting() {
  write_out();
  return next_key(false);
}

bool BrowserConsole::input_ended() { return ended_ && keys_.empty() && in_pos_ == in_len_; }

void BrowserConsole::write(const uint8_t* bytes, size_t n) {
  if (failed_) return;
  out_.insert(out_.end(), bytes, bytes + n);
  if (out_.size() >= kBlock) write_out();
}

void BrowserConsole::print(uint8_t b) {
  if (failed_) return;
  if (!printer_file_) {
    printer_file_ = std::fopen(printer_path_.c_str(), "ab");
    if (!printer_file_) fail("cannot open the printer file " + printer_path_, errno);
  }
  prn_.push_back(b);
  prn_file_.push_back(b);
  if (prn_file_.size() >= kBlock) {
    write_printer();
    write_printer_file();
  }
}

void BrowserConsole::fail(const std::string& what, int err) {
  failed_ = true;
  out_.clear();
  prn_.clear();
  prn_file_.clear();
  std::fprintf(stderr, "%s: %s%s", what.c_str(), std::strerror(err), terminal_ ? "\r\n" : "\n");
  std::fflush(stderr);
  throw Halt{kExitHostError};
}

void BrowserConsole::write_out() {
  if (out_.empty() || failed_) return;
  tav_host_out(kStdout, out_.data(), int(out_.size()));
  out_.clear();
}

void BrowserConsole::write_printer() {
  if (prn_.empty()) return;
  tav_host_out(kPrinter, prn_.data(), int(prn_.size()));
  prn_.clear();
}

void BrowserConsole::write_printer_file() {
  if (prn_file_.empty() || failed_ || !printer_file_) return;
  const bool ok =
      std::fwrite(prn_file_.data(), 1, prn_file_.size(), printer_file_) == prn_file_.size() &&
      std::fflush(printer_file_) == 0;
  prn_file_.clear();
  if (!ok) fail("cannot write the printer file " + printer_path_, errno);
}

void BrowserConsole::flush() {
  write_out();
  write_printer();
  write_printer_file();
}

bool BrowserConsole::host_is_terminal() { return tav_host_terminal() != 0; }

bool BrowserConsole::read_all(std::string& text, size_t limit) {
  for (;;) {
    const int b = next_byte(-1);
    if (b < 0) return true;
    text.push_back(char(b));
    if (text.size() > limit) return false;
  }
}

bool BrowserConsole::poll_stop() {
  const double now = emscripten_get_now();
  if (now - last_flush_ms_ >= kFlushEveryMs) {
    last_flush_ms_ = now;
    write_out();
    write_printer();
  }
  return tav_host_stop() != 0;
}

}  // namespace pc
