// Runs every example of docs/tutorial.md and compares its output with the one shown there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/system.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// One example: a ```tav block, the ```output block after it, and the "words:" and "prog:"
// lines that stand before it.
struct Example {
  unsigned line = 0;
  std::string source, output, words, prog = "tav86";
};

// Reads the file in one pass: into points at the string being filled, or is null between blocks.
// The fence that closes an output block completes an example. If the file cannot be opened the
// list is empty, which the test's first assertion catches.
std::vector<Example> examples() {
  std::ifstream in(std::string(TAV_SOURCE_DIR) + "/docs/tutorial.md");
  std::vector<Example> all;
  Example next;
  std::string line, *into = nullptr;
  unsigned n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (into) {
      if (line == "```") {
        if (into == &next.output) {
          all.push_back(next);
          // Resets words and prog too, so they apply to one example only.
          next = Example{};
        }
        into = nullptr;
      } else {
        *into += line + "\n";
      }
      continue;
    }
    if (line == "```tav") {
      next.line = n;
      // A tav block with no output block after it is replaced here by the next one.
      next.source.clear();
      into = &next.source;
    } else if (line == "```output") {
      into = &next.output;
    } else if (line.rfind("words: ", 0) == 0) {
      next.words = line.substr(7);
    } else if (line.rfind("prog: ", 0) == 0) {
      next.prog = line.substr(6);
    }
  }
  return all;
}

// Any other name, not just the default, gives Tav86.
Variant variant(const std::string& prog) {
  return prog == "tav86f" ? Variant::Tav86f : prog == "tav87" ? Variant::Tav87 : Variant::Tav86;
}

TEST(Tutorial, EveryExampleGivesTheOutputShown) {
  const std::vector<Example> all = examples();
  ASSERT_FALSE(all.empty()) << "no examples found in docs/tutorial.md";
  for (const Example& e : all) {
    SCOPED_TRACE("docs/tutorial.md:" + std::to_string(e.line));
    // Declared before the machine, as are con and diag, so that they outlive it: locals are
    // destroyed in reverse order.
    TempDir dir;
    pc::ScriptedConsole con;
    std::ostringstream diag;
    MachineOptions o;
    o.args = {"tutorial.tav"};
    std::istringstream words(e.words);
    for (std::string w; words >> w;) o.args.push_back(w);
    o.source_text = e.source;
    o.drive_dir = dir.path.string();
    o.printer_path = (dir.path / "tav.prn").string();
    o.diagnostics = &diag;
    auto m = make_machine(variant(e.prog), con, o);
    EXPECT_EQ(run(*m), 0) << diag.str();
    std::string out;
    // Drops a CR only right before an LF: "A\r\r\n" becomes "A\r\n".
    for (size_t i = 0; i < con.output().size(); ++i)
      if (!(con.output()[i] == '\r' && i + 1 < con.output().size() && con.output()[i + 1] == '\n'))
        out.push_back(con.output()[i]);
    // Every line of e.output ends in a newline, so empty output compares equal to a block of one
    // blank line.
    if (out.empty() || out.back() != '\n') out += "\n";
    // Blanks at a line's end do not show in the document.
    std::string trimmed;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      // For a line all of blanks, npos + 1 wraps to 0 and the whole line is erased.
      l.erase(l.find_last_not_of(' ') + 1);
      trimmed += l + "\n";
    }
    EXPECT_EQ(trimmed, e.output) << e.source;
  }
}

}  // namespace
}  // namespace tav::test
