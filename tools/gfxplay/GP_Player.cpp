// The player: engine side of one document on a loaded driver.
#include "tools/gfxplay/GP_Player.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

#include "gfx/esc/ESC_Records.h"
#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiDriverSession.h"
#include "platform/gdi/GdiEngine.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/msgbox/MessageBoxDefaults.h"
#include "platform/spooler/SpoolerJob.h"
#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/PDB_Blob.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "tools/gfxplay/GP_Image.h"

namespace {

constexpr uint16_t kSpecVersion = 0x0401;
constexpr uint16_t kDevmodePublic = 220;
constexpr ULONG kSetCopyCount = 17;
constexpr size_t kKeptImageBytes = size_t{32} << 20;

std::u16string GpWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The printer's driver record, a DRIVER_INFO_2W with its texts; empty when
// it cannot be read.
std::vector<BYTE> GpDriverInfo(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) info.clear();
  return info;
}

struct GpSession : GDI_DriverSession {
  const GP_Options& opt;
  GP_Result& res;
  // Drawing state of the script.
  PATHOBJ* path = nullptr;
  CLIPOBJ* clip = nullptr;
  BRUSHOBJ* fill = nullptr;
  BRUSHOBJ* pen = nullptr;
  BRUSHOBJ* textBrush = nullptr;
  SURFOBJ* patternBits = nullptr;
  LINEATTRS attrs{};
  // The world transform of the strokes.  The engine hands every stroke one,
  // and a driver must refuse a geometric pen that comes without it, so a
  // script that sets none strokes under the identity.
  XFORMOBJ* xform = GDI_CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  std::vector<FLOAT_LONG> dashes;  // the pen's style, which attrs points into
  FONTOBJ* font = nullptr;
  // The fonts the script chose, each made once: as the engine keeps the
  // realisation of a logical font, a later page's font line gets the same
  // font object (and iUniq), so the driver and the raster library find
  // the glyphs they made of it on the pages before.
  std::map<std::tuple<std::string, long, bool, bool>, FONTOBJ*> fonts;
  // The images the script drew, each decoded once, as an application keeps
  // a picture it prints on every page; up to kKeptImageBytes of them, the
  // rest decoded each time.
  std::map<std::string, SURFOBJ*> images;
  size_t imageBytes = 0;
  bool inDoc = false;
  std::istringstream lineStream;  // Command's reader, given each line in turn
  // The printer's settings model, for the paper a script's paper size
  // names; null without a printer.
  DDD_MODEL* model = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;

  GpSession(const GP_Options& o, GP_Result& r) : opt(o), res(r) {
    calls = &res.calls;
    attrs.elWidth.l = 1;
    attrs.iJoin = JOIN_ROUND;
    attrs.iEndCap = ENDCAP_ROUND;
  }

