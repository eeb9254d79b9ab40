// The font processor's object, page brackets, font selection and glyph
// register.
#include <cmath>
#include <cstring>

#include "Library/Decomposer/Font/FONT_Core.h"
#include "Library/Decomposer/Font/GOC_Converter.h"
#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "platform/osver/OsVersion.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Carries the font processor from creation through pages, font selection and text to its end.
// FONT_Create builds the core with its converter and glyph cache, which last across pages, while
// the device contexts and the selected font belong to one page and are made and released by the
// page brackets. FONT_SetLogFont needs an open page: it splits the matrix into angle and scales,
// selects a GDI font and decides whether glyphs come from outlines. The text calls then work from
// the state it left in the core. The register collects drawn characters between its own start and
// end calls, and ending the page empties it as well.
constexpr double kPi = 3.1415926535;

// Pulls a value within 1e-7 of a whole number onto it: 89.99999999 and 90.00000001 both give 90,
// and 45.5 stays. It holds for values of zero or more only, since -2.5 would come back as -2; the
// callers pass square roots and normalised angles.
double Snap(double v) {
  const double t = std::trunc(v);
  if (std::trunc(v + 1e-7) != t) return std::trunc(v + 1e-7);
  if (v - t < 1e-7) return t;
  return v;
}

void ReleaseFont(FONT_Core* core) {
  if (core->savedFont == nullptr || core->memoryDc == nullptr) return;
  // Putting the saved font back returns ours, which can then be deleted; GDI objects must not be
  // deleted while selected into a context.
  gdifont::DeleteObject(gdifont::SelectObject(core->memoryDc, core->savedFont));
  core->savedFont = nullptr;
}

void SelectFont(FONT_Core* core) {
  ReleaseFont(core);
  const IMG_LogFontRecord& r = core->logFont;
  gdifont::HFONT font = nullptr;
  if (r.faceNameEncoding == 2) {
    gdifont::LOGFONTW w{};
    // Copies the fields ahead of the face name in one piece, which relies on the record starting
    // with the same layout as the GDI structure. Height and width are then replaced by the values
    // scaled for the page.
    std::memcpy(&w, &r, offsetof(gdifont::LOGFONTW, lfFaceName));
    w.lfEscapement = w.lfOrientation = r.lfEscapement;
    w.lfHeight = core->gdiHeight;
    w.lfWidth = core->gdiWidth;
    // Whole code units only, and never more than the name field holds.
    int units = r.lfFaceNameSize == 0 ? 0 : ((r.lfFaceNameSize - 1) >> 1) + 1;
    if (units > gdifont::LF_FACESIZE - 1) units = gdifont::LF_FACESIZE - 1;
    // The name arrives with the high byte first: 0x30 0x42 becomes 0x3042. The zeroed structure
    // supplies the terminator.
    for (int i = 0; i < units; ++i)
      w.lfFaceName[i] = char16_t(r.lfFaceName[2 * i] << 8 | r.lfFaceName[2 * i + 1]);
    font = gdifont::CreateFontIndirectW(&w);
  } else {
    gdifont::LOGFONTA a{};
    std::memcpy(&a, &r, offsetof(gdifont::LOGFONTA, lfFaceName));
    a.lfEscapement = a.lfOrientation = r.lfEscapement;
    a.lfHeight = core->gdiHeight;
    a.lfWidth = core->gdiWidth;
    const int bytes = r.lfFaceNameSize < gdifont::LF_FACESIZE - 1 ? r.lfFaceNameSize : gdifont::LF_FACESIZE - 1;
    std::memcpy(a.lfFaceName, r.lfFaceName, std::size_t(bytes));
    font = gdifont::CreateFontIndirectA(&a);
  }
  // Keeps the context's former font for ReleaseFont. Without a context nothing would own the new
  // font, so it is deleted at once.
  if (font != nullptr && core->memoryDc != nullptr)
    core->savedFont = gdifont::SelectObject(core->memoryDc, font);
  else if (font != nullptr)
    gdifont::DeleteObject(font);
}

FONT_Core* Core(FONT_Processor* p) { return p == nullptr ? nullptr : p->core; }

