// The job-control header builder: its size estimate, the code set, the
// appends every part writes through, the command records' conditions and
// bookkeeping, and the build in the printer's expected order.
#include "settings/jcl/JCL_Header.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/codepage/CodePage.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/jcl/JCL_Job.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Text.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Nine bytes: the escape, which the compiler ends at the '%' because that is no hex digit, and
// eight characters after it. HdrBuild passes that 9 as a literal, so the two must change together.
constexpr char kHdrUel[] = "\x1b%-12345X";
constexpr char16_t kHdrJobModeKeyword[] = u"@PJL JOB MODE=";
constexpr char16_t kHdrJobAttrKeyword[] = u"@PJL SET JOBATTR=";
constexpr char kHdrComment[] = "@PJL COMMENT ";
constexpr size_t kHdrRecordedChars = 127;  // the bookkeeping keeps 128 characters

constexpr uint32_t kHdrSizeSection = 2;
constexpr uint32_t kHdrFaxSectionA = 24;
constexpr uint32_t kHdrFaxSectionB = 25;
constexpr uint32_t kHdrSide2Bit = kDddCapabilityBit + 55;
constexpr uint32_t kHdrFinishingBit = kDddCapabilityBit + 45;

constexpr DDMID kHdrIdOption336 = 336;
constexpr DDMID kHdrIdNoSide2 = 16;

// Shared by the whole process: -1 is undecided, otherwise one of the kJclCodeSet values. Text
// appends pick their encoding from it, and so does the choice to write the JOB MODE line.
std::atomic<int> g_hdrCodeSet{-1};
std::atomic<JCL_OsClassProbe> g_hdrOsProbe{nullptr};

// Bookkeeping of one build: which command was written last.
struct HdrBookkeeping {
  bool emitted = false;
  std::u16string keyword;
  std::u16string attribute;
  uint32_t options = 0;
};

// The last unit of the record's text counts as its terminator and is not read, whatever it holds:
// with bytes 8 there are four units and at most three characters come back. The result is a copy,
// so it stays valid after the record is freed.
std::u16string HdrTextOf(const DDD_TEXT& t) {
  if (t.text == nullptr || t.bytes < 2) return {};
  std::u16string s;
  for (uint32_t i = 0; i + 1 < t.bytes / 2 && t.text[i] != 0; ++i) s.push_back(t.text[i]);
  return s;
}

std::u16string HdrRecorded(const std::u16string& s) { return s.substr(0, kHdrRecordedChars); }

// Version class 257 and a failed probe both end in jcl_GetCodeSet, which turns undecided into ANSI
// but leaves a UTF-8 choice made by an earlier build in place.
void HdrDecideCodeSet() {
  JCL_OsClassProbe probe = g_hdrOsProbe.load();
  uint16_t versionClass = 0;
  const int got = probe != nullptr ? probe(&versionClass) : sys_GetOSVersionClass(&versionClass);
  if (got == 1 && versionClass != 257) {
    g_hdrCodeSet.store(kJclCodeSetUtf8);
  } else {
    jcl_GetCodeSet();
  }
}

int32_t HdrFixed(JCL_JOB* job, const char* text) { return jcl_AppendBytes(job, text, std::strlen(text)); }

// ---- conditions -------------------------------------------------------------

bool HdrNumberOf(const uint8_t* p, uint16_t type, uint32_t room, int64_t* out) {
  // Numbers are widened to 64 bits so that signed and unsigned settings share one comparison: the
  // bytes FF FF FF FF become -1 for a LONG and 4294967295 for a ULONG. The memcpy allows unaligned
  // data, and room keeps the read inside the source.
  switch (type) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: {
      if (room < 4) return false;
      uint32_t v;
      std::memcpy(&v, p, 4);
      *out = type == DMA_TYPE_LONG || type == DMA_TYPE_FONTLONG ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
      return true;
    }
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: {
      if (room < 2) return false;
      uint16_t v;
      std::memcpy(&v, p, 2);
      *out = type == DMA_TYPE_SHORT ? int64_t{static_cast<int16_t>(v)} : int64_t{v};
      return true;
    }
    case DMA_TYPE_BYTE:
      if (room < 1) return false;
      *out = p[0];
      return true;
    default: return false;
  }
}

