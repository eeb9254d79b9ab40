// The escape dispatcher, its table, and the escapes that only move a
// record between the caller and the device context.
#include "gfx/esc/ESC_Escape.h"

#include <cstring>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/ddi/DMA_Binding.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Image.h"
#include "gfx/esc/ESC_Later.h"
#include "gfx/esc/ESC_Private.h"
#include "platform/lasterror/LastError.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Takes an escape call from the engine, finds its entry in a table and runs the handler. The entry
// also holds the buffer sizes the call must bring, what happens while the settings are frozen, and
// how a support query is answered. The small handlers here copy a record between the caller's
// buffer and the device context, while the larger ones live with the document and private escapes.
// Handlers rely on the table's size rules, so an entry and its handler must be changed together.
constexpr DDMID kEscIdNoIcm = 1333;
constexpr int32_t kEscMostCopies = 999;
constexpr int kEscFaxClass = 2;

// What the dispatcher hands back: the signed result in the engine's word.
ULONG Result(int32_t r) { return static_cast<ULONG>(static_cast<LONG>(r)); }

// A rule with a byte count above 0 also demands a buffer, so a handler behind it may use the
// pointer untested. Any checks neither size nor pointer, and its handlers must look for
// themselves.
bool SizeFits(const ESCSIZE& s, uint32_t size, const void* buffer) {
  switch (s.rule) {
    case EscSize::Any: return true;
    case EscSize::Exact: return size == s.bytes && (s.bytes == 0 || buffer != nullptr);
    case EscSize::AtLeast: return size >= s.bytes && (s.bytes == 0 || buffer != nullptr);
  }
  return false;
}

// The private escapes that need their feature: 0 unless the interface is
// enabled and the feature available.
bool Offered(GFXPDEV* pdev, uint16_t feature) {
  const PRIVESC* p = pdev->privateEscapes;
  // esc_FeatureAvailable reports 0 for an available feature, the reverse of a truth value.
  return p != nullptr && p->enabled != 0 && esc_FeatureAvailable(pdev, feature, nullptr) == 0;
}

int32_t PrivateBitmap(GFXPDEV* pdev, const ESCCALL& c) {
  // The 0 is the same answer the dispatcher gives for an unknown code, so an escape that is not
  // offered looks unsupported rather than failed.
  return Offered(pdev, kEscFeatureBitmap) ? esc_Private4210(pdev, c) : 0;
}
int32_t PrivatePageMode(GFXPDEV* pdev, const ESCCALL& c) {
  return Offered(pdev, kEscFeaturePageMode) ? esc_Private4211(pdev, c) : 0;
}
int32_t PrivateLayout(GFXPDEV* pdev, const ESCCALL& c) {
  return Offered(pdev, kEscFeatureLayout) ? esc_Private4212(pdev, c) : 0;
}

