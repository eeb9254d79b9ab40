// Bitmap and image transfer: the engine's block transfers (CopyBits,
// StretchBlt, BitBlt, StretchBltROP) become rectangle fills with a solid
// colour or a brush, images built from the source bitmap, or image masks
// drawn in the brush colour; what the raster library cannot take goes back
// to the engine.  While the colour matching defers images, they are queued
// as bands (DRW_Deferred.h) instead of being sent at once.
#pragma once

#include <cstdint>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/img/DRW_Pixels.h"

// What a source transfer draws, worked out from the call's arguments.
struct DRWTRANSFER {
  RECTL given;   // the destination rectangle as the call gave it
  RECTL target;  // the same, normalised
  POINTL sourcePoint;
  int64_t sourceWidth, sourceHeight;  // the source rectangle's extent
  int16_t ropKind;
  int32_t ropCode;
  SURFOBJ* mask;  // null when the transfer ignores it
  POINTL maskPoint;
};

// The source clipped to its surface and drawn: as an image mask in the
// brush colour when the mono-source test holds, else as an image (queued
// while images are deferred).  A source left without pixels draws nothing
// and succeeds.
BOOL drw_BltSource(GFXPDEV* pdev, const DRW_BLTARGS* args, const DRWTRANSFER* transfer);

// Whether a source drawn through a solid brush with ROP3 0xB8 or 0xE2 is
// only black and white, so that it can travel as a one-bit mask.
bool drw_MonoSourceTest(const DRWSOURCE* source, const BRUSHOBJ* brush, int16_t ropKind, int32_t ropCode);

// The image matrix: source extent over the destination's as given (a
// mirrored destination gives a negative factor).
void drw_ImageMatrix(const DRWTRANSFER* transfer, float matrix[6]);

// The source as an image: rows and colour table extracted, colour checked,
// then queued as a band or converted, compressed and sent.  clipSent says
// whether the clip went out already.
BOOL drw_SendBitmap(GFXPDEV* pdev, const DRW_BLTARGS* args, const DRWTRANSFER* transfer, const DRWSOURCE* source,
                    bool clipSent);
// The source as a one-bit mask in the brush colour (never deferred).
BOOL drw_SendMaskImage(GFXPDEV* pdev, const DRWTRANSFER* transfer, const DRWSOURCE* source);

// Whether an unstretched fill sticks out of a rectangle clip, so that the
// rectangle is cut to the clip instead of a clip being sent.
bool drw_FillCutsClip(const DRW_BLTARGS* args, const RECTL* target);
