// The colour matching's conversions and its pass over deferred bands.
#include "gfx/cmx/CMX_Convert.h"

#include <cstring>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/cmx/DRW_InkGrey.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/lib/GFX_Lib.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/sys/SYS_Misc.h"

namespace {

constexpr uint32_t kCmxMaxExtent = 65535;

// Bit of the group in settings 454 and 455; a value above 3 turns both off.
bool CmxGroupBit(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, int group) {
  int32_t v = 0;
  if (!job_ReadSetting(devmode, settings, id, &v) || v < 0 || v > 3) return false;
  return (v >> group & 1) != 0;
}

// A block of global memory that goes back on every path.
struct CmxBlock {
  explicit CmxBlock(size_t bytes) : p(static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, bytes))) {}
  ~CmxBlock() { GlobalFree(p); }
  CmxBlock(const CmxBlock&) = delete;
  CmxBlock& operator=(const CmxBlock&) = delete;
  uint8_t* release() {
    uint8_t* r = p;
    p = nullptr;
    return r;
  }
  uint8_t* p;
};

struct CmxGroupTools {
  uint16_t* steps;
  const CLR_BALANCE_MATRIX* balance;
  const CLRGREYGAIN* greyGain;
};

// The steps of one run of colours.  In the escapes' page mode colours go
// unchanged.  Exact greys take the grey path where grey handling is
// wanted; everything else gets the colour steps, except on a monochrome
// page that asks for black output.
uint16_t cmx_SelectSteps(const CMXSTATE* state, const CmxGroupTools& tools, uint32_t* cell, GFXPDEV* pdev,
                         const uint8_t* source, uint32_t width, uint32_t rows, int first, bool monochrome,
                         bool greyWanted, bool black) {
  if (doc_InPageMode(pdev) != 0) return 0;
  uint16_t steps = 0;
  const bool greyPath =
      greyWanted && cmx_QueryGrey(cell, source, width, rows, kCmxFormatColour, 24, first) == kCmxAllGrey;
  if (greyPath) {
    steps |= kCmxStepGrey;
    if (tools.greyGain != nullptr) steps |= kCmxStepGreyGain;
  }
  if ((monochrome && !black) || (!monochrome && !greyPath)) {
    if (tools.balance != nullptr) steps |= kCmxStepBalance;
    if (state->temperatureTable != nullptr) steps |= kCmxStepTemperature;
    if (state->sourceTable != nullptr) steps |= kCmxStepProfile;
  }
  if (black) steps |= kCmxStepBlack;
  return steps;
}

int cmx_ApplySteps(const CMXSTATE* state, const CmxGroupTools& tools, uint16_t steps, const uint8_t* source,
                   uint8_t* destination, uint32_t width, uint32_t rows) {
  const size_t pixels = size_t{width} * rows;
  if (steps == 0) {
    std::memmove(destination, source, pixels * 3);
    return kCmxColour;
  }
  CmxBlock work(pixels * 3 != 0 ? pixels * 3 : 1);
  if (work.p == nullptr) return kCmxTooLarge;
  if (steps & kCmxStepGrey) {
    clr_RgbToGray(source, work.p, width, rows);
    if (steps & kCmxStepGreyGain) clr_ApplyGreyGain(tools.greyGain, work.p, work.p, pixels);
    // Grey bytes go out as the amount of ink: white is 0.
    for (size_t i = 0; i < pixels; ++i) work.p[i] = static_cast<uint8_t>(255 - work.p[i]);
    // Black output on grey bytes: whatever is not white is full ink.
    if (steps & kCmxStepBlack)
      for (size_t i = 0; i < pixels; ++i) work.p[i] = work.p[i] == 0 ? 0 : 255;
    std::memcpy(destination, work.p, pixels);
    return kCmxGrey;
  }
  std::memcpy(work.p, source, pixels * 3);
  if (steps & kCmxStepTemperature) clr_ConvertPixels(state->temperatureTable, work.p, work.p, pixels);
  if (steps & kCmxStepProfile) clr_ConvertPixels(state->sourceTable, work.p, work.p, pixels);
  if (steps & kCmxStepBalance) clr_ApplyBalanceMatrix(tools.balance, work.p, work.p, pixels);
  if (steps & kCmxStepBlack) sys_ThresholdWhiteRows(work.p, width, rows, static_cast<ptrdiff_t>(width) * 3);
  std::memcpy(destination, work.p, pixels * 3);
  return kCmxColour;
}

// A band's rows as its image record describes them: 24-bit, at least
// width x height pixels in the block.  0, -2 when the band has no rows,
// -1 when they do not match the record.
int CmxBandRows(IMGBAND* band, uint8_t** rows, size_t* pixels) {
  *pixels = size_t{band->image.width} * band->image.height;
  *rows = static_cast<uint8_t*>(band->data);
  if (*rows == nullptr) return kCmxNoMemory;
  if (band->image.colorSpace != kCmxFormatColour || GlobalSize(*rows) < *pixels * 3) return -1;
  return 0;
}

