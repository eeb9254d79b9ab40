// vor-uihost: opens a store printer's document or device sheet the way the
// spooler and applications do, runs a script against it and prints the
// device mode it hands back, setting by setting.
//
//   vor-uihost [--interface FILE] [--device] [--call] [--admin] [--fmode N]
//              [--defaults] [--vordm FILE] [--save-mode FILE] [--secrets] [--png DIR] PRINTER [SCRIPT]
//   vor-uihost --demo [...] PRINTER
//
// The printer is one of the settings store (VOR_STORE_DB, see
// platform/store), as vor-addprinter installs it.  Its interface library
// (the driver's configuration file, or --interface) is loaded and its
// DrvDocumentPropertySheets (DrvDevicePropertySheets with --device) is run
// through CommonPropertySheetUIW, with the printer's default device mode as
// the mode in (the one the spooler hands a print without a mode of its
// own); --defaults opens it for the user's default settings, as printing
// preferences are opened; --call has the interface open the sheet itself through
// DrvDocumentProperties (PrinterProperties with --device).  The script
// (README.md; "-" standard input, none: the sheet is cancelled) drives the
// sheet.  Then the host's result and every setting of the device mode that
// came back (the mode given when none came back) are printed by DDMID, read
// through libvordm.so's DMA_* calls (--vordm, else libvordm.so beside the
// interface, else the one beside this program).  With --png each page the
// sheet shows is drawn into DIR/page-N.png.  Exit status 0 when the
// sheet ran and every expectation held, 1 when a step or an expectation
// failed (its line is named on standard error), 2 for bad arguments or a
// printer, interface or library that cannot be used.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "dm/DMA_Map.h"
#include "platform/codepage/CodePage.h"
#include "platform/compstui/DriverUi.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/UserFile.h"
#include "platform/window/Dialog.h"
#include "settings/value/DMA_Value.h"
#include "settings/value/DMA_Wrap.h"
#include "tools/gfxplay/GP_Player.h"
#include "tools/ownfolder/OwnFolder.h"
#include "tools/uihost/UH_Script.h"

namespace {

constexpr char kUsage[] =
    "usage: vor-uihost [--interface FILE] [--device] [--call] [--admin] [--fmode N] [--defaults] [--vordm FILE] "
    "[--save-mode FILE] [--secrets] [--demo] PRINTER [SCRIPT]\n";

// The built-in script (--demo), for a printer of the sheet fixture model:
// settings changed on the main page, then in its paper dialog's output
// dialog a job handling that the model's rules ask about; the box is
// answered OK, both dialogs end with OK and so does the sheet.
constexpr char kDemoScript[] =
    "# The main page: two pages a sheet, toner saving 2.\n"
    "select 1018 #1\n"
    "select 1015 #1\n"
    "# The paper dialog, its output dialog, and a job handling that needs\n"
    "# the finisher: the conflict box asks, OK keeps the change.\n"
    "click 3855\n"
    "inside dialog 3731\n"
    "click 1008\n"
    "inside dialog 3490\n"
    "answer box ok\n"
    "select 3492 \"Proof\"\n"
    "click 1092\n"
    "end\n"
    "click 1092\n"
    "end\n"
    "press ok\n"
    "expect result ok\n"
    "expect setting 320 2\n"
    "expect setting 331 2\n"
    "expect setting 453 3\n";

struct Options {
  std::string printer;
  std::string script;
  std::string interface;
  std::string vordm;
  std::string saveMode;
  std::string png;
  bool device = false;
  bool call = false;
  bool demo = false;
  bool admin = false;
  bool userDefault = false;  // --defaults
  bool secrets = false;      // print and save secret settings as they are
  DWORD fMode = DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT;
};

int Usage(const std::string& what) {
  std::fprintf(stderr, "vor-uihost: %s\n%s", what.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "vor-uihost: %s\n", what.c_str());
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (a == "--interface") {
      if (!value(&o->interface)) return false;
    } else if (a == "--vordm") {
      if (!value(&o->vordm)) return false;
    } else if (a == "--save-mode") {
      if (!value(&o->saveMode)) return false;
    } else if (a == "--png") {
      if (!value(&o->png)) return false;
    } else if (a == "--fmode") {
      std::string v;
      if (!value(&v)) return false;
      char* end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 0);
      if (v.empty() || *end != '\0' || n > 0xFFFFFFFFul) {
        *error = "--fmode takes a number";
        return false;
      }
      o->fMode = static_cast<DWORD>(n);
    } else if (a == "--secrets") {
      o->secrets = true;
    } else if (a == "--admin") {
      o->admin = true;
    } else if (a == "--defaults") {
      o->userDefault = true;
    } else if (a == "--device") {
      o->device = true;
    } else if (a == "--call") {
      o->call = true;
    } else if (a == "--demo") {
      o->demo = true;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    } else {
      rest.push_back(a);
    }
  }
  // The user's default settings, as the shell's printing preferences ask
  // for them.
  if (o->userDefault) o->fMode |= DM_USER_DEFAULT;
  if (rest.empty() || rest.size() > 2) {
    *error = "a printer and at most one script";
    return false;
  }
  o->printer = rest[0];
  if (rest.size() == 2) o->script = rest[1];
  if (o->demo && !o->script.empty()) {
    *error = "--demo runs its own script";
    return false;
  }
  return true;
}

