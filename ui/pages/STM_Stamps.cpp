// Stamp editing.  The stamp dialogs work on a copy of the page's settings
// (their child sheet), so Cancel leaves the page as it was; only the store
// check before OK writes the user's stamp store, and it refuses a name the
// store cannot take under the stamp's kind.
#include "ui/pages/STM_Stamps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Misc.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CNF_Conflict.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PRV_Preview.h"
#include "ui/pages/STM_Lock.h"
#include "platform/codepage/CodePage.h"
#include "ui/WMR_Stamp.h"

namespace {

constexpr uint16_t kShown = 0, kShownDisabled = 1, kHidden = 6;
constexpr uint16_t kResolve = kCtlResolveOnActive | kCtlResolveOnChange;
// These counts include the terminating zero: 33 holds the 32 characters that kNameDesc lets in,
// and 65 the 64 of kTextDesc. Change a count and its edit limit together, otherwise CopyText cuts
// what the field accepted.
constexpr uint32_t kNameChars = 33, kTextChars = 65, kMessageChars = 1024, kRadioTextChars = 128;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr DWORD kOpenFlags = 0x29800;
// The 260 serves twice: as the typing limit of the path field through kPathDesc, and as the
// longest narrow form of a path that the browse button accepts.
constexpr uint32_t kOpenFileChars = 262, kNarrowPathBytes = 260;
constexpr DDMID kSecondFontName = 358;
constexpr size_t kFaceChars = 32;  // a font record's face name, its end included
constexpr int32_t kPositionButtons[] = {1437, 1438, 1439, 1440, 1441, 1442, 1443, 1444, 1445};
constexpr int32_t kPositionNeighbours[] = {1385, 1367, 1386, 1387, 1365};
constexpr int32_t kSampleChecks[2] = {1435, 1436};
// Every setting the stamp dialogs show, refreshed after a stamp is loaded.
constexpr uint16_t kAllStampKeys[] = {297, 299, 301, 1855, 1287, 302, 303, 1288, 300, 304, 300, 305, 306, 307,
                                      308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 1856, 1857};
// Adding a key to the table means changing this count too. It counts entries, not distinct
// settings: 300 is listed twice, so 28 entries name 27 settings.
static_assert(sizeof kAllStampKeys / sizeof kAllStampKeys[0] == 28, "the stamp keys");

// ---- settings ------------------------------------------------------------------

bool ReadNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t* out) {
  // The value arrives in the setting's own type, so it is read raw and then widened according to
  // the type that was reported. On failure the caller's variable is left as it was.
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return false;
  *out = ddd_VariantToUInt(type, raw);
  return true;
}
// A number written as the setting's own type and size.
bool WriteNumber(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, uint32_t value) {
  // The setting is read first merely to learn its type and size; the value read is then
  // overwritten. Callers can therefore pass a plain 32-bit number whatever width the setting has,
  // but a setting that cannot be read cannot be written this way either.
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = 0;
  // The copy below takes its bytes from a four-byte number, so a larger size would read past it,
  // and a size of zero would store nothing.
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK || size == 0 || size > 4) return false;
  // On a little-endian machine the low bytes are kept: 0x00012345 written to a two-byte setting is
  // stored as 0x2345.
  std::memcpy(raw, &value, size);
  return dma_SetValueEx(id, devmode, settings, type, size, raw) == DMA_OK;
}
// The result may be null, and it points at text this function does not own. Callers that go on to
// load another stamp copy the text first, because the load writes the same settings.
const char16_t* ReadText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  return static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, id));
}
bool WriteText(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id, const char16_t* text) {
  // The byte count includes the terminating zero at two bytes a character, so a two-letter text
  // gives (2 + 1) * 2 = 6 and an empty one 2. The text must not be null, since its length is taken
  // here.
  const auto bytes = static_cast<uint32_t>((std::char_traits<char16_t>::length(text) + 1) * 2);
  // Strings are handed over as the address of the pointer, not as the characters themselves;
  // FieldsToSettings does the same for the font, while numbers go as the address of their value.
  return dma_SetValueEx(id, devmode, settings, DMA_TYPE_STRING, bytes, &text) == DMA_OK;
}
// Copies at most chars - 1 characters and then writes the end, so chars must be at least 1. A null
// text gives an empty string.
void CopyText(char16_t* out, size_t chars, const char16_t* text) {
  size_t n = 0;
  for (; text != nullptr && n + 1 < chars && text[n] != 0; ++n) out[n] = text[n];
  out[n] = 0;
}

// The eleven settings in the record's order.
bool FieldsFromSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, STAMP_FIELDS* f) {
  *f = STAMP_FIELDS{};
  const char16_t* name = ReadText(devmode, settings, kStmName);
  const char16_t* text = ReadText(devmode, settings, kStmText);
  // Slots 0 to 5 are filled by the loop below in the order of the ids in numbers. The seventh is
  // filled separately by the bitmap size, so the zero that closes numbers is not used as an id.
  uint32_t v[7] = {};
  const DDMID numbers[7] = {kStmColour, kStmColourChoice, kStmLight, kStmFrame, kStmPosition, kStmRepeat, 0};
  // A missing text has to be caught before the copies, because CopyText would turn null into an
  // empty string and the failure would look like a stamp without a name.
  if (name == nullptr || text == nullptr) return false;
  CopyText(f->name, kNameChars, name);
  CopyText(f->text, kTextChars, text);
  for (int n = 0; n < 6; ++n)
    if (!ReadNumber(devmode, settings, numbers[n], &v[n])) return false;
  const auto* font = static_cast<const LOGFONTW*>(dma_GetValuePointer(devmode, settings, kStmFont));
  const char16_t* path = ReadText(devmode, settings, kStmBitmapPath);
  // A failure here or in the loop above leaves name and text already copied while the other fields
  // are still zero, so the record may be used only when the function returns true.
  if (font == nullptr || !ReadNumber(devmode, settings, kStmBitmapSize, &v[6]) || path == nullptr) return false;
  f->colour = v[0];
  f->colourChoice = static_cast<uint16_t>(v[1]);
  f->light = v[2];
  f->frame = static_cast<uint16_t>(v[3]);
  f->position = static_cast<uint16_t>(v[4]);
  f->repeat = v[5];
  f->font = *font;
  f->bitmapSize = static_cast<uint16_t>(v[6]);
  CopyText(f->bitmapPath, kStampPathChars, path);
  return true;
}
bool FieldsToSettings(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const STAMP_FIELDS& f) {
  // The writes are chained and stop at the first one that fails. Settings written before it keep
  // their new values, so a false result can mean a mixture of the old and the new stamp.
  const LOGFONTW* font = &f.font;
  return WriteText(devmode, settings, kStmName, f.name) && WriteText(devmode, settings, kStmText, f.text) &&
         WriteNumber(devmode, settings, kStmColour, f.colour) &&
         WriteNumber(devmode, settings, kStmColourChoice, f.colourChoice) &&
         WriteNumber(devmode, settings, kStmLight, f.light) && WriteNumber(devmode, settings, kStmFrame, f.frame) &&
         WriteNumber(devmode, settings, kStmPosition, f.position) &&
         WriteNumber(devmode, settings, kStmRepeat, f.repeat) &&
         dma_SetValueEx(kStmFont, devmode, settings, DMA_TYPE_LOGFONT, sizeof(LOGFONTW), &font) == DMA_OK &&
         WriteNumber(devmode, settings, kStmBitmapSize, f.bitmapSize) &&
         WriteText(devmode, settings, kStmBitmapPath, f.bitmapPath);
}

// Gives 0 when the dialog has no session; the callers pass that on to the stamp store functions as
// it is.
HANDLE PrinterOf(HWND dialog) {
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  return session != nullptr ? session->printer : 0;
}
const CTLENTRY* EntryOf(const CTLCALLCTX* context, int32_t controlId) {
  return CTX_FindCtl(context->dialog, context->groupKey, controlId);
}
bool IsBitmapGroup(int32_t group) { return group == kStmBitmapNew || group == kStmBitmapEdit; }

