// The caller's initialisation blocks of the raster library, as the rendering
// driver lays them out.  Each begins with its size in bytes; the offsets are
// part of the interface, so every block is a fixed-width record with its
// size and main offsets checked.  The colour block (QR_ColorParams) belongs
// to the colour converter and is declared with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Library/Decomposer/Renderer/CST_Object.h"

constexpr int QR_PATH_BYTES = 260;

struct QR_InitParams {
  uint32_t size;
  uint32_t displayListAreaSize;  // 0: QR_DEFAULT_DL_AREA
  uint32_t controllerAreaSize;   // 0: QR_DEFAULT_CONTROLLER_AREA
  uint32_t renderBufferSize;     // 0: QR_DEFAULT_RENDER_BUFFER
  uint16_t outputResolutionX;
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  uint16_t imageResolutionX;
  uint16_t imageResolutionY;
  uint16_t maxPageWidth;
  uint16_t maxPageHeight;
  char temporaryDirectory[QR_PATH_BYTES];
  uint16_t backPageTurnMode;
  uint16_t unread;
};
static_assert(sizeof(QR_InitParams) == 296, "QR_InitParams");
static_assert(offsetof(QR_InitParams, outputResolutionX) == 16, "resolutions");
static_assert(offsetof(QR_InitParams, maxPageWidth) == 28, "maximum page size");
static_assert(offsetof(QR_InitParams, temporaryDirectory) == 32, "temporary directory");
static_assert(offsetof(QR_InitParams, backPageTurnMode) == 292, "back-page turn mode");

constexpr uint32_t QR_DEFAULT_DL_AREA = 0x1800000;
constexpr uint32_t QR_DEFAULT_CONTROLLER_AREA = 0x800000;
constexpr uint32_t QR_DEFAULT_RENDER_BUFFER = 0x800000;

struct QR_OutputChannel {
  uint32_t size;
  uint32_t handle;  // printer handle, or file descriptor
  char libraryPath[QR_PATH_BYTES];
  char filePath[QR_PATH_BYTES];
  uint32_t keepContent;
  int32_t seekOffset;
  uint16_t seekOrigin;  // SEEK_SET, SEEK_CUR, SEEK_END
  uint16_t unread;
};
static_assert(sizeof(QR_OutputChannel) == 540, "QR_OutputChannel");
static_assert(offsetof(QR_OutputChannel, libraryPath) == 8, "library path");
static_assert(offsetof(QR_OutputChannel, filePath) == 268, "file path");
static_assert(offsetof(QR_OutputChannel, keepContent) == 528, "keep flag");
static_assert(offsetof(QR_OutputChannel, seekOrigin) == 536, "seek origin");

// One page configuration's parameter set in the sink block.
struct QR_SinkConfig {
  uint32_t bandType;
  uint32_t packedFlag;
  uint32_t sinkValues[4];
};

struct QR_EdgeSinkSpec {
  uint32_t size;
  uint32_t configSelection;
  uint32_t colourA[4];
  uint32_t colourB[4];
  QR_SinkConfig configA;
  QR_SinkConfig configB;
  uint32_t formatCode;
  uint32_t formatParameter;
  uint32_t filterIds[16];
  uint32_t filterParameters[16];
  uint32_t codecId;
  uint32_t planeStreamCount;
  uint32_t paperCode;
};
static_assert(sizeof(QR_EdgeSinkSpec) == 236, "QR_EdgeSinkSpec");
static_assert(offsetof(QR_EdgeSinkSpec, colourB) == 24, "colour B");
static_assert(offsetof(QR_EdgeSinkSpec, configA) == 40, "configuration A");
static_assert(offsetof(QR_EdgeSinkSpec, configB) == 64, "configuration B");
static_assert(offsetof(QR_EdgeSinkSpec, formatCode) == 88, "format code");
static_assert(offsetof(QR_EdgeSinkSpec, filterIds) == 96, "filters");
static_assert(offsetof(QR_EdgeSinkSpec, filterParameters) == 160, "filter parameters");
static_assert(offsetof(QR_EdgeSinkSpec, codecId) == 224, "codec");
static_assert(offsetof(QR_EdgeSinkSpec, paperCode) == 232, "paper code");

struct QR_DebugFile {
  uint32_t size;
  char path[QR_PATH_BYTES];
  uint16_t word;
  uint16_t unread;
};
static_assert(sizeof(QR_DebugFile) == 268, "QR_DebugFile");

struct QR_ResourcePath {
  uint32_t size;
  char path[QR_PATH_BYTES];
};
static_assert(sizeof(QR_ResourcePath) == 264, "QR_ResourcePath");

// The byte block of the job header and trailer: a word the library does not
// read, the byte count, then the bytes.
struct QR_ByteBlock {
  uint32_t unread;
  uint32_t count;
  uint8_t bytes[1];
};
static_assert(offsetof(QR_ByteBlock, bytes) == 8, "bytes follow the count");

// The page output record of a page start (48 bytes), as far as the library
// reads it; the output pipeline interprets the rest of its bytes.
struct QR_PageOutput {
  uint8_t bytes[48];
};
constexpr int QR_PO_TURN = 4;          // u16: 1 turns the page a quarter further
constexpr int QR_PO_ORIGIN_X = 8;      // real
constexpr int QR_PO_ORIGIN_Y = 12;     // real
constexpr int QR_PO_BACK_PAGE = 34;    // u16: 2 marks a back page
constexpr int QR_PO_PRINTABLE_W = 36;  // real
constexpr int QR_PO_PRINTABLE_H = 40;  // real
