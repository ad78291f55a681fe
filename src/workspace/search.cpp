// Matching and searching the workspace text: E, F, U, V, M and the pairs Ez, ED, FD.
#include <algorithm>
#include <cstring>

#include "pdl/pdl.h"
#include "workspace/fast_paths.h"
#include "workspace/workspace.h"

namespace tav::ws {
namespace {

// The leftmost place p in [from, to) where the n pattern bytes at pseg:pat stand in seg with
// p + n <= to. Needs n >= 1 and from <= to. The text lies in one segment, so its offsets never
// wrap; only its physical addresses may, at 1 MiB.
bool search(Machine& m, uint16_t seg, uint16_t from, uint16_t to, uint16_t pseg, uint16_t pat,
            uint16_t n, uint16_t& at) {
  const pc::Memory& mem = m.mem;
  const size_t len = size_t(to - from);
  if (len < n) return false;
  m.poll_work(len);
  if (pc::Memory::contiguous(seg, from) >= len && pc::Memory::contiguous(pseg, pat) >= n) {
    const uint8_t* text = mem.host(seg, from);
    const uint8_t* p = mem.host(pseg, pat);
    const void* hit = n == 1 ? std::memchr(text, p[0], len) : memmem(text, len, p, n);
    if (hit == nullptr) return false;
    at = uint16_t(from + (static_cast<const uint8_t*>(hit) - text));
    return true;
  }
  // A text or pattern split by the 1 MiB wrap: scan each contiguous run for the first pattern
  // byte and compare the rest at the candidates only.
  const uint8_t first = mem.read8(pseg, pat);
  const uint32_t last = uint32_t(to) - n;  // the last place an occurrence can start
  uint32_t p = from;
  while (p <= last) {
    const size_t run = std::min<size_t>(last - p + 1, pc::Memory::contiguous(seg, uint16_t(p)));
    const uint8_t* h = mem.host(seg, uint16_t(p));
    const void* hit = std::memchr(h, first, run);
    if (hit == nullptr) {
      p += uint32_t(run);
      continue;
    }
    p += uint32_t(static_cast<const uint8_t*>(hit) - h);
    if (n == 1 || mem.equal(seg, uint16_t(p + 1), pseg, uint16_t(pat + 1), n - 1u)) {
      at = uint16_t(p);
      return true;
    }
    m.poll_work(n);  // each candidate may compare the whole pattern
    ++p;
  }
  return false;
}

// The index of the first of n bytes at which a and b differ, n when they agree.
size_t mismatch(const pc::Memory& mem, uint16_t aseg, uint16_t aoff, uint16_t bseg, uint16_t boff,
                size_t n) {
  size_t done = 0;
  while (done < n) {
    const size_t run = std::min(
        {n - done, pc::Memory::contiguous(aseg, aoff), pc::Memory::contiguous(bseg, boff)});
    const uint8_t* a = mem.host(aseg, aoff);
    const uint8_t* b = mem.host(bseg, boff);
    const size_t i = size_t(std::mismatch(a, a + run, b).first - a);
    if (i < run) return done + i;
    done += run;
    aoff = uint16_t(aoff + run);
    boff = uint16_t(boff + run);
  }
  return n;
}

// Searches the text from `from` for the top item and lifts it; on success the occurrence is
// at .. at + n (an empty pattern is found at `from`).
bool search_top(Machine& m, const Desc& d, uint16_t from, uint16_t& at, uint16_t& n) {
  n = pdl::top_length(m);
  at = from;
  const bool found =
      n == 0 || search(m, d.ws_seg, from, d.text_end, m.data_seg, pdl::top_begin(m), n, at);
  pdl::lift(m);
  return found;
}

// U and V: search from the window end; U takes the text up to the occurrence, V extends the
// window through it.
bool after_window(Machine& m, Rt who, bool extend) {
  Desc d;
  uint16_t at, n;
  if (!checked(m, who, d) || !search_top(m, d, d.win_end, at, n)) return false;
  if (extend)
    m.set_word(m.lay.win_end, uint16_t(at + n));
  else
    set_window(m, d.win_end, at);
  return true;
}
bool up_to(Machine& m, Rt who) { return after_window(m, who, false); }
bool through(Machine& m, Rt who) { return after_window(m, who, true); }

// M: the window becomes the first k bytes t of the text at the window start, where k is the
// length at which the comparison with the lower bound is decided, when lo <= t <= hi.
uint16_t op_M(Machine& m, uint16_t ret) {
  Desc d;
  if (!checked(m, Rt::op_M, d)) return ret;
  const uint16_t hi = pdl::top_begin(m), hn = pdl::top_length(m);
  pdl::lift(m);
  const uint16_t lo = pdl::top_begin(m), ln = pdl::top_length(m);
  pdl::lift(m);
  const uint16_t seg = d.ws_seg, ds = m.data_seg, t = d.win_begin;
  const uint16_t avail = uint16_t(d.text_end - t);
  m.poll_work(uint32_t(ln) + hn);
  uint16_t k = 0;
  if (ln != 0) {
    const uint16_t both = std::min(ln, avail);
    const size_t i = mismatch(m.mem, ds, lo, seg, t, both);
    if (i < both) {
      if (m.mem.read8(ds, uint16_t(lo + i)) > m.mem.read8(seg, uint16_t(t + i))) return ret;
      k = uint16_t(i + 1);
    } else if (ln <= avail) {
      k = ln;
    } else {
      return ret;  // the text ends before the comparison is decided
    }
    if (hn != 0) {
      const uint16_t both_hi = std::min(hn, k);
      const size_t j = mismatch(m.mem, ds, hi, seg, t, both_hi);
      if (j < both_hi) {
        if (m.mem.read8(ds, uint16_t(hi + j)) < m.mem.read8(seg, uint16_t(t + j))) return ret;
      } else if (hn < k) {
        return ret;
      }
    }
  }
  m.set_word(m.lay.win_end, uint16_t(t + k));
  return yes(ret);
}

}  // namespace

bool match(Machine& m, Rt who) {
  Desc d;
  if (!checked(m, who, d)) return false;
  const uint16_t n = pdl::top_length(m), pat = pdl::top_begin(m);
  m.poll_work(n);
  const bool ok = n <= uint16_t(d.text_end - d.win_begin) &&
                  m.mem.equal(d.ws_seg, d.win_begin, m.data_seg, pat, n);
  pdl::lift(m);
  if (ok) m.set_word(m.lay.win_end, uint16_t(d.win_begin + n));
  return ok;
}

bool find(Machine& m, Rt who) {
  Desc d;
  uint16_t at, n;
  if (!checked(m, who, d) || !search_top(m, d, d.win_begin, at, n)) return false;
  set_window(m, at, uint16_t(at + n));
  return true;
}

void install_search(HandlerTable& t) {
  t[unsigned(Rt::op_E)] = &predicate<Rt::op_E, match>;
  t.fast_path(Rt::op_E) = fast::E();
  t[unsigned(Rt::op_F)] = &predicate<Rt::op_F, find>;
  t[unsigned(Rt::op_U)] = &predicate<Rt::op_U, up_to>;
  t.fast_path(Rt::op_U) = fast::U();
  t[unsigned(Rt::op_V)] = &predicate<Rt::op_V, through>;
  t[unsigned(Rt::op_M)] = &op_M;
  t[unsigned(Rt::op_Ez)] = &predicate_pair<Rt::op_Ez, match, to_win_end>;
  t.fast_path(Rt::op_Ez) = fast::Ez();
  t[unsigned(Rt::op_ED)] = &predicate_pair<Rt::op_ED, match, erase>;
  t[unsigned(Rt::op_FD)] = &predicate_pair<Rt::op_FD, find, erase>;
}

}  // namespace tav::ws