// A resource message with the stamp's name in it; the button pressed.
int NameMessage(HWND owner, int32_t messageId, UINT style, const char16_t* name) {
  // A missing resource string gives -1 without showing a box. Callers that ask a question compare
  // the answer with IDOK, so in that case nothing is overwritten or deleted.
  char16_t format[kMessageChars] = {}, text[kMessageChars] = {};
  if (sys_LoadString(static_cast<UINT>(messageId), format, kMessageChars) <= 0) return -1;
  sys_FormatTextArgs(text, kMessageChars, format, name != nullptr ? name : u"");
  return UTL_ResMessageBox(owner, kStmStrCaption, nullptr, style, kUiNone, text);
}

void AddAllStampKeys(CTLCALLCTX* context) {
  CTL_AddRefreshKeys(context, kAllStampKeys, sizeof kAllStampKeys / sizeof kAllStampKeys[0]);
}

// The stamp named by setting 297 loaded again from the store (the
// fallback without a name), and its record.
bool ReloadNamedStamp(CTLCALLCTX* context, STAMP_FIELDS* fields) {
  const char16_t* name = ReadText(context->devmode, context->settings, kStmName);
  if (name == nullptr) return false;
  // The name is copied because STM_LoadStamp writes the name setting that this pointer came from.
  const std::u16string kept = name;
  STM_LoadStamp(context->dialog, kept.empty() ? 0 : 1, context->model, context->devmode, context->settings,
                kept.c_str());
  // The load's own result is not looked at. When the store cannot give the stamp, STM_LoadStamp
  // returns before writing anything, so the record then describes the settings as they already
  // were.
  return FieldsFromSettings(context->devmode, context->settings, fields);
}

// Picks which of the two edit buttons the page offers. A name with a bitmap path shows the picture
// button and hides the text button; a name without a path does the reverse; without a name the
// text button stays, disabled, and the picture button is hidden. The preview control is shown
// again in the last two cases and is not touched for a picture stamp.
void ShowButtonsFor(HWND dialog, const STAMP_FIELDS& f) {
  const bool named = f.name[0] != 0, path = f.bitmapPath[0] != 0;
  CTL_ShowByState(GetDlgItem(dialog, kStmEditBitmap), named && path ? kShown : kHidden);
  CTL_ShowByState(GetDlgItem(dialog, kStmEditText), named ? (path ? kHidden : kShown) : kShownDisabled);
  if (!named || !path) CTL_ShowByState(GetDlgItem(dialog, kStmPreview), kShown);
}

// Returns a reference into the session, so assigning to the result changes session->stampScratch
// itself. The block behind it comes from GlobalAlloc in InitStampDialog and is released by
// ForgetName.
char16_t*& RememberedName(UISESSION* session) { return reinterpret_cast<char16_t*&>(session->stampScratch); }
void ForgetName(UISESSION* session) {
  if (session == nullptr || RememberedName(session) == nullptr) return;
  GlobalFree(RememberedName(session));
  // Clearing the pointer lets ForgetName be called again without a second free, and tells
  // STM_NameAfterText that there is no name to follow.
  RememberedName(session) = nullptr;
}

// Stores the record of the settings; 0 (accepted).
int StoreFromSettings(CTLCALLCTX* context) {
  // Returns 0 even when the record cannot be read or the store is not updated, because StoreCheck
  // hands this value on as the answer to the commit, where 0 lets the dialog close.
  STAMP_RECORD record{};
  if (STM_ReadStampRecord(context->devmode, context->settings, &record) != 0)
    usr_UpdateStampList(PrinterOf(context->dialog), &record, context->model);
  return 0;
}

// Whether the edit dialog still carries the name its stamp was opened with.
bool OpenedUnderThisName(HWND dialog, const char16_t* name) {
  // The name is compared with the settings that CTX_StampRecOfDlg gives for the dialog, not with
  // those of the caller's context, which already hold what the user typed. The comparison is
  // exact, so a change of case alone counts as another name.
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_StampRecOfDlg(dialog, &devmode, &settings) == 0) return false;
  const char16_t* opened = ReadText(devmode, settings, kStmName);
  return opened != nullptr && std::u16string(opened) == name;
}

// A picture whose file records so fine a resolution that, even at the
// smallest scale (one per mille), its stamp is larger than the paper in
// either orientation: it could only print as a piece of itself.  A file
// that cannot be read is not judged here (the preview says why).
bool LargerThanThePaper(const CTLCALLCTX* context, const char16_t* path) {
  std::string native;
  if (path == nullptr || !CP_Utf16ToUtf8(path, &native)) return false;
  // O_NONBLOCK matters when the path names a FIFO: opening one for reading would otherwise wait
  // for a writer and hang the dialog.
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Room for the 14-byte bitmap file header and the 40-byte info header behind it, 54 bytes in
  // all. A shorter file fails the length test and is not judged.
  uint8_t head[14 + sizeof(BITMAPINFOHEADER)] = {};
  const bool read = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  ::close(fd);
  BITMAPINFOHEADER header{};
  // The info header starts at offset 14, which is not aligned for its four-byte members, so it is
  // copied out instead of being read through a cast pointer.
  std::memcpy(&header, head + 14, sizeof header);
  // Width and height of the stamp in millimetres at a scale of one per mille. A header smaller
  // than BITMAPINFOHEADER, such as the 12-byte core header, is passed over because the fields
  // needed for the size would not be there.
  double mm[2] = {};
  if (!read || head[0] != 'B' || head[1] != 'M' || header.biSize < sizeof header ||
      WMR_BitmapStampSize(header, 1, 25.4, mm) == 0)
    return false;
  // The paper's size in tenths of a millimetre.
  const double paperW = static_cast<int16_t>(dma_GetValueAsInt(context->devmode, context->settings, 10, DMA_TYPE_SHORT));
  const double paperH = static_cast<int16_t>(dma_GetValueAsInt(context->devmode, context->settings, 9, DMA_TYPE_SHORT));
  // Without a usable paper size there is nothing to compare with, so the picture is let through.
  if (paperW <= 0 || paperH <= 0) return false;
  // Comparing the short side with the short side and the long with the long makes the test
  // independent of orientation. Paper of 2100 by 2970 tenths gives 210 and 297 mm: a stamp of 250
  // by 200 mm passes, since 200 and 250 both fit, while one of 220 by 230 mm is too large because
  // 220 exceeds 210.
  const double shorter = std::min(paperW, paperH) / 10, longer = std::max(paperW, paperH) / 10;
  return std::min(mm[0], mm[1]) > shorter || std::max(mm[0], mm[1]) > longer;
}

void RefusePicture(HWND dialog) {
  UTL_ResMessageBox(dialog, kStmStrPathCaption, nullptr, MB_ICONWARNING, kStmStrBadPath, nullptr);
}

