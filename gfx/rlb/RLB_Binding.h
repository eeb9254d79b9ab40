// The raster library as the rendering driver holds it for one document:
// the library loaded by name with its entry points bound in a fixed table,
// the six blocks that initialise it, the library handle, the work buffer
// and the image whose data are still arriving.  Every block is counted in
// the command context, so that a document that leaks is noticed at unload.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/wintypes/WinTypes.h"
#include "rast/qr/QR_Api.h"
#include "settings/value/DMA_Value.h"

struct CMDCTX;
struct GFXPDEV;

// Positions in the binding table (the module handle comes first).
enum RlbEntry : int {
  kRlb_SetAxis, kRlb_InitClip, kRlb_SetRectangleClip, kRlb_ClipPath, kRlb_SetLineWidth, kRlb_SetLineCap,
  kRlb_SetLineJoin, kRlb_SetMiterLimit, kRlb_SetLineType, kRlb_AdjustStroke, kRlb_SetFillMode,
  kRlb_SetDrawMode, kRlb_SetRopMode, kRlb_SetSolidColor, kRlb_SetHatchPattern, kRlb_SetMaskPattern,
  kRlb_SetRasterPattern, kRlb_SetGraphicsMode, kRlb_InitPath, kRlb_ClosePath, kRlb_DrawPath,
  kRlb_AddLinePath, kRlb_AddRectanglePath, kRlb_DrawLine, kRlb_DrawScanline, kRlb_DrawRectangle,
  kRlb_DrawImageMask, kRlb_DrawImage, kRlb_DrawFont, kRlb_StartJob, kRlb_EndJob, kRlb_StartPage,
  kRlb_EndPage, kRlb_ShowPage, kRlb_SetPatternResolution, kRlb_SetColorParameter, kRlb_MovePoint,
  kRlb_Initialize, kRlb_Finalize, kRlb_GetMemSize, kRlb_AddEllipseArcPath, kRlb_AddEllipseChordPath,
  kRlb_AddEllipsePiePath, kRlb_AddBezierPath, kRlb_AddRoundRectanglePath, kRlb_DrawCircleArc,
  kRlb_DrawEllipseArc, kRlb_DrawEllipseChord, kRlb_DrawCirclePie, kRlb_DrawEllipsePie, kRlb_DrawBezier,
  kRlb_DrawRoundRectangle, kRlb_SetLogFont, kRlb_DrawCodeFont, kRlb_DrawDataFont, kRlb_SendJobHeader,
  kRlb_SendJobTrailer, kRlb_ErrorFinalize, kRlb_SetRasterSmoothingMode,
  kRlbEntryCount
};
static_assert(kRlbEntryCount == 59, "the driver binds 59 entry points");

// The names, in table order.
extern const char* const kRlbEntryNames[kRlbEntryCount];

struct RLBTABLE {
  HMODULE module;
  FARPROC entry[kRlbEntryCount];
};

// Background of hatch and mask patterns.
struct RLBPATTERNBG {
  uint8_t drawValue;
  uint8_t colorSpace;    // 3 grey, 4 RGB
  uint8_t transparency;  // 1 or 2
  uint32_t color;        // 24 bits
};

struct RLBOUTNODE {
  void* buffer;
  uint32_t size;
  uint16_t a, b;
  uint32_t c, d;
};

struct RLBOUTLIST {
  uint32_t first;
  uint32_t totalSize;
  RLBOUTNODE* firstNode;
  RLBOUTNODE* lastNode;
  void* counted;  // 4 bytes
  uint32_t zero;
};

// The parameters of an image whose data arrive in pieces.
struct RLBIMAGEPARAMS {
  float x, y, a, b, c, d, tx, ty;
  uint16_t width, height;
  int32_t mask, polarity, maskSize, image, colorSpace, colorDepth, paletteEntries, paletteByteSize;
  int32_t order, imageDataDepth, compressionMethod, imageSize;
};