// Answers 1, 0 or a negative code for one condition, ignoring its connector. Operator 2 needs the
// setting to differ from the whole operand list; other operators need one operand to match. With
// the setting at 3 and operands 1 and 3, operator 1 gives 1 and operator 2 gives 0; with the
// setting at 5 the answers are swapped.
int32_t HdrEvalCondition(JCL_JOB* job, DDD_ELEMENT* c) {
  if (c->operand.length == 0 || c->operand.data == nullptr) return 0;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t value[8] = {};
  const uint16_t r = dma_GetValueEx(c->key, job->context->devmode, job->context->settings, &type, &size, value);
  if (r == DMA_ERR_RANGE) return JCL_ERR_BAD_ID;
  if (r != DMA_OK) return JCL_ERR_READ;
  // Must stay ahead of the reads of the count, data and length below, which take what the
  // expansion left in the element.
  if (c->operand.type == DDD_TYPE_ARRAY && ddd_ExpandValueArray(c->file, c) != DDD_OK) return -1;
  // With nothing to compare, "differs from the list" holds and every other operator fails.
  if (c->operandCount == 0) return c->op == 2 ? 1 : 0;
  const auto* data = static_cast<const uint8_t*>(c->operand.data);
  const uint32_t stride = c->operand.length;
  for (uint16_t i = 0; i < c->operandCount; ++i) {
    const void* operand = c->operand.type == DMA_TYPE_STRING ? c->operand.data : data + size_t{i} * stride;
    int32_t cmp;
    if (c->operand.type == DMA_TYPE_STRING) {
      // The setting's text, read only within its field.
      const char16_t* text = nullptr;
      std::memcpy(&text, value, sizeof text);
      const std::u16string bounded = jcl_FieldText(text, size);
      cmp = jcl_CompareValue(operand, c->op, c->operand.type, type, size, bounded.c_str());
    } else {
      // Each operand's room is its stride; the comparison reads no more.
      uint8_t one[4] = {};
      std::memcpy(one, operand, stride < 4 ? stride : 4);
      // The bytes the operand's type needs. A smaller stride is an error, since the zeros left in
      // the buffer would otherwise be compared as part of the number.
      const uint32_t need = c->operand.type == DMA_TYPE_BYTE ? 1
                            : c->operand.type == DMA_TYPE_SHORT || c->operand.type == DMA_TYPE_USHORT ? 2 : 4;
      if (stride < need) return JCL_ERR_VALUE_SIZE;
      cmp = jcl_CompareValue(one, c->op, c->operand.type, type, size, value);
    }
    if (cmp < 0) return cmp;
    if (c->op == 2) {
      if (cmp == 0) return 0;  // an equal operand
    } else if (cmp == 1) {
      return 1;
    }
    // A text operand is one string, not an array with a stride, so a second pass would only repeat
    // the same comparison.
    if (c->operand.type == DMA_TYPE_STRING) break;
  }
  return c->op == 2 ? 1 : 0;
}

// From the condition after start: where a forward scan stops and with what.
size_t HdrScan(const DDD_LIST& list, size_t start, uint8_t startConnector, bool s, bool* result) {
  // Called once the outcome of a run is settled: s is true after a true condition with connector
  // 2, false after a false one with connector 1. The conditions passed over are not evaluated;
  // only their connectors are read. The caller answers 1 when *result is true and otherwise
  // resumes behind the returned index, where the list count means there is nothing left.
  const size_t n = list.count;
  for (size_t j = start + 1; j < n; ++j) {
    const uint8_t c = list.items[j].connector;
    if (c == 3 || c == 4) {
      *result = s;
      return j;
    }
    // Connector 5 negates the run and demands that what follows holds too. A false run therefore
    // becomes true and evaluation goes on right behind it; a true run becomes false, and the rest
    // is skipped through the next 3, 4 or 6.
    if (c == 5) {
      *result = false;
      if (!s) return j;
      for (size_t k = j + 1; k < n; ++k) {
        const uint8_t d = list.items[k].connector;
        if (d == 3 || d == 4 || d == 6) return k;
      }
      return n;
    }
    if (c == 6) {
      *result = !s;
      return j;
    }
    // A settled run of connector 2 stops at the first connector 1. With connectors 2, 1, 4 and a
    // true first condition, the second is skipped, the scan stops at index 1 and the third decides
    // the answer.
    if ((startConnector == 2 && c == 1) || (startConnector == 1 && c == 0)) {
      *result = false;
      return j;
    }
  }
  *result = s;
  return n;
}

// Walks the list from the left, where a condition's connector tells how it joins the next one. An
// empty list applies. With connectors 1 and 4, true and true reach the second condition and give
// 1; if the first is false, HdrScan stops at index 1 with false, the walk resumes at 2, past the
// end, and the answer is 0. A negative code from a condition ends the walk.
int32_t HdrEvalConditions(JCL_JOB* job, DDD_LIST& list) {
  if (list.count == 0) return 1;
  size_t i = 0;
  while (i < list.count) {
    DDD_ELEMENT* c = &list.items[i];
    const int32_t r = HdrEvalCondition(job, c);
    if (r < 0) return r;
    bool f = r == 1;
    const uint8_t connector = c->connector;
    // 5 and 6 negate the condition itself as well, so f already holds the negated outcome in the
    // cases below.
    if (connector == 5 || connector == 6) f = !f;
    switch (connector) {
      case 1: case 2: {
        // Connector 1 is settled by a false condition and connector 2 by a true one. Otherwise the
        // next condition decides.
        const bool starts = connector == 1 ? !f : f;
        if (!starts) {
          ++i;
          break;
        }
        bool result = false;
        const size_t stop = HdrScan(list, i, connector, connector == 2, &result);
        if (result) return 1;
        i = stop + 1;
        break;
      }
      // Closes an alternative: true settles the whole list, false moves on to the next
      // alternative.
      case 3:
        if (f) return 1;
        ++i;
        break;
      case 4: case 6:
        return f ? 1 : 0;
      case 5: {
        if (f) {
          ++i;
          break;
        }
        // The negated part failed, so the rest of this alternative cannot hold; evaluation resumes
        // after the connector that closes it, or answers 0 if none does.
        size_t k = i + 1;
        while (k < list.count) {
          const uint8_t d = list.items[k].connector;
          if (d == 3 || d == 4 || d == 6) break;
          ++k;
        }
        if (k >= list.count) return 0;
        i = k + 1;
        break;
      }
      default:
        return JCL_ERR_CONNECTOR;
    }
  }
  return 0;
}

