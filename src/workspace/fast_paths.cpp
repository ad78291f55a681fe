// Host code for the window moves J, j, z and Z and their pairs: the descriptor's words read and
// the moved ends written in place when the descriptor is in order; a descriptor out of order
// (the handler records the error) leaves by the slow path.
#include "workspace/fast_paths.h"

#include <algorithm>
#include <cstring>

#include "machine/emitter.h"
#include "machine/layout.h"
#include "machine/routines.h"
#include "pdl/fast_emit.h"

namespace tav::ws::fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
constexpr auto kNear = CodeGenerator::T_NEAR;

// The descriptor words a window end takes its value from.
enum Word : int { kTextBegin, kWinBegin, kWinEnd, kTextEnd };
// One end of the window (its end when `end`, else its start) takes the value of word `from`.
struct Move {
  bool end;
  Word from;
};

// The moves one after the other, as the handler's cores run them (each keeps the descriptor
// in order, so the second needs no check of its own).
template <Move... moves>
void emit_moves(Emitter& e) {
  auto& g = e.g;
  const Layout l = make_layout(e.f.variant);
  // text_begin, win_begin, win_end and text_end in these registers, by Word.
  auto reg = [](int w) -> const Reg32& {
    return w == kTextBegin ? eax : w == kWinBegin ? ecx : w == kWinEnd ? edx : esi;
  };
  g.movzx(eax, word[r15 + l.text_begin]);
  g.movzx(ecx, word[r15 + l.win_begin]);
  g.movzx(edx, word[r15 + l.win_end]);
  g.movzx(esi, word[r15 + l.text_end]);
  g.movzx(edi, word[r15 + l.ws_limit]);
  g.cmp(eax, ecx);
  g.ja(e.slow(), kNear);
  g.cmp(ecx, edx);
  g.ja(e.slow(), kNear);
  g.cmp(edx, esi);
  g.ja(e.slow(), kNear);
  g.cmp(esi, edi);
  g.ja(e.slow(), kNear);
  for (const Move mv : {moves...}) {
    const int to = mv.end ? kWinEnd : kWinBegin;
    if (to != mv.from) g.mov(reg(to), reg(mv.from));
    g.mov(word[r15 + (mv.end ? l.win_end : l.win_begin)], reg(to).cvt16());
  }
  e.go_on(e.ret());
}

// To the slow path when the descriptor is out of order; then esi holds win_begin and edi
// text_end. Uses eax.
void check_order(Emitter& e, const Layout& l) {
  auto& g = e.g;
  g.movzx(eax, word[r15 + l.text_begin]);
  g.movzx(esi, word[r15 + l.win_begin]);
  g.cmp(eax, esi);
  g.ja(e.slow(), kNear);
  g.movzx(eax, word[r15 + l.win_end]);
  g.cmp(esi, eax);
  g.ja(e.slow(), kNear);
  g.movzx(edi, word[r15 + l.text_end]);
  g.cmp(eax, edi);
  g.ja(e.slow(), kNear);
  g.movzx(eax, word[r15 + l.ws_limit]);
  g.cmp(edi, eax);
  g.ja(e.slow(), kNear);
}

// To the slow path when up to 8 bytes at physical address `at` may hold one of the PDL's
// variables (stale in memory while they are in registers). Uses tmp.
void clear_of_variables(Emitter& e, const Reg32& at, const Reg32& tmp) {
  const uint32_t lo = std::min({e.f.top_begin, e.f.top_end, e.f.pdl_limit});
  const uint32_t hi = std::max({e.f.top_begin, e.f.top_end, e.f.pdl_limit}) + 2;
  const uint32_t base = uint32_t(e.f.data_seg) << 4;
  e.g.lea(tmp, ptr[at.cvt64() - int32_t(base + lo - 8 + 1)]);
  e.g.cmp(tmp, hi - lo + 8 - 1);
  e.g.jb(e.slow(), kNear);
}

// To the slow path unless the top item (at ecx) can be lifted in place: the item below it is no
// bottom item and lies above the floor, and so does the new top_end. Uses eax.
void require_liftable_top(Emitter& e) {
  pdl::fast::item_below(e, eax, ecx);
  e.g.lea(eax, ptr[rcx - 2]);
  e.check_floor(eax);
}

// phys gets the physical address of the n bytes (at most 8; n in len) of the workspace at offset
// `at`; to the slow path when they wrap in their segment or in the 1 MiB, or may hold one of the
// PDL's variables. Uses tmp.
void workspace_bytes(Emitter& e, const Layout& l, const Reg32& at, const Reg32& len,
                     const Reg32& phys, const Reg32& tmp) {
  auto& g = e.g;
  g.lea(tmp, ptr[at.cvt64() + len.cvt64()]);
  g.cmp(tmp, 0x10000);
  g.ja(e.slow(), kNear);
  g.movzx(phys, word[r15 + l.ws_seg]);
  g.shl(phys, 4);
  g.add(phys, at);
  g.lea(tmp, ptr[phys.cvt64() + len.cvt64()]);
  g.cmp(tmp, 0x100000);
  g.ja(e.slow(), kNear);
  clear_of_variables(e, phys, tmp);
}