constexpr uint32_t kRlbWorkBufferSize = 0x100000;

struct RLBCONTEXT {
  QR_EdgeSinkSpec* sink;
  QR_OutputChannel* channel;
  QR_ColorParams* color;
  QR_InitParams* init;
  QR_ByteBlock* jobHeader;
  QR_ByteBlock* jobTrailer;
  QR_PageOutput pageRecord;     // first u32 = 48
  IMG_PageRecord pageInfo;      // first u32 = 20
  QR_DebugFile* debug;
  uint16_t pageValue1, pageValue2;
  RLBOUTLIST* outputList;
  void* workBuffer;
  uint32_t workBufferSize;
  QR_Handle* library;
  RLBIMAGEPARAMS* pending;
  uint16_t pendingKind;  // 0 none, 1 mask, 2 image
  uint8_t* pendingData;
  uint32_t pendingExpected;
  uint32_t pendingReceived;
  uint8_t* pendingPalette;
  uint16_t reserved;
  RLBPATTERNBG patternBackground;
  RLBTABLE* table;
};

// Counted zero-filled blocks; 0 bytes gives null.  The context argument
// is not used (the count is the command context's).
void* CD_MALLOC(void* context, uint32_t* count, size_t bytes);
void CD_FREE(void* context, uint32_t* count, void* block);

int rlb_Setup(GFXPDEV* pdev);
int rlb_Unload(CMDCTX* ctx);
int rlb_Load(GFXPDEV* pdev);
// The library path as the model names it (the "?S" completion applied),
// loaded and bound; the table is stored only when all 59 resolve.
int rlb_LoadPath(CMDCTX* ctx, const char16_t* path);
// "?S"/"?s" before the last three characters becomes "zd"; 0, or -1 (with
// the report) for a "?" followed by another character, which leaves path.
int rlb_CompleteLibraryName(char16_t* path);
int rlb_InitializeLibrary(GFXPDEV* pdev);
int rlb_FinalizeLibrary(CMDCTX* ctx);
int rlb_FillSinkParams(GFXPDEV* pdev, RLBCONTEXT* rlb);
int rlb_FillOutputChannel(RLBCONTEXT* rlb, GFXPDEV* pdev);
int rlb_FillColorParams(GFXPDEV* pdev, RLBCONTEXT* rlb);
int rlb_FillInitParams(GFXPDEV* pdev, RLBCONTEXT* rlb);
int rlb_FillDebugFileBlock(GFXPDEV* pdev, RLBCONTEXT* rlb);
int rlb_InitOutputList(CMDCTX* ctx);
uint16_t rlb_FindPaperCode(GFXPDEV* pdev, uint16_t value);
int8_t rlb_MapLevelMask(GFXPDEV* pdev, DDMID id);
int8_t rlb_LevelOfMask(uint32_t mask);
int rlb_RoundMulDiv(int a, int b, int c);
int rlb_MulDivReal(int a, int b, int c, uint16_t* rounded, float* real);
void rlb_ErrorBox(HWND owner, const char16_t* text, const char16_t* caption, UINT style);
// The reports given to the hook since the last call (tests).
std::vector<std::u16string> rlb_TakeReports();

// True for a non-empty name without separators or "..".
bool rlb_IsPlainName(const char16_t* name);
// UTF-16 path to the system code page, 0 to 259 bytes; false otherwise.
bool rlb_PathToBlock(const char16_t* path, char* out);

