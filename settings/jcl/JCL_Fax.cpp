// Fax destination lines of the job-control header.
#include "settings/jcl/JCL_Fax.h"

#include <cstdio>
#include <cstring>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/jcl/JCL_Job.h"
#include "settings/store/PDB_Blob.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Entry slots (byte offsets and sizes inside the 742-byte entry).
constexpr uint32_t kFxKind = 0;
// Text slots hold 16-bit characters, so 258 bytes are 129 characters including any terminator.
constexpr uint32_t kFxNumber = 2, kFxNumberBytes = 258;
constexpr uint32_t kFxPrefixSelector = 260;
constexpr uint32_t kFxResolution = 510;
constexpr uint32_t kFxAddressForm = 512;
constexpr uint32_t kFxBoxNumber = 514;
constexpr uint32_t kFxBoxText = 516, kFxBoxTextBytes = 18;
constexpr uint32_t kFxSubNumber = 534;
constexpr uint32_t kFxSubFlag = 536;
constexpr uint32_t kFxDigits = 538, kFxDigitsBytes = 120;
constexpr uint32_t kFxField5 = 658, kFxField5Bytes = 42;
// The last slot ends at 700 + 42 = 742, exactly the end of the entry.
constexpr uint32_t kFxField6 = 700, kFxField6Bytes = 42;

constexpr int32_t kFxMaxNumberPart = 128;
// Room for fields 5 and 6 at their longest: 20 characters, the field digit and two braces make 23
// bytes each in a single-byte code page.
constexpr int32_t kFxMaxTrailingPart = 46;
constexpr uint32_t kFxFaxLineCapacity = 512;
constexpr uint32_t kFxWrapBytes = 19;  // @PJL SET JOBATTR=" and the closing quote

// Put together from single bytes, low byte first, so p needs no alignment.
uint16_t FxRd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::u16string FxAscii(const char* s) {
  std::u16string w;
  for (; *s != 0; ++s) w.push_back(static_cast<char16_t>(*s));
  return w;
}

std::u16string FxReadText(DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDMID id) {
  // The text comes from this pointer, while the second lookup supplies only its size; if either
  // fails the result is empty.
  void* p = dma_GetValuePointer(dm, ps, id);
  std::u16string s;
  if (p == nullptr) return s;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  if (dma_GetValueEx(id, dm, ps, &type, &size, v) != DMA_OK) return s;
  return jcl_FieldText(p, size);
}

// The plain or encoded form of a field text; false when it cannot be made.
bool FxEncoded(int form, int alreadyEncoded, const std::u16string& text, std::u16string* out) {
  // Plain form, text that is already encoded and empty text pass through unchanged, so only the
  // remaining case can fail.
  if (form != kFaxFormEncoded || alreadyEncoded != 0 || text.empty()) {
    *out = text;
    return true;
  }
  char16_t* e = nullptr;
  if (sys_EncodeText(1, text.c_str(), &e) == 0) return false;
  *out = e;
  // The encoded text is a separate global-memory block, freed once its characters are copied.
  GlobalFree(e);
  return true;
}

}  // namespace

std::u16string fax_SlotText(const uint8_t* entry, uint32_t offset, uint32_t bytes) {
  std::u16string s;
  // Stops at the first zero character or at the end of the slot, so a slot filled to the brim
  // needs no terminator.
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t c = FxRd16(entry + offset + i);
    if (c == 0) break;
    s.push_back(static_cast<char16_t>(c));
  }
  return s;
}

// Each prefix text has its own flag, and noPrefixFlag serves entries that select neither.
// fax_BuildCommand makes that choice for each entry, so one reading serves a whole list.
void fax_ReadDialPrefix(DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, FAX_DIAL_PREFIX* out) {
  out->enabled = jcl_NumberOf(dm, ps, 4111);
  out->first = FxReadText(dm, ps, 5141);
  out->firstFlag = jcl_NumberOf(dm, ps, 5142);
  out->second = FxReadText(dm, ps, 5143);
  out->secondFlag = jcl_NumberOf(dm, ps, 5144);
  out->noPrefixFlag = jcl_NumberOf(dm, ps, 5145);
}

uint16_t fax_AppendField(int braces, const char16_t* text, std::string* output) {
  std::string a;
  if (text == nullptr || !CP_FromWide(CP_ACP, text, &a)) return 0;
  // Without braces the output is replaced, with braces it is appended to. The unbraced number must
  // therefore come first when a line is built.
  if (braces == 0) {
    *output = a;
    return static_cast<uint16_t>(a.size());
  }
  *output += '{';
  *output += a;
  *output += '}';
  // The braces count too, so a braced empty text returns 2 and callers can take 0 as a failure.
  return static_cast<uint16_t>(a.size() + 2);
}

