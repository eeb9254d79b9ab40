// The guard masks exceptions and rounds to nearest inside, and gives the
// caller's environment back afterwards, whatever it was.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include <fpu_control.h>
#include <xmmintrin.h>

#include "platform/fpenv/FpEnv.h"

namespace {

fpu_control_t X87() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  return cw;
}

// Adds two values the compiler cannot fold, in float, so the SSE rounding
// mode decides the result.
float Add(volatile float a, volatile float b) { return a + b; }

TEST(FpEnvGuard, NearestAndMaskedInsideCallersSettingsAfter) {
  std::fenv_t original;
  std::fegetenv(&original);

  struct Case {
    const char* what;
    int rounding;
    int trapped;
    fpu_control_t precision;
  } cases[] = {
      {"upward, divide-by-zero trapped, double precision", FE_UPWARD, FE_DIVBYZERO, _FPU_DOUBLE},
      {"toward zero, invalid trapped, single precision", FE_TOWARDZERO, FE_INVALID, _FPU_SINGLE},
      {"downward, nothing trapped, extended", FE_DOWNWARD, 0, _FPU_EXTENDED},
  };
  for (const Case& c : cases) {
    std::fesetround(c.rounding);
    if (c.trapped) feenableexcept(c.trapped);
    fpu_control_t cw = X87();
    cw = (cw & ~_FPU_EXTENDED) | c.precision;
    _FPU_SETCW(cw);
    const unsigned csrBefore = _mm_getcsr() & ~0x3Fu;
    const fpu_control_t cwBefore = X87();
    {
      FpEnvGuard guard;
      EXPECT_EQ(std::fegetround(), FE_TONEAREST) << c.what;
      EXPECT_EQ(fegetexcept(), 0) << c.what;
      EXPECT_EQ(_mm_getcsr() & 0x7F80u, 0x1F80u) << c.what;  // masks on, nearest
      EXPECT_EQ(X87() & 0x0F3Fu, 0x033Fu) << c.what;         // 64-bit, nearest, masked
      // 1 + 2^-24 is a tie in float: nearest-even gives 1, upward would not.
      EXPECT_EQ(Add(1.0f, 5.9604645e-8f), 1.0f) << c.what;
      volatile double zero = 0.0;
      EXPECT_TRUE(std::isinf(1.0 / zero)) << c.what;  // would trap outside
      EXPECT_TRUE(std::isnan(zero / zero)) << c.what;
      // The same in the x87 unit, whose flags must be gone before the
      // caller's control word unmasks them again.
      volatile long double wideZero = 0.0L;
      EXPECT_TRUE(std::isinf(1.0L / wideZero)) << c.what;
      EXPECT_TRUE(std::isnan(wideZero / wideZero)) << c.what;
    }
    EXPECT_EQ(std::fegetround(), c.rounding) << c.what;
    EXPECT_EQ(fegetexcept(), c.trapped) << c.what;
    EXPECT_EQ(_mm_getcsr() & ~0x3Fu, csrBefore) << c.what;
    EXPECT_EQ(X87(), cwBefore) << c.what;
    // The flags raised inside do not leak out.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_INVALID), 0) << c.what;
    volatile long double one = 1.0L;
    EXPECT_EQ(one + one, 2.0L) << c.what;  // no exception left pending in the x87 unit
    std::fesetenv(&original);
  }
}

TEST(FpEnvGuard, CallersPendingFlagsComeBackAsTheyWere) {
  std::fenv_t original;
  std::fegetenv(&original);
  for (const bool wide : {false, true}) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::feraiseexcept(FE_OVERFLOW);
    {
      FpEnvGuard guard;
      EXPECT_EQ(_mm_getcsr() & 0x3Fu, 0u) << "the SSE flags start clear inside";
      volatile double zero = 0.0;
      volatile long double wideZero = 0.0L;
      if (wide) {
        EXPECT_TRUE(std::isinf(1.0L / wideZero));
      } else {
        EXPECT_TRUE(std::isinf(1.0 / zero));
      }
    }
    EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), FE_OVERFLOW) << (wide ? "x87" : "SSE");
  }
  std::fesetenv(&original);
}

TEST(FpEnvGuard, NestedGuardsRestoreInOrder) {
  std::fesetround(FE_UPWARD);
  {
    FpEnvGuard outer;
    std::fesetround(FE_DOWNWARD);
    {
      FpEnvGuard inner;
      EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    }
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
  }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
}

}  // namespace
