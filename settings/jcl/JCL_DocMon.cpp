// Job identity and document-monitor registration.
#include "settings/jcl/JCL_DocMon.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/jcl/JCL_Clock.h"
#include "settings/jcl/JCL_Fax.h"
#include "settings/jcl/JCL_Job.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/PDB_Blob.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Turns a job description into a registration with the document monitor. jcl_BuildJobIdentity
// fills a JCL_JOB_BLOCK with ANSI texts from the description, the printer and the settings, picks
// the job kind, and hands both to jcl_RegisterDocMonJob. That function checks the block, obtains
// the client and job ids, and passes one binary block, job record first and destination second, to
// DMN_SetData. The session returned on success belongs to the caller and is used up by
// jcl_DocMonCall. The text helpers clip to whole characters and leave zeroed fields on failure, so
// an absent text shows up as empty when the block is checked.
constexpr uint32_t kDmRecordConstantA = 3;
constexpr uint32_t kDmRecordConstantB = 11;
constexpr uint32_t kDmDaySeconds = 86400;
constexpr uint32_t kDmFaxNameOffset = 262, kDmFaxNameBytes = 248;
constexpr uint32_t kDmFaxNumberOffset = 2, kDmFaxNumberBytes = 258;

// The client reads the record and its destination from one block; a few
// bytes of slack past the destination keep readers that count the
// destination from its kind field inside the block.
constexpr size_t kDmRecordBlockSlack = 4;

// Writes the low byte first whatever the host's byte order or the alignment of p: 600 becomes 58
// 02 00 00.
void DmPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes no terminator, so the target must already be zeroed; the last byte of room is left alone.
// A room of 0 would wrap the limit.
void DmPutText(uint8_t* p, size_t room, const char* text) {
  const size_t n = strnlen(text, room - 1);
  std::memcpy(p, text, n);
}

// Copies an ANSI form of text into a field of room bytes (terminator
// included), cut at limit bytes keeping whole characters.
void DmToField(const char16_t* text, char* field, size_t room, size_t limit) {
  // Clearing first means a null or unconvertible text leaves an empty field, and the zeros left
  // behind the copy act as its terminator.
  std::memset(field, 0, room);
  std::string a;
  if (text == nullptr || !jcl_ToAnsi(text, &a)) return;
  jcl_ClipAnsi(&a, limit < room - 1 ? limit : room - 1);
  std::memcpy(field, a.data(), a.size());
}

void DmAnsiToField(std::string a, char* field, size_t room) {
  std::memset(field, 0, room);
  jcl_ClipAnsi(&a, room - 1);
  std::memcpy(field, a.data(), a.size());
}

std::u16string DmSettingText(DRV_DEVMODE* dm, DRV_PRINTER_SETTINGS* ps, DDMID id) {
  std::u16string s;
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) uint8_t v[8] = {};
  // An unreadable setting and one of another type both give an empty text, which callers cannot
  // tell from a setting that is really empty.
  if (dma_GetValueEx(id, dm, ps, &type, &size, v) != DMA_OK || type != DMA_TYPE_STRING) return s;
  const char16_t* p = nullptr;
  // For a string setting the value bytes hold a pointer to the characters, not the characters
  // themselves.
  std::memcpy(&p, v, sizeof p);
  return jcl_FieldText(p, size);
}

std::string DmResourceText(const JCL_JOB_DESCRIPTION* job, UINT id) {
  // Room for the 256 characters jcl_LoadAnsiString reads at most, at two bytes each.
  char buffer[520];
  if (jcl_LoadAnsiString(job->resources, id, buffer, sizeof buffer) == 0) return {};
  return buffer;
}

// A resource text with its "%d" filled in.
std::string DmFormatCount(const std::string& format, uint32_t n) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // Only the pair "%d" is replaced, wherever it occurs; other percent signs are copied as they
    // stand, because the text is not used as a printf format.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
      out += std::to_string(n);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string DmOptionName(const JCL_JOB_DESCRIPTION* job, DDMID id, const DDD_SOUGHT* value) {
  if (job->model == nullptr) return {};
  char16_t* name = nullptr;
  if (ddd_GetRecordNameCopy(job->model->mainDataFile, job->model->linkedDataFile, id, value, &name) != DDD_OK ||
      name == nullptr)
    return {};
  std::u16string w = name;
  // The name is a global-memory copy owned by this function, so it is freed once w holds the
  // characters.
  GlobalFree(name);
  // Only the part before the first carriage return is used.
  const size_t cr = w.find(u'\r');
  if (cr != std::u16string::npos) w.resize(cr);
  std::string a;
  if (!jcl_ToAnsi(w.c_str(), &a)) return {};
  return a;
}