// The call-throughs: -1 without a bound entry.
#define RLB_CALL_THROUGH(NAME)                                                                 \
  template <typename... A>                                                                     \
  inline int rlb_##NAME(const RLBTABLE* t, QR_Handle* h, A&&... a) {                           \
    if (t == nullptr || t->entry[kRlb_##NAME] == nullptr) return -1;                           \
    return reinterpret_cast<decltype(&::QR_##NAME)>(t->entry[kRlb_##NAME])(h, std::forward<A>(a)...); \
  }
RLB_CALL_THROUGH(SetAxis)
RLB_CALL_THROUGH(InitClip)
RLB_CALL_THROUGH(SetRectangleClip)
RLB_CALL_THROUGH(ClipPath)
RLB_CALL_THROUGH(SetLineWidth)
RLB_CALL_THROUGH(SetLineCap)
RLB_CALL_THROUGH(SetLineJoin)
RLB_CALL_THROUGH(SetMiterLimit)
RLB_CALL_THROUGH(SetLineType)
RLB_CALL_THROUGH(AdjustStroke)
RLB_CALL_THROUGH(SetFillMode)
RLB_CALL_THROUGH(SetDrawMode)
RLB_CALL_THROUGH(SetRopMode)
RLB_CALL_THROUGH(SetSolidColor)
RLB_CALL_THROUGH(SetHatchPattern)
RLB_CALL_THROUGH(SetMaskPattern)
RLB_CALL_THROUGH(SetRasterPattern)
RLB_CALL_THROUGH(SetGraphicsMode)
RLB_CALL_THROUGH(InitPath)
RLB_CALL_THROUGH(ClosePath)
RLB_CALL_THROUGH(DrawPath)
RLB_CALL_THROUGH(AddLinePath)
RLB_CALL_THROUGH(AddRectanglePath)
RLB_CALL_THROUGH(DrawLine)
RLB_CALL_THROUGH(DrawRectangle)
RLB_CALL_THROUGH(DrawImageMask)
RLB_CALL_THROUGH(DrawImage)
RLB_CALL_THROUGH(StartJob)
RLB_CALL_THROUGH(EndJob)
RLB_CALL_THROUGH(StartPage)
RLB_CALL_THROUGH(ShowPage)
RLB_CALL_THROUGH(SetPatternResolution)
RLB_CALL_THROUGH(SetColorParameter)
RLB_CALL_THROUGH(MovePoint)
RLB_CALL_THROUGH(Finalize)
RLB_CALL_THROUGH(AddEllipseArcPath)
RLB_CALL_THROUGH(AddEllipseChordPath)
RLB_CALL_THROUGH(AddEllipsePiePath)
RLB_CALL_THROUGH(AddBezierPath)
RLB_CALL_THROUGH(AddRoundRectanglePath)
RLB_CALL_THROUGH(DrawCircleArc)
RLB_CALL_THROUGH(DrawEllipseArc)
RLB_CALL_THROUGH(DrawEllipseChord)
RLB_CALL_THROUGH(DrawCirclePie)
RLB_CALL_THROUGH(DrawEllipsePie)
RLB_CALL_THROUGH(DrawBezier)
RLB_CALL_THROUGH(DrawRoundRectangle)
RLB_CALL_THROUGH(DrawDataFont)
RLB_CALL_THROUGH(SendJobHeader)
RLB_CALL_THROUGH(SendJobTrailer)
RLB_CALL_THROUGH(SetRasterSmoothingMode)
#undef RLB_CALL_THROUGH

inline int rlb_EndPage(const RLBTABLE* t, QR_Handle* h) {
  if (t == nullptr || t->entry[kRlb_EndPage] == nullptr) return -1;
  return reinterpret_cast<decltype(&::QR_EndPage)>(t->entry[kRlb_EndPage])(h, 0);
}

inline QR_Handle* rlb_Initialize(const RLBTABLE* t, const QR_InitParams* p, const QR_OutputChannel* o,
                                 const QR_EdgeSinkSpec* s, const QR_ColorParams* c, const QR_DebugFile* d,
                                 const QR_ResourcePath* r) {
  if (t == nullptr || t->entry[kRlb_Initialize] == nullptr) return nullptr;
  return reinterpret_cast<decltype(&::QR_Initialize)>(t->entry[kRlb_Initialize])(p, o, s, c, d, r);
}
