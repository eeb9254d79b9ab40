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

class FpEnvGuard {
 public:
  FpEnvGuard();
  ~FpEnvGuard();
  FpEnvGuard(const FpEnvGuard&) = delete;
  FpEnvGuard& operator=(const FpEnvGuard&) = delete;

 private:
#if defined(__x86_64__)
  uint32_t csr_ = 0;     // the caller's MXCSR, flags included
  uint16_t control_ = 0; // the caller's x87 control word
  uint16_t status_ = 0;  // the caller's x87 status word
#else
  std::fenv_t saved_;
#endif
};
