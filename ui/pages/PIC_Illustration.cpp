// The layout illustration: the settings it shows read from the working
// settings (those the constraint check says are not available keep their
// defaults) and the bitmap that shows them.
#include "ui/pages/PIC_Illustration.h"

#include <cstring>

#include "settings/cst/CST_Resolve.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

// What every read of one selection shares. It owns nothing: PIC_SelectIllustration allocates the
// constraint state, lends it to Fill and frees it afterwards.
struct Reader {
  UISESSION* session;
  DRV_DEVMODE* devmode;
  DRV_PRINTER_SETTINGS* settings;
  CST_STATE* state;
};

// The states of a setting the check reports as not available.
bool Unavailable(uint16_t outcome) { return outcome == 1 || outcome == 6 || outcome == 7; }

// 0 with the value (false in *read when it keeps its default), or 4.
int Read(const Reader& r, DDMID id, bool checked, uint32_t* value, const char16_t** text, bool* read) {
  *read = false;
  // A checked setting that is not available still answers kIllOk, with *read left false and *value
  // untouched, so a caller has to look at the code and at *read.
  if (checked) {
    // One state serves all the reads in turn, so it is reset before each resolve; otherwise the
    // outcome of the setting before could carry over.
    cst_ResetState(r.state);
    cst_Resolve(0, r.session->printer, r.session->model, r.devmode, r.settings, nullptr, id, 0, nullptr, r.state,
                nullptr, 0);
    if (Unavailable(r.state->outcome)) return kIllOk;
  }
  // Eight aligned bytes, because a text value comes back as an address stored in the buffer, not
  // as its characters.
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, r.devmode, r.settings, &type, &size, raw) != DMA_OK) return kIllReadFailed;
  if (type == DMA_TYPE_STRING) {
    const char16_t* address = nullptr;
    std::memcpy(&address, raw, sizeof address);
    // Only the address is handed on, so the text lives no longer than the settings it lies in. The
    // number for a text is 1 when it has characters, 0 when it is null or empty.
    if (text != nullptr) *text = address;
    *value = address != nullptr && *address != 0 ? 1 : 0;
  } else {
    *value = ddd_VariantToUInt(type, raw);
  }
  *read = true;
  return kIllOk;
}

// Narrows the value to the field's own type and leaves the field at its default when nothing was
// read. Returning the code lets Fill chain the calls with ||, which stops at the first failure.
template <typename T>
int ReadInto(const Reader& r, DDMID id, T* field, bool checked = true) {
  uint32_t v = 0;
  bool read = false;
  const int code = Read(r, id, checked, &v, nullptr, &read);
  if (code == kIllOk && read) *field = static_cast<T>(v);
  return code;
}