// The band's rows become the block given (the old block is freed).
void CmxReplaceRows(IMGBAND* band, uint8_t* rows) {
  GlobalFree(band->data);
  band->data = rows;
}

// The two passes over the bands; the caller ends the correction.
int CmxCorrectBands(CMXSTATE* state, IMGBANDLIST* bands) {
  DAXHANDLE* h = state->correction;
  for (IMGBAND* band = bands->first; band != nullptr; band = band->next) {
    size_t pixels = 0;
    uint8_t* rows = nullptr;
    if (const int r = CmxBandRows(band, &rows, &pixels); r != 0) return r;
    // The tables convert in place: the converted rows are the band's now.
    if (state->imageSteps & kCmxStepTemperature) clr_ConvertPixels(state->temperatureTable, rows, rows, pixels);
    if (state->imageSteps & kCmxStepProfile) clr_ConvertPixels(state->printerTable, rows, rows, pixels);
    if ((state->imageSteps & kCmxStepDeferred) &&
        state->dax.param(h, rows, band->image.width, band->image.height) != 0)
      return kCmxCorrectionFailed;
  }
  if (state->imageSteps & kCmxStepDeferred) {
    const int16_t end = state->dax.endParam(h);
    // 1: the library sees nothing to correct on this page.
    if (end == 1) state->imageSteps &= static_cast<uint16_t>(~kCmxStepDeferred);
    else if (end != 0) return kCmxCorrectionFailed;
  }
  for (IMGBAND* band = bands->first; band != nullptr; band = band->next) {
    size_t pixels = 0;
    uint8_t* rows = nullptr;
    if (const int r = CmxBandRows(band, &rows, &pixels); r != 0) return r;
    if (state->imageSteps & kCmxStepDeferred) {
      CmxBlock corrected(pixels * 3 != 0 ? pixels * 3 : 1);
      if (corrected.p == nullptr) return kCmxNoMemory;
      if (state->dax.convert(h, rows, corrected.p, band->image.width, band->image.height) != 0)
        return kCmxCorrectionFailed;
      rows = corrected.release();
      CmxReplaceRows(band, rows);
    }
    if (state->imageSteps & kCmxStepBalance) clr_ApplyBalanceMatrix(state->imageBalance, rows, rows, pixels);
  }
  return 0;
}

}  // namespace

int cmx_ConvertImage(CMXSTATE* state, uint32_t* cell, GFXPDEV* pdev, DRV_DEVMODE* devmode, const uint8_t* source,
                     uint8_t* destination, uint32_t width, uint32_t rows, int32_t, int group, int first) {
  if (state == nullptr || cell == nullptr || pdev == nullptr || devmode == nullptr || source == nullptr ||
      destination == nullptr || (group != kCmxGroupText && group != kCmxGroupGraphics))
    return -1;
  if (width > kCmxMaxExtent || rows > kCmxMaxExtent) return kCmxTooLarge;
  int32_t colourMode = 0;
  if (!job_ReadSetting(devmode, pdev->settings, kCmxIdColourMode, &colourMode)) return -1;
  const bool monochrome = colourMode == kCmxMonochrome;
  const bool greyWanted = CmxGroupBit(devmode, pdev->settings, kCmxIdGreyHandling, group) && !monochrome;
  const bool black = CmxGroupBit(devmode, pdev->settings, kCmxIdBlackOutput, group);
  const CmxGroupTools tools = group == kCmxGroupText
                                  ? CmxGroupTools{&state->textSteps, state->textBalance, state->textGreyGain}
                                  : CmxGroupTools{&state->graphicsSteps, state->graphicsBalance,
                                                  state->graphicsGreyGain};
  *tools.steps = cmx_SelectSteps(state, tools, cell, pdev, source, width, rows, first, monochrome, greyWanted, black);
  return cmx_ApplySteps(state, tools, *tools.steps, source, destination, width, rows);
}

int cmx_TrackImageRun(IMGBANDLIST* bands, uint16_t runId, int depth, uint32_t width, uint32_t height, int ropKind,
                      int ropCode) {
  if (bands == nullptr) return -1;
  IMGBANDINFO info = bands->info;
  int answer;
  if ((depth != 16 && depth != 24 && depth != 32) || ropKind != 2 || ropCode != 0xCC) {
    info = IMGBANDINFO{};
    answer = kCmxRunEnds;
  } else if (info.runId == runId && info.depth == depth && info.width != 0 && info.width == width) {
    if (info.height != height) info.height = 0;
    answer = kCmxRunContinues;
  } else if (info.runId == runId && info.depth == depth && info.height != 0 && info.height == height) {
    info.width = 0;
    answer = kCmxRunContinues;
  } else {
    info = IMGBANDINFO{runId, static_cast<uint16_t>(depth), width, height, width, height};
    answer = kCmxRunNew;
  }
  bands->info = info;
  return answer;
}

