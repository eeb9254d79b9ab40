// The settings model's developer trace.
//
// The switch is read once per process (again on trc_ReloadSwitch).  Lines
// are composed as wide text, checked against the line limits, and written
// whole under one lock, so the threads of a process never interleave
// inside a line; other processes append to the same file with O_APPEND.
// The log folder is a setting ("Folder" in the switch file's LOG section)
// whose default lies in the user's own state folder, made private (0700),
// and the log file is never opened through a symbolic link, nor kept when
// it or its folder is another's or open to others' writes: the folder's
// place is outside input for whoever can write the switch file.
#include "settings/trace/TRC_Trace.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/KernelDebug.h"
#include "platform/profile/Profile.h"
#include "platform/sysinfo/UserFile.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Turns trace calls into text lines for a log file or the debugger output. A trace call takes
// gTrcLock, asks TrcMask whether its bit is set, which loads the switch file on first use, then
// formats its text and hands it to trc_WriteLine, where the two channels part. For the file,
// TrcBuildPath works out the place once and keeps it in gTrc, and TrcOpenFile makes the folders
// and opens the log. A dump keeps the file open with TrcLogScope; a lone line opens and closes it
// itself. Helpers that touch gTrc take no lock, so their caller must hold it.
constexpr char16_t kTrcSwitchName[] = u"vor.cfg";
constexpr char16_t kTrcSection[] = u"LOG";
// Enough for 0x and eight hex digits, a full 32-bit mask: "0x12345678" has 10 characters and
// passes, "0x123456789" has 11 and leaves the mask 0.
constexpr size_t kTrcMaxMaskChars = 10;
// Counted without the closing CR LF; in trc_WriteLine it is a limit on converted bytes, in
// TrcWriteMarked on wide characters including the prefix.
constexpr size_t kTrcComposedLimit = 513;
#if defined(VOR_RENDER_DRIVER)
constexpr char16_t kTrcFileName[] = u"DDI_UM_TRACE_LOG.txt";
#else
constexpr char16_t kTrcFileName[] = u"DDI_PRNUI_TRACE_LOG.txt";
#endif
constexpr char kTrcSeparator[] = "---------------------------------------------------------------------";
static_assert(sizeof kTrcSeparator == 70, "69 dashes");


// Shared state of the trace, guarded by gTrcLock. switchRead and pathBuilt mark work that was
// tried, not work that succeeded: a missing switch file leaves mask 0, and a place that can't be
// used leaves logPath empty, and neither is tried again until the switch is read anew.
struct TrcState {
  bool switchRead = false;
  uint32_t mask = 0;
  uint16_t ids[kTrcMaxExtraIds] = {};
  uint16_t idCount = 0;
  bool overrideSwitch = false;
  std::u16string switchOverride;
  bool pathBuilt = false;
  std::string logPath;
  int fd = -1;
  // Counts only the opens beyond the first: an outer scope with one nested inside it gives 1, and
  // the close that finds 0 closes fd.
  int openCount = 0;
};

// Recursive because the public calls use one another with the lock held: trc_DumpDevmode calls
// trc_DumpValue, which reaches trc_WriteLine, and each locks again. A plain mutex would deadlock
// there.
std::recursive_mutex gTrcLock;
TrcState gTrc;

// Passwords and fax texts never reach the log, in any dump.
bool TrcIsSecret(DDMID id) { return dma_IsSecretID(id) != 0; }

std::u16string TrcWide(const std::string& utf8) {
  std::u16string out;
  if (!CP_Utf8ToUtf16(utf8, &out)) return u"?";
  return out;
}

// An empty result means the module directory wasn't found; the callers then leave the trace off or
// use the default folder. The name is joined on without a separator, so the directory text has to
// end with one.
std::u16string TrcSwitchPath() {
  if (gTrc.overrideSwitch) return gTrc.switchOverride;
  char16_t dir[MAX_PATH + 1] = {};
  if (sys_GetModuleDirectory(dir, sizeof dir) == 0) return std::u16string();
  return std::u16string(dir) + kTrcSwitchName;
}