// Also takes down a core that was only partly built, since its unset members are null. The
// converter goes before the memory context it was made from, and the cache before the block it
// lies in.
void DestroyCore(FONT_Core* core) {
  if (core == nullptr) return;
  IMG_Sys* s = core->services;
  if (core->fontRegister != nullptr) {
    FONT_Register_Clear(core->fontRegister);
    IMG_Sys_Free(s, core->fontRegister);
  }
  if (core->converter != nullptr) GOC_Context_Destroy(core->converter);
  if (core->converterMemory != nullptr) GOC_MemoryContext_Destroy(core->converterMemory);
  if (core->cache != nullptr) FONT_GlyphCache_Destroy(core->cache);
  if (core->cacheBlock != nullptr) IMG_Sys_Free(s, core->cacheBlock);
  FONT_DigestMemo_Destroy(core->digestMemo);
  IMG_Sys_Free(s, core);
}

}  // namespace

// Brings an angle into the range from 0 up to but not including 360: -90 gives 270 and 725 gives
// 5. The order of the loops matters, because a tiny negative such as -1e-20 rounds to exactly 360
// in the first and needs the second to become 0.
double FONT_NormaliseAngle(double angle) {
  while (angle < 0) angle += 360;
  while (angle >= 360) angle -= 360;
  return angle;
}

int32_t FONT_GetSystemClass() {
  // The extended record is tried first; the plain one is what answers here.
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 156;
  if (!GetVersionExA(&info)) {
    info = OSVERSIONINFOA{};
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    if (!GetVersionExA(&info)) return 0;
  }
  // Platform 1 is the Windows 9x line and platform 2 the NT line. A pair that is not listed gives
  // 0, which FONT_Create treats like class 4 by turning outlines off.
  const DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
  if (info.dwPlatformId == 1 && major == 4) {
    if (minor == 0) return 1;
    if (minor == 10) return 2;
    if (minor == 90) return 3;
  }
  if (info.dwPlatformId == 2) {
    if (major == 4 && minor == 0) return 4;
    if (major == 5 && minor == 0) return 5;
    if (major == 5 && minor == 1) return 6;
  }
  return 0;
}

// Reads the scales as the lengths of (a, b) and (c, d) and the angle from the direction of (a, b).
// For a = 0, b = 2, c = -2, d = 0 both scales are 2 and the angle is 90. A mirrored matrix is not
// reported as such: a = 1, d = -1 gives angle 0 and scales 1 and 1. On failure the outputs are
// left untouched.
int FONT_DecomposeMatrix(const FONT_Matrix& m, double* angle, double* xScale, double* yScale) {
  const double sx = std::sqrt(m.a * m.a + m.b * m.b);
  const double sy = std::sqrt(m.c * m.c + m.d * m.d);
  // Refuses a matrix that flattens an axis or shears: a = 1, b = 0, c = 0.5, d = 1 leaves 0.5
  // here, far above the tolerance.
  if (sy < 1e-7 || sx < 1e-7 || std::fabs(sx * m.b * m.d / sy + m.a * m.c) > 1e-7) return 1;
  double a = m.a / sx;
  // Rounding can push the quotient just past 1, where acos would return NaN.
  if (a > 1) a = 1;
  if (a < -1) a = -1;
  double deg = std::acos(a) * 180 / kPi;
  // The arc cosine covers only 0 to 180, so the sign of b picks the other half: with b = -2 the
  // example's 90 becomes -90 and then 270.
  if (m.b < 0) deg = -deg;
  *angle = Snap(FONT_NormaliseAngle(deg));
  // Snapping can lift 359.99999999 to 360, which has to become 0 again.
  if (*angle >= 360) *angle -= 360;
  *xScale = Snap(sx);
  *yScale = Snap(sy);
  return 0;
}

