// The 8087 model's instructions, each run as the same instruction on the host's x87 unit.
#include "platform/cpu/fpu87.h"

#include <cstring>

#include "platform/bus/memory.h"

namespace pc {

namespace {

// The host's x87 control word while one instruction runs: the coprocessor's own, with every
// exception masked (an unmasked exception would interrupt the host, which the emulated machine
// does not model). The usual case, the initial word, costs one FNSTCW and a compare.
class HostControl {
 public:
  explicit HostControl(uint16_t control) : want_(uint16_t(control | 0x003F)) {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
    if ((saved_ & 0x1F3F) == (want_ & 0x1F3F)) return;
    __asm__ __volatile__("fldcw %0" : : "m"(want_) : "memory");
    changed_ = true;
  }
  ~HostControl() {
    if (changed_) __asm__ __volatile__("fldcw %0" : : "m"(saved_) : "memory");
  }
  HostControl(const HostControl&) = delete;
  HostControl& operator=(const HostControl&) = delete;

 private:
  uint16_t want_;
  uint16_t saved_ = 0;
  bool changed_ = false;
};

// The indefinite: the quiet NaN the masked invalid-operation response gives.
long double indefinite() {
  static constexpr uint8_t kBits[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF};
  long double v = 0;
  std::memcpy(&v, kBits, sizeof kBits);
  return v;
}

// The operand stays in memory for the instruction, so the x87 sees its exact bits (a
// signalling NaN as such), as the coprocessor sees a memory operand.
#define TAV_ARITH(mnemonic, operand) __asm__ __volatile__(mnemonic " %1" : "+t"(x) : "m"(operand))

long double arith_single(Fpu87::Arith op, long double x, uint32_t u) {
  switch (op) {
    case Fpu87::Add: TAV_ARITH("fadds", u); break;
    case Fpu87::Mul: TAV_ARITH("fmuls", u); break;
    case Fpu87::Sub: TAV_ARITH("fsubs", u); break;
    case Fpu87::SubR: TAV_ARITH("fsubrs", u); break;
    case Fpu87::Div: TAV_ARITH("fdivs", u); break;
    case Fpu87::DivR: TAV_ARITH("fdivrs", u); break;
  }
  return x;
}

long double arith_double(Fpu87::Arith op, long double x, uint64_t u) {
  switch (op) {
    case Fpu87::Add: TAV_ARITH("faddl", u); break;
    case Fpu87::Mul: TAV_ARITH("fmull", u); break;
    case Fpu87::Sub: TAV_ARITH("fsubl", u); break;
    case Fpu87::SubR: TAV_ARITH("fsubrl", u); break;
    case Fpu87::Div: TAV_ARITH("fdivl", u); break;
    case Fpu87::DivR: TAV_ARITH("fdivrl", u); break;
  }
  return x;
}

long double arith_int32(Fpu87::Arith op, long double x, uint32_t u) {
  switch (op) {
    case Fpu87::Add: TAV_ARITH("fiaddl", u); break;
    case Fpu87::Mul: TAV_ARITH("fimull", u); break;
    case Fpu87::Sub: TAV_ARITH("fisubl", u); break;
    case Fpu87::SubR: TAV_ARITH("fisubrl", u); break;
    case Fpu87::Div: TAV_ARITH("fidivl", u); break;
    case Fpu87::DivR: TAV_ARITH("fidivrl", u); break;
  }
  return x;
}

#undef TAV_ARITH

}  // namespace

void Fpu87::init() {
  control = kInitialControl;
  top = 0;
  full = 0;
  // The host runs its x87 unit with the same control word by default (64-bit precision,
  // round to nearest, exceptions masked). Should anything have changed that, put it back, so
  // that the instructions run under the initial word need no change of it.
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  if ((cw & 0x0F3F) != (kInitialControl & 0x0F3F)) {
    const uint16_t want = uint16_t((cw & ~0x0F3F) | (kInitialControl & 0x0F3F));
    __asm__ __volatile__("fldcw %0" : : "m"(want) : "memory");
  }
}

void Fpu87::load(Format f, const uint8_t* m) {
  long double v;
  if (f == Single) {
    const uint32_t u = operand32(m);
    __asm__ __volatile__("flds %1" : "=t"(v) : "m"(u));
  } else if (f == Double) {
    const uint64_t u = operand64(m);
    __asm__ __volatile__("fldl %1" : "=t"(v) : "m"(u));
  } else {
    const uint32_t u = operand32(m);
    __asm__ __volatile__("fildl %1" : "=t"(v) : "m"(u));
  }
  top = uint8_t((top - 1) & 7);
  const uint8_t bit = uint8_t(1u << top);
  if (full & bit) v = indefinite();  // stack overflow
  regs_[top] = v;
  full |= bit;
}

void Fpu87::load_one() {
  top = uint8_t((top - 1) & 7);
  const uint8_t bit = uint8_t(1u << top);
  regs_[top] = (full & bit) ? indefinite() : 1.0L;
  full |= bit;
}

void Fpu87::arith(Arith op, Format f, const uint8_t* m) {
  const uint8_t bit = uint8_t(1u << top);
  if (!(full & bit)) {  // stack underflow: the result is the indefinite
    regs_[top] = indefinite();
    full |= bit;
    return;
  }
  const HostControl cw(control);
  long double& x = regs_[top];
  if (f == Single)
    x = arith_single(op, x, operand32(m));
  else if (f == Double)
    x = arith_double(op, x, operand64(m));
  else
    x = arith_int32(op, x, operand32(m));
}

void Fpu87::store(Format f, uint8_t* m, bool pop) {
  const uint8_t bit = uint8_t(1u << top);
  const long double x = (full & bit) ? regs_[top] : indefinite();
  {
    const HostControl cw(control);
    if (f == Single) {
      uint32_t u;
      __asm__ __volatile__("fsts %0" : "=m"(u) : "t"(x));
      std::memcpy(m, &u, 4);
    } else if (f == Double) {
      uint64_t u;
      __asm__ __volatile__("fstl %0" : "=m"(u) : "t"(x));
      std::memcpy(m, &u, 8);
    } else {
      uint32_t u;
      __asm__ __volatile__("fistl %0" : "=m"(u) : "t"(x));
      std::memcpy(m, &u, 4);
    }
  }
  if (pop) {
    full = uint8_t(full & ~bit);
    top = uint8_t((top + 1) & 7);
  }
}

void Fpu87::load_arith_store(Format f, const uint8_t* x, Arith op, const uint8_t* y, uint8_t* out) {
  if (f == Int32 || (full & (1u << ((top - 1) & 7)))) {
    // A full stack overflows at the load: the instructions one by one give its response.
    if (x)
      load(f, x);
    else
      load_one();
    arith(op, f, y);
    store(f, out, true);
    return;
  }
  // The value goes through the register the load would take and is popped again, so the
  // register stack ends as it began.
  const HostControl cw(control);
  long double v = 1.0L;
  if (f == Single) {
    if (x) {
      const uint32_t u = operand32(x);
      __asm__ __volatile__("flds %1" : "=t"(v) : "m"(u));
    }
    v = arith_single(op, v, operand32(y));
    uint32_t r;
    __asm__ __volatile__("fsts %0" : "=m"(r) : "t"(v));
    std::memcpy(out, &r, 4);
  } else {
    if (x) {
      const uint64_t u = operand64(x);
      __asm__ __volatile__("fldl %1" : "=t"(v) : "m"(u));
    }
    v = arith_double(op, v, operand64(y));
    uint64_t r;
    __asm__ __volatile__("fstl %0" : "=m"(r) : "t"(v));
    std::memcpy(out, &r, 8);
  }
}

}  // namespace pc
