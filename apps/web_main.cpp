// The shared body of the three programs in the browser build: the worker's console, one machine.
#include <emscripten.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "machine/machine.h"
#include "main.h"
#include "platform/web/browser_console.h"
#include "startup/options.h"
#include "startup/system.h"

// The instruction limit that the worker asks for (0: none).
EM_JS(double, tav_host_limit, (), { return Module.tavHost.limit || 0; });

namespace tav {

namespace {

// The most source text read whole from standard input, as for the native programs.
constexpr size_t kMaxSourceText = size_t(16) << 20;

int refuse(Variant v, const std::string& what, bool with_usage = false) {
  std::cerr << variant_name(v) << ": " << what << "\n";
  if (with_usage) std::cerr << usage(v);
  return 1;
}

void say(pc::Console& c, const std::string& text) {
  c.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  c.flush();
}

}  // namespace

int program_main(Variant v, int argc, char** argv) {
  const HostOptions host = parse_options(argc, argv);
  if (!host.error.empty()) return refuse(v, host.error, true);
  MachineOptions opts;
  apply_options(host, opts);
  pc::BrowserConsole console(pc::BrowserConsole::host_is_terminal(), opts.printer_path);
  if (host.help || host.version) {
    say(console, host.help ? usage(v) : version_text(v));
    return 0;
  }
  // The page's limit is the same bound as --limit, which it overrides when given.
  if (const auto asked = uint64_t(tav_host_limit())) opts.instruction_limit = asked;
  if (host.from_stdin) {
    std::string text;
    if (!console.read_all(text, kMaxSourceText))
      return refuse(v, "cannot read the program from standard input: longer than " +
                           std::to_string(kMaxSourceText >> 20) + " MiB");
    opts.source_text = std::move(text);
  } else if (!opts.args.empty()) {
    bool whole = false;
    const std::string why = check_source_path(opts.args[0], whole);
    if (!why.empty()) return refuse(v, why);
    if (whole) {
      // A file named without an extension that has no NAME.TAV beside it: read whole.
      std::ifstream in(opts.args[0], std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!in && !in.eof()) return refuse(v, "cannot read source file " + opts.args[0]);
      opts.source_text = std::move(text);
    }
  }
  auto m = make_machine(v, console, opts);
  int status = run(*m);
  // The limit ends the run as timeout(1) ends one that ran out of time, as natively.
  if (m->stop_reason() == StopReason::Limit) status = pc::kExitLimit;
  console.flush();
  std::cerr.flush();
  return status;
}

}  // namespace tav
