// The six blocks that initialise the raster library, filled byte by byte
// from the document's settings.
#include <cstring>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rlb/RLB_Binding.h"
#include "gfx/rlb/RLB_Model.h"
#include "gfx/tmp/TMP_Store.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Builds the blocks handed to the raster library at start-up from the job's settings. Each fill
// function allocates a zeroed block counted in the context, hangs it on the RLBCONTEXT at once and
// only then fills it. A later failure returns -1 with the block still attached, so unloading the
// context is what frees it. Numeric fields are mostly written by byte offset, and bytes left
// unwritten stay zero. Settings pick the values through small tables and case chains.
constexpr uint16_t kOutputResolution = 600;
constexpr uint16_t kDefaultPaperCode = 64;

// Stores the low byte first whatever the host's byte order, and drops bits above the sixteenth:
// 600 (0x0258) becomes 58 02.
void BlkPut16(uint8_t* b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void BlkPut32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int16_t BlkShort(GFXPDEV* pdev, DDMID id) { return pdev_GetSettingShort(pdev, id); }
// Only the value 1 counts as on; 2 or a negative setting reads as off.
bool BlkFlag(GFXPDEV* pdev, DDMID id) { return pdev_GetSettingShort(pdev, id) == 1; }

template <typename T>
T* BlkAlloc(CMDCTX* ctx) {
  return static_cast<T*>(CD_MALLOC(ctx, &ctx->liveBlocks, sizeof(T)));
}

}  // namespace

// A model string that names a library beside the driver must be a plain
// file name: a separator or ".." would reach outside the driver's folder.
bool rlb_IsPlainName(const char16_t* name) {
  // A null name, as a failed model read gives, is refused here, so callers need no check of their
  // own.
  if (name == nullptr || *name == 0) return false;
  std::u16string_view s(name);
  if (s.find_first_of(u"/\\") != std::u16string_view::npos) return false;
  return s.find(u"..") == std::u16string_view::npos;
}

int rlb_FillSinkParams(GFXPDEV* pdev, RLBCONTEXT* rlb) {
  if (pdev == nullptr || pdev->command == nullptr || rlb == nullptr) return -1;
  auto* block = BlkAlloc<QR_EdgeSinkSpec>(pdev->command);
  if (block == nullptr) return -1;
  rlb->sink = block;
  uint8_t* b = reinterpret_cast<uint8_t*>(block);
  // Both rows are written twice, kFirst at offsets 8 and 48, kSecond at 24 and 72, four words
  // each.
  static const uint32_t kFirst[4] = {1, 1, 0, 0};
  static const uint32_t kSecond[4] = {4, 4, 1, 3};
  BlkPut32(b, 0, sizeof(QR_EdgeSinkSpec));
  for (int i = 0; i < 4; ++i) {
    BlkPut32(b, 8 + 4 * i, kFirst[i]);
    BlkPut32(b, 24 + 4 * i, kSecond[i]);
    BlkPut32(b, 48 + 4 * i, kFirst[i]);
    BlkPut32(b, 72 + 4 * i, kSecond[i]);
  }
  BlkPut32(b, 40, 8);
  BlkPut32(b, 64, 8);
  BlkPut32(b, 88, 0x6200);
  // Filters fill two parallel arrays, ids from offset 96 and values from 160, which leaves room
  // for sixteen. next moves only when a filter is added, so entries stay packed: without 1325, id
  // 0x3002 takes slot 0.
  int next = 0;
  auto filter = [&](uint32_t id, uint32_t value) {
    BlkPut32(b, 96 + 4 * next, id);
    BlkPut32(b, 160 + 4 * next, value);
    ++next;
  };
  if (BlkFlag(pdev, 1325)) filter(0x3001, 5);
  if (BlkFlag(pdev, 1319)) {
    const int16_t colour = BlkShort(pdev, 270), edge = BlkShort(pdev, 471);
    uint32_t v;
    // With setting 270 at 1, edges 0, 1 and 2 give 10, 7 and 8, and other edges give 9. Otherwise
    // edge 0 is the case that also looks at setting 390.
    if (colour == 1) v = edge == 0 ? 10 : edge == 1 ? 7 : edge == 2 ? 8 : 9;
    else if (edge == 1) v = 4;
    else if (edge == 2) v = 5;
    else if (edge != 0) v = 6;
    else v = BlkShort(pdev, 390) == 2 ? 2 : 1;
    filter(0x3002, v);
  }
  const int16_t digital = BlkShort(pdev, 1861);
  if (digital != 0) filter(0x3004, digital == 1 ? 0x104 : digital == 2 ? 0x205 : 0x306);
  // 1318 wins when both flags are on, so 0x3003 is added at most once.
  if (BlkFlag(pdev, 1318)) filter(0x3003, 35);
  else if (BlkFlag(pdev, 1320)) filter(0x3003, 70);
  BlkPut32(b, 224, 0x2001);
  BlkPut32(b, 228, 5);
  const uint16_t paper = rlb_FindPaperCode(pdev, static_cast<uint16_t>(BlkShort(pdev, 4355)));
  BlkPut32(b, 232, paper != 0 ? paper : kDefaultPaperCode);
  return 0;
}