int cmx_ConvertBrush(CMXSTATE* state, IMGBANDLIST* bands, DRV_DEVMODE* devmode, GFXPDEV* pdev, const void* bits,
                     uint32_t width, uint32_t height, int depth, int ropKind, int ropCode, uint16_t runId) {
  if (state == nullptr || devmode == nullptr || pdev == nullptr || bits == nullptr) return -1;
  int32_t colourMode = 0, correctionMode = 0;
  if (!job_ReadSetting(devmode, pdev->settings, kCmxIdColourMode, &colourMode) ||
      !job_ReadSetting(devmode, pdev->settings, kCmxIdCorrectionMode, &correctionMode))
    return -1;
  state->correctionMode = static_cast<uint8_t>(correctionMode);
  uint16_t steps = state->imageSteps & kCmxStepDeferred;
  if (state->imageBalance != nullptr) steps |= kCmxStepBalance;
  if (state->temperatureTable != nullptr) steps |= kCmxStepTemperature;
  if (state->printerTable != nullptr) steps |= kCmxStepProfile;
  if (colourMode == kCmxMonochrome) steps |= kCmxStepBlack;
  state->imageSteps = steps;
  if (state->correctionMode == 0 || state->correction == nullptr) return 0;
  const int run = cmx_TrackImageRun(bands, runId, depth, width, height, ropKind, ropCode);
  // The bands of the run that ends go out, corrected together, before
  // this image is handled.
  if (run == kCmxRunEnds || run == kCmxRunNew) {
    if (drw_FlushPending(pdev, 1) != 0) return -1;
  }
  if (run == kCmxRunEnds) state->imageSteps &= static_cast<uint16_t>(~kCmxStepDeferred);
  else if (run == kCmxRunNew || run == kCmxRunContinues) state->imageSteps |= kCmxStepDeferred;
  else return -1;
  return 0;
}

int cmx_ConvertBitmap(CMXSTATE* state, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t rows,
                      const uint8_t* palette, uint8_t* destinationPalette, uint32_t entries, int format, int depth,
                      int twoTone, int32_t) {
  if (state == nullptr) return -1;
  if (width > kCmxMaxExtent || rows > kCmxMaxExtent) return kCmxTooLarge;
  uint16_t steps = state->imageSteps;
  const uint8_t* in;
  uint8_t* out;
  size_t pixels;
  if (format == kCmxFormatColour && depth == 24) {
    in = source;
    out = destination;
    pixels = size_t{width} * rows;
  } else if (format == kCmxFormatIndexed && (depth == 1 || depth == 4 || depth == 8)) {
    in = palette;
    out = destinationPalette;
    pixels = entries;
    if (twoTone != 0) steps |= kCmxStepBlack;
  } else {
    return -1;
  }
  if (in == nullptr || out == nullptr) return -1;
  // Each step reads what the one before wrote; the first reads the source.
  const uint8_t* at = in;
  if ((steps & kCmxStepTemperature) && state->temperatureTable != nullptr) {
    clr_ConvertPixels(state->temperatureTable, at, out, pixels);
    at = out;
  }
  if ((steps & kCmxStepProfile) && state->printerTable != nullptr) {
    clr_ConvertPixels(state->printerTable, at, out, pixels);
    at = out;
  }
  if ((steps & kCmxStepBalance) && state->imageBalance != nullptr) {
    clr_ApplyBalanceMatrix(state->imageBalance, at, out, pixels);
    at = out;
  }
  if (steps & kCmxStepBlack) {
    drw_RgbToInkGrey(at, out, pixels);
    return kCmxGrey;
  }
  if (at != out) std::memmove(out, at, pixels * 3);
  return kCmxColour;
}

int cmx_DeferState(const CMXSTATE* state) {
  if (state == nullptr) return -1;
  return (state->imageSteps & kCmxStepDeferred) != 0 ? 4 : 3;
}

int cmx_CorrectDeferredBands(CMXSTATE* state, IMGBANDLIST* bands, int keep) {
  if (state == nullptr || bands == nullptr) return -1;
  if (bands->first == nullptr) return 0;
  if (keep == 0) state->imageSteps &= static_cast<uint16_t>(~kCmxStepDeferred);
  const bool adaptive =
      (state->imageSteps & kCmxStepDeferred) != 0 && state->correction != nullptr && state->dax.beginParam != nullptr;
  if (!adaptive) state->imageSteps &= static_cast<uint16_t>(~kCmxStepDeferred);
  if (adaptive && state->dax.beginParam(state->correction, state->correctionMode) != 0) {
    // A start that fails may still have made the library's handle.
    state->dax.deleteParam(state->correction);
    return kCmxCorrectionFailed;
  }
  int result = 0;
  if (state->imageSteps != 0) result = CmxCorrectBands(state, bands);
  // Every exit after the start drops the parameters, so that the next
  // flush starts afresh and nothing of this one is left in the library.
  if (adaptive) state->dax.deleteParam(state->correction);
  return result;
}