bool DmPrinterNames(const JCL_JOB_DESCRIPTION* job, JCL_JOB_BLOCK* b) {
  const char16_t* port = job->portName;
  const char16_t* printer = job->printerName;
  BYTE* info = nullptr;
  // Names given in the job win; the printer is asked only when at least one is null. If that query
  // fails too, the field stays empty and registration reports kJclDocMonMissing.
  if (port == nullptr || printer == nullptr) {
    info = sys_GetPrinterInfo(job->printer, 2);
    if (info != nullptr) {
      auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info);
      if (port == nullptr) port = p2->pPortName;
      if (printer == nullptr) printer = p2->pPrinterName;
    }
  }
  DmToField(port, b->port, sizeof b->port, sizeof b->port - 1);
  DmToField(printer, b->printer, sizeof b->printer, sizeof b->printer - 1);
  // port and printer may point into info, so it can be freed only after both fields are filled.
  if (info != nullptr) GlobalFree(info);
  return true;
}

void DmOwnerName(const JCL_JOB_DESCRIPTION* job, JCL_JOB_BLOCK* b) {
  // Setting 5127 chooses the source: 1 or 4 takes text 5121, 5 or 6 takes text 5150, anything else
  // the job's user name or, without one, the current user. A chosen setting that is empty does not
  // fall back to the user name; the owner then stays empty and registration refuses the job.
  const uint32_t k = jcl_NumberOf(job->devmode, job->settings, 5127);
  std::u16string owner;
  if (k == 1 || k == 4) {
    owner = DmSettingText(job->devmode, job->settings, 5121);
  } else if (k == 5 || k == 6) {
    owner = DmSettingText(job->devmode, job->settings, 5150);
  } else if (job->userName != nullptr) {
    owner = job->userName;
  } else {
    char16_t name[131] = {};
    DWORD chars = 131;
    sys_GetCurrentUserName(name, &chars);
    owner = name;
  }
  // At most 64 bytes: a name that long is refused when registered.
  DmToField(owner.c_str(), b->owner, sizeof b->owner, 64);
}

std::string DmPinJobText(const JCL_JOB_DESCRIPTION* job) {
  const std::u16string pin = DmSettingText(job->devmode, job->settings, 435);
  // The order is option name, resource text 5144, then the setting's own text. A part that cannot
  // be obtained is left out and the rest is still used.
  std::string a = DmOptionName(job, 435, nullptr);
  a += DmResourceText(job, 5144);
  std::string p;
  if (jcl_ToAnsi(pin.c_str(), &p)) a += p;
  jcl_ClipAnsi(&a, 80);
  return a;
}

}  // namespace

// Returns the number of ANSI bytes stored. With a usable buffer, a result of 0 still leaves a
// valid empty string behind.
int jcl_LoadAnsiString(const RSM_Module* module, UINT id, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  std::memset(buffer, 0, size);
  char16_t text[257] = {};
  int n;
  if (module != nullptr) {
    n = LoadStringW(module, id, text, 257);
  } else {
    n = sys_LoadString(id, text, 257);
  }
  if (n <= 0) return 0;
  std::string a;
  if (!jcl_ToAnsi(text, &a)) return 0;
  jcl_ClipAnsi(&a, size - 1);
  std::memcpy(buffer, a.data(), a.size());
  return static_cast<int>(a.size());
}