// ---- bookkeeping --------------------------------------------------------------

// The attribute name of a JOBATTR value text: up to and including its
// first '=', without a leading double quote; empty without '='.
std::u16string HdrAttributeName(const std::u16string& t) {
  // Both `"ABC=1"` and `ABC=` give `ABC=`, so a text that brings its own quote matches one that
  // HdrComposeCommand quotes.
  const size_t eq = t.find(u'=');
  if (eq == std::u16string::npos) return {};
  std::u16string name = t.substr(0, eq + 1);
  if (!name.empty() && name[0] == u'"') name.erase(0, 1);
  return name;
}

// Below format level 1280 the bit counts as clear, whatever value2 holds.
bool HdrHasValue2Bit(const JCL_JOB* job, const DDD_RECORD* r) {
  return job->mainFile->formatLevel >= 1280 && (r->value2 & 1) != 0;
}

// True: skip the record.
bool HdrIsCommandDone(JCL_JOB* job, HdrBookkeeping* book, const DDD_RECORD* r, const std::u16string& k,
                   const std::u16string& t) {
  // Neighbouring records with the same keyword act as alternatives: once one is written, those
  // after it are skipped. Only the last keyword is kept, so with A, B, A the second A can be
  // written again. JOBATTR lines share one keyword when jcl_Q holds, so they are told apart by
  // attribute name, looked up inside the last recorded JOBATTR text. Other keywords leave that
  // text alone.
  bool done;
  if (!jcl_Q(job) || t.empty() || k != kHdrJobAttrKeyword) {
    done = book->emitted && HdrRecorded(k) == book->keyword;
  } else {
    const std::u16string name = HdrAttributeName(t);
    done = book->emitted && !name.empty() && book->attribute.find(name) != std::u16string::npos;
  }
  if (done) return true;
  // With option bit 0 set, a record without the value2 bit is not written but is booked as if it
  // were, so alternatives behind it with the same keyword are skipped too. This happens before its
  // conditions are evaluated.
  if ((book->options & 1) != 0 && !HdrHasValue2Bit(job, r)) {
    book->keyword = HdrRecorded(k);
    if (jcl_Q(job) && k == kHdrJobAttrKeyword) book->attribute = HdrRecorded(t);
    book->emitted = true;
    return true;
  }
  return false;
}

// Call it only after the command and its line end are in the buffer. A command booked without
// being written would suppress the alternatives that follow it.
void HdrRecord(JCL_JOB* job, HdrBookkeeping* book, const std::u16string& k, const std::u16string& t) {
  book->keyword = HdrRecorded(k);
  if (jcl_Q(job) && k == kHdrJobAttrKeyword) book->attribute = HdrRecorded(t);
  book->emitted = true;
}

// ---- commands -------------------------------------------------------------------

int32_t HdrComposeCommand(JCL_JOB* job, const DDD_RECORD* r) {
  // Three forms come out of one record. Setting id 0 writes keyword and text as they stand.
  // Without jcl_Q the setting follows the keyword and the record's text is not used. With jcl_Q
  // the text opens a quoted value: keyword `@PJL SET JOBATTR=` and text `ABC=` give `@PJL SET
  // JOBATTR="ABC=`, then the setting and a closing quote. Returns the bytes added, 0 for a command
  // left out, or a negative code.
  const std::u16string k = HdrTextOf(r->textA);
  const std::u16string t = HdrTextOf(r->textB);
  const DDMID d = r->value;
  if (k.empty()) return JCL_ERR_NO_KEYWORD;
  if (d == 0) {
    if (t.empty()) return JCL_ERR_NO_VALUE_TEXT;
    const int32_t a = jcl_AppendText(job, k);
    if (a < 0) return a;
    const int32_t b = jcl_AppendText(job, t);
    return b < 0 ? b : a + b;
  }
  // Remembered because the keyword may already be in the buffer when the setting turns out to have
  // no value.
  const size_t start = job->length;
  // In this form every negative code goes up and ends the build; only the form below can drop a
  // command and carry on.
  if (!jcl_Q(job)) return jcl_ComposeSetting(job, k, d);
  bool quoted = !t.empty();
  std::u16string keyword = k;
  if (quoted) {
    keyword += u'"';
    keyword += t;
  } else if (jcl_TypeOf(job, d) == DMA_TYPE_STRING && d != 435) {
    keyword += u'"';
    quoted = true;
  }
  int32_t n = jcl_ComposeSetting(job, keyword, d);
  // A full buffer is never passed over: the header would go out short.
  if (n == JCL_ERR_COPY) return n;
  if (n < 0) {
    // A quoted command without a value is left out, and the header goes on.
    jcl_Truncate(job, start);
    return 0;
  }
  if (n > 0 && quoted) {
    const int32_t q = jcl_AppendBytes(job, "\"", 1);
    if (q < 0) return q;
    n += q;
  }
  return n;
}