// Expects the defaults to be in *out already, since unavailable settings are simply not written.
// On a failure the fields read so far stay filled. Settings 270, 321, 296 and 445 are read without
// the constraint check.
int Fill(const Reader& r, ILLUSTRATION* out) {
  int c = kIllOk;
  uint32_t v = 0;
  bool read = false;
  if ((c = ReadInto(r, 294, &out->value294)) != 0 || (c = ReadInto(r, 7, &out->orientation)) != 0) return c;
  if ((c = Read(r, 18, true, &v, nullptr, &read)) != 0) return c;
  if (read) out->duplexFlag = v == 1 ? 1 : 0;
  if ((c = ReadInto(r, 16, &out->value16)) != 0 || (c = ReadInto(r, 270, &out->colourMode, false)) != 0 ||
      (c = ReadInto(r, 1313, &out->value1313)) != 0 || (c = ReadInto(r, 295, &out->pagesPerSheet)) != 0 ||
      (c = ReadInto(r, 264, &out->pageOrder)) != 0 || (c = ReadInto(r, 1337, &out->value1337)) != 0 ||
      (c = ReadInto(r, 321, &out->layoutKind, false)) != 0 || (c = ReadInto(r, 296, &out->tileCode, false)) != 0 ||
      (c = ReadInto(r, 1285, &out->value1285)) != 0)
    return c;
  if ((c = Read(r, 297, true, &v, &out->value297, &read)) != 0) return c;
  if ((c = ReadInto(r, 320, &out->value320)) != 0 || (c = ReadInto(r, 341, &out->value341)) != 0 ||
      (c = ReadInto(r, 445, &out->value445, false)) != 0 || (c = ReadInto(r, 8, &out->paperSize)) != 0 ||
      (c = ReadInto(r, 322, &out->value322)) != 0 || (c = ReadInto(r, 446, &out->value446)) != 0)
    return c;
  const uint16_t pages = out->pagesPerSheet;
  const bool square = pages == 1 || pages == 4 || pages == 16;
  // Needs orientation and pagesPerSheet, both read above. 1, 4 and 16 pages keep the orientation,
  // other counts turn it: orientation 1 gives 1 with 4 pages and 2 with 2 pages, while orientation
  // 2 with 2 pages gives 1.
  out->sheetOrientation = (out->orientation == 1) == square ? 1 : 2;
  if ((c = ReadInto(r, 437, &out->value437)) != 0 || (c = ReadInto(r, 441, &out->value441)) != 0) return c;
  if (UTL_HasCap(r.session, 45) != 0) {
    if ((c = Read(r, 465, true, &v, nullptr, &read)) != 0) return c;
    // Setting 465 is reduced to a flag here, while 1328 in the other branch is stored as it is
    // read.
    if (read) out->field23 = v == 2 ? 1 : 0;
  } else if ((c = ReadInto(r, 1328, &out->field23)) != 0) {
    return c;
  }
  if ((c = ReadInto(r, 332, &out->value332)) != 0 || (c = ReadInto(r, 458, &out->value458)) != 0 ||
      (c = ReadInto(r, 339, &out->value339)) != 0 || (c = ReadInto(r, 1330, &out->value1330)) != 0 ||
      (c = ReadInto(r, 448, &out->value448)) != 0 || (c = ReadInto(r, 449, &out->value449)) != 0 ||
      (c = ReadInto(r, 450, &out->value450)) != 0 || (c = ReadInto(r, 404, &out->value404)) != 0 ||
      (c = ReadInto(r, 1340, &out->value1340)) != 0 || (c = ReadInto(r, 405, &out->value405)) != 0 ||
      (c = ReadInto(r, 406, &out->value406)) != 0)
    return c;
  // Stops at the first nonzero value. An unavailable setting leaves the field 0, so the search
  // goes on to the next id.
  for (DDMID id = 1296; id <= 1301 && out->firstOf1296 == 0; ++id)
    if ((c = ReadInto(r, id, &out->firstOf1296)) != 0) return c;
  return kIllOk;
}

// The defaults before anything is read.
ILLUSTRATION Defaults() {
  // The braces zero the whole record, so only defaults other than zero are set below.
  ILLUSTRATION d{};
  d.orientation = 1;
  d.sheetOrientation = 1;
  d.value16 = 1;
  d.pagesPerSheet = 1;
  d.tileCode = 0x0202;
  d.paperSize = 9;
  d.value458 = 2;
  return d;
}

// Row of the pages-per-sheet family, -1 for a combination without one.
int PagesRow(const ILLUSTRATION& r) {
  // Row 0 is one page, rows 1 to 4 are two pages, and 4, 8, 16 and 32 pages take eight rows each:
  // two for each page order from 3 to 6. For example 8 pages, order 5 and a nonzero value1337 give
  // 13 + 2 * 2 + 1 = 18.
  const int second = r.value1337 != 0 ? 1 : 0;
  if (r.pagesPerSheet == 1) return 0;
  if (r.pagesPerSheet == 2) return r.pageOrder == 1 ? 1 + second : r.pageOrder == 2 ? 3 + second : -1;
  int first = 0;
  switch (r.pagesPerSheet) {
    case 4: first = 5; break;
    case 8: first = 13; break;
    case 16: first = 21; break;
    case 32: first = 29; break;
    default: return -1;
  }
  if (r.pageOrder < 3 || r.pageOrder > 6) return -1;
  return first + 2 * (r.pageOrder - 3) + second;
}

