// Floating-point environment guard for the library's exported entry points.
//
// Callers may run with any floating-point settings (trapping exceptions,
// directed rounding, 53-bit x87 precision), and the rendering code relies
// on masked exceptions and round to nearest.  An exported function puts one
// guard on its stack first thing:
//
//   int QR_Something(...) {
//     FpEnvGuard fp;
//     ...   // every return restores the caller's environment
//   }
//
// The guard saves the whole environment (fegetenv), masks every exception
// and selects round to nearest in the SSE unit (MXCSR) and in the x87 unit,
// the latter with 64-bit precision; its destructor restores the saved
// environment, pending exception flags included.  Only what differs is
// written back: the guard is on every call of the library's drawing
// interface (one per glyph of a page's text), and loading a whole saved x87
// environment costs more than most of those calls do.
#pragma once

#include <cfenv>
#include <cstdint>
#if defined(__x86_64__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

class FpEnvGuard {
 public:
  FpEnvGuard();
  ~FpEnvGuard();
  FpEnvGuard(const FpEnvGuard&) = delete;
  FpEnvGuard& operator=(const FpEnvGuard&) = delete;

 private:
#if defined(__x86_64__)
  static constexpr uint32_t kMxcsrMaskAll = 0x1F80;   // the six exception masks
  static constexpr uint32_t kMxcsrRounding = 0x6000;  // 00 = to nearest
  static constexpr uint32_t kMxcsrFlags = 0x003F;     // sticky exception flags
  // The x87 status word's exception flags, stack fault and error summary.
  static constexpr uint16_t kX87Flags = 0x00FF;
  static uint16_t X87Status() {
    uint16_t sw;
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    return sw;
  }
  // The restore where an x87 flag was raised inside: out of line, as rare.
  void RestoreRaised() const;

  uint32_t csr_ = 0;     // the caller's MXCSR, flags included
  uint16_t control_ = 0; // the caller's x87 control word
  uint16_t status_ = 0;  // the caller's x87 status word
#else
  std::fenv_t saved_;
#endif
};

#if defined(__x86_64__)
// In line: the guard's reads and its tests are a few instructions, fewer
// than a call's own cost on every glyph; a register already as wanted is
// not written (a load of MXCSR waits for the unit).
inline FpEnvGuard::FpEnvGuard() {
  csr_ = _mm_getcsr();
  const uint32_t csr = (csr_ | kMxcsrMaskAll) & ~kMxcsrRounding & ~kMxcsrFlags;
  if (csr != csr_) _mm_setcsr(csr);
  fpu_control_t cw;
  _FPU_GETCW(cw);
  control_ = static_cast<uint16_t>(cw);
  status_ = X87Status();
  cw |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  cw = static_cast<fpu_control_t>((cw & ~_FPU_RC_ZERO & ~_FPU_EXTENDED) | _FPU_RC_NEAREST |
                                  _FPU_EXTENDED);
  if (cw != control_) _FPU_SETCW(cw);
}

inline FpEnvGuard::~FpEnvGuard() {
  if (((X87Status() ^ status_) & kX87Flags) != 0) {
    RestoreRaised();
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
#endif
