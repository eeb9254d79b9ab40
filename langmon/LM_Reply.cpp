// PJL replies: the reply table, the keyword walkers and their handlers.
#include "langmon/LM_Reply.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "langmon/LM_DeviceId.h"
#include "langmon/LM_JobRecords.h"
#include "langmon/LM_Util.h"
#include "langmon/LM_Values.h"

namespace {

// Takes PJL replies out of the printer's input and turns them into rows of the port's value table.
// LmParseReplies handles one reply per call: ReplyDispatch picks the table entry by prefix, and
// the entry's handler reads the body itself or walks its lines through a keyword table. A reply
// ends at a form feed; until that is there the position stays put, and the caller has to come back
// with more text. LmReplyState carries over what lies between calls, such as the unfinished entry,
// the held text and the job record. That record is made by a job's START or END line and committed
// by its NAME line, so their order matters.
constexpr size_t kDisplayChars = 32;
constexpr DWORD kDisplaySize = 132;
constexpr DWORD kDisplayWord = 16;
constexpr size_t kJobNameChars = 24;
constexpr size_t kServiceTagChars = 7;
constexpr size_t kLangChars = 10;
constexpr size_t kPageCountSkip = 10;
constexpr DWORD kCommitPauseMs = 100;

// A keyword handler: 1 handled (*next is where the walk goes on), 0 the
// line is not complete yet.
using KeywordFn = int (*)(const char* text, LmPort* port, LmReplyState* st, const char** next);

struct ReplyKeyword {
  const char* name;
  KeywordFn fn;
};

enum class Walk { Lines, Variables, Config, Inquire, None };

// A reply handler gets the text after the reply's first line and answers
// 5 (done; *end at the form feed) or 6.
using ReplyFn = int (*)(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);

}  // namespace

// Lies outside the unnamed namespaces because LmReplyState's continuation points to one. Of the
// walk values the code tests only Inquire and Variables.
struct LmReplyEntry {
  const char* prefix;
  ReplyFn fn;
  const ReplyKeyword* keywords;
  size_t keywordCount;
  Walk walk;
};

