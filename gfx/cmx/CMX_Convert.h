// The conversions of the colour matching, per object group: text and
// graphics colours (balance, grey path, tables, black output), image rows
// and palettes, and the adaptive correction of deferred image bands
// through tincol, with the tracking of image runs that decides which
// images are deferred together.
#pragma once

#include <cstdint>

#include "gfx/cmx/CMX_Setup.h"
#include "gfx/img/IMG_Bands.h"

struct GFXPDEV;

// Step flags of the text, graphics and image step words.
constexpr uint16_t kCmxStepGrey = 0x01;  // text and graphics: grey bytes
constexpr uint16_t kCmxStepBalance = 0x02;
constexpr uint16_t kCmxStepGreyGain = 0x04;
constexpr uint16_t kCmxStepTemperature = 0x08;
constexpr uint16_t kCmxStepProfile = 0x10;  // text and graphics: source, images: printer profile
constexpr uint16_t kCmxStepBlack = 0x20;    // text and graphics: black output, images: ink grey
constexpr uint16_t kCmxStepDeferred = 0x100;

constexpr int kCmxGroupText = 0;
constexpr int kCmxGroupGraphics = 1;

// Results of the conversions.
constexpr int kCmxColour = 1;  // B, G, R triples
constexpr int kCmxGrey = 2;    // one grey byte a pixel
constexpr int kCmxTooLarge = -5;
constexpr int kCmxCorrectionFailed = -6;

// Answers of the run tracking.
constexpr int kCmxRunNew = 6;
constexpr int kCmxRunContinues = 7;
constexpr int kCmxRunEnds = 8;

// Converts width x rows colours (B, G, R) of a text (group 0) or graphics
// (group 1) run from source into destination, with the steps the settings
// of devmode and the grey answer of the run choose.  1: destination holds
// triples; 2: one grey byte a pixel (the ink: 0 white).  -1 for a missing
// argument or an unreadable colour mode, -5 when width or rows exceed
// 65535 or the work buffer cannot be had.
int cmx_ConvertImage(CMXSTATE* state, uint32_t* cell, GFXPDEV* pdev, DRV_DEVMODE* devmode, const uint8_t* source,
                     uint8_t* destination, uint32_t width, uint32_t rows, int32_t unused, int group, int first);

// Before a bitmap transfer: sets the image steps, and with the adaptive
// correction on decides whether the image joins the run of deferred
// images, ends it or starts a new one (flushing the deferred bands when a
// run ends).  bits only has to be there.  0, or -1 for a missing argument,
// an unreadable setting, a band list that cannot be used or a failed flush.
int cmx_ConvertBrush(CMXSTATE* state, IMGBANDLIST* bands, DRV_DEVMODE* devmode, GFXPDEV* pdev, const void* bits,
                     uint32_t width, uint32_t height, int depth, int ropKind, int ropCode, uint16_t runId);

// Whether an image continues the run in the band list's record: 7 it
// does, 6 it starts a new run (recorded), 8 it cannot be deferred (the
// record is cleared), -1 without a list.
int cmx_TrackImageRun(IMGBANDLIST* bands, uint16_t runId, int depth, uint32_t width, uint32_t height, int ropKind,
                      int ropCode);

// Converts the rows of a 24-bit image (format 4) or the palette of an
// indexed one (format 11, depth 1, 4 or 8; entries B, G, R) with the image
// steps; a two-tone palette is taken to grey.  1, 2 (one grey byte a pixel
// or entry), -1 for a missing argument or another format, -5 when width or
// rows exceed 65535.
int cmx_ConvertBitmap(CMXSTATE* state, const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t rows,
                      const uint8_t* palette, uint8_t* destinationPalette, uint32_t entries, int format, int depth,
                      int twoTone, int32_t unused);

// 4 while image bands are deferred, 3 otherwise, -1 without a state.
int cmx_DeferState(const CMXSTATE* state);

// The pass over the deferred bands before they are sent: the tables, then
// the adaptive correction (parameters from every band, then each band
// corrected) and the image balance, each band's rows replaced.  keep 0
// turns the correction off first.  0, -1 for a missing argument or a band
// whose rows do not match its image record, -2 for a band without rows or
// no memory, -6 when the correction library fails.
int cmx_CorrectDeferredBands(CMXSTATE* state, IMGBANDLIST* bands, int keep);
