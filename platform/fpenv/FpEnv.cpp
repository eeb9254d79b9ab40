// Floating-point environment guard: x86-64 has two units to set, the SSE
// unit that compiled code uses and the x87 unit that long double and some
// library routines use.
#include "platform/fpenv/FpEnv.h"

#if defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__)
constexpr unsigned kMxcsrMaskAll = 0x1F80;   // the six exception masks
constexpr unsigned kMxcsrRounding = 0x6000;  // 00 = to nearest
constexpr unsigned kMxcsrFlags = 0x003F;     // sticky exception flags
#endif

}  // namespace

#if defined(__x86_64__)

namespace {

// The x87 status word's exception flags, stack fault and error summary.
constexpr uint16_t kX87Flags = 0x00FF;

uint16_t X87Status() {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

}  // namespace

FpEnvGuard::FpEnvGuard() {
  csr_ = _mm_getcsr();
  _mm_setcsr((csr_ | kMxcsrMaskAll) & ~kMxcsrRounding & ~kMxcsrFlags);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  control_ = static_cast<uint16_t>(cw);
  status_ = X87Status();
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  cw = static_cast<fpu_control_t>((cw & ~_FPU_RC_ZERO & ~_FPU_EXTENDED) | _FPU_RC_NEAREST |
                                  _FPU_EXTENDED);
  if (cw != control_) _FPU_SETCW(cw);
}

FpEnvGuard::~FpEnvGuard() {
  if (((X87Status() ^ status_) & kX87Flags) != 0) {
    // An x87 flag raised inside must be gone before the caller's control
    // word, which may unmask it, comes back: both go back in one load.
    std::fenv_t e;
    std::fegetenv(&e);
    e.__control_word = control_;
    e.__status_word = static_cast<uint16_t>((e.__status_word & ~kX87Flags) | (status_ & kX87Flags));
    e.__mxcsr = csr_;
    std::fesetenv(&e);
    return;
  }
  if (_mm_getcsr() != csr_) _mm_setcsr(csr_);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  if (cw != control_) {
    const fpu_control_t restored = control_;
    _FPU_SETCW(restored);
  }
}

#else

FpEnvGuard::FpEnvGuard() {
  std::fegetenv(&saved_);
  std::fenv_t held;
  std::feholdexcept(&held);
  std::fesetround(FE_TONEAREST);
}

FpEnvGuard::~FpEnvGuard() { std::fesetenv(&saved_); }

#endif
