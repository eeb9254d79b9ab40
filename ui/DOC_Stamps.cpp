// The overlay texts of a job, and the stamp and information texts drawn on
// each page that asks for them.
#include "ui/DOC_Stamps.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/kernel/Kernel.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_File.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/UTL_Display.h"
#include "ui/WMR_Stamp.h"

namespace {

constexpr DDMID kDocIdResolution = 20;
constexpr DDMID kDocIdStampText = 299, kDocIdStampColour = 301, kDocIdStampFrame = 302, kDocIdStampAlignment = 303,
                kDocIdStampFont = 304, kDocIdStampCombine = 1287, kDocIdStampTiled = 1288, kDocIdStampScale = 1856,
                kDocIdStampFile = 1857;
constexpr DDMID kDocIdInfoFont = 357, kDocIdInfoColour = 373;
constexpr UINT kDocStrNumberSuffix = 5145;
// As a position this hides a text; DOC_DrawInfoStamp also writes it over positions it has already
// merged into a line.
constexpr uint16_t kDocNotShown = 0xFFFF;
constexpr int kDocUserComputerText = 1;
// The six ids from 1296 to 1301 run in the order of the texts array in DOC_DrawInfoStamp. 1299 has
// no constant here but is reached as kDocIdUser + 3.
constexpr DDMID kDocIdUser = 1296, kDocIdUserComputer = 1297, kDocIdDocument = 1298, kDocIdDate = 1300, kDocIdTime = 1301;
constexpr uint32_t kDocIdInfoTexts = 6;
constexpr uint32_t kDocNoComputerCapability = 0x2000000;
// One less than the units of the overlay fields they fill (64 and 32), which leaves room for the
// terminator.
constexpr uint32_t kDocUserBytes = 63, kDocUserComputerBytes = 31;
constexpr UINT kDocStrTime = 5178, kDocStrDateFirst = 5179;
constexpr char16_t kDocUnknownHost[] = u"UnkownHost";

// The text, when it fits limit bytes of the ANSI code page; else empty.
std::u16string DocFitAnsi(std::u16string text, uint32_t limit) {
  // The cut works in place on a terminated buffer, so the zero becomes part of the string here and
  // the resize below takes it off again. A text that would have been cut is dropped whole, not
  // shortened.
  text.push_back(0);
  int cut = 0;
  if (UTL_CutToBytes(limit, &text[0], &cut) == 0 || cut != 0) return std::u16string();
  text.resize(CP_WideLength(text.c_str()));
  return text;
}

std::u16string DocUserName() {
  char16_t name[1024] = {};
  DWORD chars = 1024;
  if (sys_GetCurrentUserName(name, &chars) == 0) return std::u16string();
  name[1023] = 0;
  return name;
}

// units counts the terminator and must be at least 1, since units - 1 would wrap at 0. A longer
// text is cut: a field of 11 units keeps 10 characters.
void DocPut(char16_t* field, size_t units, const std::u16string& text) {
  const size_t n = std::min(text.size(), units - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  field[n] = 0;
}

std::u16string DocTwoDigits(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return std::u16string(b, b + std::strlen(b));
}

// The time text: each "%02d" or "%d" of the format takes the next of hour
// and minute, "%%" is a '%'; anything else is copied.
std::u16string DocFormatTime(const char16_t* format, int hour, int minute) {
  std::u16string out;
  const int values[2] = {hour, minute};
  int next = 0;
  for (size_t i = 0; format[i] != 0; ++i) {
    const std::u16string_view rest(format + i);
    if (rest.substr(0, 4) == u"%02d" || rest.substr(0, 2) == u"%d") {
      // A third placeholder finds no value left and prints 0.
      const int v = next < 2 ? values[next++] : 0;
      // The plain form drops the leading zero: with hour 9 and minute 5, "%d:%02d" gives "9:05".
      out += rest.substr(0, 4) == u"%02d" ? DocTwoDigits(v) : DocTwoDigits(v).substr(v < 10 ? 1 : 0);
      // Skips all but the last character of the placeholder; the loop's own step passes that one.
      i += rest.substr(0, 4) == u"%02d" ? 3 : 1;
    } else if (rest.substr(0, 2) == u"%%") {
      out.push_back(u'%');
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

// The user's short-date order: 0 month first, 1 day first, 2 year first. A failed query or
// anything but a single digit 0 to 2 counts as 2, which keeps the string id computed from it
// within 5179 to 5181.
int DocDateOrder() {
  char16_t text[8] = {};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, text, 8) == 0) return 2;
  const int order = text[0] - u'0';
  return text[1] == 0 && order >= 0 && order <= 2 ? order : 2;
}

// A missing setting gives an empty text instead of null, so callers can test the first character
// directly.
const char16_t* DocTextSetting(DRV_DEVMODE* devmode, DDMID id) {
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(devmode, nullptr, id));
  return text != nullptr ? text : u"";
}

// A font setting; a mode without it gives the font layer's default face.
LOGFONTW DocFontSetting(DRV_DEVMODE* devmode, DDMID id) {
  LOGFONTW font{};
  if (const void* p = dma_GetValuePointer(devmode, nullptr, id)) std::memcpy(&font, p, sizeof font);
  return font;
}

uint16_t DocResolution(DRV_DEVMODE* devmode) {
  return static_cast<uint16_t>(sys_GetSettingFieldValue(devmode, nullptr, kDocIdResolution) & 0xFFFF);
}

// ExtEscape answers 0 for an escape the driver does not support and a negative number for an
// error; both count as failure here.
bool DocSendFlag(HDC dc, uint16_t code, uint32_t value) {
  uint8_t in[4], out[4] = {};
  esc_Store32(in, value);
  return ExtEscape(dc, code, 4, reinterpret_cast<const char*>(in), 4, reinterpret_cast<char*>(out)) > 0;
}

// A text field of the overlay record, which need not be terminated.
template <size_t N>
std::u16string DocField(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

}  // namespace

// Each text field is written even when its setting is off, so no text of an earlier job stays in
// the record. The positions and the side number are left as they were. A null overlay answers 1
// with nothing done.
int DOC_BuildInfoTexts(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, const char16_t* documentName,
                       DDD_MODEL* model, ESC_OVERLAY* overlay) {
  if (overlay == nullptr) return 1;
  // Only a low byte of exactly 1 asks for a text; other non-zero values count as off.
  auto wanted = [&](DDMID id) { return (sys_GetSettingFieldValue(devmode, settings, id) & 0xFF) == 1; };
  bool any = false;
  for (uint32_t i = 0; i < kDocIdInfoTexts; ++i) any = any || wanted(kDocIdUser + i);
  overlay->infoTextsOn = any ? 1 : 0;
  std::u16string user;
  if (wanted(kDocIdUser)) user = DocUserName();
  DocPut(overlay->userName, 64, DocFitAnsi(user, kDocUserBytes));
  std::u16string userComputer;
  if (wanted(kDocIdUserComputer)) {
    // Takes the name already looked up, before it was fitted to 63 bytes. It is empty when the
    // user text is off or the lookup failed, and then the name is asked for here.
    userComputer = user.empty() ? DocUserName() : user;
    // The computer is added unless the model's main data file has the capability; without a model
    // it is added too. The result has the form "user\PC1", and one above 31 bytes leaves the field
    // empty.
    if (model == nullptr || ddd_HasCapability(model->mainDataFile, kDocNoComputerCapability) == 0) {
      char host[MAX_COMPUTERNAME_LENGTH + 1] = {};
      DWORD room = sizeof host;
      std::u16string computer;
      if (!GetComputerNameA(host, &room) || !CP_ToWide(CP_ACP, host, &computer)) computer = kDocUnknownHost;
      userComputer += u"\\" + computer;
    }
  }
  DocPut(overlay->userComputer, 32, DocFitAnsi(userComputer, kDocUserComputerBytes));
  std::u16string document;
  if (wanted(kDocIdDocument) && documentName != nullptr) document = documentName;
  // Unlike the two user texts, a long document name is cut to 260 characters, not dropped.
  DocPut(overlay->documentName, 261, document);
  overlay->documentNameEnd = 0;
  JCL_LOCAL_TIME now{};
  // One clock reading serves both texts, so date and time cannot fall on different sides of
  // midnight.
  if (wanted(kDocIdDate) || wanted(kDocIdTime)) jcl_GetLocalTime(&now);
  overlay->date[0] = 0;
  overlay->dateEnd = 0;
  if (wanted(kDocIdDate)) {
    char16_t format[64] = {};
    char16_t date[11] = {};
    // The date order picks string 5179, 5180 or 5181. Month and day go in as two-digit texts, the
    // year as a number; a date such as 2024-03-07 fills the 10 characters exactly. Without the
    // string the date stays empty.
    if (sys_LoadString(kDocStrDateFirst + static_cast<UINT>(DocDateOrder()), format, 64) > 0) {
      const std::u16string month = DocTwoDigits(now.month), day = DocTwoDigits(now.day);
      sys_FormatTextArgs(date, 11, format, now.year, month.c_str(), day.c_str());
    }
    DocPut(overlay->date, 11, date);
  }
  overlay->time[0] = 0;
  if (wanted(kDocIdTime)) {
    char16_t format[11] = {};
    if (sys_LoadString(kDocStrTime, format, 11) > 0) DocPut(overlay->time, 6, DocFormatTime(format, now.hour, now.minute));
  }
  return 1;
}

// The stamp text wins over the bitmap file when both are set; with neither, the page is left alone
// and the answer is 1.
int DOC_DrawStamp(HDC dc, const ESC_SHEETPOS& position, DRV_DEVMODE* devmode) {
  const char16_t* text = DocTextSetting(devmode, kDocIdStampText);
  const char16_t* file = DocTextSetting(devmode, kDocIdStampFile);
  if (text[0] == 0 && file[0] == 0) return 1;
  // The flag is raised before the stamp is drawn and lowered after it, whether or not drawing
  // worked. If it cannot be raised, nothing is drawn.
  if (!DocSendFlag(dc, VESC_PAGEFLAGA, 1)) return -1;
  const uint16_t resolution = DocResolution(devmode);
  const bool tiled = sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampTiled) != 0;
  // A tiled stamp ignores the alignment setting and uses the shifted area.
  const auto alignment =
      static_cast<uint16_t>(tiled ? 0 : sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampAlignment));
  const int area = tiled ? kWmrShiftedArea : kWmrPlacedArea;
  int r;
  if (text[0] != 0) {
    r = WMR_DrawTextStamp(dc, position, resolution, alignment, DocFontSetting(devmode, kDocIdStampFont), text,
                          static_cast<COLORREF>(sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampColour)),
                          static_cast<uint32_t>(sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampFrame)), area);
  } else {
    r = WMR_DrawBitmapStamp(dc, position, resolution, alignment, file,
                            sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampCombine) != 0,
                            static_cast<uint16_t>(sys_GetSettingFieldValue(devmode, nullptr, kDocIdStampScale)), area);
  }
  DocSendFlag(dc, VESC_PAGEFLAGA, 0);
  return r;
}

