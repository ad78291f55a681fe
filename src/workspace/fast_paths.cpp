// Host code for the window moves J, j, z and Z and their pairs: the descriptor's words read and
// the moved ends written in place when the descriptor is in order; a descriptor out of order
// (the handler records the error) leaves by the slow path.
#include "workspace/fast_paths.h"

#include "machine/emitter.h"
#include "machine/layout.h"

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

constexpr Move kJ{false, kTextBegin}, kj{true, kWinBegin}, kz{false, kWinEnd}, kZ{true, kTextEnd};

}  // namespace

FastPath J() { return {&emit_moves<kJ>, Continues::AtReturn, true}; }
FastPath j() { return {&emit_moves<kj>, Continues::AtReturn, true}; }
FastPath z() { return {&emit_moves<kz>, Continues::AtReturn, true}; }
FastPath Z() { return {&emit_moves<kZ>, Continues::AtReturn, true}; }
FastPath JZ() { return {&emit_moves<kJ, kZ>, Continues::AtReturn, true}; }
FastPath Jj() { return {&emit_moves<kJ, kj>, Continues::AtReturn, true}; }
FastPath jJ() { return {&emit_moves<kj, kJ>, Continues::AtReturn, true}; }

}  // namespace tav::ws::fast