bool ReadScript(const std::string& name, std::string* text) {
  if (name.empty()) return true;
  std::ostringstream s;
  if (name == "-") {
    s << std::cin.rdbuf();
  } else {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    s << f.rdbuf();
  }
  *text = s.str();
  return true;
}

std::string Utf8(const char16_t* w) {
  std::string out;
  if (w != nullptr) CP_Utf16ToUtf8(w, &out);
  return out;
}

// The interface library the printer's driver names (its configuration file).
bool DriverInterface(HANDLE printer, std::string* file) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed) == 0) return false;
  *file = Utf8(reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data())->pConfigFile);
  return !file->empty();
}

std::string FolderOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

bool Exists(const std::string& file) { return !file.empty() && std::ifstream(file).good(); }

// libvordm.so's interface, bound by name as outside software binds it.
struct ValueAccess {
  void* library = nullptr;
  decltype(&DMA_EnumDMAID_ByTargetInfo) enumIds = nullptr;
  decltype(&DMA_GetValue) getValue = nullptr;
  decltype(&DMA_GetStringData_StrLength) getText = nullptr;
  decltype(&DMA_GetLogFontData) getFont = nullptr;
  decltype(&DMA_ReplaceDocProp) readDocProp = nullptr;
  DMA_GetValueFn core = nullptr;  // the value core: where an item lives

  bool Load(const std::string& file) {
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    enumIds = reinterpret_cast<decltype(enumIds)>(dlsym(library, "DMA_EnumDMAID_ByTargetInfo"));
    getValue = reinterpret_cast<decltype(getValue)>(dlsym(library, "DMA_GetValue"));
    getText = reinterpret_cast<decltype(getText)>(dlsym(library, "DMA_GetStringData_StrLength"));
    getFont = reinterpret_cast<decltype(getFont)>(dlsym(library, "DMA_GetLogFontData"));
    readDocProp = reinterpret_cast<decltype(readDocProp)>(dlsym(library, "DMA_ReplaceDocProp"));
    core = reinterpret_cast<DMA_GetValueFn>(dlsym(library, "dma_GetValue"));
    return enumIds != nullptr && getValue != nullptr && getText != nullptr && getFont != nullptr &&
           readDocProp != nullptr && core != nullptr;
  }
};

// The interface's texts are in the ANSI code page.
bool FromAnsi(const std::string& text, std::string* utf8) {
  std::u16string wide;
  return CP_ToWide(GetACP(), text, &wide) && CP_Utf16ToUtf8(wide, utf8);
}

