// Loading, binding, set-up and release of the raster library of a document.
#include "gfx/rlb/RLB_Binding.h"

#include <cstring>
#include <mutex>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/ddi/DDI_Trace.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rlb/RLB_Model.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

// Indexed by RlbEntry: rlb_LoadPath binds entry i to name i, and the call-throughs cast the entry
// at an enum position to that function's type. Swapping two names would therefore call a function
// through the wrong signature. A new name must be added here and in the enum at the same position;
// a name left out would leave a null at the end of the array.
const char* const kRlbEntryNames[kRlbEntryCount] = {
    "QR_SetAxis", "QR_InitClip", "QR_SetRectangleClip", "QR_ClipPath", "QR_SetLineWidth", "QR_SetLineCap",
    "QR_SetLineJoin", "QR_SetMiterLimit", "QR_SetLineType", "QR_AdjustStroke", "QR_SetFillMode",
    "QR_SetDrawMode", "QR_SetRopMode", "QR_SetSolidColor", "QR_SetHatchPattern", "QR_SetMaskPattern",
    "QR_SetRasterPattern", "QR_SetGraphicsMode", "QR_InitPath", "QR_ClosePath", "QR_DrawPath",
    "QR_AddLinePath", "QR_AddRectanglePath", "QR_DrawLine", "QR_DrawScanline", "QR_DrawRectangle",
    "QR_DrawImageMask", "QR_DrawImage", "QR_DrawFont", "QR_StartJob", "QR_EndJob", "QR_StartPage",
    "QR_EndPage", "QR_ShowPage", "QR_SetPatternResolution", "QR_SetColorParameter", "QR_MovePoint",
    "QR_Initialize", "QR_Finalize", "QR_GetMemSize", "QR_AddEllipseArcPath", "QR_AddEllipseChordPath",
    "QR_AddEllipsePiePath", "QR_AddBezierPath", "QR_AddRoundRectanglePath", "QR_DrawCircleArc",
    "QR_DrawEllipseArc", "QR_DrawEllipseChord", "QR_DrawCirclePie", "QR_DrawEllipsePie", "QR_DrawBezier",
    "QR_DrawRoundRectangle", "QR_SetLogFont", "QR_DrawCodeFont", "QR_DrawDataFont", "QR_SendJobHeader",
    "QR_SendJobTrailer", "QR_ErrorFinalize", "QR_SetRasterSmoothingMode",
};

namespace {

// The kinds under which the model's strings are asked for: one for the library file, one for its
// resources.
constexpr uint16_t kLibraryString = 12;
constexpr uint16_t kResourceString = 13;

struct RlbReports {
  std::mutex lock;
  std::vector<std::u16string> lines;
};

// A function-local static is built on first use, so a report made during start-up already finds
// the list and its lock.
RlbReports& Reports() {
  static RlbReports r;
  return r;
}

void RlbReport(const char16_t* text, const char16_t* caption) { rlb_ErrorBox(0, text, caption, 0); }

// Checks the bare name before rlb_Load or rlb_InitializeLibrary asks for a full path made from it.
// The text is freed here, so only the verdict leaves.
bool RlbPlainModelString(HANDLE printer, uint16_t kind) {
  char16_t* text = rlb_ModelText(printer, kind);
  const bool plain = rlb_IsPlainName(text);
  GlobalFree(text);
  return plain;
}

void RlbFree(CMDCTX* ctx, void* block) { CD_FREE(ctx, &ctx->liveBlocks, block); }

// Takes the pointer by reference so that the owner's field is cleared with the block; freeing the
// same field again then does nothing.
template <typename T>
void RlbFreeField(CMDCTX* ctx, T*& field) {
  RlbFree(ctx, field);
  field = nullptr;
}

}  // namespace

// The count is of blocks, not bytes, and rises only when the allocation succeeds. Callers rely on
// the zero fill: after a set-up that stopped half way, rlb_Unload tells from null fields what was
// never made.
void* CD_MALLOC(void*, uint32_t* count, size_t bytes) {
  if (bytes == 0 || count == nullptr) return nullptr;
  void* p = GlobalAlloc(GPTR, bytes);
  if (p != nullptr) ++*count;
  return p;
}

// A null block leaves the count alone, so callers may free fields that were never filled. The
// count stops at 0 instead of wrapping, and a null count still frees the block.
void CD_FREE(void*, uint32_t* count, void* block) {
  if (block == nullptr) return;
  if (count != nullptr && *count > 0) --*count;
  GlobalFree(block);
}