// Starts from an empty state, so each early return leaves tracing off with no extra identifiers.
// Identifiers are read only after the mask was accepted.
void TrcReadSwitch() {
  gTrc.switchRead = true;
  gTrc.mask = 0;
  gTrc.idCount = 0;
  // The Folder setting sits in the same file, so a path built from the earlier reading has to be
  // worked out again.
  gTrc.pathBuilt = false;
  const std::u16string path = TrcSwitchPath();
  if (path.empty()) return;
  char16_t text[64] = {};
  const DWORD n = GetPrivateProfileStringW(kTrcSection, u"Log", u"0", text, 64, path.c_str());
  uint32_t mask = 0;
  // Longer values are cut to the 64-character buffer, yet their count still exceeds 10, so a cut
  // value can't pass as a valid number.
  if (n > kTrcMaxMaskChars || sys_ParseNumber(text, &mask) == 0) return;
  gTrc.mask = mask;
  char16_t* section = vst_ReadSection(path.c_str(), kTrcSection);
  if (section == nullptr) return;
  // vst_FindLine answers the number of the line it found, or 0 for none, and the search goes on
  // from the line after it. The loop also ends once 256 identifiers are held, which keeps the
  // writes inside gTrc.ids.
  for (int line = 1; gTrc.idCount < kTrcMaxExtraIds;) {
    char16_t* value = nullptr;
    const int found = vst_FindLine(line, 0, section, u"LOGOUT.DDMID=", &value);
    if (found == 0) break;
    uint32_t id = 0;
    // A value that is no number or exceeds 16 bits is passed over and the search goes on; without
    // the range test 65537 would be stored as 1.
    if (sys_ParseNumber(value, &id) != 0 && id <= 0xFFFF) {
      bool seen = false;
      for (uint16_t i = 0; i < gTrc.idCount; ++i) seen = seen || gTrc.ids[i] == id;
      if (!seen) gTrc.ids[gTrc.idCount++] = static_cast<uint16_t>(id);
    }
    // Each value found is a block of its own, released on each turn whether or not its number was
    // taken.
    GlobalFree(value);
    line = found + 1;
  }
  GlobalFree(section);
}

uint32_t TrcMask() {
  if (!gTrc.switchRead) TrcReadSwitch();
  return gTrc.mask;
}

// The main bit is needed besides the asked ones: a mask of 0x2 alone writes no IN or OUT lines,
// 0x3 does. With several bits asked, all must be set.
bool TrcOn(uint32_t bits) {
  const uint32_t mask = TrcMask();
  return (mask & kTrcOn) != 0 && (mask & bits) == bits;
}