int FONT_DecomposeMatrixExact(const FONT_Matrix& m, double* angle, double* xScale,
                              double* yScale) {
  const double sx = std::sqrt(m.a * m.a + m.b * m.b);
  const double sy = std::sqrt(m.c * m.c + m.d * m.d);
  // Here c = 1e-9 beside a = d = 1 and b = 0 is refused, though FONT_DecomposeMatrix accepts it.
  // The angle and the scales are still snapped afterwards.
  if (sx == 0 || sy == 0 || sx * m.b * m.d / sy + m.a * m.c != 0) return 1;
  double a = m.a / sx;
  if (a > 1) a = 1;
  if (a < -1) a = -1;
  double deg = std::acos(a) * 180 / kPi;
  if (m.b < 0) deg = -deg;
  *angle = Snap(FONT_NormaliseAngle(deg));
  if (*angle >= 360) *angle -= 360;
  *xScale = Snap(sx);
  *yScale = Snap(sy);
  return 0;
}

FONT_Processor* FONT_Create(IMG_Sys* services, void* pageManager, int32_t resolutionX,
                            int32_t resolutionY, int32_t, int32_t) {
  if (services == nullptr) return nullptr;
  auto* p = static_cast<FONT_Processor*>(IMG_Sys_Alloc(services, sizeof(FONT_Processor)));
  if (p == nullptr) return nullptr;
  p->services = services;
  p->pageManager = static_cast<PM_PageManager*>(pageManager);
  p->core = nullptr;
  auto* core = static_cast<FONT_Core*>(IMG_Sys_Alloc(services, sizeof(FONT_Core)));
  if (core == nullptr) return nullptr;
  // The zero fill lets DestroyCore run after any of the failures below, and leaves the page's
  // handles null until a page starts.
  std::memset(static_cast<void*>(core), 0, sizeof *core);
  core->services = services;
  core->pageManager = p->pageManager;
  core->fontRegister = static_cast<FONT_Register*>(IMG_Sys_Alloc(services, sizeof(FONT_Register)));
  if (core->fontRegister == nullptr) {
    DestroyCore(core);
    return nullptr;
  }
  *core->fontRegister = FONT_Register{services, 0, nullptr, nullptr};
  core->converterMemory = GOC_MemoryContext_Create(services);
  if (core->converterMemory != nullptr) core->converter = GOC_Context_Create(core->converterMemory);
  if (core->converter == nullptr) {
    DestroyCore(core);
    return nullptr;
  }
  core->cacheBlock = IMG_Sys_Alloc(services, FONT_CacheBlockSize);
  if (core->cacheBlock != nullptr)
    core->cache = FONT_GlyphCache_Create(services, core->cacheBlock, FONT_CacheBlockSize);
  if (core->cache == nullptr) {
    DestroyCore(core);
    return nullptr;
  }
  core->resolutionX = resolutionX;
  core->resolutionY = resolutionY;
  core->systemClass = FONT_GetSystemClass();
  // Classes 0 and 4 never use outlines. Classes 1 to 3 get both low flag bits as the default for
  // records that bring no flags of their own.
  if (core->systemClass == 0 || core->systemClass == 4) core->outlinesDisabled = 1;
  if (core->systemClass >= 1 && core->systemClass <= 3) core->defaultFlags = 3;
  p->core = core;
  return p;
}

int FONT_Destroy(FONT_Processor* p) {
  if (p == nullptr) return 1;
  if (p->core != nullptr) {
    // Ending the page first releases the selected font and the device contexts; with no page open
    // the handles are null and nothing is released.
    FONT_EndPage(p);
    DestroyCore(p->core);
  }
  IMG_Sys_Free(p->services, p);
  return 0;
}

int FONT_StartPage(FONT_Processor* p, const FONT_PageRecord* page) {
  FONT_Core* core = Core(p);
  if (core == nullptr || page == nullptr) return 1;
  std::memcpy(core->pageRect, page->values, sizeof core->pageRect);
  core->neutralAlignment = 22;
  core->recording = 0;
  // The handles are overwritten without being released, so a page must be ended before the next
  // one starts.
  core->savedFont = nullptr;
  core->displayDc = gdifont::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  core->memoryDc = gdifont::CreateCompatibleDC(core->displayDc);
  gdifont::SetMapMode(core->displayDc, gdifont::MM_TEXT);
  core->glyphsMade = 0;
  return 0;
}