// Both results are cleared at the start and assigned only at the end, so a failure never leaves
// one of them filled. The entry must be readable up to byte 510, the end of the name slot.
bool jcl_FormatFaxTexts(const uint8_t* entry, uint32_t destinations, const RSM_Module* module,
                        const JCL_FAX_TEXT_IDS& ids, std::string* name, std::string* number) {
  name->clear();
  number->clear();
  if (entry == nullptr) return false;
  const auto text = [module](UINT id) -> std::string {
    char buffer[520];
    if (jcl_LoadAnsiString(module, id, buffer, sizeof buffer) == 0) return {};
    return buffer;
  };
  std::string n;
  if (!jcl_ToAnsi(fax_SlotText(entry, kDmFaxNameOffset, kDmFaxNameBytes).c_str(), &n)) return false;
  jcl_ClipAnsi(&n, 31);
  if (destinations > 1) {
    // The count put into the suffix is that of the other destinations: a job with three shows 2.
    const std::string suffix = DmFormatCount(text(n.size() < 25 ? ids.shortNameSuffix : ids.longNameSuffix),
                                             destinations - 1);
    // A long name is cut where the suffix still fits.
    if (n.size() + suffix.size() > 31) jcl_ClipAnsi(&n, 20);
    n += suffix;
    // Cutting the name to 20 bytes leaves 11 for the suffix, and a longer suffix is cut here. A
    // 28-byte name with an 8-byte suffix would need 36 bytes, so it ends up as 20 + 8 = 28.
    jcl_ClipAnsi(&n, 31);
  }
  std::string num;
  const uint16_t kind = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
  if (kind == 1) num = text(ids.prefix);
  std::string digits;
  if (!jcl_ToAnsi(fax_SlotText(entry, kDmFaxNumberOffset, kDmFaxNumberBytes).c_str(), &digits)) return false;
  num += digits;
  jcl_ClipAnsi(&num, 31);
  if (destinations > 1) {
    // Cutting to 25 bytes leaves six for the long suffix; a number of up to 28 bytes keeps its
    // full text and has at least three left for the short one.
    if (num.size() >= 29) {
      jcl_ClipAnsi(&num, 25);
      num += text(ids.longTextSuffix);
    } else {
      num += text(ids.shortTextSuffix);
    }
    jcl_ClipAnsi(&num, 31);
  }
  *name = n;
  *number = num;
  return true;
}

// name and number must each have room for 33 bytes. Both are cleared before anything can fail, and
// the texts are at most 31 bytes, so they stay terminated.
bool jcl_GetFaxTexts(const JCL_JOB_DESCRIPTION* job, char* name, char* number) {
  std::memset(name, 0, 33);
  std::memset(number, 0, 33);
  const uint8_t* entry = nullptr;
  if (pdb_GetFaxEntryPtr(1, job->faxList, job->faxIndex, &entry) == 0 || entry == nullptr) return false;
  std::string n, num;
  if (!jcl_FormatFaxTexts(entry, job->destinations, job->resources, kJclFaxTextIdsUi, &n, &num)) return false;
  std::memcpy(name, n.data(), n.size());
  std::memcpy(number, num.data(), num.size());
  return true;
}