// Tries XDG_STATE_HOME, then HOME, then the home folder in the user database. Relative values in
// the two variables are passed over, as they would make the log's place depend on the current
// directory. Empty means that no home was found.
std::string TrcStateFolder() {
  if (const char* x = std::getenv("XDG_STATE_HOME"); x != nullptr && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  std::string h = home != nullptr && home[0] == '/' ? home : "";
  if (h.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r also returns 0 when the user has no entry, so found must be tested too. pw_dir
    // points into buffer and is copied into h before buffer goes.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
      h = found->pw_dir;
  }
  return h.empty() ? std::string() : h + "/.local/state";
}

// Every missing folder of the path is made private to the user; the last,
// where the log goes, must be the user's (or root's), not a link, and
// writable by no one else, whoever made it.
bool TrcMakeFolders(const std::string& folder) {
  // Starts at 1 so that the root itself isn't created, and runs up to size() so that the last part
  // is: "/a/b" makes "/a" at 2 and "/a/b" at 4.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    // An existing folder is accepted here and keeps its mode; only the last one is judged, below.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return UF_TrustedFolder(folder);
}

// Fills gTrc.logPath and answers whether it can be used. A failure is remembered too: pathBuilt is
// set before the work, and the empty logPath gives false on later calls.
bool TrcBuildPath() {
  if (gTrc.pathBuilt) return !gTrc.logPath.empty();
  gTrc.pathBuilt = true;
  gTrc.logPath.clear();
  std::string folder;
  const std::u16string path = TrcSwitchPath();
  char16_t setting[MAX_PATH + 1] = {};
  // A missing or empty Folder setting selects the default place. One that can't be converted or
  // isn't absolute makes the build fail instead of falling back to the default.
  if (!path.empty() && GetPrivateProfileStringW(kTrcSection, u"Folder", u"", setting, MAX_PATH, path.c_str()) > 0) {
    if (!CP_Utf16ToUtf8(setting, &folder)) return false;
  } else {
    const std::string state = TrcStateFolder();
    if (state.empty()) return false;
    folder = state + "/vor/DEBUG_LOG/WIN2000";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder[0] != '/') return false;
  std::string name;
  if (!CP_Utf16ToUtf8(kTrcFileName, &name)) return false;
  gTrc.logPath = folder + "/" + name;
  return true;
}

// The caller owns the descriptor returned; -1 when no path could be built or its folder was
// refused.
int TrcOpenFile() {
  if (!TrcBuildPath()) return -1;
  // For the folder "/" the path is "//" plus the name, so the last slash is at 1 and the folder
  // part is still "/", not empty.
  const size_t slash = gTrc.logPath.rfind('/');
  if (!TrcMakeFolders(gTrc.logPath.substr(0, slash))) return -1;
  // Another's file, one open to others' writes or a link is refused: the
  // dumps would land where someone else reads or changes them.
  return UF_OpenOwn(gTrc.logPath, false);
}

// Opens the log around a dump of several lines; nested opens count.
void TrcOpenLog() {
  // With the debugger channel no file is opened, so its folders aren't created either. TrcCloseLog
  // makes the same test to stay in step with this one.
  if ((TrcMask() & kTrcDebugger) != 0) return;
  if (gTrc.fd >= 0) {
    ++gTrc.openCount;
    return;
  }
  // If this fails, fd stays -1 and each trc_WriteLine inside the scope tries to open the file for
  // itself.
  gTrc.fd = TrcOpenFile();
}

void TrcCloseLog() {
  if ((TrcMask() & kTrcDebugger) != 0) return;
  if (gTrc.openCount > 0) {
    --gTrc.openCount;
    return;
  }
  if (gTrc.fd >= 0) close(gTrc.fd);
  gTrc.fd = -1;
}

// Closes the log on each way out of a dump, early returns included. Declare it after the lock
// guard: it is then destroyed first, and the file is closed while the lock is still held. A copy
// would close once too often, hence the deleted copies.
struct TrcLogScope {
  TrcLogScope() { TrcOpenLog(); }
  ~TrcLogScope() { TrcCloseLog(); }
  TrcLogScope(const TrcLogScope&) = delete;
  TrcLogScope& operator=(const TrcLogScope&) = delete;
};

// Gives 44 characters while the year has four digits, since both identifiers are padded to eight
// hex digits; they come out of the 513 that a marked line may have.
std::u16string TrcPrefix() {
  KRN_LOCALTIME t{};
  KRN_GetLocalTime(&t);
  char text[96];
  std::snprintf(text, sizeof text, "%02u-%02u-%04u %02u:%02u:%02u P[%08x] T[%08x] ", unsigned{t.month},
                unsigned{t.day}, unsigned{t.year}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second},
                static_cast<unsigned>(GetCurrentProcessId()), static_cast<unsigned>(GetCurrentThreadId()));
  return TrcWide(text);
}

// Composes prefix, marker and text, and drops the line rather than cutting it. With a prefix of 44
// and a marker of 5 characters, 464 remain for the text.
int TrcWriteMarked(const char16_t* marker, const std::u16string& text) {
  if (text.size() >= kTrcLineLimit) return 0;
  const std::u16string line = TrcPrefix() + marker + text;
  if (line.size() > kTrcComposedLimit) return 0;
  return trc_WriteLine(line.c_str());
}

