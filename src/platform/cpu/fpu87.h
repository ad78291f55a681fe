// The 8087 numeric coprocessor of tav87, computed on the host's x87 80-bit extended arithmetic.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

// The coprocessor's results are those of the host's x87 unit running the same instructions with
// the same memory operands: 64-bit-mantissa arithmetic rounded to nearest even, then stored to
// single or double. Only an x87 host gives exactly these bits through its own unit; the browser
// build (WebAssembly) computes the same bits in software (platform/web/fpu87_soft.cpp), and on
// any other host the build stops rather than compute different bits.
#if defined(__EMSCRIPTEN__) && !defined(TAV_FPU87_SOFT)
#define TAV_FPU87_SOFT 1
#endif
#if !TAV_FPU87_SOFT && !(defined(__x86_64__) || defined(__i386__))
#error "tav87 needs a host with x87 80-bit extended long double (x86 or x86-64)"
#endif
#if !TAV_FPU87_SOFT
static_assert(LDBL_MANT_DIG == 64,
              "tav87 needs long double to be the x87 80-bit extended format (64-bit mantissa)");
#endif
#if defined(__FAST_MATH__)
#error "tav87 must not be built with fast-math: its reals must round as the coprocessor does"
#endif

namespace pc {

class Memory;

// A memory operand's bytes (little-endian, as the coprocessor reads them) as a 32- or 64-bit
// word, for the models of the x87 host and of the browser.
inline uint32_t operand32(const uint8_t* m) {
  uint32_t v;
  std::memcpy(&v, m, 4);
  return v;
}
inline uint64_t operand64(const uint8_t* m) {
  uint64_t v;
  std::memcpy(&v, m, 8);
  return v;
}

class Fpu87 {
 public:
  // The control word FNINIT gives: all exceptions masked, 64-bit precision, round to nearest.
  static constexpr uint16_t kInitialControl = 0x037F;
  // Rounding control field (bits 10 and 11) and its chop setting.
  static constexpr uint16_t kRoundingMask = 0x0C00;
  static constexpr uint16_t kChop = 0x0C00;

  // The six arithmetic operations in the encoding order of the ModR/M reg field (2 and 3 are
  // the comparisons, which this model does not have): ST = ST op operand, or operand op ST for
  // the reversed forms.
  enum Arith : uint8_t { Add = 0, Mul = 1, Sub = 4, SubR = 5, Div = 6, DivR = 7 };
  // Memory operand formats.
  enum Format : uint8_t { Single, Double, Int32 };

  // FNINIT: empty register stack, the initial control word. Also makes sure the host's own x87
  // control word has the precision and rounding the arithmetic relies on.
  void init();

  // The instructions, each exactly as the coprocessor runs it with a memory operand of the
  // given format at `m` (4 or 8 bytes, little-endian). A load onto a full register stack, or
  // an operation on an empty one, gives the masked invalid-operation response (the indefinite
  // NaN), as the coprocessor's stack checks do.
  void load(Format f, const uint8_t* m);             // FLD m32real / m64real, FILD m32int
  void load_one();                                   // FLD1
  void arith(Arith op, Format f, const uint8_t* m);  // FADD .. FDIVR m32real / m64real / m32int
  void store(Format f, uint8_t* m, bool pop);        // FST(P) m32real / m64real, FIST(P) m32int
  void load_control(uint16_t v);                     // FLDCW
  // FLD x (or FLD1 when x is null); FADD..FDIVR y; FSTP out: the three instructions above in
  // one step, as the real operators run them.
  void load_arith_store(Format f, const uint8_t* x, Arith op, const uint8_t* y, uint8_t* out);
  uint16_t control_word() const { return control; }  // FSTCW

  // One escape instruction (opcode D8h to DFh) from executed code, its ModR/M fields decoded and
  // a memory operand at seg:off (offsets wrap in the segment). False when it is not one the
  // model has: the caller stops it as an instruction that cannot run.
  bool escape(Memory& mem, uint8_t op, uint8_t mod, uint8_t reg, uint8_t rm, uint16_t seg,
              uint16_t off);

  uint16_t control = kInitialControl;
  uint8_t top = 0;
  uint8_t full = 0;  // bit i: physical register i holds a value

 private:
#if TAV_FPU87_SOFT
  // An 80-bit register: sign and biased exponent, and the 64-bit significand with its
  // explicit integer bit.
  struct Reg {
    uint64_t mant = 0;
    uint16_t sign_exp = 0;
  };
  Reg regs_[8] = {};
#else
  long double regs_[8] = {};
#endif
};

}  // namespace pc