// Works from the overlay record the driver returns for this DC, not from the settings, for the
// texts, their positions and the side number; only font, colour and resolution come from the
// device mode.
int DOC_DrawInfoStamp(HDC dc, const ESC_SHEETPOS& position, DRV_DEVMODE* devmode) {
  uint8_t answer[kEscOverlayBytes] = {};
  ESC_OVERLAY overlay{};
  if (ExtEscape(dc, VESC_GETOVERLAYINFO, 0, nullptr, kEscOverlayBytes, reinterpret_cast<char*>(answer)) <= 0 ||
      !esc_ReadOverlay(answer, kEscOverlayBytes, &overlay))
    return -1;
  if (overlay.infoTextsOn == 0) return 1;
  if (!DocSendFlag(dc, VESC_PAGEFLAGB, 1)) return -1;
  const auto colour = static_cast<COLORREF>(sys_GetSettingFieldValue(devmode, nullptr, kDocIdInfoColour));
  const uint16_t resolution = DocResolution(devmode);
  const LOGFONTW font = DocFontSetting(devmode, kDocIdInfoFont);
  char16_t suffix[11] = {};
  sys_LoadString(kDocStrNumberSuffix, suffix, 11);
  char16_t number[32] = {};
  sys_FormatTextArgs(number, 32, u"%d%s", static_cast<int>(overlay.sideNumber), suffix);
  // The order must match overlay.positions, and the second entry must stay the one
  // kDocUserComputerText names.
  const std::u16string texts[kEscOverlayPositions] = {
      DocField(overlay.userName), DocField(overlay.userComputer), DocField(overlay.documentName),
      number,                     DocField(overlay.date),         DocField(overlay.time)};
  // A working copy, because the loop marks merged positions in it.
  uint16_t at[kEscOverlayPositions];
  std::copy(overlay.positions, overlay.positions + kEscOverlayPositions, at);
  // Texts that share a position are drawn as one line, in their order.
  int r = 1;
  // With positions 5, 5, 2, 5, hidden, hidden the first pass draws "user : user\PC1 : number" at 5
  // and hides entries 1 and 3; the pass for entry 2 then draws the document name alone at 2.
  for (int i = 0; i < kEscOverlayPositions; ++i) {
    if (at[i] == kDocNotShown) continue;
    std::u16string line = texts[i];
    for (int j = i + 1; j < kEscOverlayPositions; ++j) {
      if (at[j] != at[i]) continue;
      // An empty user-and-computer text is left out together with its separator; other empty texts
      // still add " : ".
      if (!(j == kDocUserComputerText && texts[j].empty())) line += u" : " + texts[j];
      at[j] = kDocNotShown;
    }
    r = WMR_DrawTextStamp(dc, position, resolution, at[i], font, line.c_str(), colour, kWmrNoFrame, kWmrShiftedArea);
    if (r == -1) return -1;
  }
  DocSendFlag(dc, VESC_PAGEFLAGB, 0);
  return r;
}