// Formats into a small buffer first and, if the text doesn't fit, a second time into one of the
// exact size. Nothing is cut here; the callers judge the length. False when formatting or the
// conversion from UTF-8 fails.
bool TrcFormat(const char* format, va_list args, std::u16string* out) {
  va_list again;
  // The first vsnprintf uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  char small[600];
  const int n = std::vsnprintf(small, sizeof small, format, args);
  bool ok = n >= 0;
  std::string text;
  // n leaves out the closing zero: 599 characters fit in the 600 bytes, 600 don't.
  if (ok && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (ok) {
    // One more byte for the zero that vsnprintf writes, taken off again afterwards.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return ok && CP_Utf8ToUtf16(text, out);
}

int TrcLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
int TrcLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string line;
  const bool ok = TrcFormat(format, args, &line);
  va_end(args);
  return ok ? trc_WriteLine(line.c_str()) : 0;
}

// Texts of the blocks need not be aligned: read them byte by byte.
std::string TrcNarrow(const void* text, size_t maxChars) {
  const auto* p = static_cast<const BYTE*>(text);
  std::u16string w;
  // maxChars bounds fields that fill their room without a closing zero, such as a device name of
  // 32 characters.
  for (size_t i = 0; i < maxChars; ++i) {
    // Low byte first: the bytes 41 00 give "A".
    const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (c == 0) break;
    w += c;
  }
  std::string out;
  if (!CP_Utf16ToUtf8(w, &out)) return "?";
  return out;
}

// Copies 1 to 4 bytes from any alignment; more would overrun v. Bytes not copied stay zero, so a
// short value isn't sign-extended; callers that want a sign cast the result.
uint32_t TrcU32(const BYTE* p, size_t width) {
  uint32_t v = 0;
  std::memcpy(&v, p, width);
  return v;
}

}  // namespace

uint32_t trc_IsEnabled() {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  return TrcMask() & kTrcOn;
}

int trc_ReloadSwitch() {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  TrcReadSwitch();
  return 1;
}

uint32_t trc_GetMask() {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  return TrcMask();
}

// Returns the number held, even when room is smaller or ids is null, so a caller can ask for the
// count first.
uint16_t trc_GetExtraIds(uint16_t* ids, uint16_t room) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  // Called for its effect: it reads the switch if that hasn't been done yet.
  TrcMask();
  for (uint16_t i = 0; ids != nullptr && i < gTrc.idCount && i < room; ++i) ids[i] = gTrc.ids[i];
  return gTrc.idCount;
}

void trc_SetSwitchFileForTests(const char16_t* path) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  // An open log belongs to the former switch file's folder, so it is closed and the nesting count
  // cleared before the new file applies.
  if (gTrc.fd >= 0) close(gTrc.fd);
  gTrc.fd = -1;
  gTrc.openCount = 0;
  // Kept apart from the text, so that an empty override path is not taken for "no override".
  gTrc.overrideSwitch = path != nullptr;
  gTrc.switchOverride = path != nullptr ? path : u"";
  gTrc.switchRead = false;
  gTrc.pathBuilt = false;
}

const char16_t* trc_LogFileName() { return kTrcFileName; }

int trc_WriteLine(const char16_t* line) {
  if (line == nullptr) return 0;
  const std::u16string text(line);
  if (text.size() >= kTrcLineLimit) return 0;
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  // The debugger gets the wide text as it is; the code page conversion and the byte limit below
  // apply only to the file.
  if ((TrcMask() & kTrcDebugger) != 0) {
    OutputDebugStringW((text + u"\r\n").c_str());
    return 1;
  }
  std::string ansi;
  // The first test counts characters, this one bytes: 300 characters that take two bytes each pass
  // there and are dropped here.
  if (!CP_FromWide(GetACP(), text, &ansi) || ansi.size() > kTrcComposedLimit) return 0;
  ansi += "\r\n";
  // Inside a TrcLogScope the open file is used and left open; otherwise the file is opened and
  // closed for this one line.
  if (gTrc.fd >= 0) return UF_WriteAll(gTrc.fd, ansi.data(), ansi.size()) ? 1 : 0;
  const int fd = TrcOpenFile();
  if (fd < 0) return 0;
  const bool written = UF_WriteAll(fd, ansi.data(), ansi.size());
  // A failed close counts as a failed write, since some errors are reported only then.
  const bool closed = close(fd) == 0;
  return written && closed ? 1 : 0;
}