// Answers the commit that comes before a stamp dialog closes with OK: 0 lets it go on, 1 refuses
// it. A picture stamp must first have a path, then a file that can be read, then a size that fits
// the paper; after that both kinds are checked by name against the store. Each refusal puts the
// focus on the field to be corrected.
int StoreCheck(CTLCALLCTX* context) {
  const HWND dialog = context->dialog;
  const int32_t group = CTX_GetGroupIndex(context);
  const char16_t* current = ReadText(context->devmode, context->settings, kStmName);
  if (context->subIndex != 1 || context->devmode == nullptr || current == nullptr || context->model == nullptr)
    return 0;
  const std::u16string name = current;
  const bool bitmap = IsBitmapGroup(group);
  if (bitmap) {
    const char16_t* path = ReadText(context->devmode, context->settings, kStmBitmapPath);
    // Stays true for a missing path, an empty one and one made of spaces alone. A path that gets
    // past this test is therefore not null in the calls below.
    bool blank = true;
    for (const char16_t* c = path; c != nullptr && *c != 0; ++c) blank = blank && *c == u' ';
    if (blank) {
      NameMessage(dialog, kStmStrNoPath, MB_ICONWARNING, name.c_str());
      SetFocus(GetDlgItem(dialog, kStmPathEdit));
      return 1;
    }
    // A file the preview refused is no stamp: the reading tells the user
    // why, and nothing is stored (an existing stamp of the name stays).
    void* dib = PRV_ReadBmpFile(path, dialog);
    if (dib == nullptr) {
      SetFocus(GetDlgItem(dialog, kStmPathEdit));
      return 1;
    }
    // The picture was read to find out whether it can be; the stamp stores the path, so the memory
    // is released at once.
    GlobalFree(dib);
    // This comes after the reading test because LargerThanThePaper answers false for a file it
    // cannot open, which would otherwise pass as a fitting picture.
    if (LargerThanThePaper(context, path)) {
      RefusePicture(dialog);
      SetFocus(GetDlgItem(dialog, kStmPathEdit));
      return 1;
    }
  }
  // The last argument tells the store which kind of stamp asks for the name, 1 for a picture and 2
  // for a text, so the answer can depend on the kind that already holds it.
  const uint16_t found = usr_FindStampByName(PrinterOf(dialog), name.c_str(), context->model, bitmap ? 1 : 2);
  int result = 0;
  switch (found) {
    case kStampOk: return StoreFromSettings(context);
    case kStampFull:
      UTL_ResMessageBox(dialog, kStmStrCaption, nullptr, MB_ICONWARNING, kStmStrFull, nullptr);
      result = 1;
      break;
    case kStampTaken:
    case kStampTakenWithText:
    case kStampTakenWithoutText:
    case kStampBuiltInChecked:
      // A stamp edited without renaming it finds its own entry in the store, so it is written back
      // without a question. A stamp renamed to another existing name, or a new one with a taken
      // name, goes on to the messages below.
      if ((group == kStmTextEdit || group == kStmBitmapEdit) && OpenedUnderThisName(dialog, name.c_str()))
        return StoreFromSettings(context);
      // Of these four answers this is the one the user may override: OK overwrites the stored
      // stamp. The others are merely announced, and the dialog stays open.
      if (found == kStampTaken) {
        if (NameMessage(dialog, kStmStrTaken, MB_OKCANCEL | MB_ICONWARNING, name.c_str()) == IDOK)
          return StoreFromSettings(context);
      } else {
        NameMessage(dialog, found == kStampTakenWithoutText ? kStmStrTakenByBitmap : kStmStrTakenByText,
                    MB_ICONWARNING, name.c_str());
      }
      result = 1;
      break;
    default: return 0;
  }
  // The cases that reach this point are complaints about the name, so the focus goes to the name
  // field of whichever dialog is open.
  SetFocus(GetDlgItem(dialog, bitmap ? kStmNameBitmap : kStmNameText));
  return result;
}

// The group's entries asked to take their pending input; 1 when one refused.
int CommitPending(CTLCALLCTX* context) {
  const CTLENTRY* entries = nullptr;
  uint32_t count = 0;
  if (CTX_GroupEntries(context->dialog, context->groupKey, &entries, &count) == 0) return 0;
  // The commit runs in a context of its own, so the result and key list of the button that started
  // it are not mixed with those the fields report.
  CTLCALLCTX pass{};
  CTX_InitCallCtx(&pass, context->dialog, nullptr, context->groupKey, kCtlCommit, context->dlgKind);
  const int refused = CTL_DispatchGroup(&pass, kCtlCommit, 0, 0, entries, count, 0);
  // A field that took its pending input has reported a change; the other controls are told about
  // the keys gathered before the list is released.
  if (pass.param == 1) {
    pass.param = 0;
    CTL_NotifyChanged(&pass, pass.keyList);
  }
  // The key list belongs to the context set up here, so it is freed on this path whether or not a
  // field refused.
  GlobalFree(pass.keyList);
  return refused;
}

// ---- the stamp dialogs' start ----------------------------------------------------------

void InitStampDialog(CTLCALLCTX* context, int32_t group) {
  const HWND dialog = context->dialog;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  // A new stamp gets its title and starting values here. The edit dialogs skip this block and go
  // on with the settings they were given.
  if (group == kStmTextNew || group == kStmBitmapNew) {
    char16_t title[kRadioTextChars] = {};
    if (sys_LoadString(group == kStmTextNew ? kStmStrNewTitle : kStmStrBitmapTitle, title, kRadioTextChars) > 0)
      SetWindowTextW(dialog, title);
    STM_LoadStamp(dialog, 2, context->model, context->devmode, context->settings, nullptr);
    // A picture stamp carries no text, so the text loaded with the starting values is emptied.
    if (group == kStmBitmapNew) WriteText(context->devmode, context->settings, kStmText, u"");
    const char16_t* name = ReadText(context->devmode, context->settings, kStmName);
    if (session != nullptr && name != nullptr) {
      // The starting name is remembered so that STM_NameAfterText can later tell a name nobody has
      // changed from one the user typed. An earlier remembered name is released first. If the
      // allocation fails, the name simply does not follow the text.
      ForgetName(session);
      RememberedName(session) = static_cast<char16_t*>(GlobalAlloc(GPTR, kNameChars * 2));
      if (RememberedName(session) != nullptr) CopyText(RememberedName(session), kNameChars, name);
    }
  }
  // A font the lists do not offer is replaced by the one they show.
  const char16_t* face = ReadText(context->devmode, context->settings, kStmFontName);
  DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, kStmFontName);
  // An option index below zero means the face is not in the list. CTL_DrawSampleText is called for
  // its effect on the settings; the keys it reports are not used here and are just freed.
  if (face != nullptr && list != nullptr && CTX_FindOption(list, face, DMA_TYPE_STRING) < 0) {
    uint16_t* keys = nullptr;
    uint32_t count = 0;
    CTL_DrawSampleText(context, &keys, &count, context->devmode, context->settings, 1);
    GlobalFree(keys);
  }
}

void InitNewBitmapStamp(CTLCALLCTX* context) {
  // In the new picture dialog this runs twice, from STM_G18Group and from STM_G50Group, which are
  // both entries of kBitmapOwn. It writes the same values each time and has to stay repeatable.
  if (CTX_GetGroupIndex(context) != kStmBitmapNew) return;
  char16_t name[kRadioTextChars] = {};
  sys_LoadString(kStmStrNewName, name, kRadioTextChars);
  // The resource may hold up to 127 characters; the zero at index 32 cuts it to the 32 that a
  // stamp name can have.
  name[kNameChars - 1] = 0;
  SetDlgItemTextW(context->dialog, kStmNameBitmap, name);
  WriteText(context->devmode, context->settings, kStmName, name);
  WriteText(context->devmode, context->settings, kStmBitmapPath, u"");
  WriteText(context->devmode, context->settings, kStmText, u"");
}


// ---- the dialogs ------------------------------------------------------------------------