int fax_ExpandDigitList(const char16_t* text, std::u16string* output) {
  output->clear();
  if (text == nullptr) return 0;
  const std::u16string t = text;
  if (t.empty()) return 1;
  size_t start = 0;
  while (true) {
    const size_t comma = t.find(u',', start);
    const std::u16string field = t.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    // Each field becomes four characters: "1,23" gives "00010023". An empty field is an error, so
    // "1,,2" and a trailing comma both fail, while a wholly empty list was accepted above.
    if (field.size() != 1 && field.size() != 2) {
      output->clear();
      return 0;
    }
    *output += field.size() == 1 ? u"000" : u"00";
    *output += field;
    // 80 characters are 20 fields; the twenty-first makes the whole list fail.
    if (output->size() > 80) {
      output->clear();
      return 0;
    }
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
  return 1;
}

// Builds one line: the number, then braced fields that each start with their field digit.
// outLength tells the failures apart: -1 for an entry that cannot be expressed, 0 for a line
// longer than capacity. output is assigned only on success.
int fax_BuildCommand(int form, const uint8_t* entry, const FAX_DIAL_PREFIX& prefix, uint32_t capacity, int wrap,
                     int alreadyEncoded, std::string* output, int32_t* outLength) {
  if (entry == nullptr || output == nullptr || outLength == nullptr) return 0;
  *outLength = -1;
  std::string body;
  // p counts the bytes of the number and the fields up to 3, q those of fields 5 and 6; each has
  // its own limit below.
  int32_t p = 0, q = 0;
  // Texts from the list lose what could break the line or its fields.
  const std::u16string number = jcl_CleanText(fax_SlotText(entry, kFxNumber, kFxNumberBytes).c_str(), true);
  // An entry of kind 1 consists of its quoted text alone, with no prefix and no braced fields.
  if (FxRd16(entry + kFxKind) == 1) {
    const std::u16string quoted = u"'" + number + u"'";
    p = fax_AppendField(0, quoted.c_str(), &body);
    if (p == 0) return 0;
  } else {
    const uint16_t selector = FxRd16(entry + kFxPrefixSelector);
    // One branch makes a new string, so the expression yields a temporary copy; the const
    // reference keeps it alive to the end of the block.
    const std::u16string& text = selector == 2 ? prefix.first : selector == 1 ? prefix.second : std::u16string();
    const uint32_t flag = selector == 2 ? prefix.firstFlag : selector == 1 ? prefix.secondFlag : prefix.noPrefixFlag;
    const int z = flag != 0 ? 1 : 0;
    const std::u16string head = jcl_CleanText(text.c_str(), true) + number;
    p = fax_AppendField(0, head.c_str(), &body);
    // An empty number also returns 0, so only a text that had something to convert counts as a
    // failure.
    if (p == 0 && !head.empty()) return 0;
    char f[32];
    const uint16_t address = FxRd16(entry + kFxAddressForm);
    if (address == 2) {
      std::u16string digits;
      const std::u16string list = jcl_CleanText(fax_SlotText(entry, kFxDigits, kFxDigitsBytes).c_str(), true);
      if (fax_ExpandDigitList(list.c_str(), &digits) == 0) return 0;
      // The remainder keeps the number at four digits. Number 7 with the flag set and the list
      // "1,23" gives {10007100010023}.
      std::snprintf(f, sizeof f, "%d%04d%d", 1, FxRd16(entry + kFxSubNumber) % 10000, FxRd16(entry + kFxSubFlag) == 1 ? 1 : 0);
      const uint16_t n = fax_AppendField(1, (FxAscii(f) + digits).c_str(), &body);
      if (n == 0) return 0;
      p += n;
    } else if (address == 1) {
      const std::u16string box = jcl_CleanText(fax_SlotText(entry, kFxBoxText, kFxBoxTextBytes).c_str(), true);
      std::u16string boxOut;
      if (!FxEncoded(form, alreadyEncoded, box, &boxOut)) return 0;
      // Box 12 with the text 55 gives {4001255} in plain form.
      std::snprintf(f, sizeof f, "%d%04d", 4, FxRd16(entry + kFxBoxNumber) % 10000);
      const uint16_t n = fax_AppendField(1, (FxAscii(f) + boxOut).c_str(), &body);
      if (n == 0) return 0;
      std::string plain;
      if (!jcl_ToAnsi(box.c_str(), &plain)) return 0;
      // The length is taken from the plain text, so encoding does not use up the limit on p. The
      // check against capacity counts the encoded bytes.
      p += static_cast<int32_t>(std::strlen(f) + plain.size() + 2);
    }
    std::snprintf(f, sizeof f, "%d%d", 2, z);
    p += fax_AppendField(1, FxAscii(f).c_str(), &body);
    const uint16_t resolution = FxRd16(entry + kFxResolution);
    if (resolution > 2) return 0;
    // Values 0, 1 and 2 are written as {30}, {32} and {34}.
    std::snprintf(f, sizeof f, "%d%d", 3, resolution * 2);
    p += fax_AppendField(1, FxAscii(f).c_str(), &body);
    const std::u16string five = jcl_CleanText(fax_SlotText(entry, kFxField5, kFxField5Bytes).c_str(), true);
    if (!five.empty()) {
      const uint16_t n = fax_AppendField(1, (u"5" + five).c_str(), &body);
      if (n == 0) return 0;
      q += n;
    }
    const std::u16string six = jcl_CleanText(fax_SlotText(entry, kFxField6, kFxField6Bytes).c_str(), true);
    if (!six.empty()) {
      std::u16string sixOut;
      if (!FxEncoded(form, alreadyEncoded, six, &sixOut)) return 0;
      if (fax_AppendField(1, (u"6" + sixOut).c_str(), &body) == 0) return 0;
      std::string plain;
      if (!jcl_ToAnsi(six.c_str(), &plain)) return 0;
      // Counted from the plain text as for the box; the 3 stands for the field digit and two
      // braces.
      q += static_cast<int32_t>(plain.size() + 3);
    }
  }
  if (p > kFxMaxNumberPart || q > kFxMaxTrailingPart) return 0;
  // This is the exact size of the line put together below: 6 for the keyword with its equals sign,
  // 2 for the line end. A 40-byte body makes 48, or 67 when wrapped.
  const uint64_t length = body.size() + 6 + 2 + (wrap != 0 ? kFxWrapBytes : 0);
  if (length > capacity) {
    *outLength = 0;
    return 0;
  }
  std::string line;
  if (wrap != 0) line = "@PJL SET JOBATTR=\"";
  line += form == kFaxFormEncoded ? "@FAEN=" : "@FANU=";
  line += body;
  if (wrap != 0) line += '"';
  line += "\r\n";
  *output = line;
  *outLength = static_cast<int32_t>(line.size());
  return 1;
}

// The caller frees *out with GlobalFree. *length leaves out the terminator, which comes from the
// zeroed allocation.
int sys_ToAnsi(char** out, const char16_t* text, uint32_t* length) {
  if (out == nullptr || text == nullptr || length == nullptr) return 0;
  *out = nullptr;
  std::string a;
  if (!CP_FromWide(CP_ACP, text, &a)) return 0;
  auto* p = static_cast<char*>(GlobalAlloc(GPTR, a.size() + 1));
  if (p == nullptr) return 0;
  std::memcpy(p, a.data(), a.size());
  *out = p;
  *length = static_cast<uint32_t>(a.size());
  return 1;
}

// Unlike in sys_ToAnsi, *length here counts the terminator, and it counts characters, not bytes.
int sys_ToWide(const char* text, char16_t** out, uint32_t* length) {
  if (out == nullptr || text == nullptr || length == nullptr) return 0;
  *out = nullptr;
  std::u16string w;
  if (!CP_ToWide(CP_ACP, text, &w)) return 0;
  auto* p = static_cast<char16_t*>(GlobalAlloc(GPTR, (w.size() + 1) * sizeof(char16_t)));
  if (p == nullptr) return 0;
  std::memcpy(p, w.data(), w.size() * sizeof(char16_t));
  *out = p;
  *length = static_cast<uint32_t>(w.size() + 1);
  return 1;
}

// A job without a fax selection writes nothing and returns 0, where jcl_PutFaxCommands would
// report an error.
int32_t jcl_PutFaxCommandsIfAny(JCL_JOB* job) {
  return job->context->fax != nullptr ? jcl_PutFaxCommands(job) : 0;
}

int32_t jcl_PutFaxCommands(JCL_JOB* job) {
  const JCL_FAX_SELECTION* sel = job->context->fax;
  const uint32_t n = jcl_Value(job, 380);
  // The selection includes both ends, so last must stay below the value of setting 380.
  if (sel == nullptr || sel->first > sel->last || sel->last >= n) return JCL_ERR_NO_VALUE;
  FAX_DIAL_PREFIX prefix;
  fax_ReadDialPrefix(job->context->devmode, job->context->settings, &prefix);
  uint8_t header[kFaxListHeaderSize];
  if (pdb_CopyFaxListHeader(sel->list, header) == 0) return JCL_ERR_NO_VALUE;
  // When the list's own value differs from setting 380, nothing is written and the result is 0,
  // not an error.
  if (FxRd16(header + 16) != n) return 0;
  const int form = (job->flags & 0x40000000) != 0 ? kFaxFormEncoded : kFaxFormPlain;
  const int wrap = jcl_Q(job) ? 1 : 0;
  int32_t total = 0;
  // Lines are appended one at a time, so an error at a later entry leaves the earlier lines in the
  // job.
  for (uint32_t i = sel->first; i <= sel->last; ++i) {
    uint8_t entry[kFaxEntrySize];
    if (pdb_GetFaxEntry(sel->list, i, entry) == 0) return JCL_ERR_NO_VALUE;
    std::string line;
    int32_t length = 0;
    if (fax_BuildCommand(form, entry, prefix, kFxFaxLineCapacity, wrap, 0, &line, &length) != 1)
      return JCL_ERR_NO_VALUE;
    const int32_t w = jcl_AppendAnsi(job, line.c_str());
    // Only JCL_ERR_COPY is passed on as it is; other negative results become JCL_ERR_NO_VALUE.
    if (w < 0) return w == JCL_ERR_COPY ? w : JCL_ERR_NO_VALUE;
    total += w;
  }
  return total;
}