std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Every setting that libvordm.so lists and the device mode holds (not the
// printer-wide settings block), by DDMID.
bool ReadSettings(const ValueAccess& dm, std::vector<uint8_t>* mode, std::vector<UH_Setting>* out) {
  std::vector<uint8_t> block(5432, 0);
  DMAINFO info{};
  info.devmode = reinterpret_cast<DRV_DEVMODE*>(mode->data());
  info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data());
  uint16_t count = 0;
  if (dm.enumIds(&info, 1, &count, nullptr) != DMA_R_BUFFER) return false;
  std::vector<DMA_ENUM_ENTRY> ids(count);
  if (count == 0 || dm.enumIds(&info, 1, &count, ids.data()) != DMA_R_OK) return false;
  ids.resize(count);
  for (const DMA_ENUM_ENTRY& e : ids) {
    UH_Setting s;
    s.dmaId = e.dmaId;
    DDMID ddmid = 0;
    if (!dma_MapToDdmid(static_cast<uint16_t>(e.dmaId), &ddmid)) continue;
    s.ddmid = ddmid;
    uint16_t type = 0, location = 0;
    uint32_t size = 0, where = 0;
    if (dm.core(ddmid, info.devmode, info.settings, &type, &size, &where, &location) != 0 ||
        location == DMA_BLOCK_SETTINGS)
      continue;
    const auto id = static_cast<uint16_t>(e.dmaId);
    if ((e.flags & 1u) != 0) {
      uint32_t size = 0;
      if (dm.getText(&info, id, nullptr, &size) != DMA_R_BUFFER || size == 0) continue;
      std::vector<char> text(size);
      if (dm.getText(&info, id, text.data(), &size) != DMA_R_OK) continue;
      std::string utf8;
      if (!FromAnsi(text.data(), &utf8)) continue;
      s.value = Quoted(utf8);
    } else if ((e.flags & 2u) != 0) {
      uint8_t font[DMA_LOGFONTA_SIZE] = {};
      uint32_t size = sizeof font;
      if (dm.getFont(&info, id, font, &size) != DMA_R_OK) continue;
      int32_t height = 0;
      std::memcpy(&height, font, 4);
      const auto* face = reinterpret_cast<const char*>(font + 28);
      std::string utf8;
      if (!FromAnsi(std::string(face, strnlen(face, 32)), &utf8)) continue;
      s.value = "font " + Quoted(utf8) + " " + std::to_string(height);
    } else {
      uint32_t v = 0;
      if (dm.getValue(&info, id, &v) != DMA_R_OK) continue;
      // DMA_GetValue hands every number back in 32 bits; a signed one is
      // shown with its sign.
      if (type == DMA_TYPE_SHORT)
        s.value = std::to_string(static_cast<int16_t>(v));
      else if (type == DMA_TYPE_LONG)
        s.value = std::to_string(static_cast<int32_t>(v));
      else
        s.value = std::to_string(v);
    }
    out->push_back(s);
  }
  return true;
}

// The mode as the print path reads it: a mode that names a job settings
// file (setting 374) keeps its private part B there, not in itself, so that
// part is taken from the file's first record.  The mode as it came back
// when no file is named or it cannot be read.
std::vector<uint8_t> WithSettingsFile(const ValueAccess& dm, std::vector<uint8_t> mode) {
  if (mode.size() < kDevmodeFullSize) return mode;
  std::vector<uint8_t> block(kPrinterSettingsSize, 0);
  DMAINFO info{};
  info.devmode = reinterpret_cast<DRV_DEVMODE*>(mode.data());
  info.settings = reinterpret_cast<DRV_PRINTER_SETTINGS*>(block.data());
  // The first record: a 24-byte head (its own length at 20), then the part.
  constexpr size_t kHead = 24, kPartB = kDevmodeFullSize - kDevmodePartBOffset;
  std::vector<uint8_t> record(kHead + kPartB), rest(1), fax(1);
  DMA_RECORD_SET records{};
  int32_t r = DMA_R_BUFFER;
  for (int attempt = 0; attempt < 2 && r == DMA_R_BUFFER; ++attempt) {
    // The second attempt has the room the file's records asked for.
    if (attempt == 1) {
      record.resize(std::max<size_t>(records.devmodeSize, 1));
      rest.resize(std::max<size_t>(records.infoSize, 1));
      fax.resize(std::max<size_t>(records.faxListSize, 1));
    }
    records = DMA_RECORD_SET{record.data(), static_cast<uint32_t>(record.size()), rest.data(),
                             static_cast<uint32_t>(rest.size()), fax.data(), static_cast<uint32_t>(fax.size())};
    r = dm.readDocProp(&info, &records);
  }
  if (r != DMA_R_OK || record.size() < kHead) return mode;
  uint32_t length = 0;
  std::memcpy(&length, record.data() + 20, 4);
  const size_t bytes = std::min<size_t>({length, kPartB, record.size() - kHead});
  std::memcpy(mode.data() + kDevmodePartBOffset, record.data() + kHead, bytes);
  return mode;
}