const SUBDLGREC kOk{kSubOk, nullptr, 0};
// The nine buttons stand for one setting, 303, and every one of them has an entry in
// kPositionEntries pointing back to this set.
const RADIOSET kPositions{9, kPositionButtons};
constexpr int32_t kFrameButtons[] = {1398, 1373, 1392};
const RADIOSET kFrames{3, kFrameButtons};
const LISTDESC kStampCombo{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
const LISTDESC kStampRows{kListOptionRows, kListShowValue, 0, 0, nullptr, nullptr, nullptr};
const EDITDESC kNameDesc{kEditCutOrEmpty, 32, {{nullptr, nullptr, nullptr, nullptr}, kUiNone}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kNameData{&kNameDesc, nullptr};
const EDITDESC kTextDesc{kEditCutOrEmpty, 64, {{nullptr, nullptr, nullptr, nullptr}, kUiNone}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kTextData{&kTextDesc, nullptr};
// STM_G50Edit1474 applies this limit itself through kPathDesc.maxLength when the text changes, so
// a new limit here takes effect there too.
const EDITDESC kPathDesc{0, kNarrowPathBytes, {{nullptr, nullptr, nullptr, nullptr}, kUiNone}, {0, 0}, 0xFFFF, nullptr};
const EDITDATA kPathData{&kPathDesc, nullptr};
// The angle (tenths of a degree) and the picture's size (per mille) are
// shown in whole degrees and percent, the units the dialog names; an
// angle below the line is typed with its sign.
const EDITDESC kNumberDesc{kEditNumeric | kEditDropSign, 5, {{nullptr, nullptr, nullptr, nullptr}, kUiNone}, {0, 1}, 0xFFFF, nullptr};
// A refused number's box tells the range in the same units.
const CNFPRECISIONREC kNumberPrecision{0, 1};
// Shared by the angle field 1397 and the picture size field 1484, as both settings are kept in
// tenths of the unit shown: an angle of 450 appears as 45 and a size of 1000 per mille as 100.
const EDITDATA kNumberData{&kNumberDesc, &kNumberPrecision};
const SLIDERDESC kSlider{10, 0, 1};

// Each of these arrays names one setting, which is why the entries below give a count of 1 with
// them. They need static storage because the constant tables keep their addresses.
constexpr CTLITEM k297[] = {{kStmName, kResolve}};
constexpr CTLITEM k298[] = {{kStmSelected, kResolve}};
constexpr CTLITEM k299[] = {{kStmText, kResolve}};
constexpr CTLITEM k300[] = {{kStmColourChoice, kResolve}};
constexpr CTLITEM k301[] = {{kStmColour, kResolve}};
constexpr CTLITEM k302[] = {{kStmFrame, kResolve}};
constexpr CTLITEM k303[] = {{kStmPosition, kResolve}};
constexpr CTLITEM k305[] = {{kStmFontName, kResolve}};
constexpr CTLITEM k306[] = {{306, kResolve}};
constexpr CTLITEM k307[] = {{307, kResolve}};
constexpr CTLITEM k308[] = {{308, kResolve}};
constexpr CTLITEM k311[] = {{311, kResolve}};
constexpr CTLITEM k1286[] = {{1286, kResolve}};
constexpr CTLITEM k1287[] = {{kStmLight, kResolve}};
constexpr CTLITEM k1288[] = {{kStmRepeat, kResolve}};
constexpr CTLITEM k1856[] = {{kStmBitmapSize, kResolve}};
constexpr CTLITEM k36865[] = {{36865, kResolve}};
constexpr CTLITEM k36866[] = {{36866, kResolve}};
constexpr CTLITEM k36867[] = {{36867, kResolve}};

constexpr CTLENTRY kTextOwn[] = {
    {kUiNone, 0, nullptr, kCtlGroup, STM_G18Group, nullptr, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, PG_G17Group1451, nullptr, kUiNone, kUiNone, nullptr},
    {kStmNameText, 1, k297, kCtlEdit, nullptr, &kNameData, kUiNone, kUiNone, nullptr},
    {kStmTextEdit1388, 1, k299, kCtlEdit, STM_G18Edit1388, &kTextData, kUiNone, kUiNone, nullptr},
    {kStmFontList, 1, k305, kCtlList, STM_G18List1371, &kStampCombo, kUiNone, kUiNone, nullptr},
    {kStmColourList, 1, k300, kCtlList, STM_G18List1372, &kStampCombo, kUiNone, kUiNone, nullptr},
    {kStmCustomColour, 1, k301, kCtlButton, STM_G18Button1424, nullptr, kUiNone, kUiNone, nullptr},
    {1398, 1, k302, kCtlRadio, nullptr, &kFrames, kUiNone, kUiNone, nullptr},
    {1373, 1, k302, kCtlRadio, nullptr, &kFrames, kUiNone, kUiNone, nullptr},
    {1392, 1, k302, kCtlRadio, nullptr, &kFrames, kUiNone, kUiNone, nullptr},
    {1390, 1, k306, kCtlList, nullptr, &kStampCombo, kUiNone, kUiNone, nullptr},
    {1435, 1, k307, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1436, 1, k308, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1405, 1, k1288, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1368, 1, k1287, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1383, 1, k311, kCtlSlider, nullptr, &kSlider, kUiNone, kUiNone, nullptr},
    {1397, 1, k311, kCtlEdit, nullptr, &kNumberData, kUiNone, kUiNone, nullptr},
    {1399, 1, k311, kCtlList, nullptr, &kStampCombo, kUiNone, kUiNone, nullptr},
    {kStmOkText, 0, nullptr, kCtlButton, STM_G18Button1408, &kOk, kUiNone, kUiNone, nullptr},
    {kStmResetText, 0, nullptr, kCtlButton, STM_G18Button1406, nullptr, kUiNone, kUiNone, nullptr},
};
// Both group callbacks are listed because the picture dialog shares the start and sample font
// handling of the text dialog and adds its own start. The path field has no setting attached;
// STM_G50Edit1474 moves its text to and from the settings. Controls 1478, 1484 and 1485 are three
// views of the one size setting.
constexpr CTLENTRY kBitmapOwn[] = {
    {kUiNone, 0, nullptr, kCtlGroup, STM_G18Group, nullptr, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, STM_G50Group, nullptr, kUiNone, kUiNone, nullptr},
    {kUiNone, 0, nullptr, kCtlGroup, PG_G17Group1451, nullptr, kUiNone, kUiNone, nullptr},
    {kStmNameBitmap, 1, k297, kCtlEdit, nullptr, &kNameData, kUiNone, kUiNone, nullptr},
    {kStmPathEdit, 0, nullptr, kCtlEdit, STM_G50Edit1474, &kPathData, kUiNone, kUiNone, nullptr},
    {kStmBrowse, 0, nullptr, kCtlButton, STM_G50Button1475, nullptr, kUiNone, kUiNone, nullptr},
    {1405, 1, k1288, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
    {1478, 1, k1856, kCtlSlider, nullptr, &kSlider, kUiNone, kUiNone, nullptr},
    {1484, 1, k1856, kCtlEdit, nullptr, &kNumberData, kUiNone, kUiNone, nullptr},
    {1485, 1, k1856, kCtlList, nullptr, &kStampCombo, kUiNone, kUiNone, nullptr},
    {kStmOkBitmap, 0, nullptr, kCtlButton, STM_G18Button1408, &kOk, kUiNone, kUiNone, nullptr},
    {kStmResetBitmap, 0, nullptr, kCtlButton, STM_G18Button1406, nullptr, kUiNone, kUiNone, nullptr},
};

// The position grid of both dialogs.  Each button of a radio set is an
// entry, so that a click on any of them writes its option; the first one's
// callback serves the set.
constexpr CTLENTRY kPositionEntries[] = {
    {kStmFirstPosition, 1, k303, kCtlRadio, STM_G18Radio1437, &kPositions, kUiNone, kUiNone, nullptr},
    {1438, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1439, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1440, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1441, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1442, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1443, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1444, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
    {1445, 1, k303, kCtlRadio, nullptr, &kPositions, kUiNone, kUiNone, nullptr},
};

// Puts the dialog's own entries first and the position grid after them, at compile time, so the
// results can be used as constant tables. With 20 and 12 entries of their own, the text dialog
// gets 29 and the picture dialog 21.
template <size_t A, size_t B>
constexpr std::array<CTLENTRY, A + B> Join(const CTLENTRY (&a)[A], const CTLENTRY (&b)[B]) {
  std::array<CTLENTRY, A + B> out{};
  for (size_t n = 0; n < A; ++n) out[n] = a[n];
  for (size_t n = 0; n < B; ++n) out[A + n] = b[n];
  return out;
}
constexpr auto kTextEntries = Join(kTextOwn, kPositionEntries);
constexpr auto kBitmapEntries = Join(kBitmapOwn, kPositionEntries);

}  // namespace

// New and edit dialogs share a template and differ in procedure and group, and the group is how
// the callbacks tell them apart. The edit definitions carry a title id; the new ones carry none
// and get their title in InitStampDialog.
const DLGDEF kStmDialog525{kStmTextTemplate, DLG_Proc525, kStmTextNew, kUiNone, 0, nullptr, 0};
const DLGDEF kStmDialog525b{kStmTextTemplate, DLG_Proc525b, kStmTextEdit, kStmStrEditTitle, 0, nullptr, 0};
const DLGDEF kStmDialog526{kStmBitmapTemplate, DLG_Proc526, kStmBitmapNew, kUiNone, 0, nullptr, 0};
const DLGDEF kStmDialog526b{kStmBitmapTemplate, DLG_Proc526b, kStmBitmapEdit, kUiNone, 0, nullptr, 0};

namespace {

const SUBDLGDATA kNewText{&kStmDialog525, 0, 0}, kEditText{&kStmDialog525b, 0, 0}, kNewBitmap{&kStmDialog526, 0, 0},
    kEditBitmap{&kStmDialog526b, 0, 0};
const SUBDLGREC kOpenNewText{kSubModal, &kNewText, 0}, kOpenEditText{kSubModal, &kEditText, 0},
    kOpenNewBitmap{kSubModal, &kNewBitmap, 0}, kOpenEditBitmap{kSubModal, &kEditBitmap, 0};
// The entries of group 25 are not in this unit's tables: STM_PageGroup passes that key on to
// STM_LockGroup.
const DLGDEF kDialog536{536, DLG_Proc536, 25, kUiNone, 0, nullptr, 0};
const SUBDLGDATA kPrinting{&kDialog536, 0, 0};
const SUBDLGREC kOpenPrinting{kSubModal, &kPrinting, 0};

// The record in the data column decides which dialog a button opens, so the new and edit buttons
// of a kind can share a callback. The delete button has no such record, as STM_G17Button1360 does
// its work itself.
const CTLENTRY kPageEntries[] = {
    {kUiNone, 0, nullptr, kCtlGroup, PG_G17Group1451, nullptr, kUiNone, kUiNone, nullptr},
    {kStmList, 1, k298, kCtlItemList, STM_G17ItemList1361, &kStampRows, kUiNone, kUiNone, nullptr},
    {kStmNewText, 1, k36865, kCtlButton, STM_G17Button1358, &kOpenNewText, kUiNone, kUiNone, nullptr},
    {kStmEditText, 1, k36866, kCtlButton, STM_G17Button1358, &kOpenEditText, kUiNone, kUiNone, nullptr},
    {kStmNewBitmap, 1, k36865, kCtlButton, STM_G17Button1356, &kOpenNewBitmap, kUiNone, kUiNone, nullptr},
    {kStmEditBitmap, 0, nullptr, kCtlButton, STM_G17Button1356, &kOpenEditBitmap, kUiNone, kUiNone, nullptr},
    {kStmDelete, 1, k36867, kCtlButton, STM_G17Button1360, nullptr, kUiNone, kUiNone, nullptr},
    {kStmPrinting, 0, nullptr, kCtlButton, STM_G17Button1091, &kOpenPrinting, kUiNone, kUiNone, nullptr},
    {1362, 1, k1286, kCtlCheck, nullptr, nullptr, kUiNone, kUiNone, nullptr},
};

const CTLGROUP kPageGroup = CTL_GroupOf(kPageEntries, kUiPageHelp);
const CTLGROUP kTextGroup{kTextEntries.data(), static_cast<uint32_t>(kTextEntries.size()), 0, nullptr, nullptr, 0};
const CTLGROUP kBitmapGroup{kBitmapEntries.data(), static_cast<uint32_t>(kBitmapEntries.size()), 0, nullptr, nullptr,
                            0};

INT_PTR RunStampDialog(HWND d, UINT m, WPARAM w, LPARAM l, int32_t group) {
  return DLG_DialogProc(d, m, w, l, group, kUiDlgSubDialog);
}

}  // namespace

void STM_FreeSampleFonts(UISESSION* session) {
  if (session == nullptr) return;
  // The loop runs by reference so that the zero reaches the session. A later call then skips fonts
  // already deleted, which matters because this runs both when the fonts are about to be made
  // again and on every way out of the dialog.
  for (HFONT& font : session->sampleFonts) {
    if (font != 0) DeleteObject(font);
    font = 0;
  }
}

// Puts a hundred spaces before each caption. It must run once per dialog: a second run would add
// another hundred, and since the caption is read into 128 characters, no more than 27 characters
// of the original text would be left. STM_G18Radio1437 therefore calls it at WM_INITDIALOG.
void STM_PrefixRadioTexts(HWND dialog, const int32_t* ids, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    char16_t text[kRadioTextChars] = {};
    GetDlgItemTextW(dialog, ids[n], text, kRadioTextChars);
    SetDlgItemTextW(dialog, ids[n], (std::u16string(100, u' ') + text).c_str());
  }
}

bool STM_IsNotify(UINT event, LPARAM lParam, UINT code) { return CTL_NotifyCode(event, lParam) == int(code); }
// A refresh counts as an activation because in both cases the controls have to show again what the
// settings hold.
bool STM_IsActivation(UINT event, LPARAM lParam) {
  return STM_IsNotify(event, lParam, PSN_SETACTIVE) || event == kCtlRefresh;
}

const CTLGROUP* STM_PageGroup(uint32_t key) {
  switch (key) {
    case kStmPageGroup: return &kPageGroup;
    case kStmTextNew:
    case kStmTextEdit: return &kTextGroup;
    case kStmBitmapNew:
    case kStmBitmapEdit: return &kBitmapGroup;
    default: return STM_LockGroup(key);
  }
}

// ---- the record ---------------------------------------------------------------------

int STM_ReadStampRecord(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, STAMP_RECORD* out) {
  // Returns 1 for success and 0 for failure, the reverse of STM_LoadStamp below, where 0 is
  // success.
  STAMP_FIELDS fields;
  if (out == nullptr || !FieldsFromSettings(devmode, settings, &fields)) return 0;
  usr_FieldsToStamp(&fields, out);
  return 1;
}

int STM_LoadStamp(HWND dialog, int mode, DDD_MODEL* model, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                  const char16_t* name) {
  // Mode 0 loads the fallback and leaves the settings without a stamp name, mode 1 loads the named
  // stamp, and mode 2 sets the extra flag of usr_ReadStamp, as the new dialogs and the reset
  // button need. The result is 0 when loaded, -3 when the store gave no stamp, with the settings
  // untouched, and -1 when a setting could not be written.
  STAMP_RECORD record{};
  if (usr_ReadStamp(PrinterOf(dialog), mode == 0 ? nullptr : name, &record, mode == 2 ? 1 : 0, model) != kStampOk)
    return -3;
  STAMP_FIELDS fields;
  usr_StampToFields(&record, &fields);
  // The fallback's name and text are cleared so that the page counts as having no stamp chosen,
  // while its remaining fields, such as colour and font, keep usable values.
  if (mode == 0) {
    fields.name[0] = 0;
    fields.text[0] = 0;
  }
  return FieldsToSettings(devmode, settings, fields) ? 0 : -1;
}

// Brings the stamp in the settings into line with the user's store. The result is 1 when there was
// nothing to do or the difference was dealt with, and 0 when the settings could not be read or the
// store gave another answer.
int STM_CheckLoadedStamp(CTLCALLCTX* context, DRV_DEVMODE* devmode) {
  if (context == nullptr || devmode == nullptr) return 0;
  const HWND dialog = context->dialog;
  DRV_PRINTER_SETTINGS* settings = context->settings;
  STAMP_RECORD record{};
  if (STM_ReadStampRecord(devmode, settings, &record) == 0) return 0;
  STAMP_FIELDS fields;
  usr_StampToFields(&record, &fields);
  // Without a name no stamp is chosen, so there is nothing to look for in the store.
  if (fields.name[0] == 0) return 1;
  const HANDLE printer = PrinterOf(dialog);
  switch (usr_CompareStamp(printer, &record, context->model)) {
    case kStampOk: return 1;
    case kStampNotFound:
      // The stamp is not in the store. If the store can take its name, the stamp is added and the
      // user is told; otherwise the page falls back to having no stamp.
      if (usr_FindStampByName(printer, fields.name, context->model, 0) == kStampOk) {
        NameMessage(dialog, kStmStrAdded, MB_ICONWARNING, fields.name);
        usr_UpdateStampList(printer, &record, context->model);
        CTL_PrepareSubDialog(dialog, kStmPageGroup, kStmSelected);
      } else {
        NameMessage(dialog, kStmStrDropped, MB_ICONWARNING, fields.name);
        STM_LoadStamp(dialog, 0, context->model, devmode, settings, nullptr);
      }
      return 1;
    case kStampDiffers:
      // OK keeps the stamp of the settings and writes it over the stored one. Any other answer,
      // including -1 for a message that could not be loaded, replaces it in the settings by the
      // stored stamp.
      if (NameMessage(dialog, kStmStrChanged, MB_OKCANCEL | MB_ICONWARNING, fields.name) == IDOK)
        usr_UpdateStampList(printer, &record, context->model);
      else
        STM_LoadStamp(dialog, 1, context->model, devmode, settings, fields.name);
      return 1;
    default: return 0;
  }
}

// ---- font lists ---------------------------------------------------------------------

int STM_BuildFontLists(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  FONTLIST* list = session != nullptr ? UTL_FontListBuild(session->model) : nullptr;
  if (list == nullptr) return 0;
  // The old lists are released only after the new one has been built, so a failed build leaves the
  // page with the lists it had.
  STM_FreeFontLists(dialog);
  // The list holds the display's faces first, then the model's names; a
  // name beginning with "@" (a vertical face) and a name seen before are
  // left out.
  std::vector<std::u16string> seen;
  std::vector<LOGFONTW> fonts;
  // Both sources pass through here. A face that comes with a font record keeps it whole; a bare
  // model name gets a zeroed record with just the face filled in, cut to 31 characters.
  auto take = [&](const char16_t* face, const LOGFONTW* font) {
    if (face == nullptr || face[0] == u'@' || face[0] == 0) return;
    for (const auto& s : seen)
      if (s == face) return;
    seen.emplace_back(face);
    LOGFONTW f{};
    if (font != nullptr) f = *font;
    else CopyText(f.lfFaceName, 32, face);
    fonts.push_back(f);
  };
  // The display's faces go first because the first of two equal names wins: a face known to both
  // sources keeps the display's full font record instead of the nearly empty one made from a model
  // name.
  for (const FONTNODE* node = list->first; node != nullptr; node = node->next) take(node->faceName, node->font);
  for (uint16_t n = 0; list->modelFonts != nullptr && n < list->modelFontCount; ++n) take(list->modelFonts[n], nullptr);
  // The font records have been copied into the vector by now, so the nodes they came from can go.
  UTL_FontListFree(list);
  // One record more than needed is allocated and stays zero. The count leaves it out, and with no
  // faces at all the block still has room for one record.
  session->displayFonts = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, (fonts.size() + 1) * sizeof(LOGFONTW)));
  if (session->displayFonts == nullptr) return 0;
  std::memcpy(session->displayFonts, fonts.data(), fonts.size() * sizeof(LOGFONTW));
  session->displayFontCount = static_cast<uint32_t>(fonts.size());
  // The kept faces, as the font records name them, are the names both font
  // settings offer.
  std::vector<std::u16string> kept;
  std::vector<const char16_t*> faces;
  for (const LOGFONTW& f : fonts) kept.emplace_back(f.lfFaceName, sys_WcsLenMax(f.lfFaceName, kFaceChars));
  // The pointers are taken in a second pass, once kept has stopped growing. While it grows its
  // strings may move, and short ones hold their characters inside the moved object, so pointers
  // taken earlier could dangle.
  for (const std::u16string& face : kept) faces.push_back(face.c_str());
  const DMD_NAME_TABLE names{static_cast<uint32_t>(faces.size()), faces.data()};
  DDD_OPTION_LIST* options = nullptr;
  const int first = CTX_AcquireOptionList(dialog, CTX_ResModule(), session->model, kStmFontName, &names, &options);
  // The second list is requested even if the first one failed, and success needs both. After a
  // failure displayFonts is still set, so STM_FreeFontLists releases whatever was acquired.
  const int second = CTX_AcquireOptionList(dialog, CTX_ResModule(), session->model, kSecondFontName, &names, &options);
  return first == 0 && second == 0 ? 1 : 0;
}

void STM_FreeFontLists(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr) return;
  // displayFonts doubles as the sign that the two option lists were requested, so they are
  // released together with it and a second call does nothing.
  if (session->displayFonts != nullptr) {
    CTX_ReleaseOptionList(dialog, kStmFontName);
    CTX_ReleaseOptionList(dialog, kSecondFontName);
    GlobalFree(session->displayFonts);
  }
  session->displayFonts = nullptr;
  session->displayFontCount = 0;
}