int FONT_EndPage(FONT_Processor* p) {
  FONT_Core* core = Core(p);
  if (core == nullptr) return 0;
  // The font has to leave the context before the context is deleted.
  ReleaseFont(core);
  if (core->memoryDc != nullptr) gdifont::DeleteDC(core->memoryDc);
  if (core->displayDc != nullptr) gdifont::DeleteDC(core->displayDc);
  core->memoryDc = core->displayDc = nullptr;
  // Entries handed out by FONT_GetFontRegister are freed here.
  FONT_Register_Clear(core->fontRegister);
  core->recording = 0;
  return 0;
}

int FONT_StartText(FONT_Processor* p, const FONT_TextPaint* paint) {
  FONT_Core* core = Core(p);
  if (core == nullptr || paint == nullptr) return 1;
  core->paint = *paint;
  // The caller's rop is not used: the stored paint and the page manager's object both get 12, so
  // the two places must stay in step.
  core->paint.rop = 12;
  return PM_PageManager_StartObject(core->pageManager, paint->kind, paint->colour, paint->pattern,
                                    12) != 0
             ? 1
             : 0;
}

int FONT_EndText(FONT_Processor* p) {
  FONT_Core* core = Core(p);
  if (core == nullptr) return 1;
  return PM_PageManager_EndObject(core->pageManager) != 0 ? 1 : 0;
}

