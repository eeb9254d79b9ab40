// Heap, locks, texts, buffers, spooler routines and job identifiers of the
// language monitor.
#include "langmon/LM_Util.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "langmon/LM_Hooks.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/lasterror/LastError.h"

namespace {

// Taken by LmLock when it is given a null port. g_globalEntries counts the entries and is changed
// only while the section is held.
CRITICAL_SECTION g_global{};
DWORD g_globalEntries = 0;
DWORD g_jobStatusMask = 0x195;

// Process attach: the global critical section exists before any entry
// point can run.
__attribute__((constructor)) void LmProcessAttach() { InitializeCriticalSection(&g_global); }
__attribute__((destructor)) void LmProcessDetach() { DeleteCriticalSection(&g_global); }

}  // namespace

// A request for 0 bytes still gets a block, so null means that memory ran out. Callers build on
// the zero fill, for instance for the null next pointer of a new queue entry.
void* LmAlloc(size_t bytes) { return std::calloc(1, bytes == 0 ? 1 : bytes); }
void LmFree(void* block) { std::free(block); }

char* LmStrDupA(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(LmAlloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

char16_t* LmStrDupW(const char16_t* text) {
  if (text == nullptr) return nullptr;
  // Counted in bytes and including the terminator: a text of 3 characters needs (3 + 1) * 2 = 8.
  const size_t n = (LmStrLenW(text) + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(LmAlloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void LmFreeA(char* text) { LmFree(text); }
void LmFreeW(char16_t* text) { LmFree(text); }

void LmLock(LmPort* port) {
  if (port == nullptr) {
    EnterCriticalSection(&g_global);
    ++g_globalEntries;
    return;
  }
  // A port whose lock has no mutex is neither locked nor counted. LmUnlock makes the same test, so
  // the two stay paired as long as the mutex does not change in between.
  if (port->lock.mutex == 0) return;
  EnterCriticalSection(&port->lock);
  ++port->lockEntryCount;
}

void LmUnlock(LmPort* port) {
  if (port == nullptr) {
    --g_globalEntries;
    LeaveCriticalSection(&g_global);
    return;
  }
  if (port->lock.mutex == 0) return;
  // Lowered before leaving, while this thread still holds the section; afterwards another thread
  // could be changing the count.
  --port->lockEntryCount;
  LeaveCriticalSection(&port->lock);
}

// The rest moves into a new block of exactly its size, so pointers into the old buffer are invalid
// after a successful call. Dropping 4 of 10 bytes leaves a new block of 6. Dropping all of them
// leaves a null buffer with length 0 and needs no memory.
bool LmBufferDropFront(uint8_t** buffer, DWORD* length, DWORD count) {
  if (count >= *length) {
    LmFree(*buffer);
    *buffer = nullptr;
    *length = 0;
    return true;
  }
  const DWORD rest = *length - count;
  auto* fresh = static_cast<uint8_t*>(LmAlloc(rest));
  if (fresh == nullptr) return false;
  std::memcpy(fresh, *buffer + count, rest);
  LmFree(*buffer);
  *buffer = fresh;
  *length = rest;
  return true;
}

bool LmBufferAppend(uint8_t** buffer, DWORD* length, const uint8_t* bytes, DWORD count) {
  if (count == 0) return true;
  // Added in 64 bits, because a DWORD sum would wrap: 0xFFFFFFF0 + 0x20 would come out as 0x10 and
  // the copies below would overrun the block.
  if (uint64_t{*length} + count > 0xFFFFFFFFu) return false;
  auto* fresh = static_cast<uint8_t*>(LmAlloc(size_t{*length} + count));
  if (fresh == nullptr) return false;
  if (*length != 0) std::memcpy(fresh, *buffer, *length);
  std::memcpy(fresh + *length, bytes, count);
  // Freed only after both copies, so bytes may point into the old buffer itself.
  LmFree(*buffer);
  *buffer = fresh;
  *length += count;
  return true;
}

// A null *held counts as an empty text; text itself must not be null. On failure *held stays as it
// was and still belongs to the caller.
bool LmTextAppend(char** held, const char* text) {
  const size_t a = *held != nullptr ? std::strlen(*held) : 0;
  const size_t b = std::strlen(text);
  char* fresh = static_cast<char*>(LmAlloc(a + b + 1));
  if (fresh == nullptr) return false;
  if (a != 0) std::memcpy(fresh, *held, a);
  std::memcpy(fresh + a, text, b + 1);
  LmFree(*held);
  *held = fresh;
  return true;
}

size_t LmStrLenW(const char16_t* text) {
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) ++n;
  return n;
}

bool LmStrEqualIW(const char16_t* a, const char16_t* b, size_t n) {
  // Two null texts are equal; a null and a real text are not, not even an empty one.
  if (a == nullptr || b == nullptr) return a == b;
  // Folds a to z only, by subtracting 32 ('a' 97 becomes 'A' 65). Accented letters must match
  // exactly.
  auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
    // Reached only when both characters are equal, so both texts end here.
    if (a[i] == 0) return true;
  }
  return true;
}

namespace {
// Converts a whole text or nothing. unit is the size of the target's terminator in bytes, and the
// caller owns the block returned.
char* Convert(const char* to, const char* from, const char* in, size_t inBytes, size_t unit) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  // Neither direction used here fills this: UTF-8 to UTF-16 at most doubles the bytes, and UTF-16
  // to the code page halves them.
  const size_t room = inBytes * 4 + 4;
  char* out = static_cast<char*>(LmAlloc(room));
  if (out == nullptr) {
    iconv_close(cd);
    return nullptr;
  }
  char* src = const_cast<char*>(in);
  char* dst = out;
  // Holds back one unit for the terminator. For the two bytes "AB" going to UTF-16, room is 12 and
  // 10 of it are offered; iconv uses 4, and the terminator takes the next 2.
  size_t left = inBytes, free = room - unit;
  const size_t r = iconv(cd, &src, &left, &dst, &free);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || left != 0) {
    LmFree(out);
    return nullptr;  // unmappable or invalid: refused, never replaced
  }
  std::memset(dst, 0, unit);
  return out;
}
}  // namespace

char* LmWideToAnsi(const char16_t* text) {
  if (text == nullptr) return nullptr;
  return Convert("WINDOWS-1252", "UTF-16LE", reinterpret_cast<const char*>(text),
                 LmStrLenW(text) * sizeof(char16_t), 1);
}

char16_t* LmAnsiToWide(const char* text) {
  if (text == nullptr) return nullptr;
  return reinterpret_cast<char16_t*>(Convert("UTF-16LE", "UTF-8", text, std::strlen(text), 2));
}

const char* LmStrChrA(const char* text, char c) {
  if (text == nullptr) return nullptr;
  return std::strchr(text, c);
}

// Does not stop at a terminator, so both texts must have n readable bytes. Unequal texts give 1
// whichever comes first, so the result cannot be used for sorting.
int LmStrNCmpA(const char* a, const char* b, size_t n) { return std::memcmp(a, b, n) == 0 ? 0 : 1; }

LmPort* LmPortNameEquals(LmPort* list, const char16_t* name) {
  for (LmPort* p = list; p != nullptr; p = p->next)
    if (LmStrEqualIW(p->portName, name)) return p;
  return nullptr;
}

BOOL LmSetJob(HANDLE printer, DWORD jobId) {
  return SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
}

// From XP on, the bit 0x1000 is added to the mask, and LmCountJobs then leaves out jobs with that
// status as well.
void LmInitJobStatusMask() { g_jobStatusMask = LmIsXpOrLater() ? 0x1195 : 0x195; }
DWORD LmJobStatusMask() { return g_jobStatusMask; }

DWORD LmCountJobs(LmPort* port) {
  // The binding's handle is only borrowed. A handle opened here, when the binding has none, is the
  // one that is closed at the end.
  HANDLE printer = LmHooks().bindingPrinter(port);
  bool opened = false;
  if (printer == 0) {
    if (port->printerName == nullptr || !OpenPrinterW(port->printerName, &printer, nullptr)) return 0;
    opened = true;
  }
  DWORD waiting = 0;
  // The queue can grow between asking for the size and reading the jobs, and the buffer is then
  // too small. Each attempt asks for the size afresh; after three without a complete read the
  // count stays 0.
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD needed = 0, returned = 0;
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, nullptr, 0, &needed, &returned)) break;  // empty queue
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) continue;
    auto* buf = static_cast<BYTE*>(LmAlloc(needed));
    if (buf == nullptr) break;
    if (EnumJobsW(printer, 0, 0xFFFFFFFF, 1, buf, needed, &needed, &returned)) {
      const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buf);
      for (DWORD i = 0; i < returned; ++i)
        if ((jobs[i].Status & g_jobStatusMask) == 0) ++waiting;
      LmFree(buf);
      break;
    }
    LmFree(buf);
  }
  if (opened) ClosePrinter(printer);
  return waiting;
}

