// Device-ID fields and the binary status block.
#include "langmon/LM_DeviceId.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "langmon/LM_Hooks.h"
#include "langmon/LM_Query.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"

namespace {

// Both name setters clip to this length, and DidPutText clips further to what the row itself can
// hold.
constexpr size_t kNameChars = 63;
constexpr size_t kSysNameChars = 31;
constexpr size_t kMaxEmulations = 64;
constexpr DWORD kJobWaitMs = 3000;

// Both ends of a range are inclusive. A raw code that falls in no range is used unchanged as the
// table code.
struct CodeRange {
  WORD mapped;
  DWORD first, last;
};

// Raw status codes to the codes of the status table.
const CodeRange kCodeMap[] = {
    {4, 2048, 2049},   {7, 258, 258},     {7, 262, 262},     {7, 264, 264},     {7, 266, 266},
    {7, 268, 269},     {7, 272, 272},     {7, 274, 278},     {7, 282, 284},     {7, 512, 512},
    {7, 768, 778},     {9, 2304, 2307},   {9, 2311, 2316},   {10, 3840, 3840},  {12, 3329, 3332},
    {13, 3333, 3336},  {13, 3345, 3348},  {18, 3072, 3079},  {19, 3337, 3344},  {19, 3353, 3356},
    {22, 4098, 4098},  {23, 4097, 4097},  {25, 3357, 3357},  {27, 2816, 2816},  {29, 2818, 2819},
    {35, 0, 9},        {35, 2561, 2565},  {35, 2567, 2569},  {35, 4352, 4352},  {35, 4354, 4354},
    {38, 4355, 4355},  {38, 4358, 4359},  {38, 4361, 4361},  {38, 5632, 5632},  {40, 4101, 4101},
    {40, 4608, 4611},  {43, 4872, 4875},  {45, 4864, 4871},  {48, 4102, 4104},  {50, 4356, 4357},
    {52, 2051, 2053},  {52, 4360, 4360},  {52, 4876, 4877},  {52, 4879, 4880},  {52, 5120, 5122},
    {52, 5633, 5633},  {54, 4878, 4878},
};

// The three words are stored together as the 12 bytes of "PrinterStatus", and icon goes to
// "IconState". A code without a row gives zeros for all of them.
struct StatusRow {
  DWORD code, icon, words[3];
};

const StatusRow kStatusRows[] = {
    {7, 1, {0, 0x80, 0}},       {9, 1, {0, 0, 0x8000000}},   {10, 1, {0, 0, 0x8000}},
    {11, 1, {0x200, 0, 0}},     {12, 1, {0, 0, 0x2000}},     {13, 1, {0x8000, 0, 0}},
    {14, 1, {0, 0x80000000, 0}}, {15, 1, {0x4000, 0, 0}},    {16, 1, {0, 0x4, 0}},
    {17, 1, {0, 0x8, 0}},       {18, 1, {0, 0, 0x10000}},    {19, 1, {0, 0, 0x4000}},
    {44, 2, {0, 0, 0x3}},       {47, 2, {0, 0x800000, 0x1}}, {24, 2, {0, 0x1000000, 0}},
    {20, 1, {0, 0, 0x4000}},    {22, 1, {0, 0, 0x4000000}},  {23, 1, {0, 0, 0x40000}},
    {54, 2, {0x100, 0, 0x1}},   {25, 1, {0x20, 0, 0}},       {27, 1, {0, 0, 0x200000}},
    {28, 1, {0x1000, 0, 0}},    {29, 1, {0x2000, 0, 0}},     {30, 1, {0x40, 0, 0}},
    {21, 1, {0, 0x200000, 0}},  {32, 1, {0, 0, 0x1000000}},  {33, 1, {0, 0, 0x40000000}},
    {34, 1, {0, 0, 0x800000}},  {35, 1, {0, 0, 0x1000}},     {37, 2, {0, 0, 0x201}},
    {38, 0, {0, 0, 0x11}},      {39, 0, {0, 0, 0x11}},       {40, 0, {0, 0, 0x9}},
    {42, 2, {0, 0, 0x801}},     {43, 2, {0, 0, 0x3}},        {45, 2, {0, 0, 0x20001}},
    {46, 2, {0, 0, 0x20001}},   {48, 2, {0, 0x20000, 0x1}},  {49, 0, {0, 0, 0x1}},
    {50, 0, {0, 0, 0x41}},      {4, 0, {0, 0, 0x1}},         {52, 0, {0, 0, 0x1}},
};

// The key is the low six bits of the record's paper word. Of the other columns, ApplyTrays reads
// paper and direction.
struct PaperRow {
  WORD code, paper, length, width, direction;
};

const PaperRow kPaperSizes[] = {
    {1, 8, 4200, 2970, 3},     {2, 9, 2970, 2100, 3},     {3, 11, 2100, 1480, 3},   {4, 12, 3640, 2570, 3},
    {5, 13, 2570, 1820, 3},    {6, 1, 2794, 2159, 3},     {7, 4, 4318, 2794, 3},    {8, 41, 3302, 2159, 3},
    {9, 5, 3556, 2159, 3},     {10, 1234, 4530, 3280, 3}, {11, 58, 4572, 3048, 3},  {12, 1236, 4572, 3200, 3},
    {13, 7, 1842, 2667, 3},    {14, 6, 2159, 1397, 3},    {15, 43, 1480, 1000, 3},  {16, 69, 2000, 1480, 3},
    {17, 20, 2413, 1048, 3},   {18, 37, 1905, 984, 3},    {19, 28, 2290, 1620, 3},  {20, 27, 2200, 1100, 3},
    {21, 31, 1620, 1140, 3},   {22, 1237, 1480, 980, 3},  {23, 91, 2350, 1050, 3},  {24, 1239, 2350, 1200, 3},
    {25, 256, 0, 0, 1},        {26, 1238, 0, 0, 1},       {27, 73, 2350, 1200, 3},  {28, 9, 2100, 2970, 2},
    {29, 1, 2159, 2794, 2},    {30, 37, 984, 1905, 2},    {31, 27, 1100, 2200, 2},  {32, 31, 1140, 1620, 2},
    {33, 1237, 980, 1480, 2},  {0, 65535, 0, 0, 3},
};

// The media codes of the paper word's codes 1 to 37; the word's code 0 is
// not a media the printer names, so it is unknown like any code past them.
constexpr uint8_t kMediaCodes[] = {0,  2,  6,  1,  39, 4,  5,  23, 10, 13, 12, 24, 19, 3,  7,  27, 29, 25, 26,
                                   33, 28, 31, 35, 32, 41, 34, 36, 37, 51, 38, 40, 43, 44, 42, 52, 46, 45};
constexpr uint8_t kUnknownMedia = 15;

// The table is indexed from code 1, so code 1 gives 0 and code 3 gives 6. Code 0 and codes from 38
// up give kUnknownMedia.
uint8_t MediaOf(DWORD code) {
  return code >= 1 && code <= sizeof kMediaCodes ? kMediaCodes[code - 1] : kUnknownMedia;
}

struct Emulation {
  const char* name;
  DWORD code;
};
// The codes end up in "EmulationInfo" in ascending order, whatever order the names have in the
// device ID.
const Emulation kEmulations[] = {{"ZOKT", 0}, {"ZRWQ-C", 5}};

struct ModelName {
  const char* longName;
  const char* shortName;
};
// A long name must equal the whole model field, not just begin it, before the short name replaces
// it in "PrinterModel".
const ModelName kModelNames[] = {{"Lumitone K2260N", "QZ-T2260N"}, {"Lumitone K2260W", "QZ-T2260W"}};

LmValueRow* DidRow(LmPort* port, const char* name) {
  return LmFindValueEntry(name, static_cast<LmValueRow*>(port->values), port);
}

// Copying through memcpy lets a field sit at an unaligned offset. The bytes are taken in host
// order, so a status record must have been through LmDecodeStatusBlock first.
WORD Rd16(const uint8_t* r, size_t at) {
  WORD w;
  std::memcpy(&w, r + at, 2);
  return w;
}
DWORD Rd32(const uint8_t* r, size_t at) {
  DWORD w;
  std::memcpy(&w, r + at, 4);
  return w;
}
void Wr16(uint8_t* r, size_t at, WORD w) { std::memcpy(r + at, &w, 2); }
void Wr32(uint8_t* r, size_t at, DWORD w) { std::memcpy(r + at, &w, 4); }

// Stores a fixed-size value when its bytes differ (or the row forces),
// marking it dirty; 1 when stored.  Callers hold the port lock.
int DidPut(LmPort* port, const char* name, const void* bytes, DWORD size) {
  LmValueRow* row = DidRow(port, name);
  // Only an exact size match is stored, so a caller's buffer must have the row's size to the byte.
  if (row == nullptr || LmValueSize(row) != size) return 0;
  if (!LmStoreValue(row, bytes, (row->flags & LM_VALUE_FORCE) != 0)) return 0;
  row->dirty = 1;
  return 1;
}

// Stores and marks dirty even when unchanged.
void DidPutAlways(LmPort* port, const char* name, const void* bytes, DWORD size) {
  LmValueRow* row = DidRow(port, name);
  if (row == nullptr || LmValueSize(row) != size) return;
  // Nothing is returned, so a value stored this way does not show in the changed result that
  // callers build up.
  if (LmStoreValue(row, bytes, 1)) row->dirty = 1;
}

// The text may run on into later fields: at "ABC;CMD:X" the length is 3. Without a semicolon the
// rest of the string is the field.
size_t FieldLength(const char* text) {
  const char* end = LmStrChrA(text, ';');
  return end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text);
}