namespace {

LmValueRow* ReplyRow(LmPort* port, const char* name) {
  return LmFindValueEntry(name, static_cast<LmValueRow*>(port->values), port);
}

const char* LineEnd(const char* text) { return std::strchr(text, '\n'); }

// The line's characters up to CR, LF or the form feed.
size_t LineLength(const char* text) { return std::strcspn(text, "\r\n\f"); }

bool ReplyStarts(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Value after the separator: "=" (and spaces), or inside an INQUIRE reply
// the next line.  Null when it is not there yet.
const char* ValueOf(const char* text, const LmReplyState* st) {
  // Within INQUIRE the value is the whole next line. Elsewhere "=" must come before the line's
  // end: "= 15" gives "15", while a "=" on a later line does not count.
  if (st->inquire & 1) {
    const char* nl = LineEnd(text);
    return nl != nullptr ? nl + 1 : nullptr;
  }
  const char* eq = std::strchr(text, '=');
  const char* nl = LineEnd(text);
  if (eq == nullptr || (nl != nullptr && eq > nl)) return nullptr;
  ++eq;
  while (*eq == ' ') ++eq;
  return eq;
}

// The walk's next position after a handled keyword line.
int Consumed(const char* text, const char** next) {
  // Without a line feed the line is still incomplete, and 0 makes the walker wait. Handlers call
  // this before they store anything, so half a line changes no value.
  const char* n = LmSkipLine(text);
  if (n == nullptr) return 0;
  *next = n;
  return 1;
}

int SkipLineFn(const char* text, LmPort*, LmReplyState*, const char** next) { return Consumed(text, next); }

void SetNamed(LmPort* port, const char* name, DWORD code) {
  LmLock(port);
  LmValueRow* row = ReplyRow(port, name);
  if (row != nullptr && LmStoreValue(row, &code, (row->flags & LM_VALUE_FORCE) != 0)) row->dirty = 1;
  LmUnlock(port);
}

struct ReplyPair {
  const char* name;
  DWORD code;
};

// Matches by prefix and takes the first hit, so trailing characters do not matter but the order of
// the pairs does.
bool PairOf(const char* value, const ReplyPair* pairs, size_t n, DWORD* code) {
  for (size_t i = 0; i < n; ++i) {
    if (ReplyStarts(value, pairs[i].name)) {
      *code = pairs[i].code;
      return true;
    }
  }
  return false;
}

// ---- status and job keywords ----

int OnDisplay(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  if (text[0] != '=' || text[1] != '"') return 1;
  const std::string line(text + 2, LineLength(text + 2));
  char16_t* wide = LmAnsiToWide(line.c_str());
  if (wide == nullptr) return 1;
  std::u16string chars(wide);
  LmFreeW(wide);
  // The closing quote goes before the cut to 32 characters, so it takes no place from the text.
  if (!chars.empty() && chars.back() == u'"') chars.pop_back();
  if (chars.size() > kDisplayChars) chars.resize(kDisplayChars);
  for (char16_t& c : chars)
    if (c == 0x2713) c = u'V';
  // When both marks stand at their places, positions 23 to 31 are blanked, nine characters with
  // the marks included.
  if (chars.size() >= 32 && chars[23] == 0xE001 && chars[31] == 0xE002)
    for (size_t i = 23; i <= 31; ++i) chars[i] = u' ';
  // The row gets a 4-byte word and then at most 32 characters of 2 bytes, 68 bytes in all; the
  // rest of the 132 stays zero. A row of another size is not touched.
  uint8_t value[kDisplaySize] = {};
  std::memcpy(value, &kDisplayWord, 4);
  std::memcpy(value + 4, chars.data(), chars.size() * sizeof(char16_t));
  LmLock(port);
  LmValueRow* row = ReplyRow(port, "PrinterDisplay");
  if (row != nullptr && LmValueSize(row) == kDisplaySize && LmStoreValue(row, value, 0)) row->dirty = 1;
  LmUnlock(port);
  return 1;
}

// Drops an uncommitted record before making the new one. If the allocation fails the pointer is
// null, and LmReplyJobCommit then does nothing.
void FreshRecord(LmReplyState* st) {
  LmFree(st->jobRecord);
  st->jobRecord = static_cast<uint8_t*>(LmAlloc(kLmPrintingJobInfo2Size));
  st->jobRecordSize = st->jobRecord != nullptr ? kLmPrintingJobInfo2Size : 0;
}

int OnJobStart(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  LmReplyJobStart(port);
  return 1;
}

int OnJobEnd(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  LmReplyJobEnd(port);
  return 1;
}

int OnJobName(const char* text, LmPort* port, LmReplyState* st, const char** next) {
  if (!Consumed(text, next)) return 0;
  const char* v = text[0] == '=' ? text + 1 : text;
  DWORD jobId = 0;
  // The number follows the quote, MSJOB and a space, 7 characters in all: "MSJOB 42" gives job 42
  // without a search among the records.
  if (ReplyStarts(v, "\"MSJOB ")) {
    jobId = LmParseDecimalA(v + 7);
  } else {
    if (v[0] != '"' && !ReplyStarts(v, "03")) return 0;
    // Drops the one name that follows a cancel line without a value; OnJobCanceled sets this mark
    // for PostScript jobs.
    if (port->postScriptJob && port->skipNextName) {
      port->skipNextName = 0;
      return 1;
    }
    const char* name = v[0] == '"' ? v + 1 : v;
    const size_t n = std::min(std::strcspn(name, "\"\r\n\f"), kJobNameChars);
    const std::string wanted(name, n);
    const bool ended = (st->jobMarks & LM_MARK_ENDED) != 0;
    LmJobRecord* r = LmJobRecordFind(wanted.c_str(), ended ? 2 : 1, port);
    // A name that belongs to no record is accepted as a line but commits nothing, so the pending
    // job record stays as it is.
    if (r == nullptr) return 1;
    jobId = r->jobId;
    if (!ended) std::memset(r->documentText, 0, sizeof r->documentText);
  }
  LmReplyJobCommit(port, jobId);
  return 1;
}

// Serves both the CANCELED and the RESULT line. Only the value HOST_CANCELED marks the job's end
// as seen and updates the job values.
int OnJobCanceled(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  const char* v = text[0] == '=' ? text + 1 : nullptr;
  if ((v == nullptr || LineLength(v) == 0) && port->postScriptJob) port->skipNextName = 1;
  if (v != nullptr && ReplyStarts(v, "HOST_CANCELED")) {
    port->jobEndSeen = 1;
    LmUpdateJobValues(port, 0);
  }
  return 1;
}

// ---- variables keywords ----

int NeedValue(const char* text, const LmReplyState* st, const char** value, const char** next) {
  *value = ValueOf(text, st);
  if (*value == nullptr) return 0;
  return Consumed(*value, next);
}

// Stores nothing. It serves variables whose value is not kept, but still waits for the value's
// line to be complete.
int Recognised(const char* text, LmPort*, LmReplyState* st, const char** next) {
  const char* value = nullptr;
  return NeedValue(text, st, &value, next);
}

int OnIntray(const char* text, LmPort* port, LmReplyState* st, const char** next) {
  const char* value = nullptr;
  if (!NeedValue(text, st, &value, next)) return 0;
  // The keyword INTRAY is already cut off, so "INTRAYMTDIR=LONG" arrives as "MTDIR=LONG" and
  // stores 1. Other INTRAY variables are read over.
  if (ReplyStarts(text, "MTDIR")) {
    static const ReplyPair kDirs[] = {{"SHORT", 0}, {"LONG", 1}};
    DWORD code = 0;
    if (PairOf(value, kDirs, 2, &code)) SetNamed(port, "OppIntrayMTDir", code);
  }
  return 1;
}

// COATED stands before COATED2 and matches it too; that does no harm, as both carry 17. A longer
// name with a code of its own would have to come before its shorter prefix.
const ReplyPair kPaperMedia[] = {{"NORMAL", 16}, {"HEAVY", 18},   {"OHP", 2},     {"CARD", 3},    {"RECYCLE", 16},
                            {"COATED", 17}, {"LABEL", 6},    {"ENVELOPE", 7}, {"MLIGHT", 11}, {"COATED2", 17},
                            {"SHEAVY", 18}, {"NOSEL", 14},   {"USER", 19}};

int OnPaper(const char* text, LmPort* port, LmReplyState* st, const char** next) {
  const char* value = nullptr;
  if (!NeedValue(text, st, &value, next)) return 0;
  DWORD code = 0;
  if (ReplyStarts(text, "TYPE")) {
    // "TYPE3=OHP" gives n 3 and stores 2 in OppPaperType3. "TYPE=HEAVY" has no digit, so n is 0
    // and 18 goes to OppPaperType, as would any number above 5.
    const DWORD n = LmParseDecimalA(text + 4);
    static const char* const kRows[] = {"OppPaperType1", "OppPaperType2", "OppPaperType3", "OppPaperType4",
                                        "OppPaperType5"};
    if (PairOf(value, kPaperMedia, sizeof kPaperMedia / sizeof kPaperMedia[0], &code))
      SetNamed(port, n >= 1 && n <= 5 ? kRows[n - 1] : "OppPaperType", code);
  } else if (ReplyStarts(text, "SORT")) {
    static const ReplyPair kSort[] = {{"ON", 1}, {"OFF", 0}};
    if (PairOf(value, kSort, 2, &code)) SetNamed(port, "OppPaperSort", code);
  }
  return 1;
}

int OnPowerSaveTime(const char* text, LmPort* port, LmReplyState* st, const char** next) {
  const char* value = nullptr;
  if (!NeedValue(text, st, &value, next)) return 0;
  // POWERSAVETIME is already cut off, so "2=30" is the second timer and "=30" the first.
  SetNamed(port, text[0] == '2' ? "OppPowerSaveTime2" : "OppPowerSaveTime", LmParseDecimalA(value));
  return 1;
}

int OnOutbin(const char* text, LmPort* port, LmReplyState* st, const char** next) {
  const char* value = nullptr;
  if (!NeedValue(text, st, &value, next)) return 0;
  static const ReplyPair kBins[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}};
  DWORD code = 0;
  if (PairOf(value, kBins, 2, &code)) SetNamed(port, "OppOuttray", code);
  return 1;
}

// ---- configuration keywords ----

int OnConfigIntray(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  // The text " 2 TYPE=LARGE" is read as tray 2, one separator and kind 3. A line that does not fit
  // this form, or names another type, is passed over without a change.
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return 1;
  const DWORD tray = LmParseDecimalA(p);
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == 0 || *p == '\n') return 1;
  ++p;
  if (!ReplyStarts(p, "TYPE=")) return 1;
  p += 5;
  WORD kind = 0;
  if (ReplyStarts(p, "LARGE")) kind = 3;
  if (ReplyStarts(p, "NORMAL")) kind = 2;
  if (kind == 0) return 1;
  LmLock(port);
  LmValueRow* row = ReplyRow(port, "PrinterBinConfig");
  const DWORD size = LmValueSize(row);
  if (row != nullptr && row->value != nullptr && size >= 4) {
    auto* block = static_cast<uint8_t*>(row->value);
    DWORD count = 0;
    std::memcpy(&count, block, 4);
    // The block is a 4-byte count followed by entries of 12 bytes, with the tray number in the
    // first two bytes and the kind in the next two. The second condition keeps the loop inside the
    // row even if the count claims more entries than it holds.
    for (DWORD i = 0; i < count && 4 + 12 * (i + 1) <= size; ++i) {
      WORD number = 0, old = 0;
      std::memcpy(&number, block + 4 + 12 * i, 2);
      std::memcpy(&old, block + 4 + 12 * i + 2, 2);
      if (number == tray && old != kind) {
        std::memcpy(block + 4 + 12 * i + 2, &kind, 2);
        row->dirty = 1;
      }
    }
  }
  LmUnlock(port);
  return 1;
}