// The two arguments are addresses: a log font record, which is also written to, and six doubles in
// the order of FONT_Matrix. A refused matrix leaves the previous font selected, but the fields set
// before that check are already changed.
int FONT_SetLogFont(FONT_Processor* p, intptr_t logFont, intptr_t matrix) {
  FONT_Core* core = Core(p);
  auto* r = reinterpret_cast<IMG_LogFontRecord*>(logFont);
  const auto* m = reinterpret_cast<const double*>(matrix);
  if (core == nullptr || r == nullptr || m == nullptr) return 1;
  if (r->lfEscapement != r->lfOrientation) return 1;
  // Escapement counts tenths of a degree, so 900 is 90 degrees.
  core->escapementAngle = FONT_NormaliseAngle(r->lfEscapement / 10.0);
  core->fontWidth = r->lfWidth;
  core->absHeight = std::fabs(double(r->lfHeight));
  const FONT_Matrix fm{m[0], m[1], m[2], m[3], m[4], m[5]};
  double angle = 0, sx = 0, sy = 0;
  if (FONT_DecomposeMatrix(fm, &angle, &sx, &sy) != 0) return 1;
  core->matrixAngle = angle;
  core->xScale = sx;
  core->yScale = sy;
  core->totalAngle = FONT_NormaliseAngle(r->lfOrientation / 10.0 + angle);
  core->scaledWidth = r->lfWidth * sx;
  core->absScaledHeight = std::fabs(r->lfHeight * sy);
  // The default goes into the caller's record too, before the copy is taken, so both carry the
  // same flags in the tests below.
  if (r->fontFlags == 0) r->fontFlags = uint8_t(core->defaultFlags);
  core->matrix = fm;
  core->logFont = *r;
  if (core->logFont.lfFaceNameSize > IMG_FACE_NAME_BYTES)
    core->logFont.lfFaceNameSize = IMG_FACE_NAME_BYTES;
  // The height keeps its sign and rounds halves away from zero: -13 at a scale of 1.5 is -19.5 and
  // becomes -20. A width of 7 at 1.5 is 10.5 and becomes 11.
  core->gdiHeight = int32_t(std::round(r->lfHeight * sy));
  core->gdiWidth = int32_t(std::trunc(r->lfWidth * sx + 0.5));
  // The first selection is upright, whatever the angle; the turn is put back below only if
  // outlines are not used.
  core->logFont.lfEscapement = core->logFont.lfOrientation = 0;
  SelectFont(core);

  core->outlines = 1;
  const bool small = std::abs(core->gdiHeight) < 50;
  // Asks only for the size. GDI answers 0 for a font without outline metrics, and such a font is
  // drawn without outlines.
  const UINT otmSize = gdifont::GetOutlineTextMetricsA(core->memoryDc, 0, nullptr);
  char style[64] = {0};
  if (core->outlinesDisabled) {
    core->outlines = 0;
  } else if (otmSize < 1) {
    // Below 50 pixels two more cases go without outlines: a weight above 400 with flag bit 1, and
    // turned text with flag bit 2 that is italic or has a width of its own.
    core->outlines = 0;
  } else if (small && (core->logFont.fontFlags & 1) && core->logFont.lfWeight > 400) {
    core->outlines = 0;
  } else if (small && core->totalAngle != 0 && (core->logFont.fontFlags & 2) &&
             (core->logFont.lfItalic == 1 || core->logFont.lfWidth != 0)) {
    core->outlines = 0;
  } else {
    auto* buffer = static_cast<uint8_t*>(IMG_Sys_Alloc(core->services, otmSize));
    if (buffer == nullptr ||
        gdifont::GetOutlineTextMetricsA(core->memoryDc, otmSize,
                                        reinterpret_cast<gdifont::OUTLINETEXTMETRICA*>(buffer)) == 0) {
      core->outlines = 0;
    } else {
      const auto* otm = reinterpret_cast<const gdifont::OUTLINETEXTMETRICA*>(buffer);
      // The name members hold offsets from the start of the structure, not pointers, so they are
      // added to the buffer's address.
      const char* full = reinterpret_cast<const char*>(buffer + otm->otmpFullName);
      std::strncpy(style, reinterpret_cast<const char*>(buffer + otm->otmpStyleName), sizeof style - 1);
      if (std::strncmp(full, "JUSTSYSTEM", 10) == 0) core->outlines = 0;
    }
    if (buffer != nullptr) IMG_Sys_Free(core->services, buffer);
  }
  if (core->outlines == 0 && core->totalAngle != 0) {
    // GDI counts escapement counterclockwise, while the matrix angle runs clockwise with y
    // pointing down, so the angle is taken from a full turn: 90 gives 2700.
    core->logFont.lfEscapement = core->logFont.lfOrientation =
        int32_t(std::trunc(3600 - 10 * core->totalAngle));
    SelectFont(core);
  } else if (core->outlines == 1 && r->lfWeight > 400 && (r->fontFlags & 1)) {
    static const char kStandard[] = "\x95\x57\x8F\x80";
    if (std::strcmp(style, "Regular") == 0 || std::strcmp(style, kStandard) == 0) {
      // The font reports a regular style although a heavier weight was asked for. It is selected
      // again at 400, and the stored record then gets its weight back and keeps flag bit 1.
      const int32_t weight = core->logFont.lfWeight;
      core->logFont.lfWeight = 400;
      SelectFont(core);
      core->logFont.lfWeight = weight;
    } else if (std::strcmp(style, "Bold") == 0 || std::strcmp(style, "Bold Italic") == 0) {
      // The selected font has a bold style of its own, so it stays selected; only the stored
      // record changes, to weight 400 with the low flag bits cleared.
      core->logFont.fontFlags &= 0xC0;
      core->logFont.lfWeight = 400;
    } else {
      core->logFont.fontFlags &= uint8_t(~1u);
    }
  }
  // Measured after the last selection, so the metrics belong to the font that stays in the
  // context.
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(core->memoryDc, &tm);
  // A negative height asks GDI for the character height, so internal leading is left out; a
  // positive one means the whole cell. At 600 dots per inch a height of 100 gives 72 / 600 * 100 =
  // 12 points.
  const double h = r->lfHeight < 0 ? tm.tmHeight - tm.tmInternalLeading : tm.tmHeight;
  core->pointSize = core->resolutionY > 0 ? float(72.0 / core->resolutionY * h) : 0.f;
  r->returnedCharSet = tm.tmCharSet;
  core->logFont.returnedCharSet = tm.tmCharSet;
  return 0;
}