// A text value of a row of size bytes: at most limit characters, and never
// more than the row holds.
int DidPutText(LmPort* port, const char* name, const char* text, size_t length, size_t limit) {
  LmValueRow* row = DidRow(port, name);
  const DWORD size = LmValueSize(row);
  // A zero size must stop here, because the size - 1 below would wrap round to a huge limit.
  if (size == 0) return 0;
  std::vector<char> value(size, 0);
  // The buffer starts as zeros and at most size - 1 characters are copied, so the stored text is
  // terminated and old characters never trail a shorter one.
  std::memcpy(value.data(), text, std::min({length, limit, size_t{size} - 1}));
  return DidPut(port, name, value.data(), size);
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

// Expects a character that InAlphabet accepted; anything else would also read as zero bits.
uint8_t Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;  // "=" reads as zero bits
}

// Only the low two bits count: 0 gives 1, 1 gives 2, 2 gives 0xFF and 3 gives 0.
BYTE StateCode(WORD w) {
  static const BYTE kCodes[4] = {1, 2, 0xFF, 0};
  return kCodes[w & 3];
}

const StatusRow* StatusRowOf(DWORD code) {
  for (const StatusRow& r : kStatusRows)
    if (r.code == code) return &r;
  return nullptr;
}

// Code 0 is passed over in the search and, like any unlisted code, gets the last row, so that row
// must stay last. Code 28 gives paper 9 with direction 2.
const PaperRow& PaperOf(DWORD sizeCode) {
  for (const PaperRow& r : kPaperSizes)
    if (r.code == sizeCode && r.code != 0) return r;
  return kPaperSizes[sizeof kPaperSizes / sizeof kPaperSizes[0] - 1];
}