// Used after the store may have changed: the stamp list is prepared again, the context is given
// its result, and the name and selection settings are put down for refresh.
int STM_RefreshStampList(CTLCALLCTX* context) {
  if (context == nullptr) return 0;
  CTL_PrepareSubDialog(context->dialog, kStmPageGroup, kStmSelected);
  CTX_SetResult(context, 1, context->keyList, context->entry);
  const uint16_t keys[] = {kStmName, kStmSelected};
  return CTL_AddRefreshKeys(context, keys, 2);
}

BOOL STM_ChooseColor(CHOOSECOLORW* choose) {
  using ChooseProc = BOOL (*)(CHOOSECOLORW*);
  // The function is looked up on the first call and the result kept for the life of the process,
  // null included. Without it every call returns 0, which the colour button treats like a
  // cancelled dialog.
  static const auto proc = reinterpret_cast<ChooseProc>(DLG_Comdlg32Proc("ChooseColorW"));
  if (proc == nullptr) return 0;
  return proc(choose);
}

// ---- page 17 ------------------------------------------------------------------------

INT_PTR STM_OnInitPage17(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* call) {
  const INT_PTR first = DLG_OnInitPage(d, m, w, l, g, call);
  // The check may show messages and change settings, so it runs after the default start of the
  // page, and only if the call carries a context.
  if (call != nullptr && call->context != nullptr) STM_CheckLoadedStamp(call->context, call->context->devmode);
  return first;
}
INT_PTR STM_OnSetActive17(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* call) {
  // The font lists have to exist before the default handler activates the page, because the font
  // settings take their options from them.
  STM_BuildFontLists(d);
  return DLG_OnSetActive(d, m, w, l, g, call);
}
INT_PTR STM_OnKillActive17(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* call) {
  const INT_PTR answer = DLG_OnKillActive(d, m, w, l, g, call);
  // The lists are released only on answer 0. With any other answer they are kept for the page,
  // which may still need them.
  if (answer == 0) STM_FreeFontLists(d);
  return answer;
}
INT_PTR STM_OnApply17(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* call) {
  const INT_PTR answer = DLG_OnApply(d, m, w, l, g, call);
  if (answer == 0) STM_FreeFontLists(d);
  return answer;
}
INT_PTR STM_OnReset17(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* call) {
  // Unlike the two handlers above, this one frees the lists whatever the answer is.
  const INT_PTR answer = DLG_OnReset(d, m, w, l, g, call);
  STM_FreeFontLists(d);
  return answer;
}

