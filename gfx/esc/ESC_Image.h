// Private page images and the private feature table: a cooperating
// application asks which private features the model offers and places a
// complete JPEG or PNG image on the current page (escape 4210, in chunks),
// which the printer decodes itself.  Here the placement record is checked,
// the clip, raster operation, rotation and scale are set, and the image
// record and its data go to the drawing translation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/esc/ESC_Records.h"
#include "gfx/pdev/PDEV_Record.h"

constexpr uint16_t kEscFeatureGateway = 4353, kEscFeatureBitmap = 4354, kEscFeaturePageMode = 4355,
                   kEscFeatureLayout = 4356;
constexpr int kEscFeatureCount = 7;
extern const ESC_FEATURE kEscFeatures[kEscFeatureCount];

// The largest chunk of image data one call may carry.
constexpr uint32_t kEscChunkLimit = 0xFF00;

// 0 with the entry copied when the feature is available, else -1.
int esc_FeatureAvailable(GFXPDEV* pdev, uint16_t feature, ESC_FEATURE* out);

// One 4210 record as it was found inside the escape's input, every item
// whole within it.
struct ESCPLACEMENT {
  ESC_TRANSFER transfer;
  ESC_BITMAPITEM item;
  ESC_BITMAPHEADER header;
  bool hasRect;
  ESC_TARGETRECT rect;
  uint32_t paletteEntries;  // of an 8-bit PNG
  const uint8_t* palette;   // its 4-byte entries
  const uint8_t* data;      // this chunk's bytes
};
// Finds the record's items within the size bytes of record (a record size
// it gives that is smaller bounds them further): 0, or -5 when an item, the
// colour table or the chunk's data lies outside, or the chunk is larger
// than one call may carry.
int esc_LocatePlacement(const uint8_t* record, size_t size, ESCPLACEMENT* out);
// The checks of the image itself: 0; -5 for reserved words set, a size
// that differs from the header's or a rotation other than a quarter turn;
// -1 for another format than JPEG or 8- and 24-bit PNG.
int esc_CheckPlacement(const ESCPLACEMENT& p);

// Places the chunk of the escape record whose bitmap item is item: 0; -1
// for an unsupported format or a drawing failure; -5 for a malformed
// record.  Nothing is sent unless the record is whole and sound.
int esc_PlaceBitmap(GFXPDEV* pdev, const uint8_t* record, const uint8_t* item, size_t recordSize);
// 1, or -1 when pending drawing cannot be flushed.
int esc_FlushBeforeBitmap(GFXPDEV* pdev);

// Escape 4210: the transfer identifier, or 0, -1, -4, -5 (the placement's
// results).
int32_t esc_Private4210(GFXPDEV* pdev, const ESCCALL& call);