int32_t GetTechnology(GFXPDEV*, const ESCCALL& c) {
  if (c.out == nullptr) return 0;
  if (c.outSize < 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Four bytes are the three letters and their closing zero, which is why a smaller buffer is
  // turned down above.
  std::memcpy(c.out, "TEV", 4);
  return 1;
}

int32_t GetDevmode(GFXPDEV* pdev, const ESCCALL& c) {
  // The table admits only a buffer of exactly this size, so the copy needs no check here.
  std::memcpy(c.out, pdev->devmode.bytes, kEscDevmodeBytes);
  return 1;
}

int32_t SetDevmode(GFXPDEV* pdev, const ESCCALL& c) {
  std::memcpy(pdev->devmode.bytes, c.in, kEscDevmodeBytes);
  // Must follow the copy, since the caller may have filled a text field to its end without a
  // closing zero.
  esc_BoundTexts(&pdev->devmode, nullptr);
  return 1;
}

int32_t GetJobMode(GFXPDEV* pdev, const ESCCALL& c) {
  // The table puts no rule on this buffer, so the test is made here and a bad one gives 0 with an
  // error code instead of -1.
  if (c.out == nullptr || c.outSize < 4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  esc_Store32(c.out, ddd_GetDeviceClass(pdev->model) == kEscFaxClass ? 1 : 0);
  return 1;
}

int32_t GetPageCount(GFXPDEV* pdev, const ESCCALL& c) {
  // Reports sides, not logical pages, which differ when several pages share a side.
  esc_Store32(c.out, seq_SideCount(pdev));
  return 1;
}

int32_t SetPrinterSettings(GFXPDEV* pdev, const ESCCALL& c) {
  // The settings block is optional in the device context, and there is nowhere to put the bytes
  // without it.
  if (pdev->settings == nullptr) return -1;
  std::memcpy(pdev->settings->bytes, c.in, kEscPrinterSettingsBytes);
  esc_BoundTexts(nullptr, pdev->settings);
  return 1;
}

int32_t SetCancel(GFXPDEV* pdev, const ESCCALL&) {
  // Only raises the flag, which no escape here lowers again. esc_QueryInDocument answers
  // differently once it is set.
  pdev->cancelled = 1;
  return 1;
}

int32_t GetTriple(GFXPDEV* pdev, const ESCCALL& c) {
  const PRIVESC* p = pdev->privateEscapes;
  if (p == nullptr) return -1;
  // The fourth member is always sent as 0, and SetTriple does not keep it either.
  esc_WriteTriple(ESC_TRIPLE{p->enabled, p->colourOverride, p->colourVariant, 0}, c.out);
  return 1;
}

int32_t SetTriple(GFXPDEV* pdev, const ESCCALL& c) {
  PRIVESC* p = pdev->privateEscapes;
  ESC_TRIPLE t{};
  if (p == nullptr || !esc_ReadTriple(c.in, c.inSize, &t)) return -1;
  // This flag opens the private escapes: Offered and esc_QuerySupport both read it, so a change
  // shows in the very next call or query.
  p->enabled = t.enabled;
  p->colourOverride = t.colourOverride;
  p->colourVariant = t.colourVariant;
  return 1;
}

int32_t SetValue(GFXPDEV* pdev, const ESCCALL& c) {
  // The whole 32-bit word is kept as sent, without a range check.
  pdev->job.suppressFormFile = static_cast<int32_t>(esc_Load32(c.in));
  return 1;
}

int32_t SetBlock2112(GFXPDEV* pdev, const ESCCALL& c) {
  // The table demands exactly kEscIdentityBytes, which keeps this copy inside the caller's buffer.
  std::memcpy(pdev->identity, c.in, kEscIdentityBytes);
  return 1;
}

int32_t SetPair(GFXPDEV* pdev, const ESCCALL& c) {
  ESC_PAIR pair{};
  if (!esc_ReadPair(c.in, c.inSize, &pair)) return -1;
  pdev->escapePair[0] = pair.first;
  pdev->escapePair[1] = pair.second;
  return 1;
}

// Short names that keep each table row on one line. Exact and AtLeast build a size rule that
// SizeFits later tests.
constexpr ESCSIZE kAny{EscSize::Any, 0};
constexpr ESCSIZE Exact(uint32_t n) { return {EscSize::Exact, n}; }
constexpr ESCSIZE AtLeast(uint32_t n) { return {EscSize::AtLeast, n}; }
constexpr EscQuery kOne = EscQuery::One, kEnabled = EscQuery::WhileEnabled;
// While the settings are frozen, Runs goes ahead as usual, Ignored skips the handler but reports
// 1, and Refused reports -1.
constexpr EscFrozen kRuns = EscFrozen::Runs, kIgnored = EscFrozen::Ignored, kRefused = EscFrozen::Refused;

}  // namespace

// Each row gives the code, the query answer, the frozen rule, the input and output size rules, the
// result for a wrong size, and the handler. The last row must keep its null handler, because
// esc_Find stops there.
const ESCENTRY kEscTable[] = {
    {kEscSetCopyCount, EscQuery::CopyCount, kRuns, AtLeast(4), kAny, -1, esc_SetCopyCount},
    {kEscGetTechnology, EscQuery::Technology, kRuns, kAny, kAny, -1, GetTechnology},
    {VESC_PRIVINFO, kOne, kRuns, kAny, kAny, -1, esc_Private4209},
    {VESC_PRIVBITMAP, kEnabled, kRuns, kAny, kAny, -1, PrivateBitmap},
    {VESC_PRIVPAGEMODE, kEnabled, kRuns, kAny, kAny, -1, PrivatePageMode},
    {VESC_PRIVLAYOUT, kEnabled, kRuns, kAny, kAny, -1, PrivateLayout},
    {VESC_PRIVBLOB, kEnabled, kRuns, kAny, kAny, -1, esc_Private4216},
    {VESC_QUERYSHEETPOS, kOne, kRuns, kAny, AtLeast(kEscSheetPosBytes), -1, esc_QuerySheetPosition},
    {VESC_GETDEVMODE, kOne, kRuns, kAny, Exact(kEscDevmodeBytes), -1, GetDevmode},
    {VESC_PAGEFLAGA, kOne, kRuns, kAny, kAny, -1, esc_PageModeA},
    {VESC_SETPAGEORIGIN, kOne, kRuns, kAny, kAny, -1, esc_SetPageOrigin},
    {VESC_SETDEVMODE, kOne, kIgnored, Exact(kEscDevmodeBytes), kAny, -1, SetDevmode},
    {VESC_GETOVERLAYINFO, kOne, kRuns, kAny, Exact(kEscOverlayBytes), -1, esc_GetOverlayInfo},
    {VESC_SETOVERLAYINFO, kOne, kIgnored, Exact(kEscOverlayBytes), kAny, -1, esc_SetOverlayInfo},
    {VESC_PAGEFLAGB, kOne, kRuns, kAny, kAny, -1, esc_PageModeB},
    {VESC_GETJOBMODE, kOne, kRuns, kAny, kAny, -1, GetJobMode},
    {VESC_GETPAGECOUNT, kOne, kRuns, kAny, AtLeast(4), -1, GetPageCount},
    {VESC_SETPRINTERSETTINGS, kOne, kIgnored, Exact(kEscPrinterSettingsBytes), kAny, -1, SetPrinterSettings},
    {VESC_SETPRINTAREA, kOne, kRuns, Exact(kEscPrintAreaBytes), kAny, -1, esc_SetPrintArea},
    {VESC_SETCANCEL, kOne, kRuns, kAny, kAny, -1, SetCancel},
    {VESC_FREEZESETTINGS, kOne, kRuns, AtLeast(2), kAny, -1, esc_FreezeSettings},
    {VESC_SETDOCNAME, kOne, kIgnored, AtLeast(1), kAny, -1, esc_SetDocumentName},
    // Without a list there is nothing to take: not supported rather than refused.
    {VESC_SETJOBOPTION, kOne, kIgnored, AtLeast(1), kAny, 0, esc_SetJobOption},
    {VESC_SETMARKTABLE, kOne, kIgnored, AtLeast(kEscMarkTableHeadBytes), kAny, -1, esc_SetMarkTable},
    {VESC_GETTRIPLE, kOne, kRuns, kAny, Exact(kEscTripleBytes), -1, GetTriple},
    {VESC_SETTRIPLE, kOne, kRuns, Exact(kEscTripleBytes), kAny, -1, SetTriple},
    {VESC_QUERYINDOC, kOne, kRuns, kAny, Exact(4), -1, esc_QueryInDocument},
    {VESC_SETVALUE, kOne, kRuns, Exact(4), kAny, -1, SetValue},
    {VESC_SETBLOCK2112, kOne, kRuns, Exact(kEscIdentityBytes), kAny, -1, SetBlock2112},
    {VESC_SETBLOBA, kOne, kRefused, kAny, kAny, -1, esc_SetBlobA},
    {VESC_GETBLOBB, kOne, kRuns, Exact(2), kAny, -1, esc_GetBlobB},
    {VESC_SETBLOBC, kOne, kRefused, kAny, kAny, -1, esc_SetBlobC},
    {VESC_SETPAIR, kOne, kRuns, Exact(kEscPairBytes), kAny, -1, SetPair},
    {VESC_SETBLOBB, kOne, kRefused, kAny, kAny, -1, esc_SetBlobB},
    {VESC_SETDEVICESTATE, kOne, kRuns, AtLeast(1), kAny, -1, esc_SetDeviceState},
    {0, kOne, kRuns, kAny, kAny, 0, nullptr},
};

const ESCENTRY* esc_Find(uint32_t code) {
  // Only the low 16 bits count, so 0x10005 finds the same entry as 0x0005. The dispatcher cuts its
  // code the same way.
  const auto low = static_cast<uint16_t>(code & 0xFFFF);
  for (const ESCENTRY* e = kEscTable; e->handler != nullptr; ++e)
    if (e->code == low) return e;
  return nullptr;
}

int32_t esc_QuerySupport(GFXPDEV* pdev, uint16_t code) {
  const ESCENTRY* e = esc_Find(code);
  if (e == nullptr) return 0;
  switch (e->query) {
    case EscQuery::One: return 1;
    case EscQuery::WhileEnabled:
      return pdev != nullptr && pdev->privateEscapes != nullptr && pdev->privateEscapes->enabled != 0 ? 1 : 0;
    // Answers with the highest copy count rather than a plain 1. Without a valid context the
    // setting cannot be asked, and the answer is 999.
    case EscQuery::CopyCount: return pdev != nullptr && pdev_GetSettingLong(pdev, kEscIdNoIcm) != 0 ? 0 : kEscMostCopies;
    case EscQuery::Technology: return VESC_PRIVINFO;
  }
  return 0;
}

ULONG ddi_Escape(SURFOBJ* surface, ULONG escape, ULONG inSize, void* in, ULONG outSize, void* out) {
  if (surface == nullptr) return Result(-1);
  auto* pdev = static_cast<GFXPDEV*>(surface->dhpdev);
  const auto code = static_cast<uint16_t>(escape & 0xFFFF);
  // Answered before the context is checked, because an invalid one must not stop a query. The code
  // asked about is the first 16-bit word of the input.
  if (code == kEscQueryEscSupport) {
    if (in == nullptr || inSize < 2) return Result(-1);
    // A query needs no valid device context; what it reads of one is only
    // trusted when the context is valid.
    return Result(esc_QuerySupport(pdev_IsValid(pdev) ? pdev : nullptr, esc_Load16(static_cast<const uint8_t*>(in))));
  }
  if (!pdev_IsValid(pdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ESCENTRY* e = esc_Find(code);
  if (e == nullptr) return 0;
  // Sizes are tested before the freeze, so a malformed call gets its size failure even when a
  // well-formed one would be ignored.
  if (!SizeFits(e->in, inSize, in) || !SizeFits(e->out, outSize, out)) return Result(e->sizeFailure);
  // Only the frozen bit matters here. An ignored escape reports 1, so its caller cannot tell that
  // nothing was stored.
  if (e->frozen != EscFrozen::Runs && (pdev->job.escapeFlags & kEscFrozen) != 0)
    return Result(e->frozen == EscFrozen::Ignored ? 1 : -1);
  const ESCCALL call{inSize, static_cast<const uint8_t*>(in), outSize, static_cast<uint8_t*>(out)};
  return Result(e->handler(pdev, call));
}
