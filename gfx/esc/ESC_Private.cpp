// The private interface's record and its escapes 4209, 4211, 4212 and
// 4216.
#include "gfx/esc/ESC_Private.h"

#include "gfx/ddi/DMA_Binding.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/esc/ESC_Image.h"
#include "gfx/job/JOB_Later.h"
#include "gfx/job/JOB_Settings.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_File.h"

// Keeps one private record per device context and answers the escapes that read and change it.
// Escapes 4211 and 4212 only note overrides in the record; a devmode changes when
// esc_ApplyJobOverrides writes them in, after saving the values they replace, and
// esc_RestoreJobOverrides later puts those back. The page colour takes another path:
// esc_ColourOverride hands out the current variant while the override is on. Without a record
// 4209, 4211 and 4212 fail with -1, whereas 4216 works on a blob held in the device context
// itself.
static_assert(kEscSavedValues == kEscOverrideCount, "the job decisions save what the escapes override");

namespace {

constexpr DDMID kPrivIdValue4103 = 4103;
constexpr DDMID kPrivIdFields = 6;
constexpr uint32_t kPrivFieldsDuplexModes = 0x1000;
constexpr uint32_t kPrivModelSection = 5;
constexpr uint32_t kPrivModelFlagValue = 2;
constexpr uint16_t kPrivTransferWrap = 0x3FFF;

// 4211 sub-codes.
constexpr uint16_t kPageOverrideOn = 4609, kPageOverrideOff = 4610, kPageMono = 4611, kPageColour = 4612,
                   kPageAuto = 4613;
// 4212 sub-codes and arguments.
constexpr uint16_t kLayoutDuplexQuery = 4865, kLayoutDuplexSet = 4866, kLayoutNupQuery = 4867, kLayoutNupSet = 4868;
constexpr uint16_t kDuplexSimplex = 4881, kDuplexLong = 4882, kDuplexShort = 4883, kDuplexClear = 4884;
// The overrides' places (kEscOverrideIds).
constexpr int kOvPages = 0, kOvOrder = 1, kOvOrientation = 2, kOvLayout = 3, kOvPoster = 4;

PRIVESC* Record(GFXPDEV* pdev) { return pdev != nullptr ? pdev->privateEscapes : nullptr; }

bool ValidPages(int32_t n) { return n == 1 || n == 2 || n == 4 || n == 8 || n == 16 || n == 32; }

// The cell order a pages-per-sheet override implies.
uint16_t OrderForPages(uint16_t pages) {
  // One page gives 0, two give 1, and 4, 8, 16 or 32 give 3.
  if (pages == 1) return 0;
  return pages == 2 ? 1 : 3;
}

bool PutU16(uint32_t outSize, uint8_t* out, uint16_t v) {
  if (out == nullptr || outSize < 2) return false;
  esc_Store16(out, v);
  return true;
}

}  // namespace

// Allocates only when there is no record yet, but resets the contents every time: pending
// overrides, saved values and the state of an image transfer are lost. A refresh therefore belongs
// outside the span between applying and restoring overrides.
int esc_CreatePrivateRecord(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if (pdev->privateEscapes == nullptr) {
    pdev->privateEscapes = static_cast<PRIVESC*>(GlobalAlloc(GPTR, sizeof(PRIVESC)));
    if (pdev->privateEscapes == nullptr) return -1;
  }
  PRIVESC& p = *pdev->privateEscapes;
  p = PRIVESC{};
  const uint32_t version = job_GetDevmodeVersion(pdev, &pdev->devmode, pdev->settings);
  p.devmodeVersion = job_GetEffectiveVersion(version, &pdev->devmode, pdev->settings);
  p.value4103 = static_cast<uint32_t>(pdev_GetSettingLong(pdev, kPrivIdValue4103));
  p.modelFlag = pdev->mainDataFile != nullptr &&
                        ddd_GetSectionValue(pdev->mainDataFile, kPrivModelSection, 1, 0) == kPrivModelFlagValue
                    ? 1
                    : 0;
  // Zero cannot mean "none" here, because it is a real override value, such as the cell order for
  // one page per sheet.
  for (uint16_t& o : p.overrides) o = kEscNoOverride;
  p.colourVariant = kEscNoOverride;
  return 0;
}

void esc_FreePrivateRecord(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->privateEscapes == nullptr) return;
  GlobalFree(pdev->privateEscapes);
  // With the pointer cleared, a second call does nothing and Record reports no record.
  pdev->privateEscapes = nullptr;
}

