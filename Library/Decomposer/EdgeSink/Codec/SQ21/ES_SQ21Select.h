// Processor feature word and the choice of a Square21 line kernel by pixel
// type and processor form.
#pragma once

#include <cstdint>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"

struct ES_Sys;

// Bits of the feature word; only these two are ever tested.
constexpr uint32_t ES_SQ21_CPU_MMX = 1u;  // the processor reports MMX
constexpr uint32_t ES_SQ21_CPU_SSE = 2u;  // SSE or SSE2 instructions run

constexpr const char* ES_SQ21_EL_SQ21_SOURCE =
    "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_SQ21Encode_EL_SQ21";
// Failure point of the kernel selection.
constexpr int ES_SQ21_ERR_NO_KERNEL = 719;

// The feature word, probed on first use and kept for the process.
uint32_t ES_SQ21CpuFeatures();
// What the processor reports now, without the cache.  On x86-64 both bits
// are set whenever CPUID reports MMX, and the SSE bit always (SSE2 is part
// of the architecture); elsewhere 0, and only the plain forms exist.
uint32_t ES_SQ21DetectCpuFeatures();
// Replaces the kept word, so that every form can be chosen (tests, or a
// setting that forces the plain forms).
void ES_SQ21SetCpuFeatures(uint32_t word);

// The kernel of a pixel type for a feature word: the SSE form when bit 1 is
// set, else the MMX form when bit 0 is, else the plain one; types with one
// kernel ignore the word.  NULL for any other type, with the failure
// message through the pool's log.
ES_SQ21Kernel ES_SQ21SelectKernel(int32_t pixelType, uint32_t features, ES_Sys* pool);
// The same table for the stand-alone coder, without a message.
ES_SQ21Kernel ES_SQ21SelectKernel2(int32_t pixelType, uint32_t features);