int rlb_FillOutputChannel(RLBCONTEXT* rlb, GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->command == nullptr || rlb == nullptr) return -1;
  CMDCTX* ctx = pdev->command;
  auto* block = BlkAlloc<QR_OutputChannel>(ctx);
  if (block == nullptr) return -1;
  rlb->channel = block;
  block->size = sizeof(QR_OutputChannel);
  block->handle = ctx->output;
  char16_t dir[261] = {};
  // The size is in bytes here: 261 characters of two bytes are 522.
  if (rlb_ModuleDirectory(dir, 522) != 1) return -1;
  char16_t* name = rlb_ModelText(ctx->output, 12);
  if (!rlb_IsPlainName(name)) {
    GlobalFree(name);
    return -1;
  }
  std::u16string path = std::u16string(dir) + name;
  GlobalFree(name);
  // Replaces the last question mark, so "libqr?S.so" becomes "libqrIS.so". The name is not empty
  // at this point, so size() - 1 cannot wrap.
  for (size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == u'?') {
      path[i] = u'I';
      break;
    }
  }
  return rlb_PathToBlock(path.c_str(), block->libraryPath) ? 0 : -1;
}

int rlb_FillColorParams(GFXPDEV* pdev, RLBCONTEXT* rlb) {
  if (pdev == nullptr || pdev->command == nullptr || rlb == nullptr) return -1;
  auto* block = BlkAlloc<QR_ColorParams>(pdev->command);
  if (block == nullptr) return -1;
  rlb->color = block;
  uint8_t* b = reinterpret_cast<uint8_t*>(block);
  int result = 0;
  const bool mono = BlkShort(pdev, 270) == 1;
  uint32_t words[3] = {0, 0, 0};
  const int16_t classes = BlkShort(pdev, 273);
  const bool text = BlkFlag(pdev, 1309), graphics = BlkFlag(pdev, 1306);
  if (BlkFlag(pdev, 1314)) {
    // With 1314 on, bit k of setting 273 switches class k alone, and text or graphics add bit 2
    // only to a class already on. Setting 273 at 5 with both flags gives 3, 0, 1.
    for (int k = 0; k < 3; ++k)
      if ((classes >> k) & 1) words[k] |= 1;
    if (text && (words[0] & 1)) words[0] |= 2;
    if (graphics && (words[1] & 1)) words[1] |= 2;
  } else {
    // With 1314 off, one set bit switches on all three classes, and text and graphics no longer
    // depend on it. Setting 273 at 2 with text gives 3, 1, 1.
    if (classes & 7)
      for (uint32_t& w : words) w |= 1;
    if (text) words[0] |= 3;
    if (graphics) words[1] |= 3;
  }
  if (BlkFlag(pdev, 286)) {
    static const uint32_t kWhite[] = {5000, 6500, 9300};
    static const uint32_t kGamma[] = {10, 14, 18, 22, 26};
    const int16_t white = BlkShort(pdev, 287), gamma = BlkShort(pdev, 288);
    // Indexes the tables do not hold fail, as those outside the accepted range.
    if (white < 0 || white > 2 || gamma < 0 || gamma > 4) {
      // The failure is kept in result rather than returned, so the rest of the block is still
      // filled.
      result = -1;
    } else {
      for (int k = 0; k < 3; ++k) {
        BlkPut32(b, 16 + 8 * k, kWhite[white]);
        BlkPut32(b, 20 + 8 * k, kGamma[gamma]);
      }
    }
    for (uint32_t& w : words) w |= 1;
  }
  uint32_t screens[3];
  bool lastCase = false;
  const int16_t screen = BlkShort(pdev, 293), halftone = BlkShort(pdev, 390);
  auto set = [&screens](uint32_t a, uint32_t c) {
    screens[0] = a;
    screens[1] = a;
    screens[2] = c;
  };
  // Monochrome is tested first, so the screen and halftone settings have no effect on it.
  if (mono) set(1, 2);
  else if (screen == 1) set(13, 14);
  else if (screen == 2) {
    if (halftone == 1 || halftone == 4) set(5, 6);
    else if (halftone == 2) set(3, 4);
    else if (halftone == 6) set(7, 8);
    else if (halftone == 9) set(9, 10);
    else set(1, 2);
  } else if (screen == 3) {
    const int16_t intent = BlkShort(pdev, 23);
    if (intent == 2) set(15, 16);
    else if (intent == 3) set(17, 18);
    else set(19, 20);
  } else {
    set(21, 21);
    lastCase = true;
  }
  // Overrides the screens chosen above but leaves lastCase alone: an unlisted screen value with
  // 1355 on gives 23, 23, 24 and still gets 0x1000.
  if (!mono && BlkFlag(pdev, 1355)) set(23, 24);
  for (int k = 0; k < 3; ++k) {
    words[k] |= 0x400 | 0x800;
    if (lastCase) words[k] |= 0x1000;
    BlkPut32(b, 4 + 4 * k, words[k]);
    BlkPut32(b, 56 + 4 * k, screens[k]);
  }
  BlkPut16(b, 52, 1);
  BlkPut16(b, 54, mono ? 4 : 3);
  // The order matters when both flags are on: all twelve bytes become 128, then the first of each
  // four becomes 77.
  if (BlkFlag(pdev, 1320)) std::memset(b + 68, 128, 12);
  if (BlkFlag(pdev, 1318))
    for (int k = 0; k < 3; ++k) b[68 + 4 * k] = 77;
  // Each row fills three bytes of a group of four, and the fourth stays zero. Setting 398 is row
  // 1, column 0, so it lands in byte 4. The sixteen bytes are then repeated for each class.
  static const DDMID kLevels[4][3] = {{401, 402, 403}, {398, 399, 400}, {395, 396, 397}, {392, 393, 394}};
  uint8_t group[16] = {};
  for (int g = 0; g < 4; ++g)
    for (int i = 0; i < 3; ++i) group[4 * g + i] = static_cast<uint8_t>(rlb_MapLevelMask(pdev, kLevels[g][i]));
  for (int k = 0; k < 3; ++k) std::memcpy(b + 80 + 16 * k, group, sizeof group);
  return result;
}