bool DidOpen(const LmPort* port) { return (port->state & LM_DOC_STARTED) != 0; }
bool DidQueued(const LmPort* port) { return port->jobHead != nullptr; }

// ---- the dispatch steps, each under the port lock ----

int ApplyMemory(const uint8_t* r, LmPort* port) {
  // The byte counts units of 32 MB: 8 gives 256 MB, or 262144 KB.
  const DWORD mb = DWORD{r[13]} * 32;
  const DWORD kb = mb * 1024;
  // Taken before the port's field is overwritten, since the test below needs the size from the
  // previous block.
  const DWORD old = port->memoryKBytes;
  port->memoryMBytes = mb;
  port->memoryKBytes = kb;
  LmValueRow* row = DidRow(port, "PrinterMemory");
  if (row == nullptr) return 0;
  if (row->value == nullptr) row->value = LmAlloc(4);
  if (row->value == nullptr) return 0;
  DWORD held = 0;
  std::memcpy(&held, row->value, 4);
  // A reported size of zero leaves the row as it was, although the port's own fields are already
  // zero. Otherwise the store is skipped only when both the previous size and the row's value
  // agree with the new one.
  if (mb == 0 || (kb == old && held == kb)) return 0;
  std::memcpy(row->value, &kb, 4);
  row->dirty = 1;
  return 1;
}

// May change *code, so it has to run before ApplyPrinterStatus looks the code up.
int ApplyTrays(const uint8_t* r, LmPort* port, DWORD* code) {
  const WORD tray = Rd16(r, 30);
  const WORD paper = Rd16(r, 48);
  // Room for a four-byte count and one 12-byte tray entry, which is the most this method builds.
  uint8_t list[16] = {};
  DWORD count = 0;
  BYTE mediaFlag = 0;
  WORD trayNumber = 0;
  // The top two bits select the tray's kind. When they are zero there is no tray: the list shrinks
  // to its count of 0, and trays[0] keeps its earlier words behind a trayCount of 0.
  if ((tray >> 14) != 0) {
    static const WORD kKinds[4] = {0, 2001, 1, 3};
    count = 1;
    trayNumber = 2001;
    mediaFlag = (tray & 0x1000) ? 0xFE : 0;
    Wr32(list, 0, 1);
    Wr16(list, 4, trayNumber);
    Wr16(list, 6, kKinds[tray >> 14]);
    Wr16(list, 8, 0xFFFF);
    list[10] = mediaFlag;
    list[11] = 0x0F;
    static const DWORD kInputTray[8] = {1, 3, 1, 0, 10000, 0xFFFFFFFF, 0xFFFFFFFF, 3};
    std::memcpy(port->trays[0].words, kInputTray, sizeof kInputTray);
  }
  port->trayCount = count;
  int changed = LmReplaceListValue(port, "PrinterBinConfig", list, 4 + 12 * count);

  static const WORD kSources[8] = {2001, 1, 2, 0, 0, 0, 0, 0};
  const WORD source = kSources[paper >> 13];
  // With a job queued the feeder is stored and marked dirty on every block, even if it is the
  // same. It is 0 when no tray was reported.
  if (DidQueued(port)) {
    const DWORD feeder = trayNumber;
    DidPutAlways(port, "CurrentFeeder", &feeder, 4);
  }
  // The paper word packs the size in bits 0 to 5, the media in bits 7 to 12 and the source in bits
  // 13 to 15. For example 0x2109 gives source 1, media code 2 and size code 9, which is paper 5.
  const PaperRow& size = PaperOf(paper & 0x3F);
  const uint8_t media = MediaOf((paper >> 7) & 0x3F);
  uint8_t noPaper[8] = {};
  Wr16(noPaper, 0, source);
  Wr16(noPaper, 2, size.paper);
  noPaper[4] = media;
  Wr16(noPaper, 6, size.direction);
  // Cleared on every block, so the mark lasts only while blocks keep reporting the condition
  // below.
  port->noPaperIdle = 0;
  // Code 22 without the media flag depends on the queue: with a job waiting it becomes 34 for the
  // later steps, otherwise it stays 22 and only noPaperIdle is set.
  if (*code == 22 && mediaFlag == 0) {
    if (DidQueued(port)) {
      *code = 34;
    } else {
      port->noPaperIdle = 1;
    }
  }
  changed |= DidPut(port, "ErrNoPaper2", noPaper, 8);
  return changed;
}