// The text is taken as it stands, not as a format, so a percent sign in it is harmless. Null
// writes the marker alone.
int trc_TraceIn(const char16_t* text) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcInOut)) return 1;
  return TrcWriteMarked(u"IN <<", text != nullptr ? text : u"");
}

int trc_TraceOut(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcInOut) || format == nullptr) return 1;
  va_list args;
  va_start(args, format);
  std::u16string text;
  const bool ok = TrcFormat(format, args, &text);
  va_end(args);
  if (!ok || text.size() >= kTrcLineLimit) return 0;
  // The added CR LF comes on top of the one trc_WriteLine appends, so an empty line follows each
  // OUT line. It also counts towards the limit, leaving 462 characters for the text.
  return TrcWriteMarked(u"OUT>>", text + u"\r\n");
}

int trc_Print(const char* format, ...) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcOn) || format == nullptr) return 1;
  va_list args;
  va_start(args, format);
  std::u16string text;
  const bool ok = TrcFormat(format, args, &text);
  va_end(args);
  return ok ? trc_WriteLine(text.c_str()) : 0;
}

// Reads the fields by byte offset from the raw block. A line that fails doesn't stop the dump; the
// result is 1 only if the heading and each field were written.
int trc_DumpPublicDevmode(const char16_t* heading, const DRV_DEVMODE* devmode) {
#if defined(VOR_RENDER_DRIVER)
  (void)heading;
  (void)devmode;
  return 1;
#else
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcPublicDump)) return 1;
  if (devmode == nullptr) return TrcLine("lpdevmode = NULL"), 1;
  TrcLogScope scope;
  int ok = trc_WriteLine(heading != nullptr ? heading : u"\r\n<PublicDevmode>");
  const BYTE* b = devmode->bytes;
  // The cast to int16_t restores the sign: the bytes FD FF are read as 0xFFFD and print as -3.
  const auto s16 = [b](size_t at) { return static_cast<int>(static_cast<int16_t>(TrcU32(b + at, 2))); };
  const auto u16 = [b](size_t at) { return static_cast<int>(TrcU32(b + at, 2)); };
  const auto i32 = [b](size_t at) { return static_cast<int>(TrcU32(b + at, 4)); };
  ok &= TrcLine("dmDeviceName       =%s",
                TrcNarrow(b, 32).c_str());
  ok &= TrcLine("dmSpecVersion      =%d", u16(64));
  ok &= TrcLine("dmDriverVersion    =%d", u16(66));
  ok &= TrcLine("dmSize             =%d", u16(68));
  ok &= TrcLine("dmDriverExtra      =%d", u16(70));
  ok &= TrcLine("dmFields           =%X", static_cast<unsigned>(TrcU32(b + 72, 4)));
  ok &= TrcLine("dmOrientation      =%d", s16(76));
  ok &= TrcLine("dmPaperSize        =%d", s16(78));
  ok &= TrcLine("dmPaperLength      =%d", s16(80));
  ok &= TrcLine("dmPaperWidth       =%d", s16(82));
  ok &= TrcLine("dmScale            =%d", s16(84));
  ok &= TrcLine("dmCopies           =%d", s16(86));
  ok &= TrcLine("dmDefaultSource    =%d", s16(88));
  ok &= TrcLine("dmPrintQuality     =%d", s16(90));
  ok &= TrcLine("dmColor            =%d", s16(92));
  ok &= TrcLine("dmDuplex           =%d", s16(94));
  ok &= TrcLine("dmYResolution      =%d", s16(96));
  ok &= TrcLine("dmTTOption         =%d", s16(98));
  ok &= TrcLine("dmCollate          =%d", s16(100));
  ok &= TrcLine("dmFormName         =%s",
                TrcNarrow(b + 102, 32).c_str());
  ok &= TrcLine("dmLogPixels        =%d", u16(166));
  ok &= TrcLine("dmBitsPerPel       =%d", i32(168));
  ok &= TrcLine("dmPelsWidth        =%d", i32(172));
  ok &= TrcLine("dmPelsHeight       =%d", i32(176));
  ok &= TrcLine("dmDisplayFlags     =%d", i32(180));
  ok &= TrcLine("dmDisplayFrequency =%d", i32(184));
  ok &= TrcLine("dmICMMethod        =%d", i32(188));
  ok &= TrcLine("dmICMIntent        =%d", i32(192));
  ok &= TrcLine("dmMediaType        =%d", i32(196));
  ok &= TrcLine("dmDitherType       =%d", i32(200));
  ok &= TrcLine("dmReserved1        =%d", i32(204));
  ok &= TrcLine("dmReserved2        =%d", i32(208));
  ok &= TrcLine("dmPanningWidth     =%d", i32(212));
  ok &= TrcLine("dmPanningHeight    =%d", i32(216));
  return ok;