// Reads command record number (1-based): 1 with the record, 0 at the end
// of the index, or a negative code.
int32_t HdrReadCommand(JCL_JOB* job, uint16_t number, DDD_RECORD** r) {
  // On 1 the caller owns the record and must release it with ddd_FreeRecord before reading the
  // next.
  const uint16_t rc = ddd_ReadIndexedRecord(1, job->mainFile, job->linked, 15, number, r);
  if (rc == DDD_NO_ENTRY) return 0;
  if (rc != DDD_OK) return JCL_ERR_RECORD;
  return 1;
}

// Writes the first applicable JOB MODE record ahead of the other commands. Finding none is an
// error that fails the whole build, not an omitted line.
int32_t HdrJobModeLine(JCL_JOB* job, HdrBookkeeping* book) {
  // The counter is wider than the record number on purpose: a 16-bit one would wrap from 0xFFFF to
  // 0 and the loop could not end.
  for (uint32_t number = 1; number <= 0xFFFF; ++number) {
    DDD_RECORD* r = nullptr;
    const int32_t got = HdrReadCommand(job, static_cast<uint16_t>(number), &r);
    if (got == 0) return JCL_ERR_NO_VALUE;
    if (got < 0) return got;
    const std::u16string k = HdrTextOf(r->textA);
    const std::u16string t = HdrTextOf(r->textB);
    int32_t result = 0;
    bool found = false;
    if (k == kHdrJobModeKeyword && !HdrIsCommandDone(job, book, r, k, t)) {
      result = HdrEvalConditions(job, r->settings);
      if (result > 0) {
        found = true;
        result = HdrComposeCommand(job, r);
        if (result >= 0) {
          const int32_t e = jcl_WriteLineEnd(job);
          result = e < 0 ? e : result + e;
          // Booking the line here makes HdrBuild's own pass skip the JOB MODE records it meets
          // before another command is written.
          HdrRecord(job, book, k, t);
        }
      }
    }
    // Reached whether the record was written, skipped or failed, so the checks on result have to
    // stay below it.
    ddd_FreeRecord(&r, DDD_OWN_KIND);
    if (result < 0) return result;
    if (found) return result;
  }
  return JCL_ERR_NO_VALUE;
}

// The finishing capability bit decides which setting is asked last: 465 must be 2 with it, 1328
// non-zero without it. jcl_Value answers 0 for a setting it cannot read, which here means no
// booklet line.
bool HdrBookletWanted(JCL_JOB* job) {
  if (jcl_Value(job, 321) != 2 || (job->flags & 0x4000000) == 0 || jcl_Value(job, 446) != 1) return false;
  return jcl_CapBit(job, kHdrFinishingBit) ? jcl_Value(job, 465) == 2 : jcl_Value(job, 1328) != 0;
}