// Runs with the port lock held, and the option functions it calls take that lock again, so the
// lock must allow repeated entry by one thread.
int ApplyOptions(const uint8_t* r, LmPort* port) {
  int changed = 0;
  for (WORD i = 0; i < 4; ++i) {
    const WORD key = static_cast<WORD>(8001 + i);
    // The four words at offsets 16 to 22 belong to keys 8001 to 8004. Bit 0x20 adds the key's
    // entry with value 1; a clear bit removes an entry that is there.
    if (Rd16(r, 16 + 2 * i) & 0x20) {
      changed |= LmSetOptConfigEntry(key, key, 1, port);
    } else if (LmHasOptConfig(key, key, port)) {
      changed |= LmSetOptConfigFromInfo(key, key, port);
    }
  }
  return changed;
}

int ApplySupplies(const uint8_t* r, LmPort* port) {
  int changed = 0;
  // Two separately swapped 16-bit words form one value with the first on top: 0x0001 and 0x0002
  // give 0x00010002.
  const DWORD hw = (DWORD{Rd16(r, 4)} << 16) + Rd16(r, 6);
  changed |= DidPut(port, "ErrHWError", &hw, 4);
  const DWORD detail = Rd32(r, 8);
  changed |= DidPut(port, "ErrHWErrorDetail", &detail, 4);
  uint8_t codes[4];
  for (int i = 0; i < 4; ++i) {
    const WORD w = Rd16(r, 16 + 2 * static_cast<size_t>(i));
    BYTE c = StateCode(w);
    // The first matching bit wins, so the order of these tests is their priority. Bit 0x4 does not
    // count while the state is 2, and the later bits are then still tried.
    if ((w & 0x4) && c != 2) {
      c = 3;
    } else if (w & 0x8) {
      c = 11;
    } else if (w & 0x10) {
      c = 4;
    } else if (w & 0x40) {
      c = 7;
    } else if (w & 0x80) {
      c = 8;
    } else if (w & 0x8000) {
      c = 14;
    }
    // Byte 58 is not part of the decoded data as used here; LmMapStatusCode writes it, so the
    // mapping must come before this step. 0xFF means the raw code was outside 3337 to 3340.
    if (r[58] == 0xFF && c == 2) c = 10;
    // These two tests come last because they override every earlier choice. With 0x7701 the state
    // is first 2, perhaps 10 by the line above, and finally 17.
    if ((w & 0x7F03) == 0x7703) c = 6;
    if ((w & 0x7F03) == 0x7701) c = 17;
    codes[i] = c;
  }
  changed |= DidPut(port, "ErrSupplies", codes, 4);
  const WORD periodic = Rd16(r, 28);
  BYTE p = StateCode(periodic);
  // The detail bits are looked at only when the low two bits are 2; the other states are kept as
  // they are.
  if (p == 0xFF) {
    if (periodic & 0x4) {
      p = 3;
    } else if (periodic & 0x40) {
      p = 7;
    } else if (periodic & 0x80) {
      p = 5;
    }
  }
  // The low byte is the state and the two above it are fixed: state 3 gives 0x00FF0203.
  const DWORD change = DWORD{p} | 0x02u << 8 | 0xFFu << 16;
  changed |= DidPut(port, "ErrPeriodicChange", &change, 4);
  port->blockKBytes = r[56];
  port->freeBlocks = r[57];
  // Here the byte counts as signed, while freeBlocks keeps it unsigned. With 64 in byte 56 and
  // 0xFF in byte 57 the product is -65536, held in the DWORD as 0xFFFF0000.
  const int32_t free = static_cast<int8_t>(r[57]);
  port->freeBufferBytes = static_cast<DWORD>(int32_t{r[56]} * free * 1024);
  return changed;
}