#endif
}

// Writes one item under a heading. An item that can't be read leaves just the heading, and the
// result is then the heading's.
int trc_DumpPrivateItem(const char16_t* heading, DRV_DEVMODE* devmode, DDMID id) {
#if defined(VOR_RENDER_DRIVER)
  (void)heading;
  (void)devmode;
  (void)id;
  return 1;
#else
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcPublicDump)) return 1;
  if (devmode == nullptr) return TrcLine("lpdevmode = NULL"), 1;
  TrcLogScope scope;
  int ok = trc_WriteLine(heading != nullptr ? heading : u"\r\n<PrivateDevmode>");
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, devmode, nullptr, &type, &size, raw) != DMA_OK) return ok;
  // Tested before the type is looked at, so a secret is masked whatever its type.
  if (TrcIsSecret(id)) return ok & TrcLine("FunctionID:%d(0x%X)       = ********", id, id);
  if (type == DMA_TYPE_STRING) {
    const void* text = nullptr;
    // For a string, raw holds a pointer to the text, not the text itself.
    std::memcpy(&text, raw, sizeof text);
    return ok & TrcLine("FunctionID:%d(0x%X)       = %s", id, id, text != nullptr ? TrcNarrow(text, 512).c_str() : "");
  }
  return ok & TrcLine("FunctionID:%d(0x%X)       = %d", id, id, ddd_VariantToInt(type, raw));
#endif
}

int trc_DumpFields(const char16_t* heading, const DRV_DEVMODE* devmode) {
#if defined(VOR_RENDER_DRIVER)
  (void)heading;
  (void)devmode;
  return 1;
#else
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcFieldsDump)) return 1;
  if (devmode == nullptr) return TrcLine("lpDevmode = NULL"), 0;
  struct Bit {
    uint32_t bit;
    const char* name;
  };
  // Bit 0x80 has no entry, so it is not reported when set.
  static constexpr Bit kBits[] = {
      {0x1, "dmOrientation"},     {0x2, "dmPaperSize"},          {0x4, "dmPaperLength"},
      {0x8, "dmPaperWidth"},      {0x10, "dmScale"},             {0x20, "dmPosition"},
      {0x40, "dmNup"},            {0x100, "dmCopies"},           {0x200, "dmDefaultSource"},
      {0x400, "dmPrintQuality"},  {0x800, "dmColor"},            {0x1000, "dmDuplex"},
      {0x2000, "dmYResolution"},  {0x4000, "dmTTOption"},        {0x8000, "dmCollate"},
      {0x10000, "dmFormName"},    {0x20000, "dmLogPixels"},      {0x40000, "dmBitsPerPel"},
      {0x80000, "dmPelsWidth"},   {0x100000, "dmPelsheight"},    {0x200000, "dmDisplayFlags"},
      {0x400000, "dmDisplayFrequen"}, {0x800000, "dmICMMetHod"}, {0x1000000, "dmICMintent"},
      {0x2000000, "dmMediaType"}, {0x4000000, "dmDitherType"},   {0x8000000, "dmPanningWidth"},
      {0x10000000, "dmPanningHeight"}};
  TrcLogScope scope;
  int ok = trc_WriteLine(heading != nullptr ? heading : u"\r\n<dmFields>");
  const uint32_t fields = TrcU32(devmode->bytes + 72, 4);
  // With fields 0x10003, dmOrientation, dmPaperSize and dmFormName are ON and the rest OFF.
  for (const Bit& b : kBits) ok &= TrcLine("%s = %s", b.name, (fields & b.bit) != 0 ? "ON" : "OFF");
  return ok;