int OnConfigDuplex(const char* text, LmPort* port, LmReplyState*, const char** next) {
  if (!Consumed(text, next)) return 0;
  LmSetOptConfigEntry(1, 1, 0, port);
  return 1;
}

int OnConfigOutTrays(const char* text, LmPort* port, LmReplyState*, const char** next) {
  const char* first = LmSkipLine(text);
  // Waits until the line after this one is complete as well, though only the first is handed on as
  // consumed.
  if (first == nullptr || LmSkipLine(first) == nullptr) return 0;
  *next = first;
  const char* p = text;
  while (*p == ' ' || *p == '=') ++p;
  if (ReplyStarts(p, "OUTTRAY2")) LmSetOptConfigEntry(6001, 6001, 0, port);
  return 1;
}

const ReplyKeyword kStatusKeys[] = {{"CODE", SkipLineFn}, {"DISPLAY", OnDisplay}, {"ONLINE", SkipLineFn}};
const ReplyKeyword kEojKeys[] = {{"END", SkipLineFn}, {"NAME", OnJobName}, {"PAGE", SkipLineFn}};
const ReplyKeyword kJobKeys[] = {{"START", OnJobStart},         {"END", OnJobEnd},         {"NAME", OnJobName},
                            {"PAGE", SkipLineFn},          {"DISPLAY", OnDisplay},    {"CANCELED", OnJobCanceled},
                            {"RESULT", OnJobCanceled}};
