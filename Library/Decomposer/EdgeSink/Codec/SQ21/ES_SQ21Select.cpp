// Processor feature word and line-kernel selection.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"

#include <atomic>

#include "Library/Decomposer/EdgeSink/ES_EdgeSink.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// The kept word; negative until the first probe.
std::atomic<int64_t> gFeatures{-1};

// One kernel in its three processor forms. A type with a single form repeats it in every slot, so
// no slot is ever null.
struct Forms {
  ES_SQ21Kernel plain;
  ES_SQ21Kernel mmx;
  ES_SQ21Kernel sse;
};

#if defined(__x86_64__)
constexpr Forms kTwo = {ES_SQ21Kernel1, ES_SQ21Kernel1MMX, ES_SQ21Kernel1SSE};
constexpr Forms kRgb = {ES_SQ21Kernel2, ES_SQ21Kernel2MMX, ES_SQ21Kernel2SSE};
constexpr Forms kFour = {ES_SQ21Kernel3, ES_SQ21Kernel3MMX, ES_SQ21Kernel3SSE};
constexpr Forms kTagLast = {ES_SQ21Kernel31, ES_SQ21Kernel31MMX, ES_SQ21Kernel31SSE};
constexpr Forms kTagFirst = {ES_SQ21Kernel55, ES_SQ21Kernel55MMX, ES_SQ21Kernel55SSE};
constexpr Forms kRgb255 = {ES_SQ21Kernel130, ES_SQ21Kernel130MMX, ES_SQ21Kernel130SSE};
#else
// Only the plain forms exist on other processors.
constexpr Forms kTwo = {ES_SQ21Kernel1, ES_SQ21Kernel1, ES_SQ21Kernel1};
constexpr Forms kRgb = {ES_SQ21Kernel2, ES_SQ21Kernel2, ES_SQ21Kernel2};
constexpr Forms kFour = {ES_SQ21Kernel3, ES_SQ21Kernel3, ES_SQ21Kernel3};
constexpr Forms kTagLast = {ES_SQ21Kernel31, ES_SQ21Kernel31, ES_SQ21Kernel31};
constexpr Forms kTagFirst = {ES_SQ21Kernel55, ES_SQ21Kernel55, ES_SQ21Kernel55};
constexpr Forms kRgb255 = {ES_SQ21Kernel130, ES_SQ21Kernel130, ES_SQ21Kernel130};
#endif

// Returns false and leaves *f unset for a type outside the table, so the result must be tested
// before f is read.
bool FormsOf(int32_t type, Forms* f) {
  switch (type) {
    // The same kernel in all three slots makes the feature word irrelevant for this type.
    case ES_SQ21_PIX_GRAY: *f = {ES_SQ21Kernel0, ES_SQ21Kernel0, ES_SQ21Kernel0}; return true;
    case ES_SQ21_PIX_TAG2: *f = {ES_SQ21Kernel9, ES_SQ21Kernel9, ES_SQ21Kernel9}; return true;
    case ES_SQ21_PIX_TAG3: *f = {ES_SQ21Kernel10, ES_SQ21Kernel10, ES_SQ21Kernel10}; return true;
    case ES_SQ21_PIX_TWO: *f = kTwo; return true;
    case ES_SQ21_PIX_RGB3:
    case ES_SQ21_PIX_PAD_LAST:
    case ES_SQ21_PIX_PAD_FIRST: *f = kRgb; return true;
    case ES_SQ21_PIX_FOUR: *f = kFour; return true;
    case ES_SQ21_PIX_TAG_LAST: *f = kTagLast; return true;
    case ES_SQ21_PIX_TAG_FIRST: *f = kTagFirst; return true;
    case ES_SQ21_PIX_RGB3_255: *f = kRgb255; return true;
    default: return false;
  }
}

}  // namespace

uint32_t ES_SQ21DetectCpuFeatures() {
#if defined(__x86_64__)
  // The ID flag of EFLAGS always toggles on x86-64, so CPUID is there; and
  // SSE and SSE2 instructions never fault, so no fault guard is needed.
  uint32_t word = ES_SQ21_CPU_SSE;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when leaf 1 is not available, and d then stays 0. Bit 23 of EDX in leaf
  // 1 is the MMX flag.
  if (__get_cpuid(1, &a, &b, &c, &d) != 0 && (d & (1u << 23)) != 0) word |= ES_SQ21_CPU_MMX;
  return word;
#else
  return 0;
#endif
}

uint32_t ES_SQ21CpuFeatures() {
  // The word is kept in 64 bits so that every 32-bit value, 0 included, differs from the negative
  // "not probed" mark. Threads that meet here on first use may each run the probe.
  int64_t w = gFeatures.load(std::memory_order_acquire);
  if (w < 0) {
    w = ES_SQ21DetectCpuFeatures();
    gFeatures.store(w, std::memory_order_release);
  }
  return uint32_t(w);
}

// Widening keeps the word non-negative, so storing 0 also counts as probed and later calls do not
// detect again.
void ES_SQ21SetCpuFeatures(uint32_t word) { gFeatures.store(word, std::memory_order_release); }

ES_SQ21Kernel ES_SQ21SelectKernel2(int32_t type, uint32_t features) {
  Forms f;
  if (!FormsOf(type, &f)) return nullptr;
  // The order of the tests gives SSE precedence: a word of 3 picks sse, 1 picks mmx and 0 picks
  // plain.
  if (features & ES_SQ21_CPU_SSE) return f.sse;
  if (features & ES_SQ21_CPU_MMX) return f.mmx;
  return f.plain;
}

ES_SQ21Kernel ES_SQ21SelectKernel(int32_t type, uint32_t features, ES_Sys* pool) {
  ES_SQ21Kernel k = ES_SQ21SelectKernel2(type, features);
  if (k == nullptr) ES_LogFatal(pool, ES_SQ21_EL_SQ21_SOURCE, ES_SQ21_ERR_NO_KERNEL);
  return k;
}