void rlb_ErrorBox(HWND, const char16_t* text, const char16_t* caption, UINT) {
  // Shows nothing: the reports are kept for whoever looks (the tests).
  RlbReports& r = Reports();
  // Held while the line is added, because reports may come from several threads.
  std::lock_guard<std::mutex> g(r.lock);
  r.lines.push_back(std::u16string(caption ? caption : u"") + u": " + (text ? text : u""));
}

std::vector<std::u16string> rlb_TakeReports() {
  RlbReports& r = Reports();
  std::lock_guard<std::mutex> g(r.lock);
  std::vector<std::u16string> out;
  // Swapping under the lock hands over the lines and empties the list in one step, so each report
  // is returned once.
  out.swap(r.lines);
  return out;
}

// Writes no terminator: out must be a zeroed block of QR_PATH_BYTES, and the size check keeps its
// last byte free for the closing zero. On failure out is untouched.
bool rlb_PathToBlock(const char16_t* path, char* out) {
  if (path == nullptr) return false;
  std::string mb;
  if (!CP_FromWide(GetACP(), std::u16string_view(path), &mb) || mb.size() > QR_PATH_BYTES - 1) return false;
  std::memcpy(out, mb.data(), mb.size());
  return true;
}

int rlb_RoundMulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  // The product is formed in 64 bits, since two ints can exceed 32 bits before the division brings
  // them back.
  const int64_t p = int64_t{a} * b;
  int64_t q = p / c;
  // Rounds by the first decimal of the quotient: 7 * 1 / 2 gives 3 with remainder 1, the decimal
  // is 5, and the result is 4.
  const int64_t firstDecimal = (p % c) * 10 / c;
  if (firstDecimal > 4) ++q;
  return static_cast<int>(q);
}

// Unlike rlb_RoundMulDiv, reports a zero divisor as -1 and then leaves both outputs as they were.
// Either output may be null; the rounded one keeps 16 bits.
int rlb_MulDivReal(int a, int b, int c, uint16_t* rounded, float* real) {
  if (c == 0) return -1;
  if (real != nullptr) *real = static_cast<float>(static_cast<double>(a) * b / c);
  if (rounded != nullptr) *rounded = static_cast<uint16_t>(rlb_RoundMulDiv(a, b, c));
  return 0;
}

// Reads a mask of three seven-bit lanes starting at bits 0, 8 and 16, in which a single bit stands
// for a level from -3 to 3. For 0x2000 the second lane holds 0x20, bit 5, which gives 2. No bit,
// several bits or a bit outside the lanes gives 0, the same as the middle level.
int8_t rlb_LevelOfMask(uint32_t mask) {
  for (int lane = 0; lane < 3; ++lane) {
    const uint32_t bits = (mask >> (8 * lane)) & 0x7F;
    const uint32_t rest = mask & ~(uint32_t{0x7F} << (8 * lane));
    // bits & (bits - 1) clears the lowest set bit, so a nonzero result means that the lane has
    // more than one.
    if (bits == 0 || rest != 0 || (bits & (bits - 1)) != 0) continue;
    int pos = 0;
    while (((bits >> pos) & 1) == 0) ++pos;
    return static_cast<int8_t>(pos - 3);
  }
  return 0;
}

int8_t rlb_MapLevelMask(GFXPDEV* pdev, DDMID id) {
  return rlb_LevelOfMask(static_cast<uint32_t>(pdev_GetSettingLong(pdev, id)));
}

namespace {
struct RlbPaperSearch {
  uint16_t value;
  uint16_t code;
};
// Searches by the second value of a pair and keeps the first. Returning ends this table only: if
// the visitor is called again for another table, a match there replaces the earlier code.
void RlbPaperVisit(void* user, const DCFPAIR* pairs, uint16_t count) {
  auto* s = static_cast<RlbPaperSearch*>(user);
  for (uint16_t i = 0; i < count; ++i) {
    if (static_cast<uint16_t>(pairs[i].second.value) == s->value) {
      s->code = static_cast<uint16_t>(pairs[i].first.value);
      return;
    }
  }
}
}  // namespace

// A result of 0 covers both a value that is not listed and a walk that failed.
uint16_t rlb_FindPaperCode(GFXPDEV* pdev, uint16_t value) {
  if (pdev == nullptr || pdev->command == nullptr) return 0;
  RlbPaperSearch s{value, 0};
  if (rlb_ForEachPairTable(pdev->command->output, RlbPaperVisit, &s) != 0) return 0;
  return s.code;
}