// The mode with every secret setting blanked (a text emptied, a number 0),
// as the run prints and saves it unless --secrets asks for them.
std::vector<uint8_t> WithoutSecrets(std::vector<uint8_t> mode, const std::vector<UH_Setting>& settings) {
  auto* devmode = reinterpret_cast<DRV_DEVMODE*>(mode.data());
  for (const UH_Setting& s : settings) {
    uint16_t type = 0, reported = 0, block = 0;
    uint32_t typeSize = 0, maximum = 0, offset = 0, mask = 0;
    BYTE* address = nullptr;
    if (dma_IsSecretID(s.ddmid) == 0 || dma_GetFlagMask(s.ddmid, &mask) == 1 ||
        dma_LookupItem(s.ddmid, devmode, nullptr, &type, &reported, &typeSize, &maximum, &offset, &address, &block) !=
            DMA_OK ||
        block == DMA_BLOCK_SETTINGS || address == nullptr)
      continue;
    const uint32_t bytes = maximum != 0 ? maximum : typeSize;
    const auto at = static_cast<size_t>(address - mode.data());
    if (address >= mode.data() && at + bytes <= mode.size()) std::memset(address, 0, bytes);
  }
  return mode;
}

// What the modal driver needs while the sheet runs.
struct Session {
  const UH_Script* script = nullptr;
  UH_ScriptRun run;
};