int FONT_DrawText(FONT_Processor* p, intptr_t position, intptr_t text, intptr_t flags,
                  intptr_t box, double, double) {
  FONT_Core* core = Core(p);
  if (core == nullptr) return 1;
  return FONT_Core_DrawText(core, reinterpret_cast<IMG_Point*>(position),
                            reinterpret_cast<const IMG_TextRecord*>(text), int32_t(flags),
                            reinterpret_cast<const IMG_TextBox*>(box));
}

uint32_t FONT_CacheHits(const FONT_Processor* p) {
  return p == nullptr || p->core == nullptr ? 0 : p->core->cacheHits;
}

// ---- glyph register ----

int FONT_Register_Add(FONT_Register* r, int32_t codeType, int32_t code, const double corners[8]) {
  if (r == nullptr || !r->active) return 1;
  // Records are kept in blocks of 11 that never move, so 25 records fill two blocks and put 3 in a
  // third.
  if (r->last == nullptr || r->last->count == r->last->capacity) {
    auto* b = static_cast<FONT_RegisterBlock*>(IMG_Sys_Alloc(r->services, sizeof(FONT_RegisterBlock)));
    if (b == nullptr) return 1;
    b->entries = static_cast<FONT_RegisterEntry*>(
        IMG_Sys_Alloc(r->services, sizeof(FONT_RegisterEntry) * FONT_RegisterBlockEntries));
    if (b->entries == nullptr) {
      IMG_Sys_Free(r->services, b);
      return 1;
    }
    b->next = nullptr;
    b->count = 0;
    b->capacity = FONT_RegisterBlockEntries;
    // The block joins the chain only after both allocations succeeded, so a failure leaves the
    // register as it was.
    if (r->last != nullptr) r->last->next = b;
    else r->first = b;
    r->last = b;
  }
  FONT_RegisterEntry& e = r->last->entries[r->last->count++];
  e.next = nullptr;
  e.codeType = codeType;
  e.code = code;
  // Corners lose their fraction toward zero: 10.9 becomes 10 and -0.7 becomes 0.
  for (int i = 0; i < 8; ++i) e.corners[i] = int32_t(std::trunc(corners[i]));
  return 0;
}

void FONT_Register_Clear(FONT_Register* r) {
  if (r == nullptr) return;
  for (FONT_RegisterBlock* b = r->first; b != nullptr;) {
    FONT_RegisterBlock* next = b->next;
    IMG_Sys_Free(r->services, b->entries);
    IMG_Sys_Free(r->services, b);
    b = next;
  }
  r->first = r->last = nullptr;
  // Switches recording off as well, so later adds are refused until the register is started again.
  r->active = 0;
}

int FONT_StartFontRegister(FONT_Processor* p) {
  FONT_Core* core = Core(p);
  if (core == nullptr || core->fontRegister == nullptr) return 1;
  // Records already present are kept: a second start without an end goes on adding to them.
  core->recording = 1;
  core->fontRegister->active = 1;
  return 0;
}

int FONT_EndFontRegister(FONT_Processor* p) {
  FONT_Core* core = Core(p);
  if (core == nullptr || core->fontRegister == nullptr) return 1;
  core->recording = 0;
  FONT_Register_Clear(core->fontRegister);
  return 0;
}

// Threads the entries of all blocks into one list in recording order. The entries stay the
// register's and last until it or the page is ended. A character added later is missing from the
// list until this is called again. An active register without records succeeds with a null head
// and a count of 0.
int FONT_GetFontRegister(FONT_Processor* p, void** head, int32_t* count) {
  FONT_Core* core = Core(p);
  if (core == nullptr || core->fontRegister == nullptr || !core->fontRegister->active) return 1;
  FONT_Register* r = core->fontRegister;
  int32_t total = 0;
  FONT_RegisterEntry* previous = nullptr;
  for (FONT_RegisterBlock* b = r->first; b != nullptr; b = b->next)
    for (int32_t j = 0; j < b->count; ++j) {
      if (previous != nullptr) previous->next = &b->entries[j];
      previous = &b->entries[j];
      previous->next = nullptr;
      ++total;
    }
  if (head != nullptr) *head = r->first != nullptr && r->first->count > 0 ? r->first->entries : nullptr;
  if (count != nullptr) *count = total;
  return 0;
}