int rlb_CompleteLibraryName(char16_t* path) {
  const size_t n = std::char_traits<char16_t>::length(path);
  if (n < 2) return 0;
  // Starts left of the last three characters and goes backwards, so the rightmost "?" there
  // decides: "QR?S.DLL" becomes "QRzd.DLL". The replacement is as long as what it replaces, so
  // path is changed in place. The character at index 0 is not examined.
  size_t i = n <= 3 ? n - 1 : n - 4;
  for (; i >= 1; --i) {
    if (path[i] != u'?') continue;
    if (path[i + 1] == u'S' || path[i + 1] == u's') {
      path[i] = u'z';
      path[i + 1] = u'd';
      return 0;
    }
    RlbReport(u"QRDSDecmp.DLL Name missing Error!", u"ddd_GetDLLName Error");
    return -1;
  }
  return 0;
}

int rlb_LoadPath(CMDCTX* ctx, const char16_t* path) {
  if (ctx == nullptr || ctx->rlb == nullptr || path == nullptr) return -1;
  auto* table = static_cast<RLBTABLE*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(RLBTABLE)));
  if (table == nullptr) {
    RlbReport(u"QRDSDecmp.DLL Load Error!", u"CD_MALLOC Error");
    return -1;
  }
  std::string utf8;
  // A path that cannot be converted takes the same failure branch as a library that cannot be
  // loaded.
  HMODULE module = CP_Utf16ToUtf8(path, &utf8) ? LoadLibraryA(utf8.c_str()) : nullptr;
  if (module == nullptr) {
    RlbReport(u"QRDSDecmp.DLL Load Error!", u"LoadLibrary Error");
    RlbFree(ctx, table);
    return -1;
  }
  for (int i = 0; i < kRlbEntryCount; ++i) {
    table->entry[i] = GetProcAddress(module, kRlbEntryNames[i]);
    // One missing entry undoes everything, module and counted block alike, so the context never
    // holds a partly bound table.
    if (table->entry[i] == nullptr) {
      FreeLibrary(module);
      RlbReport(u"QRDSDecmp.DLL Load Error!", u"GetProcAddress Error");
      RlbFree(ctx, table);
      return -1;
    }
  }
  table->module = module;
  ctx->rlb->table = table;
  return 0;
}

int rlb_Load(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->command == nullptr) return -1;
  // The full path is asked for only when the bare name passes the check; a refused name and a
  // missing path then share one error branch.
  char16_t* path = RlbPlainModelString(pdev->command->output, kLibraryString)
                       ? rlb_ModelDllName(pdev->command->output, kLibraryString)
                       : nullptr;
  if (path == nullptr) {
    RlbReport(u"QRDSDecmp.DLL Load Error!", u"ddd_GetDLLName Error");
    ddi_TracePrint("raster library: the model names no library file of the driver's folder");
    SetLastError(ERROR_MOD_NOT_FOUND);
    return -1;
  }
  // The result is not looked at: a "?" that cannot be completed leaves path as it was, and
  // rlb_LoadPath decides whether that file loads.
  rlb_CompleteLibraryName(path);
  const int r = rlb_LoadPath(pdev->command, path);
  if (r != 0) {
    // The document cannot start without the library: the application and
    // the trace log learn which file the model named.
    std::string name;
    CP_Utf16ToUtf8(path, &name);
    ddi_TracePrint("raster library: %s cannot be loaded with its entry points", name.c_str());
    SetLastError(ERROR_MOD_NOT_FOUND);
  }
  GlobalFree(path);
  return r;
}

int rlb_InitializeLibrary(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->command == nullptr || pdev->command->rlb == nullptr) return -1;
  RLBCONTEXT* rlb = pdev->command->rlb;
  if (!RlbPlainModelString(pdev->command->output, kResourceString)) return -1;
  char16_t* path = rlb_ModelDllName(pdev->command->output, kResourceString);
  if (path == nullptr) return -1;
  // The zero fill matters, because rlb_PathToBlock copies the path without its terminator.
  QR_ResourcePath resources{};
  resources.size = sizeof resources;
  const bool ok = rlb_PathToBlock(path, resources.path);
  // Freed before the result is tested, so both outcomes release the path.
  GlobalFree(path);
  if (!ok) return -1;
  // Needs the bound table and the parameter blocks in place, which is why rlb_Setup calls this
  // function last.
  rlb->library = rlb_Initialize(rlb->table, rlb->init, rlb->channel, rlb->sink, rlb->color, rlb->debug, &resources);
  return rlb->library != nullptr ? 0 : -1;
}

int rlb_FinalizeLibrary(CMDCTX* ctx) {
  if (ctx == nullptr || ctx->rlb == nullptr || ctx->rlb->table == nullptr || ctx->rlb->library == nullptr)
    return 0;
  const int r = rlb_Finalize(ctx->rlb->table, ctx->rlb->library);
  // Cleared even when finalising failed, so a second call returns 0 instead of passing a dead
  // handle to the library.
  ctx->rlb->library = nullptr;
  return r;
}