int rlb_FillInitParams(GFXPDEV* pdev, RLBCONTEXT* rlb) {
  if (pdev == nullptr || pdev->command == nullptr || rlb == nullptr) return -1;
  auto* block = BlkAlloc<QR_InitParams>(pdev->command);
  if (block == nullptr) return -1;
  rlb->init = block;
  uint8_t* b = reinterpret_cast<uint8_t*>(block);
  BlkPut32(b, 0, sizeof(QR_InitParams));
  BlkPut16(b, 16, kOutputResolution);
  BlkPut16(b, 18, kOutputResolution);
  // A mode that leaves the resolution open is printed at the device's, as
  // the job's device resolution is.
  BlkPut16(b, 20, static_cast<uint16_t>(job_InputResolution(&pdev->devmode, pdev->settings, 20)));
  BlkPut16(b, 22, static_cast<uint16_t>(job_InputResolution(&pdev->devmode, pdev->settings, 21)));
  const uint16_t image = BlkShort(pdev, 1302) == 1 ? 200 : 600;
  BlkPut16(b, 24, image);
  BlkPut16(b, 26, image);
  BlkPut16(b, 28, static_cast<uint16_t>(rlb_RoundMulDiv(3048, kOutputResolution, 254)));
  // 9000 * 600 / 254 is 21259.84, which rounds to 21260; the 3048 above gives exactly 7200.
  BlkPut16(b, 30, static_cast<uint16_t>(rlb_RoundMulDiv(9000, kOutputResolution, 254)));
  const int16_t duplex = BlkShort(pdev, 16);
  uint16_t mode = 1;
  // Setting 16 at 2 gives mode 2 unless setting 321 is also 2, which makes it 3. Values other than
  // 2 and 3 give mode 1.
  if (duplex == 3 || (duplex == 2 && BlkShort(pdev, 321) == 2)) mode = 3;
  else if (duplex == 2) mode = 2;
  BlkPut16(b, 292, mode);
  // The library makes its own files inside the driver's private folder.
  // It appends its names to the directory as it is, so the directory ends
  // with the separator: without it the files would land beside the folder,
  // in the shared temporary directory.
  std::string dir = tmp_PrivateDirectory();
  if (dir.empty()) return -1;
  if (dir.back() != '/') dir += '/';
  // Checked after the separator is added, and keeps one byte free: the copy brings no terminator
  // and relies on the zeroed block for it.
  if (dir.size() > QR_PATH_BYTES - 1) return -1;
  std::memcpy(block->temporaryDirectory, dir.data(), dir.size());
  return 0;
}

int rlb_FillDebugFileBlock(GFXPDEV* pdev, RLBCONTEXT* rlb) {
  if (pdev == nullptr || pdev->command == nullptr || rlb == nullptr) return -1;
  auto* block = BlkAlloc<QR_DebugFile>(pdev->command);
  if (block == nullptr) return -1;
  rlb->debug = block;
  block->size = sizeof(QR_DebugFile);
  char16_t dir[261] = {};
  // The size is in characters here, unlike the byte count rlb_ModuleDirectory takes.
  if (rlb_SystemDirectory(dir, 261) != 1) return -1;
  std::u16string path(dir);
  while (!path.empty() && (path.back() == u'/' || path.back() == u'\\')) path.pop_back();
  // The suffix brings its own leading backslash, which is why trailing separators were stripped
  // first.
  path += u"\\Spool\\Drivers\\w32x86\\3\\QZDBG.tmp";
  return rlb_PathToBlock(path.c_str(), block->path) ? 0 : -1;
}