int ApplyPrinterStatus(const uint8_t* r, LmPort* port, DWORD code) {
  LmUpdateOptionCache(port);
  // A started document whose job was deleted counts as not open, so the end-of-job handling below
  // still runs for it.
  const bool openLive = DidOpen(port) && !(port->state & LM_JOB_DELETED);
  if ((code == 43 || code == 45 || code == 49 || code == 50 || code == 52) && !openLive) {
    port->jobEndSeen = 1;
    if (port->trailerDone) {
      // With neither a port thread nor the active flag there is nothing to wait for, so the queue
      // values are refreshed at once.
      if (port->portThread == 0 && !(port->state & LM_THREAD_ACTIVE)) {
        if (LmHooks().refreshQueueValues != nullptr) LmHooks().refreshQueueValues(port);
        // Clearing trailerDone makes the refresh happen once per trailer rather than on every
        // later block.
        port->trailerDone = 0;
      } else if (port->endStampFresh) {
        // The first block after a fresh stamp only uses up the mark; the elapsed time is tested
        // from the next block on.
        port->endStampFresh = 0;
      } else if (GetTickCount() - port->endStamp >= kJobWaitMs) {
        // The unsigned subtraction in the test stays right when the tick count wraps round.
        if (LmHooks().refreshQueueValues != nullptr) LmHooks().refreshQueueValues(port);
        port->trailerDone = 0;
      }
    }
    if (DidQueued(port) && !DidOpen(port)) {
      // It takes three such blocks in a row, with a job queued but no document open, before the
      // job values are updated. Any other block sets the count back to 0.
      if (++port->jobEndCounter >= 3) {
        LmUpdateJobValues(port, 1);
        port->jobEndCounter = 0;
      }
    } else {
      port->jobEndCounter = 0;
    }
  } else {
    port->jobEndCounter = 0;
  }
  // Code 40 is tested before it can turn into 54 below, so this order matters.
  if (code == 7 || (r[12] == 2 && code != 40 && !DidQueued(port))) port->jobEndSeen = 1;
  // Code 4 sets the cancelled status and other codes take it back, except that a deleted job keeps
  // what it has.
  if (code == 4) {
    LmSetJobStatus(port, LM_JOBSTATUS_CANCELLED, 1);
  } else if (!(port->state & LM_JOB_DELETED)) {
    LmSetJobStatus(port, LM_JOBSTATUS_CANCELLED, 0);
  }
  // Changed only for the table lookup: code 54 has icon 2 and its own words, where 40 has icon 0.
  if (r[24] == 1 && code == 40) code = 54;
  const StatusRow* row = StatusRowOf(code);
  const DWORD words[3] = {row ? row->words[0] : 0, row ? row->words[1] : 0, row ? row->words[2] : 0};
  DidPutAlways(port, "PrinterStatus", words, 12);
  const DWORD icon = row ? row->icon : 0;
  DidPut(port, "IconState", &icon, 4);
  // The result is 1 even when nothing differs, so LmDispatchStatusBlock reports a change for every
  // block.
  return 1;
}

// The list's entries, copied out; false when the value is malformed.
bool OptEntries(LmPort* port, std::vector<uint8_t>* entries, bool* present) {
  LmValueRow* row = DidRow(port, "PrinterOptConfig");
  *present = row != nullptr && row->value != nullptr;
  entries->clear();
  // A row that has no value yet is still a success, with present false and no entries; the result
  // is false only when there is no row.
  if (!*present) return row != nullptr;
  const DWORD size = LmValueSize(row);
  // The four-byte count is left out, so entries holds just the 8-byte items. StoreOptList puts a
  // new count in front.
  entries->assign(static_cast<const uint8_t*>(row->value) + 4, static_cast<const uint8_t*>(row->value) + size);
  return true;
}

// Looks for neighbours with p >= key > q and inserts between them: 8003 goes between 8004 and
// 8002. With fewer than two entries, or without such a gap, the entry goes to the end.
void DidInsert(std::vector<uint8_t>* list, const uint8_t entry[8]) {
  const size_t n = list->size() / 8;
  const WORD key = Rd16(entry, 0);
  size_t at = n;
  if (n > 1) {
    for (size_t i = 0; i + 1 < n; ++i) {
      const WORD p = Rd16(list->data() + 8 * i, 0), q = Rd16(list->data() + 8 * (i + 1), 0);
      if (p >= key && key > q) {
        at = i + 1;
        break;
      }
    }
  }
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(8 * at), entry, entry + 8);
}