INT_PTR DLG_Proc538(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(message, wParam, lParam, kUiDlgPage, &handler, &slot) == 0 || handler == nullptr) return 0;
  // The lookup gives the handlers common to the pages. Five of them are exchanged here for
  // wrappers that call the common handler and add the stamp check or the care of the font lists;
  // any other handler is called as found.
  if (handler == DLG_OnInitPage) handler = STM_OnInitPage17;
  else if (handler == DLG_OnSetActive) handler = STM_OnSetActive17;
  else if (handler == DLG_OnKillActive) handler = STM_OnKillActive17;
  else if (handler == DLG_OnApply) handler = STM_OnApply17;
  else if (handler == DLG_OnReset) handler = STM_OnReset17;
  return DLG_CallHandler(dialog, message, wParam, lParam, kStmPageGroup, kUiDlgPage, handler);
}
INT_PTR DLG_Proc525(HWND d, UINT m, WPARAM w, LPARAM l) { return RunStampDialog(d, m, w, l, kStmTextNew); }
INT_PTR DLG_Proc525b(HWND d, UINT m, WPARAM w, LPARAM l) { return RunStampDialog(d, m, w, l, kStmTextEdit); }
INT_PTR DLG_Proc526(HWND d, UINT m, WPARAM w, LPARAM l) { return RunStampDialog(d, m, w, l, kStmBitmapNew); }
INT_PTR DLG_Proc526b(HWND d, UINT m, WPARAM w, LPARAM l) { return RunStampDialog(d, m, w, l, kStmBitmapEdit); }

int STM_G17ItemList1361(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = CTX_GetDlg(context);
  if (dialog == 0 || context->devmode == nullptr) return 0;
  // The chosen stamp is loaded again from the store before any event is handled, so the buttons
  // tested for a double click below already fit that stamp.
  STAMP_FIELDS fields{};
  if (ReloadNamedStamp(context, &fields)) ShowButtonsFor(dialog, fields);
  if (event == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK) {
    if (IsWindowEnabled(GetDlgItem(dialog, kStmEditText))) {
      // A double click stands for whichever edit button is enabled. For a text stamp the button's
      // command is posted, so its dialog opens after this handler has returned.
      PostMessageW(dialog, WM_COMMAND, kStmEditText, 0);
    } else if (IsWindowEnabled(GetDlgItem(dialog, kStmEditBitmap))) {
      if (const CTLENTRY* edit = EntryOf(context, kStmEditBitmap)) {
        CTLCALLCTX open{};
        CTX_InitCallCtx(&open, dialog, nullptr, context->groupKey, WM_COMMAND, context->dlgKind);
        // STM_G17Button1356 opens the dialog through context->handler and the entry's data, so
        // this context must carry the edit button's entry, not the list's, and the handler that
        // opens sub-dialogs.
        open.entry = edit;
        open.handler = CTL_SubDialogButtonProc;
        STM_G17Button1356(&open, WM_COMMAND, kStmEditBitmap, 0);
        GlobalFree(open.keyList);
      }
    }
    return 0;
  }
  const int answer = CTL_ListProc2(context, event, wParam, lParam);
  // The first reload came before the list had handled the event. When the handler reports a
  // change, the name setting may be a new one, so the stamp is loaded once more and its settings
  // are marked for refresh.
  if ((event == WM_COMMAND || event == WM_VKEYTOITEM) && context->param == 1 && ReloadNamedStamp(context, &fields)) {
    ShowButtonsFor(dialog, fields);
    AddAllStampKeys(context);
  }
  return answer;
}