// E (and Ez): the top item (of at most 8 bytes) against the text at the window start. Equal:
// the window becomes that text (Ez: an empty window after it), the item is lifted, true.
// Different: the item is lifted, false. An item longer than the text left, a text that wraps
// or lies on the PDL's variables, the bottom item: the slow way.
template <bool StepOver>
void emit_match(Emitter& e) {
  auto& g = e.g;
  const Layout l = make_layout(e.f.variant);
  Label next, equal, differ;
  pdl::fast::top_item(e, ecx, edx);  // the item's length n
  g.cmp(edx, 8);
  g.ja(e.slow(), kNear);
  {
    check_order(e, l);    // esi: win_begin, edi: text_end
    e.load_top_end(edx);  // n again
    g.sub(edx, ecx);
    g.movzx(edx, dx);
    g.sub(edi, esi);  // the text from the window start
    g.cmp(edx, edi);
    g.ja(e.slow(), kNear);
    require_liftable_top(e);
    workspace_bytes(e, l, esi, edx, eax, edi);
  }
  g.mov(esi, edx);
  e.count_work(esi);
  g.add(rax, r14);             // the text's host address
  g.lea(rdx, ptr[r15 + rcx]);  // the item's
  g.xor_(edi, edi);
  g.L(next);
  g.cmp(edi, esi);
  g.jae(equal, kNear);
  g.movzx(r8d, byte[rax + rdi]);
  g.cmp(r8b, byte[rdx + rdi]);
  g.jne(differ, kNear);
  g.inc(edi);
  g.jmp(next, kNear);
  // Either way the item is lifted (its link word was checked above).
  auto lift = [&] {
    g.lea(eax, ptr[rcx - 2]);
    e.store_top_end(eax);
    g.movzx(eax, word[r15 + rcx - 2]);
    e.store_top_begin(eax);
  };
  g.L(equal);
  lift();
  g.movzx(eax, word[r15 + l.win_begin]);
  g.add(eax, esi);
  g.mov(word[r15 + l.win_end], ax);
  if (StepOver) g.mov(word[r15 + l.win_begin], ax);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
  g.L(differ);
  lift();
  e.go_on(e.ret());
}

// Q: a copy of the window (of at most 8 bytes) as a new item, its link word written first as
// open_item does, then the bytes moved. A window that wraps or lies on the PDL's variables,
// or no room for the item: the slow way.
void emit_copy_out(Emitter& e) {
  auto& g = e.g;
  const Layout l = make_layout(e.f.variant);
  Label load, loaded, store, stored;
  check_order(e, l);  // esi: win_begin
  g.movzx(eax, word[r15 + l.win_end]);
  g.sub(eax, esi);  // the window's length n
  g.cmp(eax, 8);
  g.ja(e.slow(), kNear);
  e.load_top_end(ecx);
  e.load_pdl_limit(edx);
  g.lea(edi, ptr[rcx + rax + 3]);  // open_item's room for n bytes
  g.cmp(edi, edx);
  g.jae(e.slow(), kNear);
  workspace_bytes(e, l, esi, eax, edx, edi);
  e.count_work(eax);
  e.load_top_begin(edi);
  g.mov(word[r15 + rcx], di);  // the new item's link word
  // Every byte read (after the link word is written) before any is stored: a move.
  g.lea(rsi, ptr[r14 + rdx]);
  g.mov(edi, eax);
  g.xor_(r8d, r8d);
  g.L(load);
  g.test(edi, edi);
  g.jz(loaded, kNear);
  g.dec(edi);
  g.shl(r8, 8);
  g.mov(r8b, byte[rsi + rdi]);
  g.jmp(load, kNear);
  g.L(loaded);
  g.lea(rsi, ptr[r15 + rcx + 2]);
  g.L(store);
  g.cmp(edi, eax);
  g.jae(stored, kNear);
  g.mov(byte[rsi + rdi], r8b);
  g.shr(r8, 8);
  g.inc(edi);
  g.jmp(store, kNear);
  g.L(stored);
  g.lea(edi, ptr[rcx + 2]);
  e.store_top_begin(edi);
  g.lea(edi, ptr[rcx + rax + 2]);
  e.store_top_end(edi);
  e.go_on(e.ret());
}

// memmove for the text's tail, called from translated code (a leaf: it touches only the bytes
// its pointers give).
void* move_tail(void* to, const void* from, size_t n) { return std::memmove(to, from, n); }