// Ids of the pages-per-sheet rows: 5410 + 4n, row 26 apart, and from row
// 27 on after the ids row 26 leaves out.
int32_t PagesRowId(int row, int column) {
  // Row 25 ends at 5513. Row 26 has 5514 for column 0 and 5547 to 5549 for columns 1 to 3, and row
  // 27 starts at 5442 + 108 = 5550. The last row, 36, ends at 5589, just before the tiled ids.
  if (row == 26) return column == 0 ? 5514 : 5546 + column;
  return (row < 26 ? 5410 : 5442) + 4 * row + column;
}

}  // namespace

int PIC_SelectIllustration(DRV_DEVMODE* devmode, HWND dialog, ILLUSTRATION* out) {
  if (devmode == nullptr || out == nullptr) return kIllMissing;
  *out = Defaults();
  UISESSION* session = CTX_SessionFromDlg(dialog);
  DRV_DEVMODE* working = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (session == nullptr || session->model == nullptr || CTX_DevmodesFromDlg(dialog, &working, &settings) == 0)
    return kIllMissing;
  CST_STATE* state = cst_AllocState();
  if (state == nullptr) return kIllMissing;
  const int code = Fill(Reader{session, devmode, settings, state}, out);
  // Freed before the code is returned, so a failed read releases the state too.
  cst_FreeState(state);
  return code;
}

int32_t PIC_IllustrationId(const ILLUSTRATION& r) {
  const bool portrait = r.orientation == 1;
  const uint8_t side = r.value437;
  // Columns 0 and 1 are portrait, 2 and 3 are not. The odd column is taken for 3 in both
  // orientations, for 2 only in portrait and for 1 only otherwise: a value of 1 gives column 0 in
  // portrait and column 3 in landscape.
  const int column = 2 * (portrait ? 0 : 1) + ((side == 3 || (side == 2 && portrait) || (side == 1 && !portrait)) ? 1 : 0);
  switch (r.layoutKind) {
    case 0: {
      const int row = PagesRow(r);
      return row < 0 ? 0 : PagesRowId(row, column);
    }
    case 1: {
      const int second = r.value1285 != 0 ? 1 : 0;
      // Each tile code has two rows, the second for a nonzero value1285. Code 0x0303 with it set
      // is row 3, so column 2 gives 5590 + 12 + 2 = 5604.
      const int row = r.tileCode == 0x0202 ? 0 : r.tileCode == 0x0303 ? 2 : r.tileCode == 0x0404 ? 4 : -1;
      return row < 0 ? 0 : 5590 + 4 * (row + second) + column;
    }
    case 2: {
      // The family has eight rows, 5614 to 5645; a value322 above 1 would run past them.
      if (r.value322 > 1) return 0;
      const int row = 4 * r.value322 + 2 * (r.value446 != 0 ? 1 : 0) + (r.field23 != 0 ? 1 : 0);
      return 5614 + 4 * row + column;
    }
    default:
      return -1;
  }
}

int PIC_IllustrationSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  // The pointers start as null, so if no device mode is delivered the selection answers
  // kIllMissing.
  CTX_DevmodesFromDlg(dialog, &devmode, &settings);
  ILLUSTRATION record{};
  const int selected = PIC_SelectIllustration(devmode, dialog, &record);
  if (selected == kIllMissing) return kPicNoArgument;
  if (selected == kIllReadFailed) return kPicNoSetting;
  if (selected != kIllOk) return kPicFailed;
  if (ddd_IsDeviceClass3or4(CTX_ModelFromDlg(dialog)) == 0) return kPicMissing;
  const int32_t id = PIC_IllustrationId(record);
  if (id < 0) return kPicFailed;
  if (id == 0) return kPicMissing;
  return PIC_LoadCtlBitmap(instance, dialog, controlId, id, table, palette);
}
