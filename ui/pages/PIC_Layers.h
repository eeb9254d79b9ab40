// The pictures composed from settings: layers of the driver data file
// whose conditions test settings, the colour-mode picture picked from
// small tables, the colour sample recoloured by the colour-balance
// settings, and the paper path stacked from eight layer tables keyed by
// the paper, orientation and finishing settings.  Each is a picture source
// of the picture controls (PIC_Bitmaps.h).
#pragma once

#include <cstdint>

#include "settings/ddd/DDD_Record.h"
#include "ui/pages/PIC_Bitmaps.h"

// ---- layers of the driver data file ------------------------------------------------
// Option flag 0x100000 of data-file section 26 leaves conditions on 4114
// out of scope.
constexpr uint32_t kPicSkip4114 = 0x100000;
bool PIC_ConditionInScope(int32_t controlId, uint32_t optionFlags, const DDD_ELEMENT& condition);
// 1 met, 0 not met, -1 when the setting cannot be read or its values
// cannot be resolved.
int PIC_EvalCondition(HWND dialog, DDD_ELEMENT* condition);
// A setting's value against one listed value of the condition's type.
bool PIC_CompareValue(uint8_t type, uint32_t number, const char16_t* text, const uint8_t* value, uint16_t stride);
// Whether a layer record's conditions choose it: 1, 0, or -1 (unreadable).
int PIC_LayerChosen(HWND dialog, int32_t controlId, uint32_t optionFlags, const DDD_RECORD* layer);
int PIC_AddLayerRecord(HWND dialog, int32_t controlId, const DDD_RECORD* layer, BITMAPENTRY** table,
                       HPALETTE* palette);
int PIC_LayerSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table, HPALETTE* palette);

// ---- colour-mode picture -----------------------------------------------------------
struct PICPAIR {
  uint32_t key;
  int32_t bitmapId;
};
// The id of the pair with that key, 0 when none.
int32_t PIC_LookupPair(const PICPAIR* pairs, uint32_t count, uint32_t key);
// The bitmap id for settings 270, 271, 390 and 293; 0 for none.  For mode 0
// and 3 hasOption2 tells whether 270's option list offers the value 2
// (-1: no option list).
int32_t PIC_ColourModeId(uint32_t mode, uint32_t v271, uint32_t v390, uint32_t v293, int hasOption2);
int PIC_ColourModeSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                         HPALETTE* palette);

// ---- colour sample -------------------------------------------------------------------
constexpr int32_t kPicSampleBitmap = 373;
// Kept in the session (pictures) while a page with the sample is active:
// the resource, a copy of its header and colour table, its pixels.
struct COLOURSAMPLE {
  HGLOBAL resource;
  uint8_t* copy;  // GlobalAlloc'ed: 40 bytes and 4 per colour
  const uint8_t* image;
  PICDIB dib;
};
int PIC_LoadColourSample(UISESSION* session);
void PIC_FreeColourSample(UISESSION* session);
// The three balance values of a target (0-3) and setting 270.
int PIC_ReadBalance(HWND dialog, uint32_t target, int16_t values[3], uint32_t* mode);
// Recolours entries first to last of the copy from the resource's table.
int PIC_ApplyBalanceRange(const uint8_t* source, uint8_t* copy, uint32_t first, uint32_t last,
                          const int16_t values[3], uint32_t mode);
// Recolours the copy's colour table by the settings (1314 and the balances).
int PIC_AdjustColourRange(HWND dialog, COLOURSAMPLE* sample);
int PIC_ColourSampleSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette);

// ---- paper path -----------------------------------------------------------------------
struct PATHENTRY {
  uint32_t bitmapId;
  uint8_t x;
  uint8_t y;
  uint8_t source;  // 3: the instance given to the source
};
constexpr uint32_t kPathNone = 0x7FFF;
// Settings 7, 328, 8, 342, 343, 437, 1329 and 445 in that order.
struct PATHSETTINGS {
  uint32_t orientation, v328, paper, v342, v343, v437, v1329, v445;
};
struct PATHCODES {
  uint32_t family;  // kPathNone for an unlisted paper
  uint32_t large, a, b, c, d, e, f, g;
};
int PIC_ReadPathSettings(HWND dialog, PATHSETTINGS* out);
PATHCODES PIC_PathCodes(const PATHSETTINGS& s);
// K0-K4; kPathNone for a key that is none.
void PIC_PathKeys(const PATHCODES& c, uint32_t keys[5]);
// The layers of the eight tables in order (at most eight); their count.
uint32_t PIC_CollectPathLayers(const uint32_t keys[5], PATHENTRY out[8]);
// The long tables of 256 entries (1, 3 and 4), as data.
const PATHENTRY* PIC_PathTable(uint32_t n);
int PIC_PathSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table, HPALETTE* palette);