int esc_ApplyJobOverrides(GFXPDEV* pdev, DRV_DEVMODE* devmode, int32_t saved[kEscSavedValues]) {
  // Zeroed before the checks, so the caller gets defined values even when the call fails or there
  // is no record.
  if (saved != nullptr)
    for (int i = 0; i < kEscSavedValues; ++i) saved[i] = 0;
  if (pdev == nullptr || devmode == nullptr) return -1;
  PRIVESC* p = Record(pdev);
  if (p == nullptr) return 0;
  // A nonzero mask means the originals are already held; reading again would save the overrides as
  // if they were the user's values. Bits are set only for settings that could be read, so seven
  // successful reads give 0x7F.
  if (p->saved == 0) {
    for (int i = 0; i < kEscSavedValues; ++i)
      if (job_ReadSetting(devmode, pdev->settings, kEscSavedIds[i], &p->savedValues[i])) p->saved |= 1u << i;
  }
  if (saved != nullptr)
    for (int i = 0; i < kEscSavedValues; ++i) saved[i] = p->savedValues[i];
  // A refused setting does not stop the loop; the remaining overrides are still written and the
  // result is -1.
  int result = 0;
  for (int i = 0; i < kEscOverrides; ++i)
    if (p->overrides[i] != kEscNoOverride &&
        !job_WriteSetting(devmode, pdev->settings, kEscOverrideIds[i], p->overrides[i]))
      result = -1;
  // The colour mode is 0 whatever the variant, since the variant is fetched separately through
  // esc_ColourOverride. Its original is the last of the saved values.
  if (p->colourOverride != 0 && !job_WriteSetting(devmode, pdev->settings, kEscIdColourMode, 0)) result = -1;
  return result;
}

int esc_RestoreJobOverrides(GFXPDEV* pdev, DRV_DEVMODE* devmode) {
  if (pdev == nullptr || devmode == nullptr) return -1;
  PRIVESC* p = Record(pdev);
  if (p == nullptr || p->saved == 0) return 0;
  int result = 0;
  for (int i = 0; i < kEscSavedValues; ++i)
    if ((p->saved & (1u << i)) != 0 && !job_WriteSetting(devmode, pdev->settings, kEscSavedIds[i], p->savedValues[i]))
      result = -1;
  // Cleared even after a refusal, so the next apply reads fresh originals.
  p->saved = 0;
  return result;
}

// Never yields 0, which in currentTransfer means that no image is under way: 0x3FFE is followed by
// 0x3FFF, then 1.
uint16_t esc_NextTransferId(uint16_t last) { return last >= kPrivTransferWrap ? 1 : static_cast<uint16_t>(last + 1); }

int esc_ColourOverride(GFXPDEV* pdev, uint16_t* variant) {
  const PRIVESC* p = Record(pdev);
  if (p == nullptr || p->colourOverride == 0) return 0;
  if (variant != nullptr) *variant = p->colourVariant;
  return 1;
}

int32_t esc_Private4209(GFXPDEV* pdev, const ESCCALL& call) {
  const uint8_t* in = call.in;
  uint8_t* out = call.out;
  const uint32_t outSize = call.outSize;
  PRIVESC* p = Record(pdev);
  if (p == nullptr || in == nullptr) return -1;
  ESC_PRIVINFO r{};
  if (!esc_ReadPrivInfo(in, call.inSize, &r) || r.size != kEscPrivInfoBytes) return -4;
  switch (r.subCode) {
    case kEscPrivEnable:
      p->enabled = 1;
      return 1;
    case kEscPrivDisable:
      p->enabled = 0;
      return 1;
    case kEscPrivQueryFeature: {
      if (out == nullptr) return -1;
      // The answer is written whole, so the buffer must hold it whatever
      // its first word claims.
      if (outSize < kEscFeatureAnswerBytes) return -4;
      // A buffer of exactly the answer's size is accepted without looking at its contents; a
      // larger one must state the answer's size in its first word.
      if (outSize != kEscFeatureAnswerBytes && esc_Load32(out) != kEscFeatureAnswerBytes) return -4;
      ESC_FEATURE f{};
      if (esc_FeatureAvailable(pdev, r.feature, &f) != 0) return -3;
      esc_WriteFeatureAnswer(f, out);
      return 1;
    }
    case kEscPrivIdentify:
      if (out == nullptr) return -1;
      if (outSize < 4) return -4;
      out[0] = 'W';
      out[1] = 'O';
      out[2] = 'T';
      out[3] = 'B';
      return 1;
    default:
      return -2;
  }
}

int32_t esc_Private4211(GFXPDEV* pdev, const ESCCALL& call) {
  PRIVESC* p = Record(pdev);
  if (p == nullptr || call.in == nullptr || call.inSize < 2) return -1;
  const uint16_t sub = esc_Load16(call.in);
  // The five sub-codes are consecutive, 4609 to 4613, so one range check covers them.
  if (sub < kPageOverrideOn || sub > kPageAuto) return -3;
  if (sub == kPageOverrideOn || sub == kPageOverrideOff) {
    // The override decides the job's colour mode at its first page, so it
    // cannot change once a document is under way.
    if ((pdev->stateFlags & kPdevDocumentOpen) != 0) return -6;
    p->colourOverride = sub == kPageOverrideOn ? 1 : 0;
    // Each switch-on starts from automatic, dropping a variant left from earlier use.
    if (sub == kPageOverrideOn) p->colourVariant = 0;
    return 1;
  }
  // Page variants need the override on but, unlike the switch itself, may change while a document
  // is open.
  if (p->colourOverride == 0) return -6;
  p->colourVariant = sub == kPageMono ? 1 : (sub == kPageColour ? 2 : 0);
  return 1;
}