namespace {
// A stamp dialog opened by the button's own handler; the list shows the
// store as the dialog left it.
int OpenStampDialog(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, bool pageMode) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return 0;
  if (event == WM_COMMAND && pageMode) session->pageMode = 1;
  // The handler opens a modal dialog, so the lines after it run once that dialog has closed.
  const int answer = context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  if (event == WM_COMMAND) {
    // The remembered name lasts as long as one dialog. It is dropped here and the list refreshed
    // after Cancel as well as after OK.
    ForgetName(session);
    STM_RefreshStampList(context);
  }
  return answer;
}
}  // namespace

int STM_G17Button1358(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return OpenStampDialog(context, event, wParam, lParam, true);
}
int STM_G17Button1356(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return OpenStampDialog(context, event, wParam, lParam, false);
}

int STM_G17Button1091(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return 0;
  // Sets the same mode as the text stamp buttons, but the stamp list is not refreshed afterwards.
  if (event == WM_COMMAND) session->pageMode = 1;
  return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
}

int STM_G17Button1360(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = CTX_GetDlg(context);
  if (dialog == 0 || context->devmode == nullptr) return 0;
  if (event != WM_COMMAND) return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  const char16_t* current = ReadText(context->devmode, context->settings, kStmName);
  if (current == nullptr) return 0;
  // The name is copied because the fallback loaded further down writes over the setting it came
  // from.
  const std::u16string name = current;
  const HANDLE printer = PrinterOf(dialog);
  // The button does nothing for a name that the store does not report as a stored stamp; the
  // question comes after this test.
  if (usr_FindStampValue(printer, name.c_str(), context->model) != kStampOk) return 0;
  if (NameMessage(dialog, kStmStrDelete, MB_OKCANCEL | MB_ICONWARNING, name.c_str()) != IDOK) return 0;
  if (usr_DeleteStampValue(printer, name.c_str(), context->model) != kStampOk) return 0;
  // The settings still describe the deleted stamp, so they are replaced by the nameless fallback.
  // The three control states that follow are those ShowButtonsFor gives for a stamp without a
  // name.
  if (STM_LoadStamp(dialog, 0, context->model, context->devmode, context->settings, nullptr) != 0) return 0;
  CTL_ShowByState(GetDlgItem(dialog, kStmEditBitmap), kHidden);
  CTL_ShowByState(GetDlgItem(dialog, kStmEditText), kShownDisabled);
  CTL_ShowByState(GetDlgItem(dialog, kStmPreview), kShown);
  STM_RefreshStampList(context);
  SetFocus(GetDlgItem(dialog, kStmList));
  return 0;
}

// ---- the stamp dialogs ------------------------------------------------------------------

int STM_G18Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || context->devmode == nullptr) return 0;
  if (event == WM_INITDIALOG) {
    // The order matters for a new picture stamp: the first call loads the starting values, and the
    // second then puts its own name, empty path and empty text over them.
    InitStampDialog(context, CTX_GetGroupIndex(context));
    InitNewBitmapStamp(context);
  } else if (STM_IsNotify(event, lParam, PSN_SETACTIVE)) {
    // The sample fonts of an earlier activation are deleted before CTL_SampleFont runs, so old
    // handles are not left behind in the session.
    STM_FreeSampleFonts(session);
    CTL_SampleFont(dialog, 0, kSampleChecks);
  } else if (STM_IsNotify(event, lParam, PSN_KILLACTIVE) || STM_IsNotify(event, lParam, PSN_APPLY) ||
             STM_IsNotify(event, lParam, PSN_RESET)) {
    STM_FreeSampleFonts(session);
  }
  return 0;
}

int STM_G50Group(CTLCALLCTX* context, UINT event, WPARAM, LPARAM) {
  if (event == WM_INITDIALOG && context->devmode != nullptr) InitNewBitmapStamp(context);
  return 0;
}

int STM_G18Radio1437(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int answer = context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  const HWND dialog = CTX_GetDlg(context);
  if (event == WM_INITDIALOG) {
    STM_PrefixRadioTexts(dialog, kPositionButtons, sizeof kPositionButtons / sizeof kPositionButtons[0]);
  } else if (STM_IsActivation(event, lParam) && context->permission == 1) {
    // The controls around the position grid follow the state of the grid itself. If that state
    // cannot be found they are left alone.
    uint16_t state = 0;
    if (CTL_ApplyState(dialog, CTX_GetCtlEntry(context), &state) != 0)
      for (const int32_t id : kPositionNeighbours) CTL_ShowByState(GetDlgItem(dialog, id), state);
  }
  return answer;
}

// Lets the name of a new stamp follow its text until the user chooses a name. With "Draft" typed
// as text, the untouched starting name becomes "Draft" and is remembered; changing the text to
// "Final" then renames it again. Once the user types another name, the comparison with the
// remembered one fails and the name stays. Returns 1 when the name was changed.
int STM_NameAfterText(CTLCALLCTX* context) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || RememberedName(session) == nullptr) return 0;
  const char16_t* name = ReadText(context->devmode, context->settings, kStmName);
  const char16_t* text = ReadText(context->devmode, context->settings, kStmText);
  if (name == nullptr || text == nullptr || std::u16string(name) != RememberedName(session)) return 0;
  char16_t derived[kTextChars] = {};
  CopyText(derived, kTextChars, text);
  // Two limits apply in turn: the text is first cut to kStmNameBytes bytes, then to 32 characters.
  if (UTL_CutToBytes(kStmNameBytes, derived, nullptr) == 0) return 0;
  derived[kNameChars - 1] = 0;
  if (std::u16string(derived) == name) return 0;
  if (!WriteText(context->devmode, context->settings, kStmName, derived)) return 0;
  // Remembering the derived name is what allows the next change of the text to be followed too.
  CopyText(RememberedName(session), kNameChars, derived);
  const uint16_t key = kStmName;
  CTL_AddRefreshKeys(context, &key, 1);
  return 1;
}

int STM_G18Edit1388(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // A refresh that does not concern the stamp's text is ignored, so the field is not filled again
  // while other settings change. The font list below does the same with its own key.
  if (event == kCtlRefresh && CTX_HasKey(context, kStmText) == 0) return 0;
  const int answer = CTL_EditNumberProc(context, event, wParam, lParam);
  const HWND dialog = CTX_GetDlg(context);
  // The field hands each keystroke to the settings as it is typed, so the
  // focus leaving it never reports a change of its own: a text that no
  // longer gives the name is the change.
  if (event == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS && GetFocus() != GetDlgItem(dialog, kStmResetText) &&
      STM_NameAfterText(context) != 0)
    CTX_SetResult(context, 1, context->keyList, CTX_GetCtlEntry(context));
  return answer;
}

int STM_G18List1371(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event == kCtlRefresh && CTX_HasKey(context, kStmFontName) == 0) return 0;
  const int answer = CTL_ListProc(context, event, wParam, lParam);
  if (event == WM_COMMAND && context->param == 1) {
    uint16_t* keys = nullptr;
    uint32_t count = 0;
    // A new font can change other settings, which CTL_DrawSampleText reports as keys. They are
    // added to the refresh list before the array is freed, and the array is freed whatever the
    // call returned.
    if (CTL_DrawSampleText(context, &keys, &count, context->devmode, context->settings, 1) != 0 && keys != nullptr)
      CTL_AddRefreshKeys(context, keys, count);
    GlobalFree(keys);
  }
  return answer;
}