#endif
}

// Needs only the main bit, so trc_DumpDevmode can use it for items from each of its selections. An
// item that can't be read answers 0 and writes nothing.
int trc_DumpValue(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (!TrcOn(kTrcOn)) return 1;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, devmode, settings, &type, &size, raw) != DMA_OK) return 0;
  if (TrcIsSecret(id)) return TrcLine("[0x%04x] = [********]", id);
  // raw began as zeros, so bytes that a short value doesn't fill don't show up as noise. For a
  // string this is part of a pointer and isn't used.
  const uint32_t v = TrcU32(raw, 4);
  switch (type) {
    case DMA_TYPE_FLAG:
    case DMA_TYPE_FONTLONG:
      return TrcLine("[0x%04x] = [%d]", id, static_cast<int>(v));
    case DMA_TYPE_SHORT:
      return TrcLine("[0x%04x] = [%d]", id, static_cast<int>(static_cast<int16_t>(v)));
    case DMA_TYPE_USHORT:
      return TrcLine("[0x%04x] = [0x%02x]", id, v & 0xFFFF);
    case DMA_TYPE_LONG:
      // Goes through int32_t so that 0xFFFFFFFF prints as -1 also where long has 64 bits.
      return TrcLine("[0x%04x] = [%ld]", id, static_cast<long>(static_cast<int32_t>(v)));
    case DMA_TYPE_ULONG:
      return TrcLine("[0x%04x] = [0x%04x]", id, v);
    case DMA_TYPE_STRING: {
      const void* text = nullptr;
      std::memcpy(&text, raw, sizeof text);
      return TrcLine("[0x%04x] = [%s]", id, text != nullptr ? TrcNarrow(text, 512).c_str() : "");
    }
    case DMA_TYPE_BYTE:
      return TrcLine("[0x%04x] = [0x%x]", id, v & 0xFF);
    default:
      return TrcLine("???");
  }
}

// Answers 1 whatever becomes of the single lines; an item that fails is left out and the dump goes
// on.
int trc_DumpDevmode(uint32_t category, const char16_t* heading, DRV_DEVMODE* devmode,
                    DRV_PRINTER_SETTINGS* settings) {
  std::lock_guard<std::recursive_mutex> hold(gTrcLock);
  if (devmode == nullptr && settings == nullptr) return 1;
  const uint32_t mask = TrcMask();
  if ((mask & kTrcOn) == 0) return 1;
  const bool standard = (mask & kTrcStandardItems) != 0, priv = (mask & kTrcPrivateItems) != 0;
  if (!standard && !priv && gTrc.idCount == 0) return 1;
  // Category bits in the mask narrow the dump to calls that share one of them; a mask without such
  // bits lets each category through. With mask 0x110001, category 0x10000 passes and 0x20000
  // doesn't.
  if ((mask & kTrcCategories) != 0 && (category & mask & kTrcCategories) == 0) return 1;
  TrcLogScope scope;
  if (heading != nullptr) trc_WriteLine(heading);
  TrcLine("%s", kTrcSeparator);
  if (standard)
    for (DDMID id = 1; id <= 25; ++id) trc_DumpValue(devmode, settings, id);
  if (priv)
    for (DDMID id = 257; id <= 471; ++id) trc_DumpValue(devmode, settings, id);
  // Extra identifiers come in file order and aren't checked against the ranges above, so one
  // within a selected range is dumped twice.
  for (uint16_t i = 0; i < gTrc.idCount; ++i) trc_DumpValue(devmode, settings, gTrc.ids[i]);
  TrcLine("%s", kTrcSeparator);
  return 1;
}