void DriveSheet(HWND dialog, UINT templateId, void* context) {
  auto* s = static_cast<Session*>(context);
  // The sheet's frame is made from no template; the steps run once.
  if (templateId != 0 || s->run.frameSeen) return;
  s->script->Drive(dialog, &s->run);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, &o, &error)) return Usage(error);
  std::string text;
  if (!ReadScript(o.script, &text)) return Fail("cannot read the script " + o.script);
  if (o.demo) {
    text = kDemoScript;
    o.script = "--demo";
  }
  UH_Script script;
  script.WritePages(o.png);
  if (!script.Parse(text)) {
    std::fprintf(stderr, "vor-uihost: %s: %s\n", o.script.c_str(), script.failure().c_str());
    return 1;
  }

  std::u16string name;
  if (!CP_Utf8ToUtf16(o.printer, &name)) return Fail("the printer's name must be UTF-8");
  HANDLE printer = 0;
  // A host run by the printer's administrator opens it with every right;
  // others ask for none, so they get the right to print only.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (OpenPrinterW(name.c_str(), &printer, o.admin ? &all : nullptr) == 0) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED)
      return Fail("access denied: " + std::string(o.admin ? "you may not administer the printer " : "you may not use the printer ") +
                  o.printer);
    if (error == ERROR_PATH_NOT_FOUND) return Fail("the store " + STO_DatabasePath() + " cannot be used");
    return Fail("no printer " + o.printer + " in the store " + STO_DatabasePath());
  }
  std::string interface = o.interface;
  if (interface.empty() && !DriverInterface(printer, &interface)) {
    ClosePrinter(printer);
    return Fail("the printer's driver names no interface library");
  }
  void* ui = dlopen(interface.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (ui == nullptr) {
    ClosePrinter(printer);
    return Fail("cannot load the interface " + interface + ": " + dlerror());
  }
  std::string vordm = o.vordm;
  if (vordm.empty()) vordm = FolderOf(interface) + "libvordm.so";
  if (o.vordm.empty() && !Exists(vordm)) vordm = OF_FindBesideProgram({VOR_BUILT_VORDM, VOR_INSTALLED_VORDM});
  ValueAccess dm;
  if (!dm.Load(vordm)) {
    ClosePrinter(printer);
    return Fail("cannot use the value-access library " + vordm);
  }

  // The mode in is the one a print without a mode of its own gets: the
  // interface's for the spooler's default (the user's, else the printer's,
  // else the model's); without an interface of the driver's, the model's.
  std::vector<uint8_t> in;
  std::string why;
  if (!GP_InterfaceDevmodeExt(printer, name, nullptr, &in, &why)) {
    bool fromStore = false;
    in = GP_MakeDevmodeExt(printer, name, &fromStore);
  }
  std::vector<uint8_t> out(in.size(), 0);
  Session session;
  session.script = &script;
  WND_SetModalDriver(DriveSheet, &session);

  const char* entry = nullptr;
  LONG answer = 0;
  DWORD result = CPSUI_CANCEL;
  if (o.call) {
    entry = o.device ? "PrinterProperties" : "DrvDocumentProperties";
    void* fn = dlsym(ui, entry);
    if (fn == nullptr) {
      ClosePrinter(printer);
      return Fail("the interface has no " + std::string(entry));
    }
    if (o.device) {
      answer = reinterpret_cast<PRINTERPROPERTIES>(fn)(0, printer);
      result = answer != 0 ? CPSUI_OK : CPSUI_CANCEL;
    } else {
      answer = reinterpret_cast<DRVDOCUMENTPROPERTIES>(fn)(0, printer, name.data(),
                                                           reinterpret_cast<DEVMODEW*>(out.data()),
                                                           reinterpret_cast<DEVMODEW*>(in.data()), o.fMode);
      result = answer == IDOK ? CPSUI_OK : CPSUI_CANCEL;
    }
  } else {
    entry = o.device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets";
    auto sheet = reinterpret_cast<PFNPROPSHEETUI>(dlsym(ui, entry));
    if (sheet == nullptr) {
      ClosePrinter(printer);
      return Fail("the interface has no " + std::string(entry));
    }
    DOCUMENTPROPERTYHEADER document{};
    document.cbSize = sizeof document;
    document.hPrinter = printer;
    document.pszPrinterName = name.data();
    document.pdmIn = reinterpret_cast<DEVMODEW*>(in.data());
    document.pdmOut = reinterpret_cast<DEVMODEW*>(out.data());
    document.cbOut = static_cast<DWORD>(out.size());
    document.fMode = o.fMode;
    DEVICEPROPERTYHEADER device{};
    device.cbSize = sizeof device;
    device.hPrinter = printer;
    device.pszPrinterName = name.data();
    const LPARAM header = o.device ? reinterpret_cast<LPARAM>(&device) : reinterpret_cast<LPARAM>(&document);
    answer = CommonPropertySheetUIW(0, sheet, header, &result);
  }
  WND_SetModalDriver(nullptr, nullptr);
  UH_ScriptRun& run = session.run;
  // Boxes shown after the last step, or by a sheet that never opened.
  script.CatchUp(&run, true);
  for (const std::string& line : run.record) std::printf("%s\n", line.c_str());
  std::printf("%s answered %ld, result %lu\n", entry, static_cast<long>(answer), static_cast<unsigned long>(result));

  // The mode that came back, or the one given when the sheet wrote none.
  uint16_t written = 0;
  std::memcpy(&written, out.data() + 68, 2);
  std::vector<uint8_t>& mode = written != 0 ? out : in;
  std::printf("mode %s\n", written != 0 ? "returned" : "unchanged");
  std::vector<uint8_t> read = WithSettingsFile(dm, mode);
  std::vector<UH_Setting> settings;
  if (!ReadSettings(dm, &read, &settings)) {
    ClosePrinter(printer);
    return Fail("libvordm.so lists no settings of the mode");
  }
  // The script checks the mode as it came back; what is printed and
  // saved holds no secret unless the caller asked for them.
  std::vector<uint8_t> shown = o.secrets ? mode : WithoutSecrets(mode, settings);
  std::vector<uint8_t> shownRead = o.secrets ? read : WithoutSecrets(read, settings);
  std::vector<UH_Setting> printed;
  if (!ReadSettings(dm, &shownRead, &printed)) {
    ClosePrinter(printer);
    return Fail("libvordm.so lists no settings of the mode");
  }
  for (const UH_Setting& s : printed)
    std::printf("setting %u dma %u %s\n", s.ddmid, s.dmaId, s.value.c_str());
  // A saved mode is a file of the user's settings: 0600 when new, and
  // never written through anything planted under its name.
  if (!o.saveMode.empty() &&
      !UF_Replace(o.saveMode, std::string_view(reinterpret_cast<const char*>(shown.data()), shown.size()), 0600)) {
    ClosePrinter(printer);
    return Fail("cannot write " + o.saveMode + ": " + std::strerror(errno));
  }
  ClosePrinter(printer);
  if (run.ok && !run.frameSeen && !text.empty() && answer >= 0 && !o.call) {
    // A script needs a sheet to run in.
    run.ok = false;
    run.failure = "the sheet did not open";
  }
  if (run.ok) script.Check(static_cast<long>(result), settings, &run);
  if (!run.ok) {
    std::fflush(stdout);
    std::fprintf(stderr, "vor-uihost: %s: %s\n", o.script.c_str(), run.failure.c_str());
    return 1;
  }
  std::fflush(stdout);
  return 0;
}