// Runs where the data file places a record whose keyword starts with '%', so that record fixes the
// position of these lines. HdrBuild adds no line end after them; the booklet line gets its own
// here.
int32_t HdrBuiltInBlocks(JCL_JOB* job) {
  int32_t total = 0;
  if (HdrBookletWanted(job)) {
    uint32_t offset = 0;
    const int32_t n = jcl_PutBookletTrayLine(job, &offset);
    if (n < 0) return n;
    // An offset is reported only when the value was 0 and a blank field was reserved. A value
    // already known leaves 0, which tells the caller there is nothing to patch.
    job->context->bookletOffset = job->context->bookletValue == 0 ? offset : 0;
    total += n;
    if (n > 0) {
      const int32_t e = jcl_WriteLineEnd(job);
      if (e < 0) return e;
      total += e;
    }
  }
  if (job->context->helperLines != 0) {
    const int32_t n = jcl_PutHelperLines(job);
    if (n < 0) return n;
    total += n;
  }
  if (job->deviceClass == 2 ||
      (job->deviceClass == 4 && jcl_Value(job, 334) == 5 && jcl_Value(job, 4125) != 0)) {
    const int32_t n = jcl_PutFaxCommandsIfAny(job);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

int32_t HdrCommentLines(JCL_JOB* job) {
  JCL_LOCAL_TIME now{};
  jcl_GetLocalTime(&now);
  char line[64];
  std::snprintf(line, sizeof line, "%sDATE=%02d/%02d/%04d\n", kHdrComment, now.month, now.day, now.year);
  int32_t n = HdrFixed(job, line);
  if (n < 0) return n;
  // The time is read again for its own line.
  jcl_GetLocalTime(&now);
  std::snprintf(line, sizeof line, "%sTIME=%02d:%02d:%02d\n", kHdrComment, now.hour, now.minute, now.second);
  n = HdrFixed(job, line);
  if (n < 0) return n;
  // A pair of two zeros ends a range list, so 0x0000 to 0xFFFF is a real range: its upper bound is
  // not 0.
  static constexpr JCL_BYTE_RANGE kSingles[] = {{0x20, 0x7E}, {0xA1, 0xDF}, {0, 0}};
  static constexpr JCL_BYTE_RANGE kAnyDouble[] = {{0x0000, 0xFFFF}, {0, 0}};
  const char16_t* name = job->context->documentName;
  // A name that fails the check, or that the ANSI code page cannot take, only costs the DNAME
  // line; the header goes on. The check uses the ANSI form even when the header is UTF-8.
  if (name != nullptr && jcl_IsPrintableText(name, kSingles, kAnyDouble, nullptr, nullptr, 0) == 1) {
    // Double quotes pass the range check and are removed here, so a name made only of quotes ends
    // up empty and gets no line.
    const std::u16string clean = jcl_CleanText(name);
    if (!clean.empty()) {
      n = HdrFixed(job, kHdrComment);
      if (n >= 0) n = HdrFixed(job, "DNAME=");
      if (n >= 0) n = jcl_AppendText(job, clean);
      if (n >= 0) n = jcl_WriteLineEnd(job);
      if (n < 0) return n;
    }
  }
  return 0;
}

// Writes the parts in order and stops at the first negative code, leaving a partial buffer for
// jcl_BuildHeader to blank. The bookkeeping lives for one build and is shared by the JOB MODE line
// and the record loop.
int32_t HdrBuild(JCL_JOB* job) {
  HdrBookkeeping book;
  if (jcl_Value(job, kHdrIdOption336) == 1) book.options |= 1;
  int32_t r = jcl_AppendBytes(job, kHdrUel, 9);
  if (r < 0) return r;
  // The code set must be settled by now: these two lines announce UTF-8 before the first line that
  // can hold job text, the document name.
  if (jcl_GetCodeSet() == kJclCodeSetUtf8) {
    r = HdrJobModeLine(job, &book);
    if (r < 0) return r;
    r = HdrFixed(job, "@PJL SET STRINGCODESET=UTF8\n");
    if (r < 0) return r;
  }
  r = HdrCommentLines(job);
  if (r < 0) return r;
  if (jcl_CapBit(job, kHdrSide2Bit) && jcl_Value(job, kHdrIdNoSide2) != 1) {
    char line[48];
    // The width of 5 holds the largest 16-bit value, 65535, so the field has the same length for
    // every value and can be overwritten in place.
    std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%5d\n", job->context->side2Value);
    // Taken before the append, so it points at the '@' of the line; the number field starts 23
    // bytes further on.
    job->context->side2Offset = static_cast<uint32_t>(job->length);
    r = HdrFixed(job, line);
    if (r < 0) return r;
  }
  for (uint32_t number = 1; number <= 0xFFFF; ++number) {
    DDD_RECORD* rec = nullptr;
    const int32_t got = HdrReadCommand(job, static_cast<uint16_t>(number), &rec);
    if (got == 0) break;
    if (got < 0) return got;
    const std::u16string k = HdrTextOf(rec->textA);
    const std::u16string t = HdrTextOf(rec->textB);
    int32_t result = 0;
    if (!HdrIsCommandDone(job, &book, rec, k, t)) {
      result = HdrEvalConditions(job, rec->settings);
      if (result > 0) {
        // A '%' keyword is a marker and is not written itself. Its blocks are not booked through
        // HdrRecord either.
        if (!k.empty() && k[0] == u'%') {
          result = HdrBuiltInBlocks(job);
        } else {
          result = HdrComposeCommand(job, rec);
          // A result of 0 means the command was left out: no line end, which would leave an empty
          // line, and no booking, so the next record with this keyword still gets its chance.
          if (result > 0) {
            const int32_t e = jcl_WriteLineEnd(job);
            result = e < 0 ? e : result + e;
            if (e >= 0) HdrRecord(job, &book, k, t);
          }
        }
      }
    }
    ddd_FreeRecord(&rec, DDD_OWN_KIND);
    if (result < 0) return result;
  }
  return static_cast<int32_t>(job->length);
}

}  // namespace

// ---- code set ---------------------------------------------------------------

int jcl_GetCodeSet() {
  // The exchange succeeds only from -1, so the first read settles on ANSI and later reads leave
  // the value alone. HdrDecideCodeSet can still store UTF-8 afterwards.
  int expected = -1;
  g_hdrCodeSet.compare_exchange_strong(expected, kJclCodeSetAnsi);
  return g_hdrCodeSet.load();
}

void jcl_ResetCodeSet() { g_hdrCodeSet.store(-1); }

void jcl_SetOsClassProbe(JCL_OsClassProbe probe) { g_hdrOsProbe.store(probe); }

// ---- appends ------------------------------------------------------------------

bool jcl_CapBit(const JCL_JOB* job, uint32_t bit) { return ddd_TestCapabilityBit(job->words, bit) != 0; }

// The one place that puts bytes into the buffer. It keeps length + 1 within capacity, so the
// terminator fits: with capacity 10 and length 4, five bytes are accepted and six refused. A
// refused append changes nothing.
int32_t jcl_AppendBytes(JCL_JOB* job, const char* bytes, size_t n) {
  if (job->out == nullptr || job->length + n + 1 > job->capacity) return JCL_ERR_COPY;
  std::memcpy(job->out + job->length, bytes, n);
  job->length += n;
  job->out[job->length] = '\0';
  return static_cast<int32_t>(n);
}

// Takes UTF-16 and writes the header's code set, so the count returned is in encoded bytes, not
// characters.
int32_t jcl_AppendText(JCL_JOB* job, const std::u16string& text) {
  std::string bytes;
  const bool ok = jcl_GetCodeSet() == kJclCodeSetUtf8 ? CP_Utf16ToUtf8(text, &bytes)
                                                      : CP_FromWide(CP_ACP, text, &bytes);
  if (!ok) return JCL_ERR_CONVERT;
  return jcl_AppendBytes(job, bytes.data(), bytes.size());
}

int32_t jcl_AppendText(JCL_JOB* job, const char16_t* text) {
  if (text == nullptr) return JCL_ERR_CONVERT;
  return jcl_AppendText(job, std::u16string(text));
}

// ANSI bytes may be copied unchanged only into an ANSI header; for UTF-8 they go through UTF-16
// first.
int32_t jcl_AppendAnsi(JCL_JOB* job, const char* text) {
  if (text == nullptr) return JCL_ERR_COPY;
  if (jcl_GetCodeSet() != kJclCodeSetUtf8) return jcl_AppendBytes(job, text, std::strlen(text));
  std::u16string wide;
  if (!CP_ToWide(CP_ACP, text, &wide)) return JCL_ERR_CONVERT;
  return jcl_AppendText(job, wide);
}

// If the value fails, the keyword stays in the buffer; a caller that wants to continue has to
// truncate back to its own start.
int32_t jcl_AppendPair(JCL_JOB* job, const char16_t* keyword, const char16_t* value) {
  const int32_t a = jcl_AppendText(job, keyword);
  if (a < 0) return a;
  const int32_t b = jcl_AppendText(job, value);
  return b < 0 ? b : a + b;
}

int32_t jcl_WriteLineEnd(JCL_JOB* job) { return jcl_AppendBytes(job, "\n", 1); }

// Only shortens. A length at or beyond the current one is ignored, so the terminator is never
// written past the used part.
void jcl_Truncate(JCL_JOB* job, size_t length) {
  if (length >= job->length) return;
  job->length = length;
  job->out[length] = '\0';
}

// ---- setting reads --------------------------------------------------------------

int32_t jcl_ReadNumber(const JCL_JOB* job, DDMID id, uint32_t* value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  const uint16_t r = dma_GetValueEx(id, job->context->devmode, job->context->settings, &type, &size, v);
  if (r == DMA_ERR_RANGE) return JCL_ERR_BAD_ID;
  if (r != DMA_OK || type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return JCL_ERR_READ;
  // Four bytes are copied whatever the setting's size; v starts zeroed, so bytes the read does not
  // fill come out as 0. On the error returns above, *value is left untouched.
  std::memcpy(value, v, 4);
  return 1;
}

int32_t jcl_ReadText(const JCL_JOB* job, DDMID id, std::u16string* text) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  const uint16_t r = dma_GetValueEx(id, job->context->devmode, job->context->settings, &type, &size, v);
  if (r == DMA_ERR_RANGE) return JCL_ERR_BAD_ID;
  if (r != DMA_OK || type != DMA_TYPE_STRING) return JCL_ERR_READ;
  const char16_t* p = nullptr;
  // For a text setting the buffer holds a pointer to the field, not the characters, and size is
  // the field's length in bytes.
  std::memcpy(&p, v, sizeof p);
  // The field may lack its terminator: it is read only within its size.
  *text = jcl_FieldText(p, size);
  return 1;
}

// The variant for callers without a JCL_JOB. 0 stands for a missing devmode, a failed read and a
// text or font setting as well as for a real 0.
uint32_t jcl_NumberOf(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (devmode == nullptr || dma_GetValueEx(id, devmode, settings, &type, &size, v) != DMA_OK ||
      type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT)
    return 0;
  uint32_t n = 0;
  std::memcpy(&n, v, 4);
  return n;
}

// Use jcl_ReadNumber instead where an unreadable setting must be told apart from a value of 0.
uint32_t jcl_Value(const JCL_JOB* job, DDMID id) {
  uint32_t v = 0;
  return jcl_ReadNumber(job, id, &v) == 1 ? v : 0;
}

uint16_t jcl_TypeOf(const JCL_JOB* job, DDMID id) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, job->context->devmode, job->context->settings, &type, &size, v) != DMA_OK) return 0;
  return type;
}

