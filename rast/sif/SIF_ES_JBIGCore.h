// The bi-level image coder of the JBIG encoder: one resolution layer, the
// three-line template, no typical or deterministic prediction, the adaptive
// arithmetic coder, and the stripe's byte stuffing and end marker. Lines go
// in one at a time, most significant bit first; coded bytes leave through
// the output function as soon as the coder releases them.
#pragma once

#include <cstdint>

// Version and size a caller must name at init.
constexpr int32_t SIF_JBIG_VERSION_MAJOR = 1;
constexpr int32_t SIF_JBIG_VERSION_MINOR = 4;
constexpr int32_t SIF_JBIG_CORE_SIZE = 14344;
constexpr int32_t SIF_JBIG_MAX_WIDTH = 32768;
constexpr int32_t SIF_JBIG_HEADER_BYTES = 20;

// States of the coder context.
constexpr uint32_t SIF_JBIG_STATE_INIT = 0x8001;
constexpr uint32_t SIF_JBIG_STATE_HEADER = 0x8002;
constexpr uint32_t SIF_JBIG_STATE_STRIPE_DONE = 0x8004;
constexpr uint32_t SIF_JBIG_STATE_READY = 0x8008;
constexpr uint32_t SIF_JBIG_STATE_IN_STRIPE = 0x8010;
constexpr uint32_t SIF_JBIG_STATE_FINISHED = 0x8020;

// Error codes kept in the context.
enum : int32_t {
  SIF_JBIG_OK = 0,
  SIF_JBIG_ERR_VERSION = 1,
  SIF_JBIG_ERR_MODE = 2,
  SIF_JBIG_ERR_STATE = 3,
  SIF_JBIG_ERR_DL = 10,
  SIF_JBIG_ERR_D = 11,
  SIF_JBIG_ERR_P = 12,
  SIF_JBIG_ERR_XD = 13,
  SIF_JBIG_ERR_YD = 14,
  SIF_JBIG_ERR_L0 = 15,
  SIF_JBIG_ERR_MX = 16,
  SIF_JBIG_ERR_MY = 17,
};

using SIF_JBIGByteOut = void (*)(uint8_t byte, void* context);

struct SIF_ES_JBIGCore {
  int32_t error;
  uint32_t state;
  // Header parameters.
  uint8_t dl, d, p, mx, my, order, options;
  uint32_t xd, yd, l0;
  SIF_JBIGByteOut out;
  void* outContext;
  // Lines y-1 and y-2, as given (padding bits cleared).
  uint8_t lines[2][SIF_JBIG_MAX_WIDTH / 8];
  int32_t newer;  // which of lines[] holds y-1
  uint32_t linesDone;
  // Arithmetic coder registers.
  uint32_t c, a;
  int32_t ct, sc, buffer;
  // Per context: bit 7 the more probable symbol, bits 0-6 the state index.
  uint8_t contexts[1024];
};

int32_t SIF_ES_JBIGCoreInit(SIF_ES_JBIGCore* core, int32_t mode, int32_t versionMajor,
                            int32_t versionMinor, int32_t contextSize);
int32_t SIF_ES_JBIGCoreSetSize(SIF_ES_JBIGCore* core, uint32_t width, uint32_t height);
int32_t SIF_ES_JBIGCoreSetStripeLines(SIF_ES_JBIGCore* core, uint32_t lines);
int32_t SIF_ES_JBIGCoreSetOutput(SIF_ES_JBIGCore* core, SIF_JBIGByteOut out, void* context);
// Checks the header parameters and writes the 20-byte header.
int32_t SIF_ES_JBIGCoreBegin(SIF_ES_JBIGCore* core);
// Opens the first stripe.
int32_t SIF_ES_JBIGCoreStart(SIF_ES_JBIGCore* core);
// Codes one line of xd bits, most significant bit first.
int32_t SIF_ES_JBIGCoreEncodeLine(SIF_ES_JBIGCore* core, const uint8_t* bits);
// Closes the open stripe (if any) and the image.
int32_t SIF_ES_JBIGCoreFinish(SIF_ES_JBIGCore* core);