const ReplyKeyword kVariableKeys[] = {{"COPIES", Recognised},   {"ORIENTATION", Recognised},    {"RET", Recognised},
                                 {"ECONOMODE", Recognised}, {"INTRAY", OnIntray},          {"POWERSAVE", Recognised},
                                 {"PAPER", OnPaper},       {"TIMEOUT", Recognised},        {"DUPLEX", Recognised},
                                 {"BINDPOSITION", Recognised}, {"POWERSAVETIME", OnPowerSaveTime},
                                 {"OUTBIN", OnOutbin}};
const ReplyKeyword kConfigKeys[] = {{"INTRAY", OnConfigIntray}, {"DUPLEX", OnConfigDuplex},
                               {"OUT TRAYS", OnConfigOutTrays}, {"PAPER", SkipLineFn},
                               {"LANGUAGES", SkipLineFn},  {"USTATUS", SkipLineFn}, {"MEMORY", SkipLineFn}};

// The first keyword of the table at text; of several that match there,
// the longest ("POWERSAVETIME" is not the "POWERSAVE" variable).
const ReplyKeyword* ReplyMatch(const char* text, const ReplyKeyword* keys, size_t n) {
  const ReplyKeyword* best = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (ReplyStarts(text, keys[i].name) && (best == nullptr || std::strlen(keys[i].name) > std::strlen(best->name)))
      best = &keys[i];
  return best;
}

// Goes on from the place each handler returns. When the reply turns out unfinished, earlier lines
// have already been handled and are handled again once the reply is parsed from its start, so a
// handler has to bear being repeated.
int WalkLines(const char* text, LmPort* port, LmReplyState* st, const LmReplyEntry& e, const char** end) {
  const char* p = text;
  for (;;) {
    if (*p == '\f') {
      *end = p;
      return kLmReplyDone;
    }
    if (*p == 0) return kLmReplyUnfinished;
    const ReplyKeyword* k = ReplyMatch(p, e.keywords, e.keywordCount);
    if (k == nullptr) {
      // A line nobody knows in a reply that has already ended is passed
      // over with the reply: waiting would hold every later reply back.
      const char* ff = LmSkipToFormFeed(p);
      if (ff == nullptr) return kLmReplyUnfinished;
      *end = ff;
      return kLmReplyDone;
    }
    const char* next = nullptr;
    if (!k->fn(p + std::strlen(k->name), port, st, &next)) {
      // The same for a line its handler cannot take.
      const char* ff = LmSkipToFormFeed(p);
      if (ff == nullptr) return kLmReplyUnfinished;
      *end = ff;
      return kLmReplyDone;
    }
    p = next;
  }
}

int WalkVariables(const char* text, LmPort* port, LmReplyState* st, const LmReplyEntry& e, DWORD* flags,
                  const char** end) {
  const char* p = text;
  for (;;) {
    if (*p == '\f') {
      *end = p;
      // The flag tells the caller that a whole INFO VARIABLES reply went through; a CONFIG reply
      // uses this walker too but does not set it.
      if (e.walk == Walk::Variables && flags != nullptr) *flags |= LM_REPLY_VARIABLES_DONE;
      return kLmReplyDone;
    }
    if (*p == 0) return kLmReplyUnfinished;
    const ReplyKeyword* k = ReplyMatch(p, e.keywords, e.keywordCount);
    if (k != nullptr) {
      const char* next = nullptr;
      if (!k->fn(p + std::strlen(k->name), port, st, &next) && !st->skipping) return kLmReplyUnfinished;
      // A handled keyword counts as progress: with held at 0, LmParseReplies does not take the
      // same text for a stuck reply.
      st->held = 0;
    }
    // The walk moves by whole lines and ignores the handler's own next position. Lines that begin
    // with a tab belong to the line before and are passed over, as are lines with an unknown
    // keyword.
    const char* n = LmNextLine(p);
    if (n == nullptr) return kLmReplyUnfinished;
    p = n;
  }
}