int STM_G18List1372(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int answer = context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  // The default handler has stored the choice by now. The rest is needed only when the user's
  // action really changed that setting.
  if (event != WM_COMMAND || context->param != 1 || CTX_HasKey(context, kStmColourChoice) == 0) return answer;
  uint32_t choice = 0, colour = 0;
  if (!ReadNumber(context->devmode, context->settings, kStmColourChoice, &choice)) return answer;
  // The list stores a choice, while the stamp also keeps an actual colour. The custom choice takes
  // its colour from the custom setting and any other from the map. A choice that gives no colour
  // leaves the stored one as it is.
  const bool known = choice == kStmCustomChoice
                         ? ReadNumber(context->devmode, context->settings, kStmCustom, &colour)
                         : dmd_MapColorKey(static_cast<int>(choice), &colour, -1) != 0;
  if (known && dma_SetValueEx(kStmColour, context->devmode, context->settings, DMA_TYPE_ULONG, 4, &colour) == DMA_OK) {
    const uint16_t key = kStmColour;
    CTL_AddRefreshKeys(context, &key, 1);
  }
  return answer;
}

int STM_G18Button1424(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND) return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  const HWND dialog = CTX_GetDlg(context);
  // Input still pending in the fields is taken before the colour dialog opens; if a field refuses
  // its input, the colour dialog is not shown.
  if (dialog == 0 || context->devmode == nullptr || CommitPending(context) == 1) return 0;
  uint32_t colour = 0;
  if (!ReadNumber(context->devmode, context->settings, kStmCustom, &colour)) return 0;
  // The colour dialog expects exactly 16 custom colours. The first is the stamp's own custom
  // colour and the other 15 are white.
  COLORREF custom[16];
  custom[0] = colour;
  for (int n = 1; n < 16; ++n) custom[n] = kWhite;
  CHOOSECOLORW choose{};
  choose.lStructSize = sizeof choose;
  choose.hwndOwner = dialog;
  choose.rgbResult = colour;
  choose.lpCustColors = custom;
  choose.Flags = CC_RGBINIT | CC_FULLOPEN;
  if (!STM_ChooseColor(&choose)) return 0;
  colour = choose.rgbResult;
  // The colour is stored both as the custom colour, where the colour list finds it again, and as
  // the colour in use.
  dma_SetValueEx(kStmCustom, context->devmode, context->settings, DMA_TYPE_ULONG, 4, &colour);
  dma_SetValueEx(kStmColour, context->devmode, context->settings, DMA_TYPE_ULONG, 4, &colour);
  const uint16_t key = kStmColour;
  CTL_AddRefreshKeys(context, &key, 1);
  CTX_SetResult(context, 1, context->keyList, CTX_GetCtlEntry(context));
  return 0;
}

int STM_G18Button1408(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The commit is answered by the store check instead of the default handler, so a refused name or
  // picture keeps the dialog open.
  if (event == kCtlCommit) return StoreCheck(context);
  return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
}

int STM_G18Button1406(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND) return context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  const HWND dialog = CTX_GetDlg(context);
  if (dialog == 0 || context->devmode == nullptr) return 0;
  // The focus moves to the button before anything is read. The field being left thereby hands over
  // its input, so a path just typed is in the settings in time, and STM_G18Edit1388 sees the focus
  // on the reset button and does not derive a new name.
  SetFocus(GetDlgItem(dialog, LOWORD(wParam)));
  const int32_t group = CTX_GetGroupIndex(context);
  const bool bitmap = IsBitmapGroup(group);
  // Reset keeps the name, and for a picture also the path. Both are copied because the load writes
  // over these settings, and they are put back after it.
  char16_t name[kNameChars] = {}, path[kStampPathChars] = {};
  CopyText(name, kNameChars, ReadText(context->devmode, context->settings, kStmName));
  if (bitmap) CopyText(path, kStampPathChars, ReadText(context->devmode, context->settings, kStmBitmapPath));
  if (STM_LoadStamp(dialog, 2, context->model, context->devmode, context->settings,
                    group == kStmTextNew ? nullptr : name) == 0) {
    WriteText(context->devmode, context->settings, kStmName, name);
    AddAllStampKeys(context);
    if (bitmap) {
      WriteText(context->devmode, context->settings, kStmText, u"");
      WriteText(context->devmode, context->settings, kStmBitmapPath, path);
    }
  }
  CTX_SetResult(context, 1, context->keyList, CTX_GetCtlEntry(context));
  return 0;
}

int STM_G50Edit1474(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const bool command = event == WM_COMMAND && LOWORD(wParam) == kStmPathEdit;
  const bool taken = (command && HIWORD(wParam) == EN_KILLFOCUS) || STM_IsNotify(event, lParam, PSN_KILLACTIVE) ||
                     event == kCtlCommit;
  // The path typed is taken here, not by the default handler: the field
  // has no setting of its own, so that handler's commit would refuse it and
  // show the setting's value again, dropping what was typed.
  char16_t path[kStampPathChars] = {};
  // The field is read before anything else, since the code below writes to it. With no dialog the
  // path stays empty, but the function then returns before storing it.
  if (taken && context->dialog != 0) GetDlgItemTextW(context->dialog, kStmPathEdit, path, kStampPathChars);
  const int answer = taken ? 0 : CTL_EditNumberProc(context, event, wParam, lParam);
  const HWND dialog = CTX_GetDlg(context);
  if (dialog == 0 || context->devmode == nullptr) return answer;
  if (command && HIWORD(wParam) == EN_CHANGE) {
    char16_t* cut = nullptr;
    UTL_LimitEditText(dialog, kStmPathEdit, kPathDesc.maxLength, nullptr, &cut, kUtlLimitEdit);
    GlobalFree(cut);
  } else if (STM_IsActivation(event, lParam)) {
    // On activation and refresh the text goes from the setting to the field; when the input is
    // taken, further down, it goes the other way.
    const char16_t* stored = ReadText(context->devmode, context->settings, kStmBitmapPath);
    SetDlgItemTextW(dialog, kStmPathEdit, stored != nullptr ? stored : u"");
  } else if (taken) {
    WriteText(context->devmode, context->settings, kStmBitmapPath, path);
    SetDlgItemTextW(dialog, kStmPathEdit, path);
    const HWND preview = GetDlgItem(dialog, kPrvBitmapControl);
    InvalidateRect(preview, nullptr, 1);
    // Repaints the preview at once instead of waiting for the next paint message, so it shows the
    // path just taken.
    UpdateWindow(preview);
    // Nor is that handler's refusal of the commit an answer about the
    // path, which was taken here: it would keep the dialog from ever
    // closing with OK.
    if (event == kCtlCommit) return 0;
  }
  return answer;
}

int STM_G50Button1475(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int answer = context->handler != nullptr ? context->handler(context, event, wParam, lParam) : 0;
  const HWND dialog = CTX_GetDlg(context);
  if (event != WM_COMMAND || LOWORD(wParam) != kStmBrowse || dialog == 0) return answer;
  if (context->devmode == nullptr) {
    sys_MessageBox(dialog, u"Error", u"Message", MB_OK);
    return answer;
  }
  // The filter is a list of pairs that ends with an empty string. The zero written at the end of
  // the literal and the one the compiler adds form that end, so the written one must stay.
  static const char16_t kFilter[] = u"Bitmap File (*.Bmp)\0*.bmp\0";
  // Declared outside the loop so that a refused file name is still in the buffer, and so proposed
  // again, when the dialog reopens.
  char16_t file[kOpenFileChars] = {};
  // Asks again after each refused file. The loop ends when a file is accepted or the user cancels,
  // and on Cancel the stored path is unchanged.
  for (;;) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kOpenFileChars;
    ofn.lpstrInitialDir = u"C:";
    ofn.lpstrDefExt = u".bmp";
    ofn.Flags = kOpenFlags;
    if (!DLG_GetOpenFileName(&ofn)) break;
    char* narrow = nullptr;
    DWORD length = 0;
    // The limit applies to the path in the narrow code page, where a character may take more than
    // one byte, so a path with fewer than 260 characters can still be refused.
    const bool fits = UTL_ToNarrowCp(file, &narrow, &length) != 0 && length <= kNarrowPathBytes;
    GlobalFree(narrow);
    if (fits && !LargerThanThePaper(context, file) &&
        WriteText(context->devmode, context->settings, kStmBitmapPath, file)) {
      SetDlgItemTextW(dialog, kStmPathEdit, file);
      break;
    }
    RefusePicture(dialog);
  }
  // Reached after Cancel as well, so the preview is redrawn in either case.
  PIC_RedrawCtl(dialog, kPrvBitmapControl);
  return answer;
}