// Builds the list anew by inserting the old entries one by one, so their order can change too.
// With skip set, every entry with both keys equal is dropped; an incomplete item at the end is
// ignored.
std::vector<uint8_t> DidRebuilt(const std::vector<uint8_t>& old, WORD skipKey, WORD skipKey2, bool skip) {
  std::vector<uint8_t> list;
  for (size_t i = 0; i + 8 <= old.size(); i += 8) {
    if (skip && Rd16(old.data() + i, 0) == skipKey && Rd16(old.data() + i, 2) == skipKey2) continue;
    DidInsert(&list, old.data() + i);
  }
  return list;
}

// The count is derived from the entries, so it cannot disagree with them. An empty list is stored
// as a count of 0 alone.
int StoreOptList(LmPort* port, const std::vector<uint8_t>& entries) {
  std::vector<uint8_t> block(4 + entries.size());
  Wr32(block.data(), 0, static_cast<DWORD>(entries.size() / 8));
  if (!entries.empty()) std::memcpy(block.data() + 4, entries.data(), entries.size());
  return LmReplaceListValue(port, "PrinterOptConfig", block.data(), static_cast<DWORD>(block.size()));
}

}  // namespace

// Takes no lock itself; the callers in this file hold the port lock. The block must start with its
// four-byte count and be size bytes long.
int LmReplaceListValue(LmPort* port, const char* name, const void* block, DWORD size) {
  LmValueRow* row = DidRow(port, name);
  if (row == nullptr || row->size != kLmListValue || size < 4) return 0;
  if (row->value != nullptr && LmValueSize(row) == size && std::memcmp(row->value, block, size) == 0) return 0;
  // The new copy is made before the old value is freed, so a failed allocation leaves the row
  // intact and not marked.
  void* copy = LmAlloc(size);
  if (copy == nullptr) return 0;
  std::memcpy(copy, block, size);
  LmFree(row->value);
  row->value = copy;
  row->dirty = 1;
  return 1;
}

// Both keys must match. A missing row or value counts as not found.
int LmHasOptConfig(WORD key, WORD key2, LmPort* port) {
  LmLock(port);
  std::vector<uint8_t> e;
  bool present = false;
  OptEntries(port, &e, &present);
  int found = 0;
  for (size_t i = 0; i + 8 <= e.size() && !found; i += 8)
    found = Rd16(e.data() + i, 0) == key && Rd16(e.data() + i, 2) == key2;
  LmUnlock(port);
  return found;
}

int LmSetOptConfigEntry(WORD key, WORD key2, DWORD value, LmPort* port) {
  // An entry that already exists is left alone, and its stored value is not replaced by the new
  // one.
  if (LmHasOptConfig(key, key2, port)) return 0;
  LmLock(port);
  std::vector<uint8_t> e;
  bool present = false;
  int changed = 0;
  if (OptEntries(port, &e, &present)) {
    std::vector<uint8_t> list = DidRebuilt(e, 0, 0, false);
    uint8_t entry[8];
    Wr16(entry, 0, key);
    Wr16(entry, 2, key2);
    Wr32(entry, 4, value);
    DidInsert(&list, entry);
    changed = StoreOptList(port, list);
  }
  LmUnlock(port);
  return changed;
}

int LmSetOptConfigFromInfo(WORD key, WORD key2, LmPort* port) {
  LmLock(port);
  std::vector<uint8_t> e;
  bool present = false;
  int changed = 0;
  if (OptEntries(port, &e, &present)) {
    // A row without a value gets a four-byte block, which counts as a change. With a value
    // present, the entry is removed instead, and the result is 0 if no entry matched.
    if (!present) {
      LmValueRow* row = DidRow(port, "PrinterOptConfig");
      row->value = LmAlloc(4);
      row->dirty = row->value != nullptr;
      changed = row->value != nullptr;
    } else {
      changed = StoreOptList(port, DidRebuilt(e, key, key2, true));
    }
  }
  LmUnlock(port);
  return changed;
}

// The text may point into a longer device ID, since only the part up to the semicolon is taken.
int LmSetManufacturer(const char* text, LmPort* port) {
  LmLock(port);
  const int changed = DidPutText(port, "PrinterManufacturer", text, FieldLength(text), kNameChars);
  LmUnlock(port);
  return changed;
}