uint16_t LmCrc16(const uint8_t* data, size_t length) {
  // low[i] and high[i] are the CRC-16/ARC values of i and of i * 16.
  static const uint16_t low[16] = {0x0000, 0xC0C1, 0xC181, 0x0140, 0xC301, 0x03C0, 0x0280, 0xC241,
                                   0xC601, 0x06C0, 0x0780, 0xC741, 0x0500, 0xC5C1, 0xC481, 0x0440};
  static const uint16_t high[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // The low byte of the CRC and the data byte select one entry from each table, which handles
    // eight bits in one step. For the single byte 0x41 the result is high[4] ^ low[1] = 0xF001 ^
    // 0xC0C1 = 0x30C0.
    const unsigned a = (data[i] ^ crc) & 0xFF;
    crc = static_cast<uint16_t>(high[a >> 4] ^ low[a & 0xF] ^ (crc >> 8));
  }
  return crc;
}

void LmMakeJobIdFromHostAt(char* out, DWORD tick) {
  std::string name;
  bool have = false;
  std::vector<char> buf(255);
  DWORD size = static_cast<DWORD>(buf.size());
  if (GetComputerNameA(buf.data(), &size)) {
    have = true;
  } else if (GetLastError() == ERROR_BUFFER_OVERFLOW && size > buf.size()) {
    buf.resize(size);  // grown once, as the system asks
    have = GetComputerNameA(buf.data(), &size) != 0;
  }
  if (have) name.assign(buf.data(), size);
  std::string id = "03";
  char hex[16];
  for (size_t i = 0; i < 5; ++i) {
    // Short names are padded with "00" so that the identifier keeps its length: "PC1" gives 50 43
    // 31 00 00.
    if (!have || i >= name.size()) {
      id += "00";
      continue;
    }
    // The character is taken as a signed byte: 0x80 and above show as the
    // leading "FF" of its sign-extended hexadecimal form.
    const auto c = static_cast<signed char>(name[i]);
    if (c < 0) {
      id += "FF";
    } else {
      std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(c));
      id += hex;
    }
  }
  // The CRC covers the whole name, so hosts that agree in the first five characters will normally
  // still differ here. Without a name, eight asterisks are hashed instead.
  const std::string crcText = have && !name.empty() ? name : std::string("********");
  std::snprintf(hex, sizeof hex, "%04X", LmCrc16(reinterpret_cast<const uint8_t*>(crcText.data()), crcText.size()));
  id += hex;
  std::snprintf(hex, sizeof hex, "%08X", tick);
  id += hex;
  LmCopyId(out, id.c_str());
}

void LmMakeJobIdFromHost(char* out) { LmMakeJobIdFromHostAt(out, GetTickCount()); }

void LmMakeJobIdFromGuid(char* out) {
  GUID g{};
  CoCreateGuid(&g);
  char text[64];
  // The last eight bytes are written without leading zeros, so 0x0A becomes "A" and the text has
  // between 24 and 32 characters.
  std::snprintf(text, sizeof text, "%08X%04X%04X%X%X%X%X%X%X%X%X", g.Data1, g.Data2, g.Data3, g.Data4[0],
                g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  LmCopyId(out, text);
}

// The field is terminated in every case: a null text leaves it empty, and a longer text is cut at
// kLmIdChars.
void LmCopyId(char* field, const char* text) {
  size_t n = 0;
  if (text != nullptr)
    while (n < kLmIdChars && text[n] != 0) ++n;
  if (n != 0) std::memcpy(field, text, n);
  field[n] = 0;
}
