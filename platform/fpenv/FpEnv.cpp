// Floating-point environment guard: x86-64 has two units to set, the SSE
// unit that compiled code uses and the x87 unit that long double and some
// library routines use.
#include "platform/fpenv/FpEnv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kMxcsrMaskAll = 0x1F80;   // the six exception masks
constexpr unsigned kMxcsrRounding = 0x6000;  // 00 = to nearest
constexpr unsigned kMxcsrFlags = 0x003F;     // sticky exception flags
#endif

}  // namespace

FpEnvGuard::FpEnvGuard() {
  std::fegetenv(&saved_);
#if defined(__x86_64__) || defined(__i386__)
  unsigned csr = _mm_getcsr();
  csr = (csr | kMxcsrMaskAll) & ~kMxcsrRounding & ~kMxcsrFlags;
  _mm_setcsr(csr);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  cw = static_cast<fpu_control_t>((cw & ~_FPU_RC_ZERO & ~_FPU_EXTENDED) | _FPU_RC_NEAREST |
                                  _FPU_EXTENDED);
  _FPU_SETCW(cw);
#else
  std::fenv_t held;
  std::feholdexcept(&held);
  std::fesetround(FE_TONEAREST);
#endif
}

FpEnvGuard::~FpEnvGuard() { std::fesetenv(&saved_); }