// All checks of the block come before the client is opened, so those refusals have nothing to
// release. On success the caller owns *session; once the arguments are known to be non-null, any
// failure leaves it null.
int jcl_RegisterDocMonJob(const JCL_JOB_BLOCK* b, int mode, const JCL_REGISTRATION& reg, char* identity,
                          DMN_Session* session) {
  if (b == nullptr || identity == nullptr || session == nullptr) return kJclDocMonMissing;
  *session = nullptr;
  // A field without a terminator counts as its full size and so fails the length check further
  // down instead of being read past its end.
  const auto len = [](const char* s, size_t room) { return strnlen(s, room); };
  if (len(b->port, sizeof b->port) == 0 || len(b->document, sizeof b->document) == 0 ||
      len(b->printer, sizeof b->printer) == 0 || len(b->owner, sizeof b->owner) == 0)
    return kJclDocMonMissing;
  if (mode != 0 && mode != 1) return kJclDocMonBadMode;
  if (mode == 0 && len(b->jobText, sizeof b->jobText) == 0) return kJclDocMonMissing;
  if (mode == 1 && (len(b->faxName, sizeof b->faxName) == 0 || len(b->faxNumber, sizeof b->faxNumber) == 0))
    return kJclDocMonMissing;
  // These limits are the sizes of the matching record fields, one less than the block's own
  // fields. A port of 259 bytes still fits its 260-byte slot with a terminator; one of 260 is
  // refused.
  if (len(b->port, sizeof b->port) >= 260 || len(b->document, sizeof b->document) >= 260 ||
      len(b->printer, sizeof b->printer) >= 256 || len(b->owner, sizeof b->owner) >= 64 ||
      len(b->jobText, sizeof b->jobText) >= 80 || len(b->faxName, sizeof b->faxName) >= 32 ||
      len(b->faxNumber, sizeof b->faxNumber) >= 32)
    return kJclDocMonTooLong;
  DMN_Session client = InitializeDocMon(0);
  if (client == nullptr) return kJclDocMonClientFailed;
  // The client writes up to 64 bytes; one more keeps a terminator.
  char clientId[65] = {};
  char jobId[65] = {};
  int result = kJclDocMonOk;
  if (DMN_CreateClientId(client, clientId) == 0 || DMN_CreateJobId(client, jobId) == 0) {
    result = kJclDocMonClientFailed;
  } else if (strnlen(clientId, 64) >= 64 || strnlen(jobId, 64) >= 64 ||
             strnlen(clientId, 64) + 1 + strnlen(jobId, 64) >= kJclIdentityLimit) {
    result = kJclDocMonTooLong;
  }
  // From here on each failure has to unload the client. The length test before this admits ids of
  // 23 + 1 + 23 = 47 bytes, which with the terminator fill the 48 the caller provides.
  if (result != kJclDocMonOk) {
    DMN_Unload(client);
    return result;
  }
  std::string id = std::string(clientId) + "." + jobId;
  std::memcpy(identity, id.c_str(), id.size() + 1);

  // 600 + 812 + 4 bytes, all zero. Fields not written below stay zero, and DmPutText relies on
  // this for its terminators.
  std::vector<uint8_t> block(kJclJobRecordSize + kJclDestinationSize + kDmRecordBlockSlack, 0);
  uint8_t* d = block.data() + kJclJobRecordSize;
  // Both clocks are read under one hold of the lock, so no other holder can come between the two
  // readings.
  sys_EnterLock(kLockJobStamps);
  const int64_t now = jcl_GetUnixTime();
  JCL_LOCAL_TIME local{};
  jcl_GetLocalTime(&local);
  sys_LeaveLock(kLockJobStamps);
  DmPut32(d + 0, kJclDestinationSize);
  DmPut32(d + 4, reg.kind);
  // The record keeps the time's low 32 bits.
  DmPut32(d + 8, static_cast<uint32_t>(static_cast<uint64_t>(now)));
  DmPutText(d + 12, 260, b->port);
  DmPutText(d + 272, 64, jobId);
  DmPutText(d + 336, 260, b->document);
  // The two modes fill different fields of the destination; those of the other mode stay zero.
  if (mode == 1) {
    DmPutText(d + 596, 32, b->faxName);
    DmPutText(d + 628, 32, b->faxNumber);
  } else {
    DmPut32(d + 660, reg.value320);
    DmPutText(d + 732, 80, b->jobText);
  }
  if (reg.kind == kJclKindDelayed) {
    const int64_t wanted = int64_t{reg.startHour} * 3600 + int64_t{reg.startMinute} * 60;
    int64_t delay = wanted - (int64_t{local.hour} * 3600 + local.minute * 60 + local.second);
    // A start time already reached today, or exactly now, means tomorrow. At 22:30:00 with a start
    // of 06:15 the difference is 22500 - 81000 = -58500, which becomes 27900 seconds, or 7 h 45
    // min.
    if (delay <= 0) delay += kDmDaySeconds;
    DmPut32(d + 664, static_cast<uint32_t>(delay));
  }
  uint8_t* r = block.data();
  DmPut32(r + 0, kJclJobRecordSize);
  DmPut32(r + 4, 1);
  DmPut32(r + 8, kDmRecordConstantA);
  DmPut32(r + 12, kDmRecordConstantB);
  DmPutText(r + 16, 260, b->port);
  DmPutText(r + 276, 256, b->printer);
  DmPutText(r + 532, 64, b->owner);
  // A pointer does not fit these four bytes: they hold the destination's
  // offset in the block.
  DmPut32(r + 596, kJclJobRecordSize);
  if (DMN_SetData(client, block.data()) == 0) {
    DMN_Unload(client);
    // The identity was written before the record was handed over, so it is emptied again when the
    // monitor refuses the job.
    identity[0] = '\0';
    return kJclDocMonClientFailed;
  }
  *session = client;
  return kJclDocMonOk;
}

