// Printer contexts of store printers: the rendering driver behind the
// context and the interface driver's document events around its calls.
#include <dlfcn.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiDriverLink.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/lasterror/LastError.h"
#include "platform/spooler/SpoolerDoc.h"

namespace {

// dmSize and dmDriverExtra of a DEVMODEW.
constexpr size_t kDevmodeSizeAt = 68, kDevmodeExtraAt = 70;

// One store printer's context: built by GDI_CreatePrinterDC, held by the map from then on and
// freed by GDI_DeletePrinterDC. It is also the user word of the hooks, so it must outlive the
// context's receiver.
struct PrinterDc {
  HANDLE printer = 0;
  GDI_DriverLink* link = nullptr;
  GDI_DocumentEventFn event = nullptr;
  HDC dc = 0;
  // The open spool job, 0 between documents. StartDocW refuses a second document while it is set;
  // EndDoc and AbortDoc need it set.
  DWORD job = 0;
};

std::mutex& DcLock() {
  static std::mutex m;
  return m;
}

// Use only with DcLock held. The lock covers the map alone and is not held during driver or
// interface calls, which may come back to this context.
std::map<HDC, PrinterDc*>& Dcs() {
  static std::map<HDC, PrinterDc*> d;
  return d;
}

// The record is used after the lock is dropped, so a context must not be deleted while another
// call on it is running.
PrinterDc* FindDc(HDC dc) {
  std::lock_guard<std::mutex> g(DcLock());
  auto it = Dcs().find(dc);
  return it == Dcs().end() ? nullptr : it->second;
}

// A device mode's bytes: its public and private parts.
std::vector<uint8_t> ModeBytes(const void* mode) {
  if (mode == nullptr) return {};
  const auto* b = static_cast<const uint8_t*>(mode);
  // Both sizes are 16-bit, low byte first: bytes DC 00 and 10 01 give 220 and 272, so 492 bytes
  // are copied.
  const size_t size = size_t{b[kDevmodeSizeAt]} | size_t{b[kDevmodeSizeAt + 1]} << 8;
  const size_t extra = size_t{b[kDevmodeExtraAt]} | size_t{b[kDevmodeExtraAt + 1]} << 8;
  // A public part under 72 bytes would not hold the two size fields themselves. The empty result
  // makes the callers open or reset nothing.
  if (size < kDevmodeExtraAt + 2) return {};
  return std::vector<uint8_t>(b, b + size + extra);
}

// The document event; 0 (not handled) without an interface driver.
int Event(PrinterDc* p, int event, void* in, void* out, HDC dc) {
  // 0 is no refusal: the callers stop only on a negative answer, so a printer without an interface
  // driver still works.
  if (p->event == nullptr) return 0;
  return p->event(p->printer, dc, event, sizeof(void*), in, sizeof(void*), out);
}

int HookEscape(void* user, int code, int inSize, const void* in, int outSize, void* out) {
  return GDI_LinkEscape(static_cast<PrinterDc*>(user)->link, code, inSize, in, outSize, out);
}

int HookStartPage(void* user) {
  auto* p = static_cast<PrinterDc*>(user);
  // A refusal by the interface keeps the page from the driver altogether.
  if (Event(p, DOCUMENTEVENT_STARTPAGE, nullptr, nullptr, p->dc) < 0) return 0;
  return GDI_LinkStartPage(p->link) ? 1 : 0;
}

int HookEndPage(void* user) {
  auto* p = static_cast<PrinterDc*>(user);
  // The interface draws the page's stamps before the page goes.
  const int r = Event(p, DOCUMENTEVENT_ENDPAGE, nullptr, nullptr, p->dc);
  // The page is sent even when the interface has reported a failure; that failure only turns the
  // answer into 0.
  const bool sent = GDI_LinkSendPage(p->link);
  return r >= 0 && sent ? 1 : 0;
}

// The context's drawing calls as the driver's paths, text and blits.
int HookDraw(void* user, const GDI_PRINTERDRAW& d) {
  GDI_DriverLink* link = static_cast<PrinterDc*>(user)->link;
  const GDI_LinkPaint paint{d.penNull, d.penWidth, d.penColour, d.brushNull, d.brushColour};
  switch (d.kind) {
    case kGdiDrawPolygon: {
      std::vector<int32_t> xy;
      // Points flatten into x, y pairs: (1, 2), (3, 4) become 1, 2, 3, 4. The count passed on
      // stays in points, not in numbers.
      for (int i = 0; i < d.count; ++i) {
        xy.push_back(d.points[i].x);
        xy.push_back(d.points[i].y);
      }
      return GDI_LinkPolygon(link, xy.data(), d.count, paint) ? 1 : 0;
    }
    case kGdiDrawEllipse: {
      const int32_t box[4] = {d.box.left, d.box.top, d.box.right, d.box.bottom};
      return GDI_LinkEllipse(link, box, paint) ? 1 : 0;
    }
    case kGdiDrawText: {
      // One element more than the 32 copied, so a name that fills lfFaceName still ends in a zero.
      char16_t face[33] = {};
      std::copy(d.font.lfFaceName, d.font.lfFaceName + 32, face);
      const GDI_LinkFont font{face, d.font.lfHeight, d.font.lfWeight, d.font.lfItalic != 0, d.font.lfEscapement};
      return GDI_LinkText(link, d.x, d.y, d.text, d.length, font, d.textColour) ? 1 : 0;
    }
    case kGdiDrawPicture: {
      const int32_t source[4] = {d.source.left, d.source.top, d.source.right, d.source.bottom};
      const int32_t target[4] = {d.box.left, d.box.top, d.box.right, d.box.bottom};
      return GDI_LinkPicture(link, d.pictureWidth, d.pictureHeight, d.pictureRows, source, target, d.rop) ? 1 : 0;
    }
  }
  return 0;
}

// The printer's own resolution, page and printable area, as the engine
// answers them from the driver's GDIINFO; the rest as a memory context.
int HookDeviceCaps(void* user, int index, int* value) {
  GDI_LinkCaps c{};
  if (!GDI_LinkDeviceCaps(static_cast<PrinterDc*>(user)->link, &c)) return 0;
  switch (index) {
    case TECHNOLOGY: *value = c.technology; return 1;
    case HORZSIZE: *value = c.horzSizeMm; return 1;
    case VERTSIZE: *value = c.vertSizeMm; return 1;
    case HORZRES: *value = c.horzRes; return 1;
    case VERTRES: *value = c.vertRes; return 1;
    case LOGPIXELSX: *value = c.logPixelsX; return 1;
    case LOGPIXELSY: *value = c.logPixelsY; return 1;
    case BITSPIXEL: *value = c.bitsPixel; return 1;
    case PLANES: *value = c.planes; return 1;
    case NUMCOLORS: *value = c.numColors; return 1;
    case ASPECTX: *value = c.aspectX; return 1;
    case ASPECTY: *value = c.aspectY; return 1;
    case ASPECTXY: *value = c.aspectXY; return 1;
    case PHYSICALWIDTH: *value = c.physicalWidth; return 1;
    case PHYSICALHEIGHT: *value = c.physicalHeight; return 1;
    case PHYSICALOFFSETX: *value = c.physicalOffsetX; return 1;
    case PHYSICALOFFSETY: *value = c.physicalOffsetY; return 1;
    default: return 0;
  }
}

// Filled by position, so the order must follow GDI_PRINTERHOOKS. Contexts keep the table's
// address, so it has to last as long as they do.
const GDI_PRINTERHOOKS kDriverHooks{&HookEscape, &HookStartPage, &HookEndPage, &HookDraw, &HookDeviceCaps};

// The first call has no buffer and only learns the size; the second fills it. The paths are
// converted while the buffer is alive. A missing configuration file leaves ui empty and still
// succeeds.
bool DriverFiles(HANDLE printer, std::string* driver, std::string* ui) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) return false;
  const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  if (d->pDriverPath == nullptr || !CP_Utf16ToUtf8(d->pDriverPath, driver)) return false;
  ui->clear();
  return d->pConfigFile == nullptr || CP_Utf16ToUtf8(d->pConfigFile, ui);
}

