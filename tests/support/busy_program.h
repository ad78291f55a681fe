// Random TAV programs weighted towards the operators that translated code runs inline: items
// of every length from 0 to 8, addresses of real items, loops around the busy operators.
#pragma once

#include <random>
#include <string>

namespace tav::test {

inline std::string busy_program(std::mt19937& rng) {
  static const char* const kItems[] = {
      "0", "1", "7", "300", "20000", "65535", "''", "'a'", "'ab'", "'abc'", "'ab1d'", "'abcdefgh'",
      "'abcdefghi'", "'xyz12'", "0 0|", "1 2|", "p,L", "p,L", "p,L", "l",
      // 4-byte integers at their edges (the real programs' long kind) and reals.
      "0 32768|", "65535 65535|", "65535 32767|", "7 0|", "3 1|", "2.5", "1.0E30", "0.1"};
  static const char* const kOps[] = {
      "m",         "n",       "m",     "n",     "r",   "g",  "u",       "y",       "S",
      "&S",        "v",       "s",     "G",     "p",   "=",  "N",       "^",       "^^",
      "~",         "%",       "\\",    "/",     "|",   "&L", "LL",      "L",       "&",
      "pG",        "+",       "-",     "*",     "d",   "nL", "p,L,r",   "p,L,g",   "p,L,7&S",
      "p,L,'q'&S", "p,L,7,v", "p,L,y", "p,L,u", "#TL", "?",  "p,L,2,G", "p,L,4,G", "'ab',p,L,s",
      "p,L,s",     "'a'$r",   "97$",   "'@'$,r"};
  std::uniform_int_distribution<int> len(1, 60);
  auto item = [&] { return std::string(kItems[rng() % std::size(kItems)]); };
  auto op = [&] { return std::string(kOps[rng() % std::size(kOps)]); };
  std::string s = "(";
  const int n = len(rng);
  for (int i = 0; i < n; ++i) {
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: s += item(); break;
      case 3: s += "3(d " + op() + (rng() % 2 ? "," : " ") + op() + ":;)"; break;
      case 4: s += "(" + op() + ";" + item() + ")"; break;
      default: s += op(); break;
    }
    s += rng() % 3 ? "," : " ";
  }
  s += ")";
  return s;
}

}  // namespace tav::test
