// The compile loop, the compile classes of operators, predicates and pairs, and the groups.
#include "compiler/compiler.h"

#include <cstdio>

#include "compiler/compile_state.h"
#include "machine/diagnostics.h"
#include "machine/listing.h"
#include "machine/machine.h"

namespace tav {

namespace compiler {

Compile::Compile(Machine& mm)
    : m(mm),
      l(mm.lay),
      pos(mm.word(mm.lay.code_ptr)),
      begin(mm.word(mm.lay.code_begin_var)),
      limit(mm.word(mm.lay.code_limit)),
      floor(mm.cpu.sp()),
      map(SourceMap::of(mm)) {}

void Compile::patch(uint16_t at, uint16_t w) {
  if (at < begin || uint32_t(at) + 2 > limit) m.overflow_stop(ovfl::kCode);
  m.mem.write16(m.code_seg, at, w);
}

void Compile::resolve_chain(uint16_t head, uint16_t target) {
  // Each field links to an older one, so the links go strictly down; a link that does not (a
  // chain variable a program has overwritten) would never end and is refused like a byte laid
  // outside the code.
  for (uint16_t f = head; f != 0;) {
    const uint16_t next = code_word(f);
    patch(f, uint16_t(target - (f + 2)));
    if (next != 0 && next >= f) m.overflow_stop(ovfl::kCode);
    f = next;
  }
}

void Compile::skip_comment() {
  // A counter, not recursion: comments may nest as deep as the source likes.
  uint64_t depth = 1;
  if (map) map->open(SourceMap::Open::Comment, true);
  while (depth != 0) {
    const uint8_t c = read();
    if (c == '[')
      ++depth;
    else if (c == ']')
      --depth;
  }
  if (map) map->close();
}

uint8_t Compile::skip_to_start() {
  for (;;) {
    const uint8_t c = read();
    if (c == '(' || c == '{') return c;
    if (c == '[') skip_comment();
  }
}

namespace {

// "(": the enclosing group's variables go on the machine stack.
End open_group(Compile& k) {
  Machine& m = k.m;
  m.push(m.word(k.l.exit_chain));
  m.push(m.word(k.l.false_chain));
  m.push(m.word(k.l.loop_target));
  m.set_word(k.l.exit_chain, 0);
  m.set_word(k.l.false_chain, 0);
  m.set_word(k.l.loop_target, k.pos);
  if (k.map) k.map->open(SourceMap::Open::Group);
  return End::Plain;
}

// ":": back to the group's start; the failing predicates of the clause come here.
End repeat(Compile& k) {
  Machine& m = k.m;
  k.lay_jump_to(m.word(k.l.loop_target));
  k.resolve_chain(m.word(k.l.false_chain), k.pos);
  m.set_word(k.l.false_chain, 0);
  return End::Plain;
}

// ";": leave the group true.
End exit_group(Compile& k) {
  Machine& m = k.m;
  m.set_word(k.l.exit_chain, k.lay_jump(m.word(k.l.exit_chain)));
  k.resolve_chain(m.word(k.l.false_chain), k.pos);
  m.set_word(k.l.false_chain, 0);
  return End::Plain;
}

// ")": close the innermost group; the outermost one ends the compile loop.
End close_group(Compile& k) {
  Machine& m = k.m;
  const Layout& l = k.l;
  const uint16_t te = routine_address(Rt::true_exit);
  if (m.cpu.sp() == k.floor) {
    // No group of this compile is open (only a changed op_table gets here): end the program
    // as an outermost ")" would, without taking words that are not ours off the stack.
    k.lay(0xC3);
    k.resolve_chain(m.word(l.false_chain), te);
    k.resolve_chain(m.word(l.exit_chain), te);
    m.set_word(l.false_chain, 0);
    m.set_word(l.exit_chain, 0);
    return End::Loop;
  }
  if (k.map) k.map->close();
  const uint16_t outer_loop = m.pop();
  m.set_word(l.loop_target, outer_loop);
  const uint16_t own_false = m.word(l.false_chain), own_exit = m.word(l.exit_chain);
  if (outer_loop != 0) {
    // The group is a predicate of the enclosing clause: false goes to that clause's chain.
    const uint16_t head = k.lay_jump(m.pop());
    k.resolve_chain(own_false, k.pos);
    m.set_word(l.false_chain, head);
    k.resolve_chain(own_exit, k.pos);
    m.set_word(l.exit_chain, m.pop());
    return End::Plain;
  }
  k.lay(0xC3);
  k.resolve_chain(own_false, te);
  k.resolve_chain(own_exit, te);
  m.set_word(l.false_chain, m.pop());
  m.set_word(l.exit_chain, m.pop());
  return End::Loop;
}

// Pair classes: the next visible character either fuses with f through pair_table or is
// handed back.
End pair_class(Compile& k, uint8_t f, uint16_t routine, bool predicate) {
  Machine& m = k.m;
  const uint8_t s = k.read_visible();
  const uint16_t table = m.word(k.l.pair_table_addr);
  // The zero word ends the table; a table whose end a program has removed is searched no
  // further than the data segment reaches.
  for (uint32_t i = 0; i < 0x4000; ++i) {
    const uint16_t e = uint16_t(table + 4 * i);
    if (m.word(e) == 0) break;
    if (m.byte(e) == f && m.byte(uint16_t(e + 1)) == s) {
      k.lay_call(m.word(uint16_t(e + 2)));
      if (predicate) k.lay_false_exit();
      return End::Plain;
    }
  }
  k.lay_call(routine);
  if (predicate) k.lay_false_exit();
  k.look = s;
  return End::Lookahead;
}

// The class a compile-class address stands for. Addresses that are no class of this program
// (a program may store any word in op_table) compile as the plain class: a call of the entry's
// run-time routine. The real literal class belongs to the real programs only: tav86 has no
// real-number work area for its scanner.
Rt class_at(uint16_t addr, Variant v) {
  Rt r{};
  if (Machine::routine_at(addr, r) && addr == routine_address(r) && r >= Rt::cc_plain &&
      r <= Rt::cc_ignore && (r != Rt::cc_real || has_reals(v)))
    return r;
  return Rt::cc_plain;
}

// The listing of a program just compiled, on the trace stream.
void list_program(Machine& m, uint16_t start, uint16_t end) {
  char head[32];
  std::snprintf(head, sizeof head, "program at %04X:\n", start);
  trace_text(m, head + listing(m, start, end));
}

End dispatch(Compile& k, uint8_t c) {
  Machine& m = k.m;
  const uint16_t entry = uint16_t(m.word(k.l.op_table_addr) + 4 * (c - 0x20));
  const uint16_t routine = m.word(uint16_t(entry + 2));
  switch (class_at(m.word(entry), k.l.variant)) {
    case Rt::cc_pred:
      k.lay_call(routine);
      k.lay_false_exit();
      return End::Plain;
    case Rt::cc_pair: return pair_class(k, c, routine, false);
    case Rt::cc_pair_pred: return pair_class(k, c, routine, true);
    case Rt::cc_open: return open_group(k);
    case Rt::cc_repeat: return repeat(k);
    case Rt::cc_exit: return exit_group(k);
    case Rt::cc_close: return close_group(k);
    case Rt::cc_block: return block_class(k);
    case Rt::cc_name:
      // The name is the next character exactly as read: a blank or control code too.
      k.lay_call(routine);
      k.lay(k.read());
      k.lay_false_exit();
      return End::Plain;
    case Rt::cc_byte:
      k.lay_call(routine);
      k.lay(k.read());
      return End::Plain;
    case Rt::cc_quote: return quote_class(k, c, routine);
    case Rt::cc_comment: k.skip_comment(); return End::Plain;
    case Rt::cc_minus: return minus_class(k, routine);
    case Rt::cc_number: return number_class(k, c, routine);
    case Rt::cc_real: return real_class(k, c, routine);
    case Rt::cc_ignore: return End::Plain;
    default: k.lay_call(routine); return End::Plain;
  }
}

// A compile class reached as code (a program called its address): it ends with an error.
template <Rt R>
uint16_t class_as_code(Machine& m, uint16_t ret) {
  return m.fail(ret, R);
}

// That check of each class (check 0), in plain words.
constexpr const char* kClassAsCodeWords =
    "a compile class was called as code; it runs only in a compile";
constexpr CheckWords kClassWords[] = {
    {Rt::cc_plain, 0, kClassAsCodeWords},   {Rt::cc_pred, 0, kClassAsCodeWords},
    {Rt::cc_pair, 0, kClassAsCodeWords},    {Rt::cc_pair_pred, 0, kClassAsCodeWords},
    {Rt::cc_open, 0, kClassAsCodeWords},    {Rt::cc_repeat, 0, kClassAsCodeWords},
    {Rt::cc_exit, 0, kClassAsCodeWords},    {Rt::cc_close, 0, kClassAsCodeWords},
    {Rt::cc_block, 0, kClassAsCodeWords},   {Rt::cc_name, 0, kClassAsCodeWords},
    {Rt::cc_byte, 0, kClassAsCodeWords},    {Rt::cc_quote, 0, kClassAsCodeWords},
    {Rt::cc_comment, 0, kClassAsCodeWords}, {Rt::cc_minus, 0, kClassAsCodeWords},
    {Rt::cc_number, 0, kClassAsCodeWords},  {Rt::cc_real, 0, kClassAsCodeWords},
    {Rt::cc_ignore, 0, kClassAsCodeWords},
};

}  // namespace

}  // namespace compiler

uint16_t compile_program(Machine& m) {
  using namespace compiler;
  Compile k(m);
  const uint16_t sp0 = m.cpu.sp();
  if (k.map) k.map->begin(m);
  uint8_t c = k.skip_to_start();
  const uint16_t start = k.pos;
  bool pending = true;
  // One loop for the whole program: nested groups and blocks keep their state on the machine
  // stack, so the host's own stack does not grow with the source.
  for (;;) {
    if (!pending) c = k.read();
    pending = false;
    if (c < 0x21 || c >= 0x7F) continue;
    if (k.map) k.map->op(k.pos, c, pending);
    End e = dispatch(k, c);
    while (e == End::Loop) {
      if (k.blocks == 0) goto done;
      e = block_after_body(k);
    }
    if (e == End::Lookahead) {
      c = k.look;
      pending = true;
      if (k.map) k.map->keep_lookahead();
    }
  }
done:
  if (k.pos > k.limit || k.pos < k.begin) m.overflow_stop(ovfl::kCode);
  m.set_word(m.lay.code_ptr, k.pos);
  if (k.map) k.map->end(start, k.pos);
  if (m.opts.trace_channels & kTraceCompile) list_program(m, start, k.pos);
  // Only a source reader that changed the compiler variables under the compile can leave
  // groups open here; their words are dropped.
  m.cpu.sp() = sp0;
  return start;
}

void install_compiler(HandlerTable& t) {
  using namespace compiler;
#define TAV_CLASS(id) t[unsigned(Rt::id)] = &class_as_code<Rt::id>;
  TAV_CLASS(cc_plain)
  TAV_CLASS(cc_pred)
  TAV_CLASS(cc_pair)
  TAV_CLASS(cc_pair_pred)
  TAV_CLASS(cc_open)
  TAV_CLASS(cc_repeat)
  TAV_CLASS(cc_exit)
  TAV_CLASS(cc_close)
  TAV_CLASS(cc_block)
  TAV_CLASS(cc_name)
  TAV_CLASS(cc_byte)
  TAV_CLASS(cc_quote)
  TAV_CLASS(cc_comment)
  TAV_CLASS(cc_minus)
  TAV_CLASS(cc_number)
  TAV_CLASS(cc_real)
  TAV_CLASS(cc_ignore)
#undef TAV_CLASS
  t.add_checks(kClassWords);
}

}  // namespace tav