DMN_Session jcl_BuildJobIdentity(const JCL_JOB_DESCRIPTION* job, char* identity) {
  if (job == nullptr || identity == nullptr || job->devmode == nullptr) return nullptr;
  // GPTR memory is zeroed, so texts that do not apply to the chosen mode stay empty strings.
  auto* b = static_cast<JCL_JOB_BLOCK*>(GlobalAlloc(GPTR, kJclJobBlockSize));
  if (b == nullptr) return nullptr;
  DmPrinterNames(job, b);
  DmOwnerName(job, b);
  DmToField(job->documentName, b->document, sizeof b->document, 260);
  DRV_DEVMODE* dm = job->devmode;
  DRV_PRINTER_SETTINGS* ps = job->settings;
  JCL_REGISTRATION reg{};
  int mode = 0;
  // A fax job whose setting 381 is 1 is announced like a print job, in mode 0.
  if (job->fax != 0 && jcl_NumberOf(dm, ps, 381) != 1) {
    mode = 1;
    if (!jcl_GetFaxTexts(job, b->faxName, b->faxNumber)) {
      GlobalFree(b);
      return nullptr;
    }
    reg.kind = jcl_NumberOf(dm, ps, 1800) == 1 ? kJclKindFaxDelayed : kJclKindFax;
  } else {
    reg.value320 = jcl_NumberOf(dm, ps, 320);
    // This setting takes precedence: when it is 1, setting 334 is not looked at.
    if (jcl_NumberOf(dm, ps, 336) == 1) {
      reg.kind = kJclKindSecure;
      std::string a;
      jcl_ToAnsi(DmSettingText(dm, ps, 338).c_str(), &a);
      DmAnsiToField(a, b->jobText, sizeof b->jobText);
    } else {
      const uint32_t how = jcl_NumberOf(dm, ps, 334);
      if (how == 3) {
        reg.kind = kJclKindPin;
        DmAnsiToField(DmPinJobText(job), b->jobText, sizeof b->jobText);
      } else {
        // Setting 334 maps 1 to kind 3, 2 to kind 4 and 4 to the delayed kind 5; other values give
        // kind 0. For all of these the job text is the name of the option chosen in setting 266,
        // and without a name the registration fails.
        reg.kind = how == 1 ? 3 : how == 2 ? 4 : how == 4 ? kJclKindDelayed : kJclKindOther;
        const uint32_t option = jcl_NumberOf(dm, ps, 266);
        const DDD_SOUGHT sought = ddd_SoughtNumber(&option);
        DmAnsiToField(DmOptionName(job, 266, &sought), b->jobText, sizeof b->jobText);
        if (reg.kind == kJclKindDelayed) {
          reg.startHour = jcl_NumberOf(dm, ps, 451);
          reg.startMinute = jcl_NumberOf(dm, ps, 452);
        }
      }
    }
  }
  DMN_Session session = nullptr;
  const int r = jcl_RegisterDocMonJob(b, mode, reg, identity, &session);
  // The block can go whatever the result, since registration copies its texts into a record of its
  // own.
  GlobalFree(b);
  return r == kJclDocMonOk ? session : nullptr;
}

// Opens a client and releases it at once; nothing is registered.
int jcl_DocMonAvailable() {
  DMN_Session s = InitializeDocMon(0);
  if (s == nullptr) return 0;
  DMN_Unload(s);
  return 1;
}

int jcl_DocMonCall(DMN_Session session) {
  if (session == nullptr) return kJclDocMonMissing;
  const int ran = DMN_ExecDocMon(session);
  // The client is released even when the run failed, so the session must not be used after this
  // call whatever it returns.
  const int released = DMN_Unload(session);
  return ran != 0 && released != 0 ? kJclDocMonOk : kJclDocMonClientFailed;
}
