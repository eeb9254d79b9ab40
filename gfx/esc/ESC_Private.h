// The private interface that cooperating applications reach through
// escapes 4209 to 4216: its record in the device context (enabled flag,
// the version it answers for, the page-image transfer counters, the layout
// and colour overrides), the overrides' save at the job's first page and
// write-back at its end, and the escapes that set them.
#pragma once

#include <cstdint>

#include "gfx/esc/ESC_Records.h"
#include "gfx/pdev/PDEV_Record.h"

constexpr uint16_t kEscNoOverride = 0xFFFF;
// The overridable settings, in the record's order: pages per sheet, cell
// order, page orientation, layout kind, poster tiles, duplex.
constexpr int kEscOverrides = 6;
constexpr DDMID kEscOverrideIds[kEscOverrides] = {295, 264, 294, 321, 296, 16};
// What the first page saves: the overridden settings and the colour mode.
constexpr int kEscSavedValues = 7;
constexpr DDMID kEscSavedIds[kEscSavedValues] = {295, 264, 294, 321, 296, 16, 270};
constexpr int kEscOverrideDuplex = 5;
constexpr DDMID kEscIdColourMode = 270;

struct PRIVESC {
  uint32_t enabled;         // set by 4209
  uint32_t devmodeVersion;  // the version the private features answer for
  uint32_t value4103;
  uint32_t modelFlag;  // the model's section 5 value is 2
  uint16_t lastTransfer;
  uint16_t currentTransfer;  // 0: no page image under way
  uint32_t expectedSize;
  uint32_t receivedSize;
  uint16_t overrides[kEscOverrides];  // kEscNoOverride: none
  uint16_t colourVariant;             // 0 automatic, 1 monochrome, 2 colour
  uint32_t colourOverride;
  // Bit i: kEscSavedIds[i] was read at the first page and is written back.
  uint32_t saved;
  int32_t savedValues[kEscSavedValues];
};

// The record of the device context, made when its paper is resolved (0,
// or -1 without memory); a second call refreshes it in place.
int esc_CreatePrivateRecord(GFXPDEV* pdev);
void esc_FreePrivateRecord(GFXPDEV* pdev);

// At the job's first page: saves the overridden settings and the colour
// mode of devmode (once per job, so that a second call cannot save
// overridden values), copies them to saved, and writes every override in,
// the colour mode automatic while the colour override is on.  0, or -1
// when a setting is refused.
int esc_ApplyJobOverrides(GFXPDEV* pdev, DRV_DEVMODE* devmode, int32_t saved[kEscSavedValues]);
// At the end of the document: writes the saved values back into devmode
// and forgets them.  0, or -1 when a setting is refused.
int esc_RestoreJobOverrides(GFXPDEV* pdev, DRV_DEVMODE* devmode);
// At each page start: 1 with the variant (0, 1 or 2) while the colour
// override is on, else 0.
int esc_ColourOverride(GFXPDEV* pdev, uint16_t* variant);

// The identifier of the next page image: 1 after 0x3FFF (and after 0).
uint16_t esc_NextTransferId(uint16_t last);

// The private escapes (4210 is the page images'): their results, or -1 to
// -6 as each says.
int32_t esc_Private4209(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_Private4211(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_Private4212(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_Private4216(GFXPDEV* pdev, const ESCCALL& call);