// The link was opened with the printer handle, so it closes first. GDI_CreatePrinterDC also passes
// half-built records here, hence the test of the handle.
void Release(PrinterDc* p) {
  GDI_CloseDriverLink(p->link);
  if (p->printer != 0) ClosePrinter(p->printer);
  delete p;
}

// The mode the interface handed back, freed as the engine frees it.
void GiveBack(PrinterDc* p, int event, DEVMODEW** made) {
  // The event must be the POST partner of the PRE event that filled made. It is sent for a null
  // mode too, so an accepted PRE still gets its POST.
  Event(p, event, made, nullptr, p->dc);
  *made = nullptr;
}

}  // namespace

HDC GDI_CreatePrinterDC(const char16_t* driver, const char16_t* device, const void* init) {
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto* p = new PrinterDc;
  std::string driverFile, uiFile;
  if (!OpenPrinterW(device, &p->printer, nullptr) || !DriverFiles(p->printer, &driverFile, &uiFile)) {
    Release(p);
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  // The interface stays loaded with the process, as the driver does: its
  // settings library keeps process-wide state.
  if (!uiFile.empty()) {
    void* ui = dlopen(uiFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A library or export that cannot be found leaves event null, and the context is made without
    // an interface.
    if (ui != nullptr) p->event = reinterpret_cast<GDI_DocumentEventFn>(dlsym(ui, "DrvDocumentEvent"));
  }
  DOCEVENT_CREATEDCPRE record{driver, device, static_cast<DEVMODEW*>(const_cast<void*>(init)), FALSE_};
  DEVMODEW* made = nullptr;
  // No context exists yet, so the interface gets 0 as its handle.
  if (Event(p, DOCUMENTEVENT_CREATEDCPRE, &record, &made, 0) < 0) {
    Release(p);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The interface's mode wins over the application's. The bytes are copied, so they do not depend
  // on the mode that GiveBack returns below.
  const std::vector<uint8_t> mode = ModeBytes(made != nullptr ? static_cast<const void*>(made) : init);
  std::string why;
  if (!mode.empty()) p->link = GDI_OpenDriverLink(driverFile, p->printer, device, mode.data(), mode.size(), &why);
  GiveBack(p, DOCUMENTEVENT_CREATEDCPOST, &made);
  if (p->link != nullptr) p->dc = GDI_CreatePrinterContext(&kDriverHooks, p);
  // One test covers an empty mode, a driver that did not open and a context that could not be
  // made: dc is still 0 in each case.
  if (p->dc == 0) {
    Release(p);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> g(DcLock());
  Dcs()[p->dc] = p;
  return p->dc;
}

bool GDI_DeletePrinterDC(HDC dc) {
  PrinterDc* p = nullptr;
  {
    std::lock_guard<std::mutex> g(DcLock());
    auto it = Dcs().find(dc);
    if (it == Dcs().end()) return false;
    p = it->second;
    // The entry goes before the context does: GDI_ReleasePrinterContext ends in DeleteDC, which
    // asks this function about the same handle again and must then get false.
    Dcs().erase(it);
  }
  // The receiver is still registered, so drawing by the interface can reach the driver here, but
  // StartDocW and EndDoc no longer find the context.
  Event(p, DOCUMENTEVENT_DELETEDC, nullptr, nullptr, dc);
  // A document still open is discarded, not printed.
  if (p->job != 0) AbortPrinter(p->printer);
  GDI_ReleasePrinterContext(dc);
  Release(p);
  return true;
}

int StartDocW(HDC dc, const DOCINFOW* info) {
  PrinterDc* p = FindDc(dc);
  if (p == nullptr || info == nullptr || info->lpszOutput != nullptr || p->job != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const DOCINFOW* given = info;
  // The interface gets the address of a pointer to the document. A refusal here leaves no job to
  // undo.
  if (Event(p, DOCUMENTEVENT_STARTDOC, &given, nullptr, dc) < 0) return -1;
  std::u16string name = info->lpszDocName != nullptr ? info->lpszDocName : u"";
  DOC_INFO_1W job{name.data(), nullptr, nullptr};
  // The spool job comes before the driver's start because GDI_LinkStartDoc takes the job's id.
  p->job = StartDocPrinterW(p->printer, 1, reinterpret_cast<BYTE*>(&job));
  if (p->job == 0) return -1;
  if (!GDI_LinkStartDoc(p->link, name.c_str(), p->job)) {
    // The job already exists, so it is aborted and the id cleared; otherwise the next StartDocW
    // would be refused.
    AbortPrinter(p->printer);
    p->job = 0;
    return -1;
  }
  DWORD id = p->job;
  if (Event(p, DOCUMENTEVENT_STARTDOCPOST, &id, nullptr, dc) < 0) {
    // Settings the interface could not hand over would print the job
    // other than asked: it does not print at all.
    AbortDoc(dc);
    return -1;
  }
  return static_cast<int>(id);
}

int EndDoc(HDC dc) {
  PrinterDc* p = FindDc(dc);
  if (p == nullptr || p->job == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The interface may draw a page of its own here (the end-of-document stamps).
  const int r = Event(p, DOCUMENTEVENT_ENDDOC, nullptr, nullptr, dc);
  // The driver finishes before EndDocPrinter, so what it writes at the end of the document still
  // falls inside the job. Each step runs whatever the one before answered, and the job counts as
  // closed even when the result is -1.
  const bool ended = GDI_LinkEndDoc(p->link, false);
  const bool committed = EndDocPrinter(p->printer) != 0;
  p->job = 0;
  return r >= 0 && ended && committed ? 1 : -1;
}

int AbortDoc(HDC dc) {
  PrinterDc* p = FindDc(dc);
  if (p == nullptr || p->job == 0) return -1;
  // The flag is true here and false in EndDoc: it tells the link that the document is aborted. The
  // interface gets no event for this.
  GDI_LinkEndDoc(p->link, true);
  AbortPrinter(p->printer);
  p->job = 0;
  return 1;
}

// Works in place: the handle, the record, the printer and any open job stay, and the link alone
// takes the new mode.
HDC ResetDCW(HDC dc, const DEVMODEW* devmode) {
  PrinterDc* p = FindDc(dc);
  if (p == nullptr || devmode == nullptr) return 0;
  const DEVMODEW* given = devmode;
  DEVMODEW* made = nullptr;
  if (Event(p, DOCUMENTEVENT_RESETDCPRE, &given, &made, dc) < 0) return 0;
  const std::vector<uint8_t> mode = ModeBytes(made != nullptr ? static_cast<const void*>(made) : devmode);
  const bool reset = !mode.empty() && GDI_LinkReset(p->link, mode.data(), mode.size());
  // After the new PDEV the interface hands the job's settings over again.
  GiveBack(p, DOCUMENTEVENT_RESETDCPOST, &made);
  // RESETDCPOST has been sent whether or not the reset worked; its answer does not change the
  // result.
  return reset ? dc : 0;
}