  // The first failure: a script line's names the script and the line,
  // any other (LINE 0) names the driver or printer in WHAT itself.
  bool Fail(size_t line, const std::string& what) {
    if (!res.error.empty()) return false;
    res.line = line;
    res.error = line == 0 ? what : opt.scriptName + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  std::string DriverName() const { return "driver " + opt.driver; }
  std::string PrinterName() const {
    std::string name;
    CP_Utf16ToUtf8(opt.printer, &name);
    return "printer " + name;
  }
  std::string FolderNote();

  int StretchJpegInBands(size_t line, const std::string& path, const RECTL& target, ROP4 rop);
  SURFOBJ* Image(const std::string& path, std::string* error, bool* kept);
  bool HandOverPrivatePartB();
  void LoadPrivatePartB();
  bool FitPaper();
  bool SetNumber(DDMID id, uint32_t value);
  bool SetProfile(const std::string& file);
  bool Run(const std::vector<std::string>& script);
  bool Command(size_t line, const std::string& text);
  void Cleanup();
};

bool GpInts(std::istringstream& in, std::vector<long>* out) {
  long v;
  while (in >> v) out->push_back(v);
  return in.eof();
}

bool GpHex(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v;
    if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

ULONG GpColour(long r, long g, long b) {
  return static_cast<ULONG>(((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF));
}

// Colour matching from ICC profiles: the source profile's path, and the
// one profile standing for both the source and the printer, so that
// graphics and images are converted through it alike.
constexpr DDMID kGpIdTableMode = 286;
constexpr uint32_t kGpTableProfiles = 2;
constexpr DDMID kGpIdSourceOn = 1303;
constexpr DDMID kGpIdPrinterOn = 1304;
constexpr DDMID kGpIdOneProfile = 1305;
constexpr DDMID kGpIdSourcePath = 1832;
constexpr DDMID kGpIdPaperSize = 8;
// Where the private part B of a mode is kept: the settings file's name,
// and whether the user's store (1) or the printer's holds it.
constexpr DDMID kGpIdSettingsFile = 374, kGpIdStoredInUser = 439;

// A driver takes only the short device mode from the engine; the rest (the
// profile paths among it) reaches it at the start of each document, when
// the interface reads the PDEV's device mode back, puts its private part B
// in and hands the whole mode over again.
bool GpSession::HandOverPrivatePartB() {
  if (Fn<void (*)()>(INDEX_DrvEscape) == nullptr) return false;
  std::vector<uint8_t> mode(kDevmodeFullSize);
  ULONG r = Escape(VESC_GETDEVMODE, 0, nullptr, static_cast<ULONG>(mode.size()), mode.data());
  Note("DrvEscape", static_cast<LONG>(r));
  if (r != 1) return false;
  std::memcpy(mode.data() + kDevmodePartBOffset, devmode.data() + kDevmodePartBOffset,
              kDevmodeFullSize - kDevmodePartBOffset);
  r = Escape(VESC_SETDEVMODE, static_cast<ULONG>(mode.size()), mode.data(), 0, nullptr);
  Note("DrvEscape", static_cast<LONG>(r));
  return r == 1;
}

// A picture this large decoded is drawn a band of rows at a time, as an
// application prints a large picture: each band its own stretched blit onto
// its share of the target's rows, so that neither the player nor the driver
// ever holds the whole picture.  Smaller ones go in one blit.
constexpr uint64_t kGpBandedPictureBytes = uint64_t{32} << 20;
constexpr uint64_t kGpPictureBandBytes = uint64_t{4} << 20;

SURFOBJ* GpSession::Image(const std::string& path, std::string* error, bool* kept) {
  const auto known = images.find(path);
  if (known != images.end()) {
    *kept = true;
    return known->second;
  }
  SURFOBJ* bits = GP_LoadImage(path, error);
  *kept = false;
  if (bits == nullptr) return nullptr;
  const size_t bytes = static_cast<size_t>(bits->cjBits);
  if (imageBytes + bytes <= kKeptImageBytes) {
    images.emplace(path, bits);
    imageBytes += bytes;
    *kept = true;
  }
  return bits;
}

// 1 when a large JPEG was drawn in bands, 0 when that failed (the reason in
// the result), -1 when the picture is not one to band (not a JPEG, or small
// enough for one blit).
int GpSession::StretchJpegInBands(size_t line, const std::string& path, const RECTL& target, ROP4 rop) {
  GP_JpegRows jpeg;
  std::string err;
  if (!jpeg.Open(path, &err)) return -1;
  const uint64_t rowBytes = uint64_t{jpeg.width()} * 3;
  if (rowBytes * jpeg.height() <= kGpBandedPictureBytes) return -1;
  const unsigned bandRows = static_cast<unsigned>(std::max<uint64_t>(1, kGpPictureBandBytes / rowBytes));
  SURFOBJ* band = GP_NewBitmap24(jpeg.width(), bandRows);
  if (band == nullptr) return Fail(line, "no bitmap for the bands of " + path);
  const int64_t height = jpeg.height(), span = int64_t{target.bottom} - target.top;
  bool ok = true;
  for (int64_t y = 0; y < height && ok;) {
    const unsigned rows = static_cast<unsigned>(std::min<int64_t>(bandRows, height - y));
    if (!jpeg.Read(band, rows, &err)) {
      ok = Fail(line, err);
      break;
    }
    // The band's rows of the target: those whose share of the source
    // begins in it, so the bands tile the target without gaps or overlaps.
    const LONG top = static_cast<LONG>(target.top + y * span / height);
    y += rows;
    const LONG bottom = static_cast<LONG>(target.top + y * span / height);
    if (bottom == top) continue;
    RECTL part{target.left, top, target.right, bottom};
    RECTL source{0, 0, band->sizlBitmap.cx, static_cast<LONG>(rows)};
    const BOOL r = GDI_StretchBltROP(so, band, nullptr, clip, nullptr, &part, &source, COLORONCOLOR, fill, rop);
    Note("StretchBltROP", r);
  }
  EngDeleteSurface(band->hsurf);
  return ok ? 1 : 0;
}

// A paper size chosen by its number is made the paper of the whole mode,
// as the settings model does when a sheet's paper list changes it: the
// form name, length and width follow it, since the driver takes a form
// name before a paper number.
bool GpSession::FitPaper() {
  if (model == nullptr) return true;
  std::u16string name = opt.printer;
  return dmd_CheckPaperSize(model, name.c_str(), reinterpret_cast<DRV_DEVMODE*>(devmode.data()), settings) != 0;
}

// The private part B a document hands over: the application's own when
// its mode is whole, else what the interface reads at the start of a
// document (the settings file the mode names, else the user's or the
// printer's stored part, else the printer's defaults).
void GpSession::LoadPrivatePartB() {
  uint8_t* partB = devmode.data() + kDevmodePartBOffset;
  if (opt.devmode.size() >= kDevmodeFullSize) {
    std::memcpy(partB, opt.devmode.data() + kDevmodePartBOffset, kDevmodeFullSize - kDevmodePartBOffset);
    return;
  }
  if (model != nullptr) {
    auto* dm = reinterpret_cast<DRV_DEVMODE*>(devmode.data());
    const auto* file = static_cast<const char16_t*>(dma_GetValuePointer(dm, settings, kGpIdSettingsFile));
    uint32_t inUser = 0;
    uint16_t type = 0;
    uint32_t size = 0;
    dma_GetValueEx(kGpIdStoredInUser, dm, settings, &type, &size, &inUser);
    const std::u16string prefix = u"\\\\.\\pipe\\";
    const bool pipe = file != nullptr && std::u16string(file).compare(0, prefix.size(), prefix) == 0;
    if (file != nullptr && file[0] != 0 && !pipe &&
        pdb_ReadSettingsFile(printer, model, file, 0, nullptr, partB, nullptr, nullptr) == 1)
      return;
    if (pdb_ReadSettingsFile(printer, model, nullptr, (inUser & 0xFF) == 1 ? 3 : 2, nullptr, partB, nullptr,
                             nullptr) == 1)
      return;
  }
  dmd_GetDefaultPrivatePart(printer, partB);
}

bool GpSession::SetNumber(DDMID id, uint32_t value) {
  uint16_t type = 0;
  uint32_t size = 0;
  uint32_t old = 0;
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(devmode.data());
  return dma_GetValueEx(id, dm, nullptr, &type, &size, &old) == 0 && size <= sizeof value &&
         dma_SetValueEx(id, dm, nullptr, type, size, &value) == 0;
}

bool GpSession::SetProfile(const std::string& file) {
  uint16_t type = 0, reported = 0, block = 0;
  uint32_t typeSize = 0, maximum = 0, offset = 0;
  BYTE* address = nullptr;
  auto* dm = reinterpret_cast<DRV_DEVMODE*>(devmode.data());
  std::u16string wide;
  if (dma_LookupItem(kGpIdSourcePath, dm, nullptr, &type, &reported, &typeSize, &maximum, &offset, &address,
                     &block) != 0 ||
      type != DMA_TYPE_STRING || address == nullptr || !CP_Utf8ToUtf16(file, &wide))
    return false;
  // The text field holds the path and its terminator whole, or the path is
  // refused.  Its room is the item's maximum: the type's size of a text is
  // that of the address a read hands back.
  if ((wide.size() + 1) * sizeof(char16_t) > maximum) return false;
  std::memset(address, 0, maximum);
  std::memcpy(address, wide.data(), wide.size() * sizeof(char16_t));
  return SetNumber(kGpIdTableMode, kGpTableProfiles) && SetNumber(kGpIdSourceOn, 1) &&
         SetNumber(kGpIdPrinterOn, 1) && SetNumber(kGpIdOneProfile, 1);
}

bool GpSession::Command(size_t line, const std::string& text) {
  // One stream reads every line: making a stream (its locale and buffers)
  // cost more than reading most lines with it.
  std::istringstream& in = lineStream;
  in.clear();
  in.str(text);
  std::string cmd;
  in >> cmd;
  if (cmd.empty() || cmd[0] == '#') return true;
  std::vector<long> n;
  auto needInts = [&](size_t count, bool exact) {
    n.clear();
    std::streampos at = in.tellg();
    if (!GpInts(in, &n)) return false;
    (void)at;
    return exact ? n.size() == count : n.size() >= count;
  };
  auto needSurface = [&] { return so != nullptr || Fail(line, cmd + ": no surface to draw on (the last reset made none)"); };
  // A document is mostly text lines: their command is looked for first.
  if (cmd == "text") {
    if (!needSurface()) return false;
    long x, y;
    std::string s;
    if (!(in >> x >> y)) return Fail(line, "text takes a point and the text (text X Y STRING)");
    std::getline(in >> std::ws, s);
    if (font == nullptr) return Fail(line, "text: no font (choose one with font)");
    std::u16string w;
    if (!CP_Utf8ToUtf16(s, &w)) return Fail(line, "text is not UTF-8");
    STROBJ* str = GDI_CreateString(font, w.data(), static_cast<ULONG>(w.size()), POINTL{static_cast<LONG>(x), static_cast<LONG>(y)});
    if (textBrush == nullptr) textBrush = GDI_CreateSolidBrush(0);
    POINTL origin{0, 0};
    const BOOL r = GDI_TextOut(so, str, font, clip, textBrush, &origin, R2_COPYPEN | (R2_COPYPEN << 8));
    Note("TextOut", r);
    GDI_DeleteString(str);
    return true;
  }
  if (cmd == "doc") {
    if (!needSurface()) return false;
    std::string name;
    std::getline(in >> std::ws, name);
    std::u16string wname = GpWide(name);
    if (!HandOverPrivatePartB()) return Fail(line, "doc: the driver did not hand over or take back its device mode");
    SetLastError(ERROR_SUCCESS);
    const BOOL r = StartDoc(wname.data(), 1);
    Note("DrvStartDoc", r);
    inDoc = r != 0;
    // The driver names what it refused in the last error (and its trace log).
    return r || Fail(line, "doc: DrvStartDoc failed (last error " + std::to_string(GetLastError()) + ")");
  }
  if (cmd == "page" || cmd == "endpage") {
    if (!needSurface()) return false;
    const bool start = cmd == "page";
    const BOOL r = start ? StartPage() : SendPage();
    Note(start ? "DrvStartPage" : "DrvSendPage", r);
    return r || Fail(line, cmd + (start ? ": DrvStartPage failed" : ": DrvSendPage failed"));
  }
  if (cmd == "enddoc" || cmd == "abort") {
    if (!needSurface()) return false;
    const BOOL r = EndDoc(cmd == "abort" ? ED_ABORTDOC : 0);
    Note("DrvEndDoc", r);
    inDoc = false;
    return r || Fail(line, cmd + ": DrvEndDoc failed");
  }
  if (cmd == "copies") {
    if (!needSurface() || !needInts(1, true) || n[0] < 1) return Fail(line, "copies takes one count of at least 1 (copies N)");
    DWORD count = static_cast<DWORD>(n[0]);
    const ULONG r = Escape(kSetCopyCount, sizeof count, &count, 0, nullptr);
    Note("DrvEscape", static_cast<LONG>(r));
    return true;
  }
  if (cmd == "escape") {
    if (!needSurface()) return false;
    long code = 0;
    std::string hex;
    if (!(in >> code)) return Fail(line, "escape takes a decimal code (escape CODE HEX)");
    in >> hex;
    std::vector<uint8_t> bytes;
    if (!GpHex(hex, &bytes)) return Fail(line, "escape record is not hex: " + hex);
    std::vector<uint8_t> out(4096);
    const ULONG r = Escape(static_cast<ULONG>(code), static_cast<ULONG>(bytes.size()),
                           bytes.empty() ? nullptr : bytes.data(), static_cast<ULONG>(out.size()), out.data());
    Note("DrvEscape", static_cast<LONG>(r));
    return true;
  }
  if (cmd == "set") {
    long id = 0, value = 0;
    if (!(in >> id >> value) || id <= 0 || id > 0xFFFF) return Fail(line, "set takes a setting from 1 to 65535 and a number (set DDMID VALUE)");
    uint16_t type = 0, reported = 0, block = 0;
    uint32_t typeSize = 0, maximum = 0, offset = 0;
    BYTE* address = nullptr;
    auto* dm = reinterpret_cast<DRV_DEVMODE*>(devmode.data());
    if (dma_LookupItem(static_cast<DDMID>(id), dm, nullptr, &type, &reported, &typeSize, &maximum, &offset, &address,
                       &block) != 0 ||
        block == DMA_BLOCK_SETTINGS || typeSize == 0)
      return Fail(line, "no device-mode setting " + std::to_string(id));
    // Texts and fonts are written through pointers; a script sets numbers only.
    if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT || type == DMA_TYPE_NONE)
      return Fail(line, "setting " + std::to_string(id) + " is not a number");
    const uint32_t v = static_cast<uint32_t>(value);
    if (dma_SetValueEx(static_cast<DDMID>(id), dm, nullptr, type, typeSize, &v) != 0)
      return Fail(line, "setting " + std::to_string(id) + " refused the value");
    if (id == kGpIdPaperSize && !FitPaper())
      return Fail(line, "paper size " + std::to_string(value) + " is no paper of the printer's model");
    res.calls.push_back("set " + std::to_string(id));
    return true;
  }
  if (cmd == "reset") {
    if (inDoc) {
      // A reset between pages keeps the document on the new PDEV.
    }
    return EnablePdevAndSurface() || Fail(line, "reset: the driver made no new device context or surface");
  }
  if (cmd == "msgbox") {
    std::string name;
    long answer = 0;
    if (!(in >> name >> answer)) return Fail(line, "msgbox takes a box name and a number (msgbox NAME ANSWER)");
    MSGB_SetBoxDefault(GpWide(name), static_cast<int>(answer));
    return true;
  }
  if (cmd == "pen") {
    if (!needInts(4, false)) return Fail(line, "pen takes at least four numbers (pen WIDTH R G B [GEOMETRIC [JOIN]])");
    GDI_DeleteBrush(pen);
    pen = GDI_CreateSolidBrush(GpColour(n[1], n[2], n[3]));
    attrs = LINEATTRS{};
    attrs.iJoin = JOIN_ROUND;
    attrs.iEndCap = ENDCAP_ROUND;
    attrs.fl = n.size() > 4 && n[4] != 0 ? LA_GEOMETRIC : 0;
    if (n.size() > 5) {
      if (n[5] < 0 || n[5] > static_cast<long>(JOIN_MITER)) return Fail(line, "pen join is 0 round, 1 bevel, 2 mitre");
      attrs.iJoin = static_cast<ULONG>(n[5]);
    }
    if (attrs.fl & LA_GEOMETRIC) attrs.elWidth.e = static_cast<FLOATL>(n[0]);
    else attrs.elWidth.l = static_cast<LONG>(n[0]);
    dashes.clear();
    return true;
  }
  if (cmd == "dash") {
    if (!needInts(0, false) || n.size() % 2 != 0) return Fail(line, "dash takes numbers in pairs (dash [ON OFF]...)");
    if (std::any_of(n.begin(), n.end(), [](long v) { return v <= 0 || v > 0xFFFF; }))
      return Fail(line, "dash lengths are 1 to 65535");
    dashes.clear();
    for (long v : n) {
      FLOAT_LONG d{};
      // A geometric pen's style is in world units, a cosmetic one's in style steps.
      if (attrs.fl & LA_GEOMETRIC) d.e = static_cast<FLOATL>(v);
      else d.l = static_cast<LONG>(v);
      dashes.push_back(d);
    }
    attrs.fl = dashes.empty() ? attrs.fl & ~LA_STYLED : attrs.fl | LA_STYLED;
    attrs.cstyle = static_cast<ULONG>(dashes.size());
    attrs.pstyle = dashes.empty() ? nullptr : dashes.data();
    return true;
  }
  if (cmd == "xform") {
    std::vector<double> m;
    for (double v; in >> v;) m.push_back(v);
    if (!in.eof() || (m.size() != 0 && m.size() != 6)) return Fail(line, "xform takes none or six numbers (xform [A B C D TX TY])");
    const XFORML matrix = m.empty() ? XFORML{1, 0, 0, 1, 0, 0}
                                    : XFORML{static_cast<FLOATL>(m[0]), static_cast<FLOATL>(m[1]),
                                             static_cast<FLOATL>(m[2]), static_cast<FLOATL>(m[3]),
                                             static_cast<FLOATL>(m[4]), static_cast<FLOATL>(m[5])};
    GDI_DeleteXform(xform);
    xform = GDI_CreateXform(matrix);
    return xform != nullptr || Fail(line, "no transform made");
  }
  if (cmd == "profile") {
    std::string file;
    std::getline(in >> std::ws, file);
    if (file.empty()) return Fail(line, "profile needs a file (profile FILE)");
    if (file[0] != '/') file = opt.imageDir + file;
    return SetProfile(file) || Fail(line, "profile " + file + ": the path does not fit the device mode's profile field");
  }
  if (cmd == "brush") {
    std::string kind;
    in >> kind;
    GDI_DeleteBrush(fill);
    fill = nullptr;
    if (kind == "solid") {
      if (!needInts(3, true)) return Fail(line, "brush solid takes three colour values (brush solid R G B)");
      fill = GDI_CreateSolidBrush(GpColour(n[0], n[1], n[2]));
    } else if (kind == "hatch") {
      if (!needInts(4, true) || n[0] < 0 || n[0] >= static_cast<long>(HS_DDI_MAX)) return Fail(line, "brush hatch takes a style 0 to 5 and three colour values (brush hatch N R G B)");
      fill = GDI_CreateHatchBrush(static_cast<ULONG>(n[0]), GpColour(n[1], n[2], n[3]), so);
    } else if (kind == "pattern") {
      std::string file, err;
      in >> file;
      bool kept = false;
      SURFOBJ* bits = Image(file.empty() || file[0] == '/' ? file : opt.imageDir + file, &err, &kept);
      if (bits == nullptr) return Fail(line, err);
      fill = GDI_CreatePatternBrush(bits, nullptr, so);
      if (!kept) EngDeleteSurface(bits->hsurf);
    } else {
      return Fail(line, "brush " + kind + ": the kind is solid, hatch or pattern");
    }
    return fill != nullptr || Fail(line, "brush not made");
  }
  if (cmd == "path") {
    EngDeletePath(path);
    path = EngCreatePath();
    return true;
  }
  if (cmd == "move" || cmd == "line" || cmd == "bezier" || cmd == "rect" || cmd == "ellipse" || cmd == "close") {
    if (path == nullptr) path = EngCreatePath();
    if (cmd == "close") return PATHOBJ_bCloseFigure(path) || Fail(line, "nothing to close");
    if (!needInts(2, false) || n.size() % 2 != 0) return Fail(line, cmd + " needs coordinate pairs");
    std::vector<POINTFIX> pts;
    for (size_t i = 0; i < n.size(); i += 2)
      pts.push_back(POINTFIX{FixFromLong(static_cast<LONG>(n[i])), FixFromLong(static_cast<LONG>(n[i + 1]))});
    if (cmd == "move") return pts.size() == 1 ? PATHOBJ_bMoveTo(path, pts[0]) != 0 : Fail(line, "move takes one point (move X Y)");
    if (cmd == "line") return PATHOBJ_bPolyLineTo(path, pts.data(), static_cast<ULONG>(pts.size())) != 0;
    if (cmd == "bezier")
      return PATHOBJ_bPolyBezierTo(path, pts.data(), static_cast<ULONG>(pts.size())) != 0 ||
             Fail(line, "bezier needs points in threes");
    if (pts.size() != 2) return Fail(line, cmd + " takes two corners (" + cmd + " L T R B)");
    if (cmd == "ellipse") return GDI_PathAddEllipse(path, RECTFX{pts[0].x, pts[0].y, pts[1].x, pts[1].y}) != 0;
    PATHOBJ_bMoveTo(path, pts[0]);
    const POINTFIX rest[3] = {{pts[1].x, pts[0].y}, pts[1], {pts[0].x, pts[1].y}};
    PATHOBJ_bPolyLineTo(path, rest, 3);
    return PATHOBJ_bCloseFigure(path) != 0;
  }
  if (cmd == "fill" || cmd == "stroke" || cmd == "strokefill") {
    if (!needSurface()) return false;
    if (path == nullptr) return Fail(line, cmd + ": no path (start one with path)");
    std::string mode;
    in >> mode;
    const FLONG options = mode == "winding" ? FP_WINDINGMODE : FP_ALTERNATEMODE;
    if (fill == nullptr) fill = GDI_CreateSolidBrush(0);
    if (pen == nullptr) pen = GDI_CreateSolidBrush(0);
    POINTL origin{0, 0};
    BOOL r;
    if (cmd == "fill") r = GDI_FillPath(so, path, clip, fill, &origin, R2_COPYPEN | (R2_COPYPEN << 8), options);
    else if (cmd == "stroke") r = GDI_StrokePath(so, path, clip, xform, pen, &origin, &attrs, R2_COPYPEN | (R2_COPYPEN << 8));
    else r = GDI_StrokeAndFillPath(so, path, clip, xform, pen, &attrs, fill, &origin, R2_COPYPEN | (R2_COPYPEN << 8), options);
    Note(cmd == "fill" ? "FillPath" : cmd == "stroke" ? "StrokePath" : "StrokeAndFillPath", r);
    return true;
  }
  if (cmd == "clip") {
    if (!needInts(0, false) || n.size() % 4 != 0) return Fail(line, "clip takes rectangles of four numbers (clip [L T R B]...)");
    std::vector<RECTL> rects;
    for (size_t i = 0; i < n.size(); i += 4)
      rects.push_back(RECTL{static_cast<LONG>(n[i]), static_cast<LONG>(n[i + 1]), static_cast<LONG>(n[i + 2]),
                            static_cast<LONG>(n[i + 3])});
    return GDI_ClipSetRects(clip, rects.data(), static_cast<ULONG>(rects.size())) != 0;
  }
  if (cmd == "bitblt" || cmd == "stretch") {
    if (!needSurface()) return false;
    long l, t, r, b;
    unsigned long rop = 0xCCCC;
    std::string ropText, file;
    if (!(in >> l >> t >> r >> b >> ropText)) return Fail(line, cmd + " takes four coordinates and a hexadecimal ROP4 (" + cmd + " L T R B ROP4 [FILE])");
    rop = std::strtoul(ropText.c_str(), nullptr, 16);
    in >> file;
    if (cmd == "stretch" && !file.empty()) {
      RECTL target{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
      const int banded = StretchJpegInBands(line, file[0] == '/' ? file : opt.imageDir + file, target, static_cast<ROP4>(rop));
      if (banded >= 0) return banded != 0;
    }
    SURFOBJ* src = nullptr;
    bool kept = false;
    if (!file.empty()) {
      std::string err;
      src = Image(file[0] == '/' ? file : opt.imageDir + file, &err, &kept);
      if (src == nullptr) return Fail(line, err);
    }
    RECTL target{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
    BOOL ok;
    if (cmd == "bitblt") {
      POINTL from{0, 0}, origin{0, 0};
      ok = GDI_BitBlt(so, src, nullptr, clip, nullptr, &target, src != nullptr ? &from : nullptr, nullptr, fill,
                      &origin, static_cast<ROP4>(rop));
    } else {
      if (src == nullptr) return Fail(line, "stretch needs an image");
      RECTL source{0, 0, src->sizlBitmap.cx, src->sizlBitmap.cy};
      ok = GDI_StretchBltROP(so, src, nullptr, clip, nullptr, &target, &source, COLORONCOLOR, fill,
                             static_cast<ROP4>(rop));
    }
    Note(cmd == "bitblt" ? "BitBlt" : "StretchBltROP", ok);
    if (src != nullptr && !kept) EngDeleteSurface(src->hsurf);
    return true;
  }
  if (cmd == "font") {
    std::string face;
    long size = 0;
    if (!(in >> face >> size) || size <= 0 || size > 2000) return Fail(line, "font takes a face and a size from 1 to 2000 (font FACE SIZE [bold] [italic])");
    std::string w1, w2;
    in >> w1 >> w2;
    for (char& c : face)
      if (c == '_') c = ' ';
    const bool bold = w1 == "bold" || w2 == "bold";
    const bool italic = w1 == "italic" || w2 == "italic";
    FONTOBJ*& made = fonts[{face, size, bold, italic}];
    if (made == nullptr) made = GDI_CreateFont(GpWide(face).c_str(), size, bold, italic);
    font = made;
    return font != nullptr || Fail(line, "no font for " + face);
  }
  if (cmd == "textcolor") {
    if (!needInts(3, true)) return Fail(line, "textcolor takes three colour values (textcolor R G B)");
    GDI_DeleteBrush(textBrush);
    textBrush = GDI_CreateSolidBrush(GpColour(n[0], n[1], n[2]));
    return true;
  }
  return Fail(line, "unknown command " + cmd);
}

bool GpSession::Run(const std::vector<std::string>& script) {
  std::string why;
  if (!Load(opt.driver, &why)) return Fail(0, DriverName() + ": " + why);
  if (!opt.printer.empty()) {
    if (!OpenPrinterW(opt.printer.c_str(), &printer, nullptr))
      return Fail(0, PrinterName() + ": not in the settings store " + STO_DatabasePath());
    if (opt.outputFd >= 0) SPL_AttachJob(printer, opt.outputFd);
  }
  deviceName = opt.printer;
  const std::vector<uint8_t>* app = opt.devmode.empty() ? nullptr : &opt.devmode;
  if (printer != 0 && GP_InterfaceDevmodeExt(printer, opt.printer, app, &devmode, &why)) {
    res.defaultsFromStore = true;
  } else if (app != nullptr) {
    return Fail(0, opt.printer.empty() ? "a device mode of its own needs a printer (--printer)"
                                       : PrinterName() + ": the device mode cannot be used: " + why);
  } else {
    devmode = GP_MakeDevmodeExt(printer, opt.printer, &res.defaultsFromStore);
  }
  if (printer != 0) {
    sys_LoadResourceModule();
    model = ddd_OpenPrinterModel(printer);
    settings = static_cast<DRV_PRINTER_SETTINGS*>(GlobalAlloc(GPTR, sizeof(DRV_PRINTER_SETTINGS)));
    if (model != nullptr && (settings == nullptr || dmd_GetPrinterSettings(printer, settings, model) != 1)) {
      ddd_ClosePrinterModel(model);
      model = nullptr;
    }
  }
  if (res.defaultsFromStore) LoadPrivatePartB();
  clip = EngCreateClip();
  if (!EnablePdevAndSurface()) {
    if (pdev == nullptr)
      return Fail(0, DriverName() + ": DrvEnablePDEV made no device context" +
                         (opt.printer.empty() ? std::string() : " for " + PrinterName()) + FolderNote());
    return Fail(0, DriverName() + ": DrvEnableSurface made no surface");
  }
  for (size_t i = 0; i < script.size(); ++i)
    if (!Command(i + 1, script[i])) return false;
  return true;
}

// Why a driver may make no device context: it loads its libraries and
// data files from its own folder, so a driver file outside the printer's
// driver folder finds them missing or another printer's.  Empty when the
// folders agree or the printer's is not known.
std::string GpSession::FolderNote() {
  if (printer == 0) return "";
  const std::vector<BYTE> info = GpDriverInfo(printer);
  if (info.empty()) return "";
  const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  std::string theirs;
  if (driver->pDriverPath == nullptr || !CP_Utf16ToUtf8(driver->pDriverPath, &theirs)) return "";
  auto folder = [](const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash);
    char* real = ::realpath(dir.c_str(), nullptr);
    const std::string out = real != nullptr ? real : dir;
    std::free(real);
    return out;
  };
  // The file the loader found, which for a bare name is on its search path.
  Dl_info loaded{};
  void* entry = Symbol("DrvEnableDriver");
  const std::string file =
      entry != nullptr && dladdr(entry, &loaded) != 0 && loaded.dli_fname != nullptr ? loaded.dli_fname : opt.driver;
  const std::string ours = folder(file), printers = folder(theirs);
  if (ours == printers) return "";
  return "; the driver loads its libraries and data files from its own folder " + ours +
         ", which is not the printer's driver folder " + printers;
}

void GpSession::Cleanup() {
  if (inDoc && so != nullptr) {
    // A script that stops inside a document ends it as an abort.
    if (Fn<void (*)()>(INDEX_DrvEndDoc) != nullptr) Note("DrvEndDoc", EndDoc(ED_ABORTDOC));
  }
  DisablePdevAndSurface();
  EngDeletePath(path);
  EngDeleteClip(clip);
  GDI_DeleteXform(xform);
  for (BRUSHOBJ* b : {fill, pen, textBrush}) GDI_DeleteBrush(b);
  for (const auto& made : fonts) GDI_DeleteFont(made.second);
  for (const auto& image : images) EngDeleteSurface(image.second->hsurf);
  images.clear();
  Unload();
  if (model != nullptr) ddd_ClosePrinterModel(model);
  model = nullptr;
  if (settings != nullptr) GlobalFree(settings);
  settings = nullptr;
  if (printer != 0) sys_ReleaseResourceModule();
  if (printer != 0) {
    // The spooler may hold the job's last bytes until the job is detached.
    if (!SPL_DetachJob(printer) && opt.outputFd >= 0) {
      res.ok = false;
      Fail(0, "the job's output refused bytes");
    }
    ClosePrinter(printer);
  }
}

}  // namespace

std::vector<uint8_t> GP_MakeDevmodeExt(HANDLE printer, const std::u16string& printerName, bool* fromStore) {
  std::vector<uint8_t> out(kEscDevmodeExtBytes, 0);
  *fromStore = false;
  if (printer != 0) {
    // The defaults take their texts (the font faces) from the resource
    // module when there is one, as the interface's do.
    sys_LoadResourceModule();
    DDD_MODEL* model = ddd_OpenPrinterModel(printer);
    DRV_DEVMODE* defaults = model == nullptr ? nullptr : dmd_AllocDevmode(2);
    auto* settings = new DRV_PRINTER_SETTINGS{};
    if (defaults != nullptr && dmd_BuildDefaults(model, defaults, settings, printerName.c_str()) != 0) {
      // The short form, as the interface hands the engine: private part B
      // reaches the driver at the start of each document.
      std::memcpy(out.data(), defaults->bytes, kDevmodeShortSize);
      *fromStore = true;
    }
    delete settings;
    if (defaults != nullptr) GlobalFree(defaults);
    if (model != nullptr) ddd_ClosePrinterModel(model);
    sys_ReleaseResourceModule();
  }
  if (!*fromStore) {
    // Without defaults: an empty mode that still says what it is.
    const size_t chars = std::min<size_t>(printerName.size(), 31);
    std::memcpy(out.data(), printerName.data(), chars * sizeof(char16_t));
    std::memcpy(out.data() + 64, &kSpecVersion, 2);
  }
  std::memcpy(out.data() + kDevmodeSizeOffset, &kDevmodePublic, 2);
  std::memcpy(out.data() + kDevmodeExtraOffset, &kEscDevmodeExtDriverExtra, 2);
  DEVMODE_TRAILER trailer{};
  trailer.size = kEscDevmodeTrailerMarker;
  esc_WriteDevmodeTrailer(trailer, out.data());
  return out;
}

namespace {

// The printer driver's interface library, as its configuration file names it.
bool GpInterfaceFile(HANDLE printer, std::string* file) {
  const std::vector<BYTE> info = GpDriverInfo(printer);
  if (info.empty()) return false;
  const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
  return d->pConfigFile != nullptr && CP_Utf16ToUtf8(d->pConfigFile, file) && !file->empty();
}

size_t GpModeBytes(const uint8_t* mode) {
  uint16_t size = 0, extra = 0;
  std::memcpy(&size, mode + kDevmodeSizeOffset, 2);
  std::memcpy(&extra, mode + kDevmodeExtraOffset, 2);
  return size_t{size} + extra;
}

}  // namespace

bool GP_InterfaceDevmodeExt(HANDLE printer, const std::u16string& printerName, const std::vector<uint8_t>* appMode,
                            std::vector<uint8_t>* out, std::string* why) {
  std::string file;
  if (!GpInterfaceFile(printer, &file)) {
    *why = "the printer's driver names no interface library";
    return false;
  }
  // The interface stays loaded with the process, as the engine keeps it:
  // its settings library holds process-wide state.
  void* ui = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto event = ui != nullptr ? reinterpret_cast<GDI_DocumentEventFn>(dlsym(ui, "DrvDocumentEvent")) : nullptr;
  if (event == nullptr) {
    *why = "the interface library " + file + " cannot be used";
    return false;
  }
  // The interface reads the application's mode only; it gets its own copy.
  std::vector<uint8_t> given;
  if (appMode != nullptr) given = *appMode;
  std::u16string device = printerName;
  DOCEVENT_CREATEDCPRE record{device.c_str(), device.c_str(),
                              given.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(given.data()), FALSE_};
  DEVMODEW* made = nullptr;
  const int r = event(printer, 0, DOCUMENTEVENT_CREATEDCPRE, sizeof(void*), &record, sizeof(void*), &made);
  bool ok = false;
  if (r < 0 || made == nullptr) {
    *why = "the interface made no device mode of it (DOCUMENTEVENT_CREATEDCPRE answered " + std::to_string(r) + ")";
  } else {
    const auto* bytes = reinterpret_cast<const uint8_t*>(made);
    ok = GpModeBytes(bytes) == kEscDevmodeExtBytes && esc_HasDevmodeTrailer(bytes);
    if (ok) out->assign(bytes, bytes + kEscDevmodeExtBytes);
    else *why = "the interface's device mode has no trailer";
  }
  event(printer, 0, DOCUMENTEVENT_CREATEDCPOST, sizeof(void*), &made, 0, nullptr);
  event(printer, 0, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
  return ok;
}

bool GP_ReadDevmodeFile(const std::string& path, std::vector<uint8_t>* out, std::string* why) {
  constexpr off_t kMaxModeFile = 65536;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("cannot be opened: ") + std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxModeFile;
  if (!ok) *why = "is not a regular file of at most 64 KiB";
  std::vector<uint8_t> bytes(ok ? static_cast<size_t>(st.st_size) : 0);
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      *why = "cannot be read";
    }
    done += n > 0 ? static_cast<size_t>(n) : 0;
  }
  close(fd);
  if (!ok) return false;
  if (bytes.size() < kDevmodeShortSize || GpModeBytes(bytes.data()) < kDevmodeShortSize ||
      GpModeBytes(bytes.data()) > bytes.size()) {
    *why = "holds no device mode of this driver (it needs at least the public part and private part A, " +
           std::to_string(kDevmodeShortSize) + " bytes, as its header counts them)";
    return false;
  }
  out->assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(GpModeBytes(bytes.data())));
  return true;
}

GP_Result GP_Run(const GP_Options& options, const std::vector<std::string>& script) {
  GP_Result result;
  {
    GpSession s(options, result);
    result.ok = s.Run(script);
    s.Cleanup();
  }
  return result;
}