int OnLinesReply(const char* text, LmPort* port, LmReplyState* st, DWORD*, const char** end);
int OnVariablesReply(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnConfigReply(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnInquire(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnPage(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnPageCount(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnServiceTag(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);
int OnDinquireLang(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end);

#define LM_KEYS(table) table, sizeof table / sizeof table[0]
const LmReplyEntry kReplies[] = {
    {"@PJL INFO STATUS", OnLinesReply, LM_KEYS(kStatusKeys), Walk::Lines},
    {"@PJL USTATUS EOJ", OnLinesReply, LM_KEYS(kEojKeys), Walk::Lines},
    {"@PJL USTATUS DEVICE", OnLinesReply, LM_KEYS(kStatusKeys), Walk::Lines},
    {"@PJL USTATUS JOB", OnLinesReply, LM_KEYS(kJobKeys), Walk::Lines},
    {"@PJL USTATUS PAGE", OnPage, nullptr, 0, Walk::None},
    {"@PJL INFO PAGECOUNT", OnPageCount, nullptr, 0, Walk::None},
    {"@PJL INFO VARIABLES", OnVariablesReply, LM_KEYS(kVariableKeys), Walk::Variables},
    {"@PJL INQUIRE", OnInquire, LM_KEYS(kVariableKeys), Walk::Inquire},
    {"@PJL INFO CONFIG", OnConfigReply, LM_KEYS(kConfigKeys), Walk::Config},
    {"@PJL INFO SERVICETAG", OnServiceTag, nullptr, 0, Walk::None},
    {"@PJL DINQUIRE LANG", OnDinquireLang, nullptr, 0, Walk::None},
};
#undef LM_KEYS

thread_local const LmReplyEntry* g_current = nullptr;  // the entry being dispatched (its walker's table)

// This and the next two handlers take their keyword table from g_current, so they can be called
// only after ReplyDispatch has set it.
int OnLinesReply(const char* text, LmPort* port, LmReplyState* st, DWORD*, const char** end) {
  return WalkLines(text, port, st, *g_current, end);
}

int OnVariablesReply(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end) {
  return WalkVariables(text, port, st, *g_current, flags, end);
}

int OnConfigReply(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end) {
  // Runs when a CONFIG reply begins, not when the same reply is taken up again. The test works
  // because ReplyDispatch sets continuation after the handler returns, so the state still
  // describes the call before.
  if (st->lastResult != kLmReplyUnfinished || st->continuation != g_current) {
    LmSetOptConfigFromInfo(1, 1, port);
    LmSetOptConfigFromInfo(1001, 1001, port);
  }
  return WalkVariables(text, port, st, *g_current, flags, end);
}

int OnInquire(const char* text, LmPort* port, LmReplyState* st, DWORD*, const char** end) {
  const char* ff = LmSkipToFormFeed(text);
  if (ff == nullptr) {
    st->skipping = 0;
    return kLmReplyUnfinished;
  }
  // Switches ValueOf to reading the next line: "TIMEOUT", a line end and "15" give the value "15".
  // The bit is cleared after the loop, or a later VARIABLES reply would be read the same way.
  st->inquire |= 1;
  const char* p = text;
  while (p < ff) {
    const ReplyKeyword* k = ReplyMatch(p, kVariableKeys, sizeof kVariableKeys / sizeof kVariableKeys[0]);
    if (k == nullptr) break;
    const char* next = nullptr;
    // A next position that is not ahead of p ends the loop, so it cannot run on the spot. The
    // reply still counts as done up to its form feed.
    if (!k->fn(p + std::strlen(k->name), port, st, &next) || next == nullptr || next <= p) break;
    p = next;
  }
  st->inquire &= ~1u;
  *end = ff;
  return kLmReplyDone;
}

// The single line of a reply without keywords; null until it is complete.
const char* SingleLine(const char* text) { return LmSkipLine(text); }

int OnPage(const char* text, LmPort* port, LmReplyState*, DWORD*, const char** end) {
  const char* after = SingleLine(text);
  if (after == nullptr || *after != '\f') return kLmReplyUnfinished;
  const DWORD n = LmParseDecimalA(text);
  if (n != 0) {
    LmLock(port);
    LmValueRow* row = ReplyRow(port, "PrintingJobInfo2");
    if (row != nullptr && row->value != nullptr) {
      auto* v = static_cast<uint8_t*>(row->value);
      row->dirty = 1;
      DWORD page = 0;
      std::memcpy(&page, v + kLmPageOffset, 4);
      // The row's page count grows by the difference from the last number reported: with 7 stored
      // and a progress of 2, a report of 3 makes it 8. A stored 0 means a new count, so progress
      // starts at 0 and a report of 4 gives 4. A repeated number adds nothing.
      if (page == 0) port->pageProgress = 0;
      if (n != port->pageProgress) {
        page += n - port->pageProgress;
        std::memcpy(v + kLmPageOffset, &page, 4);
        port->pageProgress = n;
      }
    }
    LmUnlock(port);
  }
  *end = after;
  return kLmReplyDone;
}

int OnPageCount(const char* text, LmPort* port, LmReplyState*, DWORD*, const char** end) {
  const char* after = SingleLine(text);
  if (after == nullptr || *after != '\f') return kLmReplyUnfinished;
  // The number starts after the first ten characters; a shorter line leaves the row alone. The
  // store is forced, so an equal count is delivered again as well.
  if (LineLength(text) >= kPageCountSkip) {
    const DWORD count = LmParseDecimalA(text + kPageCountSkip);
    LmLock(port);
    LmValueRow* row = ReplyRow(port, "PageCount");
    if (row != nullptr && LmStoreValue(row, &count, 1)) row->dirty = 1;
    LmUnlock(port);
  }
  *end = after;
  return kLmReplyDone;
}

int OnServiceTag(const char* text, LmPort* port, LmReplyState*, DWORD*, const char** end) {
  const char* after = SingleLine(text);
  const char* ff = after != nullptr ? LmSkipToFormFeed(after) : nullptr;
  if (ff == nullptr) return kLmReplyUnfinished;
  std::memset(port->serviceTag, 0, sizeof port->serviceTag);
  std::memcpy(port->serviceTag, text, std::min(LineLength(text), kServiceTagChars));
  // The port's copy is renewed with each reply, but the table row only during a refresh request
  // that has set this flag.
  if (port->statusRefreshFlag) {
    LmLock(port);
    LmValueRow* row = ReplyRow(port, "ServiceTag");
    const DWORD size = LmValueSize(row);
    if (row != nullptr && size >= sizeof port->serviceTag) {
      if (row->value == nullptr) row->value = LmAlloc(size);
      if (row->value != nullptr && std::memcmp(row->value, port->serviceTag, sizeof port->serviceTag) != 0) {
        std::memcpy(row->value, port->serviceTag, sizeof port->serviceTag);
        row->dirty = 1;
      }
    }
    LmUnlock(port);
  }
  *end = ff;
  return kLmReplyDone;
}

// The place in this list is the stored code, counted from 1: ENGLISH is 1 and JAPANESE 14. New
// names belong at the end, since inserting one would shift the codes after it; 0 stands for a
// language not listed.
const char* const kLanguages[] = {"ENGLISH", "FRENCH",     "GERMAN",  "ITALIAN", "SPANISH", "DANISH",    "DUTCH",
                                  "FINNISH", "NORWEGIAN",  "POLISH",  "PORTUGUESE", "SWEDISH", "CHINESE", "JAPANESE",
                                  "BRAZILIAN", "RUSSIAN",  "TURKISH", "CZECH",   "HUNGARIAN"};

int OnDinquireLang(const char* text, LmPort* port, LmReplyState*, DWORD*, const char** end) {
  const char* after = SingleLine(text);
  const char* ff = after != nullptr ? LmSkipToFormFeed(after) : nullptr;
  if (ff == nullptr) return kLmReplyUnfinished;
  const size_t line = std::min(LineLength(text), kLangChars);
  WORD code = 0;
  for (size_t i = 0; i < sizeof kLanguages / sizeof kLanguages[0] && code == 0; ++i) {
    const size_t n = std::strlen(kLanguages[i]);
    if (n <= line && std::strncmp(text, kLanguages[i], n) == 0) code = static_cast<WORD>(i + 1);
  }
  port->displayLang = code;
  if (port->statusRefreshFlag) SetNamed(port, "DisplayLang", code);
  *end = ff;
  return kLmReplyDone;
}

// One reply at text: 5 (*end at its form feed) or 6.
int ReplyDispatch(const char* text, LmPort* port, LmReplyState* st, DWORD* flags, const char** end) {
  const LmReplyEntry* entry = nullptr;
  for (const LmReplyEntry& e : kReplies) {
    if (ReplyStarts(text, e.prefix)) {
      entry = &e;
      break;
    }
  }
  const char* firstEnd = LineEnd(text);
  // Text that does not begin with "@" goes on with the entry that was left unfinished, whose
  // handler then gets the text from its start with no first line cut off.
  if (entry == nullptr && st->lastResult == kLmReplyUnfinished && st->continuation != nullptr && text[0] != '@') {
    g_current = st->continuation;
    return st->continuation->fn(text, port, st, flags, end);
  }
  if (entry != nullptr && firstEnd != nullptr) {
    const char* body = entry->walk == Walk::Inquire ? text + std::strlen(entry->prefix) + 1 : firstEnd + 1;
    // With nothing after the prefix yet, the body would begin beyond the terminator.
    if (entry->walk == Walk::Inquire && text[std::strlen(entry->prefix)] == 0) return kLmReplyUnfinished;
    g_current = entry;
    const int r = entry->fn(body, port, st, flags, end);
    st->continuation = entry;
    return r;
  }
  // An "@" line without its line feed may still grow into a known reply, so it is waited for.
  // Anything else that is unknown is dropped up to its form feed.
  if (text[0] != '@' || firstEnd != nullptr) {
    const char* ff = LmSkipToFormFeed(text);
    if (ff == nullptr) return kLmReplyUnfinished;
    *end = ff;
    return kLmReplyDone;
  }
  return kLmReplyUnfinished;
}

void AfterReply(LmPort* port, LmReplyState* st, int flush) {
  if (flush) {
    LmFlushValues(port);
    LmDeriveErrorValues(port, 1);
    LmSetPortStatus(port);
  }
  LmResetPrintingJobInfo(port, st, flush);
}

}  // namespace

const char* LmSkipLine(const char* text) {
  const char* nl = text != nullptr ? std::strchr(text, '\n') : nullptr;
  return nl != nullptr ? nl + 1 : nullptr;
}

// Steps over continuation lines, those that begin with a tab. Null means that the line, or a
// continuation of it, has no line feed yet.
const char* LmNextLine(const char* text) {
  const char* p = LmSkipLine(text);
  while (p != nullptr && *p == '\t') p = LmSkipLine(p);
  return p;
}

const char* LmSkipToFormFeed(const char* text) { return text != nullptr ? std::strchr(text, '\f') : nullptr; }

// Null and text without a leading digit give 0, so a caller cannot tell them from a real 0.
DWORD LmParseDecimalA(const char* text) {
  DWORD v = 0;
  for (const char* p = text; p != nullptr && *p >= '0' && *p <= '9'; ++p) v = v * 10 + static_cast<DWORD>(*p - '0');
  return v;
}

// Makes the state on first use and returns null when memory fails, which callers have to test.
// lastResult starts as done so that the first text is not taken for a continuation.
LmReplyState* LmReplyStateOf(LmPort* port) {
  if (port->replyState == nullptr) {
    auto* st = static_cast<LmReplyState*>(LmAlloc(sizeof(LmReplyState)));
    if (st != nullptr) st->lastResult = kLmReplyDone;
    port->replyState = st;
  }
  return static_cast<LmReplyState*>(port->replyState);
}

void LmReplyStateFree(LmPort* port) {
  auto* st = static_cast<LmReplyState*>(port->replyState);
  if (st == nullptr) return;
  LmFreeA(st->heldText);
  LmFree(st->jobRecord);
  LmFree(st);
  port->replyState = nullptr;
}

// Forgets the reply in progress; with full set it also drops the uncommitted job record and its
// marks. Without it, a record made in one reply can still be committed by a name in a later one.
void LmResetPrintingJobInfo(LmPort* port, LmReplyState* st, int full) {
  if (st == nullptr) return;
  LmLock(port);
  LmFreeA(st->heldText);
  st->heldText = nullptr;
  st->held = 0;
  st->continuation = nullptr;
  st->lastResult = kLmReplyDone;
  st->skipping = 0;
  st->inquire = 0;
  if (full) {
    st->further = 0;
    LmFree(st->jobRecord);
    st->jobRecord = nullptr;
    st->jobRecordSize = 0;
    st->jobMarks = 0;
  }
  st->repeat = 0;
  LmUnlock(port);
}

void LmReplyJobStart(LmPort* port) {
  LmReplyState* st = LmReplyStateOf(port);
  if (st == nullptr) return;
  FreshRecord(st);
  st->jobMarks = (st->jobMarks | LM_MARK_QUEUED | LM_MARK_STARTED) & ~LM_MARK_ENDED;
}

void LmReplyJobEnd(LmPort* port) {
  LmReplyState* st = LmReplyStateOf(port);
  if (st == nullptr) return;
  port->pageProgress = 0;
  LmLock(port);
  LmValueRow* row = ReplyRow(port, "PrintingJobInfo2");
  if (row != nullptr && row->value != nullptr) {
    FreshRecord(st);
    const auto* q = static_cast<LmJobValueQueue*>(port->jobValueQueue);
    const bool queued = q != nullptr && q->head != nullptr && q->head->value != nullptr;
    // The row's flags hold the marks of the job it shows. They are carried over with the end mark
    // added, and the queued mark is set afresh from whether the queue holds a value.
    st->jobMarks = (row->flags & ~LM_MARK_QUEUED) | (queued ? LM_MARK_QUEUED : 0) | LM_MARK_ENDED;
  }
  LmUnlock(port);
}

void LmReplyJobCommit(LmPort* port, DWORD jobId) {
  LmReplyState* st = LmReplyStateOf(port);
  if (st == nullptr) return;
  LmLock(port);
  LmValueRow* row = ReplyRow(port, "PrintingJobInfo2");
  if (st->jobRecord == nullptr || row == nullptr) {
    LmUnlock(port);
    return;
  }
  std::memcpy(st->jobRecord + kLmJobIdOffset, &jobId, 4);
  const bool rowHas = row->value != nullptr;
  const bool started = (st->jobMarks & LM_MARK_STARTED) != 0, ended = (st->jobMarks & LM_MARK_ENDED) != 0;
  const bool rowRunning = rowHas && (row->flags & LM_MARK_STARTED) && !(row->flags & LM_MARK_ENDED);
  bool pause = false;
  // The new record takes over the row when no job is running there, or when the row is empty. A
  // start while another job runs fails this test and is only queued below, so the running job
  // stays on show. An end with a value in the row goes to the last branch and replaces it.
  if ((!rowHas || !ended) && (!started || ended || !rowRunning)) {
    LmJobValueQueueFree(port);
    if (LmStoreValue(row, st->jobRecord, 1)) {
      row->flags = st->jobMarks;
      row->dirty = 1;
      LmJobValueQueueAdd(port, st->jobRecord, kLmPrintingJobInfo2Size, st->jobMarks);
    }
    port->pageProgress = 0;
  } else if (rowRunning && started && !ended) {
    LmJobValueQueueAdd(port, st->jobRecord, kLmPrintingJobInfo2Size, st->jobMarks);
  } else if (ended && rowHas) {
    if (LmStoreValue(row, st->jobRecord, 1)) {
      row->flags = st->jobMarks;
      row->dirty = 1;
    }
    port->pageProgress = 0;
    pause = true;
  }
  // The record is used up whichever branch ran, so a second NAME without a new START or END
  // commits nothing. The pause after an end comes once the lock is free, so that others are not
  // held up.
  LmFree(st->jobRecord);
  st->jobRecord = nullptr;
  st->jobRecordSize = 0;
  LmUnlock(port);
  if (pause) Sleep(kCommitPauseMs);
}

int LmParseReplies(const char* text, size_t* position, LmPort* port, DWORD* flags, int flush) {
  LmReplyState* st = LmReplyStateOf(port);
  if (st == nullptr || text == nullptr || position == nullptr) return kLmParseMore;
  const char* t = text + *position;
  const char* end = nullptr;
  int r;
  const bool wasSkipping = st->skipping != 0;
  if (wasSkipping) {
    end = LmSkipToFormFeed(t);
    // While skipping, an empty rest counts as done and moves the position by nothing; other text
    // without a form feed is skipped whole.
    r = end != nullptr || *t == 0 ? kLmReplyDone : kLmReplyUnfinished;
  } else {
    r = ReplyDispatch(t, port, st, flags, &end);
  }
  LmLock(port);
  st->lastResult = r;
  LmUnlock(port);
  if (r == kLmReplyDone) {
    // This also clears skipping, continuation and held text, so the next reply starts afresh.
    AfterReply(port, st, flush);
    *position += end != nullptr ? static_cast<size_t>(end - t) + 1 : 0;
    return kLmParsedOne;
  }
  if (wasSkipping) {
    *position += std::strlen(t);
    return kLmParseSkipping;
  }
  const size_t rest = std::strlen(t);
  LmLock(port);
  const bool same = st->held && st->heldText != nullptr && std::strcmp(st->heldText, t) == 0;
  // Gives up on a reply that no longer grows or is longer than the cap. If the same text comes
  // three times, the first call holds it, the second sets repeat and the third drops it, up to its
  // form feed if it has one.
  if ((same && st->repeat) || rest > kLmHeldReplyCap) {
    LmUnlock(port);
    LmResetPrintingJobInfo(port, st, 1);
    end = LmSkipToFormFeed(t);
    if (end != nullptr) {
      LmResetPrintingJobInfo(port, st, 1);
      *position += static_cast<size_t>(end - t) + 1;
      return kLmParsedOne;
    }
    // Set after the reset, which would clear it. Later calls then throw text away until a form
    // feed comes.
    st->skipping = 1;
    return kLmParseMore;
  }
  st->repeat = st->held && st->heldText != nullptr;
  LmFreeA(st->heldText);
  st->heldText = LmStrDupA(t);
  st->held = st->heldText != nullptr;
  LmUnlock(port);
  return kLmParseMore;
}
