// Random and hostile TAV programs for the fuzz and differential tests.
#pragma once

#include <random>
#include <string>

namespace tav::test {

// One program of 1 to 80 operators in a group. Structured programs use ordinary operators,
// short loops, literals and comments; the others are any printable characters, so they also
// compile at run time, lay machine code and write memory anywhere.
inline std::string random_program(std::mt19937& rng, bool structured) {
  static const std::string kOps =
      "!\"#$%&'()*+,-./"
      "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  // Operators that do ordinary work; structure characters are added with their partners.
  static const std::string kSafe =
      "!#%&*+-/<=>?ABDEFGHIJLMNOQRTUVYZ\\^`abdefgjlmnpqrstuvwyz|~0123456789 ";
  std::uniform_int_distribution<int> len(1, 80);
  std::string s = "(";
  int n = len(rng);
  for (int i = 0; i < n; ++i) {
    if (!structured) {
      s.push_back(kOps[rng() % kOps.size()]);
      continue;
    }
    switch (rng() % 12) {
      case 0: s += "'ab'"; break;
      case 1:
        s += '(';
        s += kSafe[rng() % kSafe.size()];
        s += ":;)";
        break;
      case 2: s += ";"; break;
      case 3: s += "[c]"; break;
      default: s.push_back(kSafe[rng() % kSafe.size()]);
    }
  }
  s += ")";
  return s;
}

}  // namespace tav::test