int32_t esc_Private4212(GFXPDEV* pdev, const ESCCALL& call) {
  const uint32_t outSize = call.outSize;
  uint8_t* out = call.out;
  PRIVESC* p = Record(pdev);
  if (p == nullptr || call.in == nullptr) return -1;
  ESC_PRIVLAYOUT r{};
  if (!esc_ReadPrivLayout(call.in, call.inSize, &r) || r.size != kEscPrivLayoutBytes) return -4;
  switch (r.subCode) {
    case kLayoutDuplexQuery: {
      if (out == nullptr || outSize < 2) return -4;
      // Reads the devmode, not the record, so an override set through 4866 shows here only once it
      // has been written into that devmode.
      const int32_t duplex = job_Setting(&pdev->devmode, pdev->settings, kEscOverrideIds[kEscOverrideDuplex]);
      if (duplex < 1 || duplex > 3) return -1;
      // Maps 1, 2 and 3 to 4881, 4882 and 4883; the range check above keeps 4884, the clear
      // argument, from being answered.
      PutU16(outSize, out, static_cast<uint16_t>(kDuplexSimplex + duplex - 1));
      return 1;
    }
    case kLayoutDuplexSet:
      if (r.argument == kDuplexSimplex) {
        p->overrides[kEscOverrideDuplex] = 1;
      } else if (r.argument == kDuplexLong || r.argument == kDuplexShort) {
        // Both two-sided modes depend on this field bit; simplex and clear are accepted without
        // it.
        const auto fields = static_cast<uint32_t>(job_Setting(&pdev->devmode, pdev->settings, kPrivIdFields));
        if ((fields & kPrivFieldsDuplexModes) == 0) return -6;
        p->overrides[kEscOverrideDuplex] = r.argument == kDuplexLong ? 2 : 3;
      } else if (r.argument == kDuplexClear) {
        p->overrides[kEscOverrideDuplex] = kEscNoOverride;
      } else {
        return -5;
      }
      return 1;
    case kLayoutNupQuery: {
      if (out == nullptr || outSize < 2) return -4;
      // Any nonzero layout kind is answered as 0 pages, and the pages setting is not consulted.
      if (job_Setting(&pdev->devmode, pdev->settings, kEscOverrideIds[kOvLayout]) != 0) {
        PutU16(outSize, out, 0);
        return 1;
      }
      const int32_t pages = job_Setting(&pdev->devmode, pdev->settings, kEscOverrideIds[kOvPages]);
      if (!ValidPages(pages)) return -1;
      PutU16(outSize, out, static_cast<uint16_t>(pages));
      return 1;
    }
    case kLayoutNupSet:
      if (r.argument == 0) {
        // Zero withdraws the five layout overrides together; the duplex override stays.
        for (int i : {kOvPages, kOvOrder, kOvOrientation, kOvLayout, kOvPoster}) p->overrides[i] = kEscNoOverride;
        return 1;
      }
      if (!ValidPages(r.argument)) return -5;
      // The settings are overridden as a set so that they agree: 4 pages gives order 3,
      // orientation 1 and poster 0, while the layout kind keeps the devmode's own value.
      p->overrides[kOvPages] = r.argument;
      p->overrides[kOvOrder] = OrderForPages(r.argument);
      p->overrides[kOvOrientation] = 1;
      p->overrides[kOvPoster] = 0;
      p->overrides[kOvLayout] = kEscNoOverride;
      return 1;
    default:
      return -3;
  }
}

int32_t esc_Private4216(GFXPDEV* pdev, const ESCCALL& call) {
  const uint8_t* in = call.in;
  if (pdev == nullptr || in == nullptr) return -1;
  if (call.inSize < 4) return -4;
  // Both sums in 64 bits: the sender's size word may be anything.
  const uint64_t n = esc_Load32(in);
  // A size word of 0xFFFFFFFF gives 0x100000003 and is refused; in 32 bits it would wrap to 3 and
  // pass.
  if (n + 4 > kEscPrivBlobLimit || n + 4 > call.inSize) return -4;
  // A length of 1 to 3 fails but still discards the stored blob, unlike the size errors above,
  // which leave it alone. Zero goes on to esc_ReplaceBlob.
  if (n >= 1 && n <= 3) {
    esc_ClearBlob(&pdev->blobB, &pdev->blobBSize);
    return -1;
  }
  return esc_ReplaceBlob(&pdev->blobB, &pdev->blobBSize, in + 4, static_cast<uint32_t>(n), true) == 0 ? 1 : -1;
}