// Units are put together from single bytes, low byte first, so the field needs no alignment. An
// odd last byte is ignored: 5 bytes give at most two characters. A null field gives an empty text.
std::u16string jcl_FieldText(const void* field, uint32_t bytes) {
  std::u16string s;
  const auto* b = static_cast<const uint8_t*>(field);
  for (uint32_t i = 0; b != nullptr && i + 1 < bytes; i += 2) {
    const auto c = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// ---- texts -----------------------------------------------------------------------

std::u16string jcl_CleanText(const char16_t* text, bool faxField) {
  std::u16string s;
  for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
    const char16_t c = *p;
    // A double quote would close a quoted PJL value early, and a control character such as a line
    // feed would end the line.
    if (c < 0x20 || c == 0x7F || c == u'"') continue;
    // Braces delimit the fields of a fax line, so they cannot appear inside one.
    if (faxField && (c == u'{' || c == u'}' || c == u'\'')) continue;
    s.push_back(c);
  }
  return s;
}

std::string jcl_CleanAnsi(const char* text, size_t size) {
  std::string s;
  for (size_t i = 0; text != nullptr && i < size && text[i] != 0; ++i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // would be dropped as control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '"') continue;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

bool jcl_ToAnsi(const char16_t* text, std::string* out) {
  out->clear();
  if (text == nullptr) return false;
  return CP_FromWide(CP_ACP, text, out);
}

// Cuts to at most limit bytes without splitting a double-byte character: two such characters, 4
// bytes, with limit 3 are cut to 2 bytes. A lead byte at the very end, with no trail byte, counts
// as one.
void jcl_ClipAnsi(std::string* text, size_t limit) {
  if (text->size() <= limit) return;
  size_t keep = 0;
  for (size_t i = 0; i < text->size();) {
    const size_t w = IsDBCSLeadByte(static_cast<BYTE>((*text)[i])) && i + 1 < text->size() ? 2 : 1;
    if (i + w > limit) break;
    i += w;
    keep = i;
  }
  text->resize(keep);
}

int jcl_IsPrintableText(const char16_t* text, const JCL_BYTE_RANGE* singles, const JCL_BYTE_RANGE* doubles,
                        const uint8_t* refusedSingles, const uint16_t* refusedDoubles, uint32_t flags) {
  std::string a;
  if (!jcl_ToAnsi(text, &a)) return 0;
  // A null range list allows nothing, so a text with a character of that width is refused.
  auto within = [](const JCL_BYTE_RANGE* r, uint16_t v) {
    for (; r != nullptr && !(r->low == 0 && r->high == 0); ++r)
      if (v >= r->low && v <= r->high) return true;
    return false;
  };
  // Stays true for an empty text too, which is therefore refused unless flags bit 0 is set.
  bool blank = true;
  for (size_t i = 0; i < a.size();) {
    const auto b = static_cast<uint8_t>(a[i]);
    // A lead byte that ends the text has no partner and is judged as a single byte below.
    if (IsDBCSLeadByte(b) && i + 1 < a.size()) {
      const uint16_t pair = static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(a[i + 1]));
      if (!within(doubles, pair)) return 0;
      for (const uint16_t* p = refusedDoubles; p != nullptr && *p != 0; ++p)
        if (*p == pair) return 0;
      // The pair 0x8140 counts as a blank just like 0x20, so a text made only of these two is
      // blank.
      if (pair != 0x8140) blank = false;
      i += 2;
      continue;
    }
    if (!within(singles, b)) return 0;
    for (const uint8_t* p = refusedSingles; p != nullptr && *p != 0; ++p)
      if (*p == b) return 0;
    if (b != 0x20) blank = false;
    ++i;
  }
  if (blank && (flags & 1) == 0) return 0;
  return 1;
}

// ---- comparison --------------------------------------------------------------------

int32_t jcl_CompareValue(const void* operand, uint8_t op, uint16_t operandType, uint16_t valueType,
                         uint32_t valueSize, const void* value) {
  if (operand == nullptr || value == nullptr) return JCL_ERR_COMPARE_TYPE;
  // There is no conversion between types: a SHORT operand against a LONG setting is an error even
  // when the numbers are equal.
  if (operandType != valueType) return JCL_ERR_TYPE_MISMATCH;
  const bool equalOp = op == 1 || op == 7 || op == 8 || op == 10 || op == 11 || op == 12;
  if (!equalOp && (op < 2 || op > 6)) return JCL_ERR_OPERATOR;
  // Flags and texts accept only 1 and 2. The other equality codes, such as 7, pass the check above
  // but are refused here.
  if ((valueType == DMA_TYPE_FLAG || valueType == DMA_TYPE_STRING) && !(op == 1 || op == 2))
    return JCL_ERR_TEXT_OPERATOR;
  if (valueType == DMA_TYPE_STRING) {
    const auto* a = static_cast<const char16_t*>(operand);
    const auto* b = static_cast<const char16_t*>(value);
    const bool same = std::u16string(a) == std::u16string(b);
    // Operator 1 wants equal texts and 2 wants different ones: for operator 2 with different texts
    // both sides are false, so the answer is 1.
    return (op == 1) == same ? 1 : 0;
  }
  uint32_t expected = 0;
  switch (valueType) {
    case DMA_TYPE_FLAG: case DMA_TYPE_LONG: case DMA_TYPE_ULONG: case DMA_TYPE_FONTLONG: expected = 4; break;
    case DMA_TYPE_SHORT: case DMA_TYPE_USHORT: expected = 2; break;
    case DMA_TYPE_BYTE: expected = 1; break;
    default: return JCL_ERR_VALUE_SIZE;
  }
  if (valueSize != expected) return JCL_ERR_VALUE_SIZE;
  int64_t a = 0, b = 0;
  HdrNumberOf(static_cast<const uint8_t*>(operand), valueType, 4, &a);
  HdrNumberOf(static_cast<const uint8_t*>(value), valueType, 4, &b);
  // Any non-zero flag is true, so 1 and 5 compare as equal.
  if (valueType == DMA_TYPE_FLAG) {
    a = a != 0;
    b = b != 0;
  }
  bool r;
  switch (op) {
    case 2: r = a != b; break;
    case 3: r = a > b; break;
    case 4: r = a >= b; break;
    case 5: r = a < b; break;
    case 6: r = a <= b; break;
    default: r = a == b; break;
  }
  return r ? 1 : 0;
}

// ---- size and build ----------------------------------------------------------------

int32_t jcl_GetHeaderSize(DDD_FILE* mainFile, DDD_FILE* linked) {
  if (mainFile == nullptr) return JCL_ERR_NO_SIZE;
  // Read as signed, so a stored size above INT32_MAX turns negative and is refused along with 0.
  const auto s = static_cast<int32_t>(ddd_GetSectionValue(mainFile, kHdrSizeSection, 4, 0));
  if (s <= 0) return JCL_ERR_NO_SIZE;
  const uint32_t f = ddd_GetSectionValue(mainFile, 26, 4, 0);
  const bool q = (f & kJclQuoted) != 0;
  // Summed in 64 bits so that the additions cannot overflow before the final check. With a stored
  // size of 1000, none of these flags and no fax class, the result is 1000 + 285 + 47 + 718 =
  // 2050.
  int64_t size = int64_t{s} + 9 + 98 + 178;
  if (q) size += 20;
  if ((f & 0x4000000) != 0) size += q ? 41 : 23;
  if ((f & 4) != 0) size += q ? 37 : 18;
  if ((f & 8) != 0) size += q ? 67 : 48;
  if ((f & 0x200000) != 0) size += q ? 66 : 47;
  size += q ? 66 : 47;
  DDD_MODEL model{mainFile, linked, nullptr, nullptr, nullptr};
  const int deviceClass = ddd_GetDeviceClass(&model);
  if (deviceClass == 2 || deviceClass == 4) {
    const uint32_t a = ddd_GetSectionValue(mainFile, kHdrFaxSectionA, 2, 0);
    const uint32_t b = ddd_GetSectionValue(mainFile, kHdrFaxSectionB, 2, 0);
    if (a == 0 || b == 0) return JCL_ERR_NO_SIZE;
    // Widened before the multiplication, since two 16-bit factors can exceed 32 signed bits.
    // Values 10 and 100 without the quoted flag add 1021; a zero factor has already failed the
    // estimate.
    size += int64_t{a} * b + (q ? 40 : 21);
  }
  size += 3 * (13 + 221) + 6 + 5 + 5;
  return size > INT32_MAX ? JCL_ERR_NO_SIZE : static_cast<int32_t>(size);
}

int32_t jcl_BuildHeader(DDD_FILE* mainFile, DDD_FILE* linked, JCL_JOB_CONTEXT* context, char* out,
                        size_t capacity) {
  if (mainFile == nullptr || linked == nullptr || context == nullptr || out == nullptr || capacity == 0 ||
      context->devmode == nullptr)
    return JCL_ERR_COPY;
  // Capacity is at least 1 here, so out is an empty string even before the first append.
  out[0] = '\0';
  JCL_JOB job{};
  job.context = context;
  job.mainFile = mainFile;
  job.linked = linked;
  job.out = out;
  job.capacity = capacity;
  job.flags = ddd_GetSectionValue(mainFile, 26, 4, 0);
  ddd_GetCapabilityWords(mainFile, job.words);
  DDD_MODEL model{mainFile, linked, nullptr, nullptr, nullptr};
  job.deviceClass = ddd_GetDeviceClass(&model);
  // Cleared so that an offset left from an earlier header is not patched when this one lacks the
  // line.
  context->bookletOffset = 0;
  context->side2Offset = 0;
  // Has to come before HdrBuild, whose appends read the code set; a change halfway would mix two
  // encodings in one header.
  HdrDecideCodeSet();
  const int32_t r = HdrBuild(&job);
  // Runs after success and failure alike, which is why r is checked only afterwards.
  jcl_ReleaseHelperLibrary(&job);
  // A failed build hands out an empty string, not a partial header. The offsets in the context may
  // already be set by then, so the caller must look at the result first.
  if (r < 0) out[0] = '\0';
  return r;
}

int32_t jcl_EvalConditions(JCL_JOB* job, DDD_LIST& conditions) { return HdrEvalConditions(job, conditions); }