// To the slow path unless the n bytes from physical address `at` (wrapping nowhere) lie clear
// of the data segment and of the code segment: text moved there can then change no item, no
// PDL variable and no translated byte. Uses tmp.
void clear_of_segments(Emitter& e, const Reg32& at, const Reg32& n, const Reg32& tmp) {
  auto& g = e.g;
  for (const uint32_t base : {uint32_t(e.f.data_seg) << 4, e.f.code_phys}) {
    Label clear;
    g.lea(tmp, ptr[at.cvt64() + n.cvt64()]);
    g.cmp(tmp, base);
    g.jbe(clear, kNear);  // ends at the segment's start or below
    g.cmp(at, base + 0x10000);
    g.jb(e.slow(), kNear);  // starts below its end
    g.L(clear);
  }
}

// I (and Iz): the top item (of at most 8 bytes) inserted after the window: the text's tail
// moves up by its length, its bytes go in at the old window end, which starts the window (Iz:
// an empty window after them), and the item is lifted. No room (the handler's WS stop), a
// text that wraps or lies in the data or code segment, the bottom item: the slow way.
template <bool StepOver>
void emit_insert(Emitter& e) {
  auto& g = e.g;
  const Layout l = make_layout(e.f.variant);
  Label empty, next, copied, done;
  check_order(e, l);                 // esi: win_begin, edi: text_end
  pdl::fast::top_item(e, ecx, edx);  // the item's length n
  g.cmp(edx, 8);
  g.ja(e.slow(), kNear);
  require_liftable_top(e);
  g.test(edx, edx);
  g.jz(empty, kNear);
  g.movzx(eax, word[r15 + l.ws_limit]);
  g.sub(eax, edi);  // the room
  g.cmp(eax, edx);
  g.jb(e.slow(), kNear);
  g.lea(eax, ptr[rdi + rdx]);  // the text's new end wraps nowhere in its segment
  g.cmp(eax, 0x10000);
  g.ja(e.slow(), kNear);
  g.movzx(esi, word[r15 + l.win_end]);
  g.movzx(eax, word[r15 + l.ws_seg]);
  g.shl(eax, 4);
  g.add(eax, esi);  // the old window end's physical address
  g.sub(edi, esi);  // the tail's length
  g.add(edi, edx);  // and the bytes written from the window end: tail and item
  g.lea(r8d, ptr[rax + rdi]);
  g.cmp(r8d, 0x100000);
  g.ja(e.slow(), kNear);  // wrapping nowhere in the 1 MiB
  clear_of_segments(e, eax, edi, r8d);
  e.count_work(edi);
  // The tail up by n: memmove(text + win_end + n, text + win_end, tail).
  g.lea(rsi, ptr[r14 + rax]);
  g.lea(rdi, ptr[rsi + rdx]);
  g.movzx(ecx, word[r15 + l.text_end]);
  g.movzx(r8d, word[r15 + l.win_end]);
  g.sub(ecx, r8d);
  g.mov(edx, ecx);
  e.call_leaf(&move_tail);
  // Everything but the translator's registers is spoilt: the item and the places again.
  pdl::fast::top_item(e, ecx, edx);
  g.movzx(esi, word[r15 + l.win_end]);
  g.movzx(eax, word[r15 + l.ws_seg]);
  g.shl(eax, 4);
  g.add(eax, esi);
  g.add(rax, r14);  // the old window end's host address
  g.xor_(edi, edi);
  g.L(next);  // the item's bytes in, one by one (the two places are apart)
  g.cmp(edi, edx);
  g.jae(copied, kNear);
  g.lea(r8d, ptr[rcx + rdi]);
  g.movzx(r8d, byte[r15 + r8]);
  g.mov(byte[rax + rdi], r8b);
  g.inc(edi);
  g.jmp(next, kNear);
  g.L(copied);
  g.mov(word[r15 + l.win_begin], si);  // the old window end starts the window
  g.add(esi, edx);
  g.mov(word[r15 + l.win_end], si);
  if (StepOver) g.mov(word[r15 + l.win_begin], si);
  g.add(word[r15 + l.text_end], dx);
  g.jmp(done, kNear);
  g.L(empty);  // nothing to insert: the window becomes empty at its end
  g.movzx(esi, word[r15 + l.win_end]);
  g.mov(word[r15 + l.win_begin], si);
  g.L(done);
  g.lea(eax, ptr[rcx - 2]);  // the item lifted
  e.store_top_end(eax);
  g.movzx(eax, word[r15 + rcx - 2]);
  e.store_top_begin(eax);
  e.go_on(e.ret());
}

