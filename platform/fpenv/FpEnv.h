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
// environment, pending exception flags included.
#pragma once

#include <cfenv>

class FpEnvGuard {
 public:
  FpEnvGuard();
  ~FpEnvGuard();
  FpEnvGuard(const FpEnvGuard&) = delete;
  FpEnvGuard& operator=(const FpEnvGuard&) = delete;

 private:
  std::fenv_t saved_;
};