int LmSetModel(const char* text, LmPort* port) {
  const size_t length = std::min(FieldLength(text), kNameChars);
  const size_t sys = std::min(length, kSysNameChars);
  // sysName keeps the name as the printer sent it, cut to 31 characters; the short name is used
  // only for "PrinterModel".
  std::memcpy(port->sysName, text, sys);
  port->sysName[sys] = 0;
  const char* value = text;
  size_t valueLength = length;
  for (const ModelName& m : kModelNames) {
    if (std::strlen(m.longName) == length && std::strncmp(text, m.longName, length) == 0) {
      value = m.shortName;
      valueLength = std::strlen(m.shortName);
    }
  }
  LmLock(port);
  const int changed = DidPutText(port, "PrinterModel", value, valueLength, kNameChars);
  LmUnlock(port);
  return changed;
}

int LmSetEmulationInfo(const char* text, LmPort* port) {
  const size_t length = FieldLength(text);
  std::vector<DWORD> codes;
  // Names are searched for at every position, so separators need no parsing: "ZOKT,ZRWQ-C" gives 0
  // and 5. A name that appears twice is kept twice, and the search stops at kMaxEmulations codes.
  for (size_t at = 0; at < length && codes.size() < kMaxEmulations;) {
    bool matched = false;
    for (const Emulation& e : kEmulations) {
      const size_t n = std::strlen(e.name);
      if (length - at >= n && std::strncmp(text + at, e.name, n) == 0) {
        codes.push_back(e.code);
        at += n;
        matched = true;
        break;
      }
    }
    if (!matched) ++at;
  }
  // Sorting makes the block independent of the order in the text, so the same names in another
  // order do not count as a change.
  std::sort(codes.begin(), codes.end());
  std::vector<uint8_t> block(4 + 4 * codes.size());
  Wr32(block.data(), 0, static_cast<DWORD>(codes.size()));
  if (!codes.empty()) std::memcpy(block.data() + 4, codes.data(), 4 * codes.size());
  LmLock(port);
  const int changed = LmReplaceListValue(port, "EmulationInfo", block.data(), static_cast<DWORD>(block.size()));
  LmUnlock(port);
  return changed;
}

int LmDecodeStatusBlock(const char* text, uint8_t record[kLmStatusRecordSize]) {
  // The field must have exactly the expected length; a shorter or longer one is rejected before
  // anything is decoded.
  if (text == nullptr || FieldLength(text) != kLmStatusFieldChars) return 0;
  uint8_t out[kLmStatusRecordSize] = {};
  size_t produced = 0;
  for (size_t at = 0; at < kLmStatusFieldChars;) {
    // Foreign characters are skipped between groups of four, but one inside a group makes the
    // whole block fail. The skipped ones shorten the output, and the rest of the record stays
    // zero.
    if (!InAlphabet(text[at])) {
      ++at;
      continue;
    }
    if (at + 4 > kLmStatusFieldChars || !InAlphabet(text[at + 1]) || !InAlphabet(text[at + 2]) ||
        !InAlphabet(text[at + 3]))
      return 0;
    // Four 6-bit values make three bytes: "AQID" is 0, 16, 8, 3 and gives 1, 2, 3.
    const uint32_t v = uint32_t{Sextet(text[at])} << 18 | uint32_t{Sextet(text[at + 1])} << 12 |
                       uint32_t{Sextet(text[at + 2])} << 6 | Sextet(text[at + 3]);
    // Groups that no longer fit the record are still checked for valid characters, but their bytes
    // are dropped.
    if (produced + 3 <= sizeof out) {
      out[produced] = static_cast<uint8_t>(v >> 16);
      out[produced + 1] = static_cast<uint8_t>(v >> 8);
      out[produced + 2] = static_cast<uint8_t>(v);
    }
    produced += 3;
    at += 4;
  }
  // Big-endian fields to host order.
  static const uint8_t k32[] = {0, 8, 32, 38, 44, 52};
  // Offsets 12, 13, 24, 56 and 57 are in neither list because they are read as single bytes. A new
  // multi-byte field must be added to one of the lists before Rd16 or Rd32 can read it.
  static const uint8_t k16[] = {4, 6, 14, 16, 18, 20, 22, 26, 28, 30, 36, 42, 48, 50};
  for (uint8_t at : k32)
    Wr32(out, at, DWORD{out[at]} << 24 | DWORD{out[at + 1]} << 16 | DWORD{out[at + 2]} << 8 | out[at + 3]);
  for (uint8_t at : k16) Wr16(out, at, static_cast<WORD>(out[at] << 8 | out[at + 1]));
  // The caller's record is written only now, so a failed decode leaves it untouched.
  std::memcpy(record, out, kLmStatusRecordSize);
  return 1;
}

// Besides returning the code it writes byte 58, which ApplySupplies needs. Raw 3338 sets it to 1
// and maps to 19; raw 11 sets it to 0xFF and stays 11.
DWORD LmMapStatusCode(uint8_t record[kLmStatusRecordSize]) {
  const DWORD raw = Rd32(record, 0);
  record[58] = raw >= 3337 && raw <= 3340 ? static_cast<uint8_t>(raw - 3337) : 0xFF;
  for (const CodeRange& c : kCodeMap)
    if (raw >= c.first && raw <= c.last) return c.mapped;
  return raw;
}

