// Floating-point environment guard: x86-64 has two units to set, the SSE
// unit that compiled code uses and the x87 unit that long double and some
// library routines use.
#include "platform/fpenv/FpEnv.h"

#if defined(__x86_64__)

void FpEnvGuard::RestoreRaised() const {
  // An x87 flag raised inside must be gone before the caller's control
  // word, which may unmask it, comes back: both go back in one load.
  std::fenv_t e;
  std::fegetenv(&e);
  e.__control_word = control_;
  e.__status_word = static_cast<uint16_t>((e.__status_word & ~kX87Flags) | (status_ & kX87Flags));
  e.__mxcsr = csr_;
  std::fesetenv(&e);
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