int rlb_InitOutputList(CMDCTX* ctx) {
  RLBCONTEXT* rlb = ctx->rlb;
  auto* list = static_cast<RLBOUTLIST*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(RLBOUTLIST)));
  if (list == nullptr) return -1;
  // Stored before the other allocations, so that after a failure rlb_Unload still finds the list
  // and whatever hangs on it.
  rlb->outputList = list;
  auto* node = static_cast<RLBOUTNODE*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(RLBOUTNODE)));
  list->counted = CD_MALLOC(ctx, &ctx->liveBlocks, 4);
  if (node == nullptr || list->counted == nullptr) {
    // The node is not linked yet and would be lost, so it is freed here; the counted block is
    // already reachable through the list.
    RlbFree(ctx, node);
    return -1;
  }
  // One node spans the whole work buffer, which must therefore be allocated first. The node only
  // borrows it: rlb_Unload frees the buffer through the context's own field.
  node->buffer = rlb->workBuffer;
  node->size = rlb->workBufferSize;
  list->totalSize = rlb->workBufferSize;
  list->firstNode = node;
  list->lastNode = node;
  return 0;
}

// Stops at the first step that fails and leaves what was built so far in the context; rlb_Unload
// is what releases it. The block count starts at zero here, so it describes this document alone.
int rlb_Setup(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->command == nullptr || pdev->command->output == 0) return -1;
  CMDCTX* ctx = pdev->command;
  ctx->liveBlocks = 0;
  ctx->rlb = static_cast<RLBCONTEXT*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(RLBCONTEXT)));
  if (ctx->rlb == nullptr) return -1;
  RLBCONTEXT* rlb = ctx->rlb;
  rlb->pageRecord.bytes[0] = 48;
  rlb->pageInfo.unread = 20;
  rlb->workBufferSize = kRlbWorkBufferSize;
  rlb->workBuffer = CD_MALLOC(ctx, &ctx->liveBlocks, rlb->workBufferSize);
  if (rlb->workBuffer == nullptr) return -1;
  if (rlb_InitOutputList(ctx) != 0) return -1;
  rlb->pendingKind = 0;
  rlb->reserved = 0;
  if (rlb_FillSinkParams(pdev, rlb) != 0) return -1;
  if (rlb_FillOutputChannel(rlb, pdev) != 0) return -1;
  if (rlb_Load(pdev) != 0) return -1;
  if (rlb_FillColorParams(pdev, rlb) != 0) return -1;
  if (rlb_FillInitParams(pdev, rlb) != 0) return -1;
  if (rlb_FillDebugFileBlock(pdev, rlb) != 0) return -1;
  return rlb_InitializeLibrary(pdev);
}

int rlb_Unload(CMDCTX* ctx) {
  if (ctx == nullptr || ctx->rlb == nullptr) return 0;
  RLBCONTEXT* rlb = ctx->rlb;
  // Comes first because finalising calls through the table, which is released further down with
  // the module. Its result is what the function returns, while the release goes on even after a
  // failure.
  int result = rlb_FinalizeLibrary(ctx);
  // A pending image would otherwise stay counted.
  cmd_DropPendingImage(ctx);
  // The members go before the list that holds their pointers. lastNode names the same block as
  // firstNode and must not be freed again.
  if (rlb->outputList != nullptr) {
    RlbFree(ctx, rlb->outputList->firstNode);
    RlbFree(ctx, rlb->outputList->counted);
    RlbFreeField(ctx, rlb->outputList);
  }
  RlbFreeField(ctx, rlb->color);
  RlbFreeField(ctx, rlb->sink);
  RlbFreeField(ctx, rlb->channel);
  RlbFreeField(ctx, rlb->init);
  RlbFreeField(ctx, rlb->jobHeader);
  RlbFreeField(ctx, rlb->jobTrailer);
  RlbFreeField(ctx, rlb->debug);
  RlbFreeField(ctx, rlb->workBuffer);
  if (rlb->table != nullptr) {
    // The module handle lives in the table, so the library is released before the table's block.
    FreeLibrary(rlb->table->module);
    RlbFreeField(ctx, rlb->table);
  }
  RlbFree(ctx, rlb);
  // With the field cleared, another call finds nothing to do and returns 0.
  ctx->rlb = nullptr;
  // By now each counted block should be back, so a remaining count means that one was not
  // released. This is only reported and does not change the result.
  if (ctx->liveBlocks > 0) RlbReport(u"Global Memoryが残ってる！！", u"Memory Error");
  return result;
}