int LmDispatchStatusBlock(uint8_t record[kLmStatusRecordSize], LmPort* port) {
  const DWORD raw = Rd32(record, 0);
  LmLock(port);
  // Holds the raw code from before the mapping, and is marked dirty for every block.
  DidPutAlways(port, "FWStatus", &raw, 4);
  DWORD code = LmMapStatusCode(record);
  port->busyCode = code == 19 || code == 43 || code == 45;
  int changed = ApplyMemory(record, port);
  // Flips the low byte only: 0x00FF gives 0 and 0x00FE gives 1.
  const DWORD cover = Rd16(record, 14) ^ 0xFFu;
  changed |= DidPut(port, "ErrCoverOpen", &cover, 4);
  uint8_t toner[4];
  for (int i = 0; i < 4; ++i) {
    // The level is bits 8 to 14 of the same words that hold the option and supply bits. The values
    // 119 and 127 become 254 and 255, and the others pass unchanged.
    const BYTE level = (Rd16(record, 16 + 2 * static_cast<size_t>(i)) >> 8) & 0x7F;
    toner[i] = level == 119 ? 254 : level == 127 ? 255 : level;
  }
  changed |= DidPut(port, "TonerRemain", toner, 4);
  const DWORD jam = Rd32(record, 52);
  changed |= DidPut(port, "ErrPaperJam", &jam, 4);
  changed |= ApplyTrays(record, port, &code);
  changed |= ApplyOptions(record, port);
  changed |= ApplySupplies(record, port);
  changed |= ApplyPrinterStatus(record, port, code);
  LmUnlock(port);
  return changed;
}

// Fields are handled in the order they appear, and the keys are matched with case and only at the
// start of a field. The name fields just mark their rows dirty here; only a decoded status block
// leads to a flush.
void LmParseDeviceId(const char* text, LmPort* port) {
  if (text == nullptr || port == nullptr) return;
  char copy[kLmDeviceIdCopy];
  const size_t n = strnlen(text, kLmDeviceIdCopy - 1);
  std::memcpy(copy, text, n);
  copy[n] = 0;
  for (size_t at = 0; at < n;) {
    const char* field = copy + at;
    const char* end = LmStrChrA(field, ';');
    // A last field without a semicolon is ignored, so a field cut off by the copy's limit is never
    // taken for a whole one.
    if (end == nullptr) break;
    auto starts = [field](const char* key) { return std::strncmp(field, key, std::strlen(key)) == 0; };
    if (starts("MANUFACTURER:")) {
      LmSetManufacturer(field + 13, port);
    } else if (starts("MFG:")) {
      LmSetManufacturer(field + 4, port);
    } else if (starts("MDL:")) {
      LmSetModel(field + 4, port);
    } else if (starts("CMD:")) {
      LmSetEmulationInfo(field + 4, port);
    } else if (starts("STS:")) {
      uint8_t record[kLmStatusRecordSize];
      if (LmDecodeStatusBlock(field + 4, record) && LmDispatchStatusBlock(record, port)) {
        // Runs after LmDispatchStatusBlock has released its hold on the port lock.
        LmFlushValues(port);
        LmSetPortStatus(port);
      }
    }
    at = static_cast<size_t>(end - copy) + 1;
  }
}

// Reads only the manufacturer and model, and unlike LmParseDeviceId also accepts "MODEL:". Status
// and emulation fields are passed over.
void LmParseDeviceIdNames(const char* text, LmPort* port) {
  if (text == nullptr || port == nullptr) return;
  char copy[kLmDeviceIdCopy];
  const size_t n = strnlen(text, kLmDeviceIdCopy - 1);
  std::memcpy(copy, text, n);
  copy[n] = 0;
  int changed = 0;
  for (size_t at = 0; at < n;) {
    const char* field = copy + at;
    const char* end = LmStrChrA(field, ';');
    if (end == nullptr) break;
    auto starts = [field](const char* key) { return std::strncmp(field, key, std::strlen(key)) == 0; };
    if (starts("MANUFACTURER:")) {
      changed |= LmSetManufacturer(field + 13, port);
    } else if (starts("MFG:")) {
      changed |= LmSetManufacturer(field + 4, port);
    } else if (starts("MODEL:")) {
      changed |= LmSetModel(field + 6, port);
    } else if (starts("MDL:")) {
      changed |= LmSetModel(field + 4, port);
    }
    at = static_cast<size_t>(end - copy) + 1;
  }
  // One flush after the loop covers all the names, and unchanged names cause none.
  if (changed) LmFlushValues(port);
}
