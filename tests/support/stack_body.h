// Random straight lines of PDL and upper-stack operators that keep to the items they are given
// or make, for the differential tests of runs laid for known lengths.
#pragma once

#include <iterator>
#include <random>
#include <string>

namespace tav::test {

// An operator's text and how many items it takes and leaves on the PDL and the upper stack.
struct StackOp {
  const char* text;
  int pops, pushes, up_pops, up_pushes;
};

// A line of `count` operators drawn from `ops` (fewer where an upper-stack entry is missing):
// `need` items must be pushed before it, and it leaves `depth` items and `up` entries.
struct StackBody {
  std::string text;
  int need = 0, depth = 0, up = 0;
};

template <size_t N>
StackBody stack_body(std::mt19937& rng, const StackOp (&ops)[N], int count) {
  StackBody b;
  for (int i = 0; i < count; ++i) {
    const StackOp& op = ops[rng() % N];
    if (op.up_pops > b.up) continue;
    if (op.pops > b.depth) {  // the items it takes come from the caller
      b.need += op.pops - b.depth;
      b.depth = op.pops;
    }
    b.depth += op.pushes - op.pops;
    b.up += op.up_pushes - op.up_pops;
    b.text += op.text;
    b.text += rng() % 2 ? " " : ",";
  }
  return b;
}

// The lifts that leave neither the body's items nor its entries behind.
inline std::string drops_after(const StackBody& b) {
  std::string s;
  for (int k = 0; k < b.depth; ++k) s += "L";
  for (int k = 0; k < b.up; ++k) s += "nL";
  return s;
}

}  // namespace tav::test