// The leftmost place of the n = (len_n >> 16) pattern bytes in the len = (len_n & FFFFh) text
// bytes (memchr or memmem, as the handler searches), as an index; FFFFFFFFh when there is
// none. A leaf for translated code: it reads only the bytes its pointers give.
uint32_t find_in_text(const uint8_t* text, const uint8_t* pat, uint32_t len_n) {
  const size_t len = len_n & 0xFFFF, n = len_n >> 16;
  const void* hit = n == 1 ? std::memchr(text, pat[0], len) : memmem(text, len, pat, n);
  return hit ? uint32_t(static_cast<const uint8_t*>(hit) - text) : 0xFFFFFFFFu;
}

// U: the top item (of 1 to 8 bytes) searched for from the window end; found, the window is
// the text from the old window end up to it, true; not found, false; the item is lifted either
// way. The whole text searched is counted as work, as the handler counts it. An empty item, a
// text that wraps or may hold a PDL variable, the bottom item: the slow way.
void emit_up_to(Emitter& e) {
  auto& g = e.g;
  const Layout l = make_layout(e.f.variant);
  Label search, lifted, is_false;
  check_order(e, l);                 // edi: text_end
  pdl::fast::top_item(e, ecx, edx);  // the item's length n
  g.lea(eax, ptr[rdx - 1]);
  g.cmp(eax, 7);
  g.ja(e.slow(), kNear);  // 1 to 8 bytes
  require_liftable_top(e);
  g.movzx(esi, word[r15 + l.win_end]);
  g.sub(edi, esi);  // the text searched
  g.cmp(edi, edx);
  g.jae(search, kNear);
  g.mov(eax, 0xFFFFFFFFu);  // shorter than the item: not found, and no work counted
  g.jmp(lifted, kNear);
  g.L(search);
  g.movzx(eax, word[r15 + l.ws_seg]);
  g.shl(eax, 4);
  g.add(eax, esi);  // its physical address, wrapping nowhere in the 1 MiB
  g.lea(r8d, ptr[rax + rdi]);
  g.cmp(r8d, 0x100000);
  g.ja(e.slow(), kNear);
  {  // nor holding a PDL variable (stale in memory while they are in registers)
    Label clear;
    const uint32_t lo = std::min({e.f.top_begin, e.f.top_end, e.f.pdl_limit});
    const uint32_t hi = std::max({e.f.top_begin, e.f.top_end, e.f.pdl_limit}) + 2;
    const uint32_t base = uint32_t(e.f.data_seg) << 4;
    g.cmp(r8d, base + lo);
    g.jbe(clear, kNear);
    g.cmp(eax, base + hi);
    g.jb(e.slow(), kNear);
    g.L(clear);
  }
  e.count_work(edi);
  g.shl(edx, 16);
  g.or_(edx, edi);
  g.lea(rsi, ptr[r15 + rcx]);
  g.lea(rdi, ptr[r14 + rax]);
  e.call_leaf(&find_in_text);
  g.L(lifted);  // eax: the occurrence's index, or FFFFFFFFh
  e.load_top_begin(ecx);
  g.lea(edx, ptr[rcx - 2]);
  e.store_top_end(edx);
  g.movzx(edx, word[r15 + rcx - 2]);
  e.store_top_begin(edx);
  g.cmp(eax, 0xFFFFFFFFu);
  g.je(is_false, kNear);
  g.movzx(esi, word[r15 + l.win_end]);
  g.mov(word[r15 + l.win_begin], si);
  g.add(esi, eax);
  g.mov(word[r15 + l.win_end], si);
  e.go_on(uint16_t(e.ret() + kTrueOffset));
  g.L(is_false);
  e.go_on(e.ret());
}

constexpr Move kJ{false, kTextBegin}, kj{true, kWinBegin}, kz{false, kWinEnd}, kZ{true, kTextEnd};

}  // namespace

FastPath J() { return {&emit_moves<kJ>, Continues::AtReturn, true}; }
FastPath j() { return {&emit_moves<kj>, Continues::AtReturn, true}; }
FastPath z() { return {&emit_moves<kz>, Continues::AtReturn, true}; }
FastPath Z() { return {&emit_moves<kZ>, Continues::AtReturn, true}; }
FastPath JZ() { return {&emit_moves<kJ, kZ>, Continues::AtReturn, true}; }
FastPath Jj() { return {&emit_moves<kJ, kj>, Continues::AtReturn, true}; }
FastPath E() { return {&emit_match<false>, Continues::Elsewhere, true}; }
FastPath Ez() { return {&emit_match<true>, Continues::Elsewhere, true}; }
FastPath I() { return {&emit_insert<false>, Continues::AtReturn, true}; }
FastPath Iz() { return {&emit_insert<true>, Continues::AtReturn, true}; }
FastPath U() { return {&emit_up_to, Continues::Elsewhere, true}; }
FastPath Q() { return {&emit_copy_out, Continues::AtReturn, true}; }
FastPath jJ() { return {&emit_moves<kj, kJ>, Continues::AtReturn, true}; }

}  // namespace tav::ws::fast
