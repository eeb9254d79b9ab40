#include "gfx/jhd/JHD_Job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/bkl/BKL_Booklet.h"
#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/rec/REC_Emitters.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/kernel/KernelDebug.h"
#include "platform/store/Printers.h"
#include "settings/jcl/JCL_DocMon.h"
#include "settings/jcl/JCL_Header.h"
#include "settings/loaders/DMN_Loader.h"
#include "settings/sys/SYS_Printer.h"

namespace {

constexpr char kJhdUel[] = "\x1b%-12345X";
constexpr size_t kJhdUelLength = 9;
constexpr char kJhdEnd[] = "@PJL EOJ\n";
constexpr char kJhdOtherEnd[] = "@EOJO\n";
constexpr size_t kJhdHead = 8;
constexpr size_t kJhdTableHead = 20;

// The job is announced to the document monitor when its device mode asks
// for it with both settings.
constexpr DDMID kJhdIdDocMonJob = 8201;
constexpr DDMID kJhdIdDocMonMode = 1321;
constexpr DDMID kJhdIdJobPaper = 8;
constexpr uint16_t kJhdUserPagePaper = 267;
constexpr size_t kJhdDevmodeSizeAt = 68;  // the public size word
constexpr size_t kJhdLogName = 261;       // bytes of each name in a log comment
constexpr DWORD kJhdPortLevel = 5;
static_assert(kJobUserNameChars == kJclUserNameChars, "the header takes the user name as the driver reads it");

uint32_t JhdU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void JhdPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t JhdPut(char* out, size_t capacity, const char* bytes, size_t n) {
  if (out == nullptr || n > capacity) return JCL_ERR_COPY;
  std::memcpy(out, bytes, n);
  return static_cast<int32_t>(n);
}

int32_t JhdPatch(char* text, size_t length, size_t offset, const char* line) {
  const size_t n = std::strlen(line);
  if (text == nullptr || offset > length || n > length - offset) return JCL_ERR_COPY;
  std::memcpy(text + offset, line, n);
  return static_cast<int32_t>(n);
}

CMDCTX* JhdContext(GFXPDEV* pdev) {
  return pdev != nullptr && pdev->command != nullptr && pdev->command->rlb != nullptr ? pdev->command : nullptr;
}

// A block with its head for a text of up to capacity bytes.
QR_ByteBlock* JhdAllocate(CMDCTX* ctx, size_t capacity) {
  if (capacity > 0x7FFFFFF0u) return nullptr;
  return static_cast<QR_ByteBlock*>(CD_MALLOC(nullptr, &ctx->liveBlocks, capacity + kJhdHead));
}

void JhdSetHead(QR_ByteBlock* block, uint32_t length) {
  auto* b = reinterpret_cast<uint8_t*>(block);
  JhdPut32(b, length + kJhdHead);
  JhdPut32(b + 4, length);
}

// Keeps the block in its slot (the previous one is freed) and hands it to
// the command layer.  In the stored-page modes the page store records the
// block's text instead; until the page-store writers are there the block
// goes to the raster library at once in every mode.
int JhdKeepAndHandOver(CMDCTX* ctx, QR_ByteBlock* block, int header) {
  QR_ByteBlock** slot = header != 0 ? &ctx->rlb->jobHeader : &ctx->rlb->jobTrailer;
  if (*slot != nullptr) CD_FREE(nullptr, &ctx->liveBlocks, *slot);
  *slot = block;
  const uint32_t size = JhdU32(reinterpret_cast<const uint8_t*>(block));
  return rec_JobHeaderTrailer(ctx, block, size, header) != 0 ? -1 : 0;
}

// Sides of the booklet over the stored pages, without the cover's outer
// side when the cover is the booklet's own first sheet.
uint32_t JhdBookletSides(const GFXPDEV* pdev) {
  const uint32_t n = pdev->doc.storedPageCount;
  if (n == 0) return 0;
  return static_cast<uint32_t>(std::max(
      0, bkl_SideCount(0, static_cast<uint16_t>(std::min(n, 0x10000u) - 1), pdev->job.coverInBooklet)));
}

int JhdReadyMadeHeader(GFXPDEV* pdev, CMDCTX* ctx, uint32_t index, const uint8_t* table, size_t tableSize) {
  JHDENTRY entry{};
  if (jhd_HeaderEntry(table, tableSize, index, &entry) != 0) return -1;
  QR_ByteBlock* block = JhdAllocate(ctx, entry.length);
  if (block == nullptr) return -1;
  char* text = reinterpret_cast<char*>(block) + kJhdHead;
  std::memcpy(text, entry.text, entry.length);
  // The patches go into the block, so the received table stays as sent.
  int32_t r = 0;
  // Manual two-sided jobs need the first pass counted before their
  // side-two line can be written.
  if (pdev->job.manualDuplex != 0) {
    r = job_CountManualDuplexPages(pdev) != 0
            ? -1
            : jcl_PatchSideTwoStart(text, entry.length, entry.sideTwoOffset, job_SideTwoStart(pdev));
  }
  if (r >= 0 && pdev->job.bookletSubsetJobs != 0) {
    r = jcl_PatchBookletSubset(text, entry.length, entry.bookletOffset, JhdBookletSides(pdev),
                               pdev->job.jobControlPjl);
  }
  if (r < 0) {
    CD_FREE(nullptr, &ctx->liveBlocks, block);
    return -1;
  }
  JhdSetHead(block, entry.length);
  return JhdKeepAndHandOver(ctx, block, 1);
}

// The job's copy of the device mode, taken when its first page opened; an
// output job opened before any page has only the current one.
DRV_DEVMODE* JhdJobDevmode(GFXPDEV* pdev) {
  const BYTE* size = pdev->savedPageDevmode.bytes + kJhdDevmodeSizeAt;
  return size[0] != 0 || size[1] != 0 ? &pdev->savedPageDevmode : &pdev->devmode;
}

// A registration the PDEV still holds is given up without its completion:
// its output job never reached the end of a document.
void JhdGiveUpIdentity(GFXPDEV* pdev) {
  if (pdev->jobIdentity == nullptr) return;
  DMN_Unload(static_cast<DMN_Session>(pdev->jobIdentity));
  pdev->jobIdentity = nullptr;
}

// Announces output job index to the document monitor when the job asks for
// it and a client is installed; the identity the monitor hands out goes into
// the header, the session stays with the PDEV until the document ends.
void JhdRegisterJob(GFXPDEV* pdev, uint32_t index, JCL_JOB_CONTEXT* job) {
  if (pdev_GetSettingLong(pdev, kJhdIdDocMonJob) == 0 || pdev_GetSettingLong(pdev, kJhdIdDocMonMode) == 0 ||
      jcl_DocMonAvailable() != 1)
    return;
  job->monitorFlag = 1;
  JCL_JOB_DESCRIPTION request{};
  request.resources = nullptr;  // the driver's own resource module
  request.printer = pdev->printer;
  request.model = pdev->model;
  request.devmode = job->devmode;
  request.settings = pdev->settings;
  request.userName = job->userName;
  request.documentName = pdev->documentName;
  request.fax = pdev->fax.faxJob;
  request.faxList = pdev->fax.destinations;
  request.faxIndex = index;
  if (pdev->fax.faxJob != 0)
    request.destinations = pdev->fax.faxSeparateJobs != 0
                               ? 1
                               : static_cast<uint32_t>(std::max(0, pdev->fax.faxDestinationCount));
  JhdGiveUpIdentity(pdev);
  pdev->jobIdentity = jcl_BuildJobIdentity(&request, job->identity);
}

int JhdBuiltHeader(GFXPDEV* pdev, CMDCTX* ctx, uint32_t index) {
  const int32_t estimate = jcl_GetHeaderSize(pdev->mainDataFile, pdev->linkedDataFile);
  if (estimate < 0) return -1;
  // Counted before anything is announced: a header that cannot be had
  // registers no job.
  if (pdev->job.manualDuplex != 0 && job_CountManualDuplexPages(pdev) != 0) return -1;
  QR_ByteBlock* block = JhdAllocate(ctx, static_cast<size_t>(estimate) + 1);
  if (block == nullptr) return -1;
  JCL_JOB_CONTEXT job{};
  job.devmode = JhdJobDevmode(pdev);
  job.settings = pdev->settings;
  job.documentName = pdev->documentName;
  job.helperLines = 1;
  job_GetUserName(job.userName);
  JCL_FAX_SELECTION fax{};
  if (pdev->fax.faxJob != 0 && pdev->fax.faxSendOnly == 0) {
    if (pdev->fax.faxSeparateJobs != 0) {
      fax.first = fax.last = static_cast<uint16_t>(index);
    } else {
      fax.first = 0;
      fax.last = static_cast<uint16_t>(std::max(0, pdev->fax.faxDestinationCount - 1));
    }
    fax.list = pdev->fax.destinations;
    job.fax = &fax;
  }
  job.printer = pdev->printer;
  job.bookletValue = pdev->job.bookletSubsetJobs != 0 ? static_cast<uint16_t>(JhdBookletSides(pdev)) : 0;
  JhdRegisterJob(pdev, index, &job);
  job.paperCode = job_HeaderPaperCode(pdev);
  job.side2Value = job_SideTwoStart(pdev);
  char* text = reinterpret_cast<char*>(block) + kJhdHead;
  const int32_t n = jcl_BuildHeader(pdev->mainDataFile, pdev->linkedDataFile, &job, text,
                                    static_cast<size_t>(estimate) + 1);
  if (n < 0 || n > estimate) {
    CD_FREE(nullptr, &ctx->liveBlocks, block);
    // The job announced for this header will not be printed.
    JhdGiveUpIdentity(pdev);
    return -1;
  }
  JhdSetHead(block, static_cast<uint32_t>(n));
  return JhdKeepAndHandOver(ctx, block, 1);
}

int JhdTrailer(GFXPDEV* pdev, CMDCTX* ctx) {
  QR_ByteBlock* block = nullptr;
  size_t length = 0;
  if (pdev->job.jobControlPjl != 0) {
    char scratch[kJibWriteLimit];
    size_t lines = 0;
    int more = 1;
    for (int guard = 0; more != 0; ++guard) {
      const int n = jib_WriteBlock(pdev, scratch, &more);
      if (n < 0 || guard > 1000000) return -1;
      lines += static_cast<size_t>(n);
    }
    const int32_t u = jcl_GetUelSize();
    const int32_t v = jcl_GetTrailerEndSize();
    const size_t capacity = lines + static_cast<size_t>(u) + static_cast<size_t>(v);
    block = JhdAllocate(ctx, capacity);
    if (block == nullptr) return -1;
    char* text = reinterpret_cast<char*>(block) + kJhdHead;
    int32_t r = jcl_PutTrailerUel(text, capacity);
    if (r >= 0) {
      length = static_cast<size_t>(r);
      // The written pass may use no more than the measured pass found.
      more = 1;
      while (more != 0) {
        const int n = jib_WriteBlock(pdev, scratch, &more);
        if (n < 0 || static_cast<size_t>(n) > lines) {
          // The next trailer starts the block from its beginning again.
          if (JOBINFO* info = jib_Get(pdev)) info->currentKey = 0;
          r = -1;
          break;
        }
        lines -= static_cast<size_t>(n);
        std::memcpy(text + length, scratch, static_cast<size_t>(n));
        length += static_cast<size_t>(n);
      }
    }
    if (r >= 0) r = jcl_PutTrailerEnd(text + length, capacity - length);
    if (r < 0) {
      CD_FREE(nullptr, &ctx->liveBlocks, block);
      return -1;
    }
    length += static_cast<size_t>(r);
  } else {
    const int32_t size = jcl_GetTrailerSize();
    block = JhdAllocate(ctx, static_cast<size_t>(size));
    if (block == nullptr) return -1;
    const int32_t r = jcl_PutTrailer(reinterpret_cast<char*>(block) + kJhdHead, static_cast<size_t>(size));
    if (r < 0) {
      CD_FREE(nullptr, &ctx->liveBlocks, block);
      return -1;
    }
    length = static_cast<size_t>(r);
  }
  JhdSetHead(block, static_cast<uint32_t>(length));
  return JhdKeepAndHandOver(ctx, block, 0);
}

}  // namespace

int32_t jcl_GetUelSize() { return static_cast<int32_t>(1 + (kJhdUelLength - 1) + 5); }
int32_t jcl_PutTrailerUel(char* out, size_t capacity) { return JhdPut(out, capacity, kJhdUel, kJhdUelLength); }
int32_t jcl_GetTrailerEndSize() { return static_cast<int32_t>(1 + (sizeof kJhdEnd - 2) + 5); }
int32_t jcl_PutTrailerEnd(char* out, size_t capacity) { return JhdPut(out, capacity, kJhdEnd, sizeof kJhdEnd - 1); }
int32_t jcl_GetTrailerSize() { return static_cast<int32_t>(kJhdUelLength + sizeof kJhdOtherEnd - 1 + 5); }
int32_t jcl_PutTrailer(char* out, size_t capacity) {
  const int32_t a = jcl_PutTrailerUel(out, capacity);
  if (a < 0) return a;
  const int32_t b = JhdPut(out + a, capacity - static_cast<size_t>(a), kJhdOtherEnd, sizeof kJhdOtherEnd - 1);
  return b < 0 ? b : a + b;
}

int32_t jcl_PatchSideTwoStart(char* text, size_t length, size_t offset, uint32_t value) {
  char number[16];
  std::snprintf(number, sizeof number, "%5d", static_cast<int>(value & 0xFFFF));
  char line[58] = {};
  std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%.10s", number);
  return JhdPatch(text, length, offset, line);
}

int32_t jcl_PatchBookletSubset(char* text, size_t length, size_t offset, uint32_t value, int pjl) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(value & 0xFFFF));
  if (pjl != 0) {
    char line[78] = {};
    std::snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@BKTP=%.10s\"", number);
    return JhdPatch(text, length, offset, line);
  }
  char line[42] = {};
  std::snprintf(line, sizeof line, "@BKTP=%.10s", number);
  return JhdPatch(text, length, offset, line);
}

int jhd_HeaderEntry(const uint8_t* table, size_t size, uint32_t index, JHDENTRY* entry) {
  if (table == nullptr || entry == nullptr || size < kJhdTableHead) return -1;
  const uint32_t count = JhdU32(table);
  const uint32_t entrySize = JhdU32(table + 4);
  // Each entry takes its text and two offset words; checked by division so
  // that no product of the sender's numbers can wrap.
  if (index >= count || entrySize < 4 || (uint64_t{entrySize} + 8) > (size - kJhdTableHead) / count) return -1;
  const uint8_t* e = table + kJhdTableHead + uint64_t{entrySize} * index;
  const uint32_t length = JhdU32(e);
  if (length > entrySize - 4) return -1;
  const uint8_t* offsets = table + kJhdTableHead + uint64_t{entrySize} * count;
  entry->text = reinterpret_cast<const char*>(e + 4);
  entry->length = length;
  entry->bookletOffset = JhdU32(offsets + 4 * uint64_t{index});
  entry->sideTwoOffset = JhdU32(offsets + 4 * (uint64_t{count} + index));
  return 0;
}

int job_BuildHeaderFrom(GFXPDEV* pdev, int header, uint32_t index, const uint8_t* table, size_t tableSize) {
  CMDCTX* ctx = JhdContext(pdev);
  if (ctx == nullptr) return -1;
  if (header == 0) return JhdTrailer(pdev, ctx);
  if (table != nullptr) return JhdReadyMadeHeader(pdev, ctx, index, table, tableSize);
  return JhdBuiltHeader(pdev, ctx, index);
}

int job_BuildHeader(GFXPDEV* pdev, int header, uint32_t index) {
  size_t size = 0;
  const uint8_t* table = header != 0 ? esc_HeaderTable(pdev, &size) : nullptr;
  return job_BuildHeaderFrom(pdev, header, index, table, size);
}

int32_t job_PatternResolution(int32_t dm14, int32_t dm386, int32_t dm348) {
  const int32_t v = dm386 == 1 ? (dm14 & 0xFFFF) : dm348;
  return v == 0 ? 200 : v;
}

int job_SetPatternResolution(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const int32_t r = job_PatternResolution(pdev_GetSettingLong(pdev, 14), pdev_GetSettingLong(pdev, 386),
                                          pdev_GetSettingLong(pdev, 348));
  return drw_SetPatternResolution(pdev->drawState, 1, r) != 0 ? -1 : 0;
}

uint16_t job_HeaderPaperCode(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  const uint16_t page = pdev->layout.paper.paperCode;
  if (page != kJhdUserPagePaper) return page;
  return static_cast<uint16_t>(pdev_GetSettingShort(pdev, kJhdIdJobPaper));
}

int job_ReleaseJobIdentity(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if (pdev->jobIdentity == nullptr) return 0;
  const auto session = static_cast<DMN_Session>(pdev->jobIdentity);
  pdev->jobIdentity = nullptr;
  return jcl_DocMonCall(session) == kJclDocMonOk ? 0 : -1;
}

int job_CountManualDuplexPages(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if (pdev->job.manualDuplex == 0) return 0;
  const JOBSETTINGS& j = pdev->job;
  SEQSTATE& q = pdev->seq;
  const uint32_t factor = j.driverCollate != 0 ? std::max<uint32_t>(1, j.copies) : 1;
  // The pages are played without output: every page the first pass would
  // print is counted instead.
  q.firstPassPages = 0;
  q.passFlags = kSeqPassCounting;
  const int r = j.booklet != 0 ? seq_PlayBooklet(pdev) : seq_PlayPages(pdev);
  q.passFlags = 0;
  q.firstPassPages = static_cast<uint16_t>(std::min<uint32_t>(factor * (q.firstPassPages / 2u), 0xFFFF));
  q.passPaper = PAPERREC{};
  q.passPaperKept = 0;
  return r != 0 ? -1 : 0;
}

uint32_t job_SideTwoStart(GFXPDEV* pdev) {
  if (pdev == nullptr || (pdev->seq.paperChanged & 1) != 0) return kJhdNoSideTwo;
  return uint32_t{pdev->seq.firstPassPages} + 1;
}

int job_BeginOutputJob(GFXPDEV* pdev, uint32_t index) {
  if (pdev == nullptr) return -1;
  const int smoothing = pdev_GetSettingLong(pdev, 1316) != 0 ? 2 : 0;
  // The job's mode: 1 for a fax job, as the job-mode escape answers.
  const int jobMode = pdev->fax.faxJob != 0 ? 1 : 0;
  int r = drw_StartJob(pdev->drawState, 2, 1, jobMode, smoothing, 0);
  if (r != 0) return r;
  r = job_BuildHeader(pdev, 1, index);
  if (r != 0) return r;
  if (pdev->job.formRegistration == 0) {
    r = job_SetPatternResolution(pdev);
    if (r != 0) return r;
  }
  job_WriteLogComment(pdev, u"", kJobLogStamp);
  return 0;
}

int job_EndOutputJob(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  jib_SetJobKeys(pdev);
  if (job_BuildHeader(pdev, 0, 0) != 0) return -1;
  return drw_EndJob(pdev->drawState) != 0 ? -1 : 0;
}

namespace {

// The text in the ANSI code page, cut to what a buffer of limit bytes
// holds with its terminator.
std::string JhdAnsi(const char16_t* text, size_t limit) {
  std::string out;
  if (text == nullptr || limit < 2) return out;
  size_t n = 0;
  while (n < limit - 1 && text[n] != 0) ++n;
  std::string buffer(4 * n + 1, '\0');
  const int w = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), &buffer[0],
                                    static_cast<int>(buffer.size()), nullptr, nullptr);
  if (w > 0) out.assign(buffer.data(), std::min(static_cast<size_t>(w), limit - 1));
  return out;
}

// The port of the printer as its level-5 record names it; empty when the
// printer cannot say.
std::u16string JhdPortName(GFXPDEV* pdev) {
  BYTE* info = sys_GetPrinterInfo(pdev->printer, kJhdPortLevel);
  if (info == nullptr) return {};
  const auto* p5 = reinterpret_cast<const PRINTER_INFO_5W*>(info);
  std::u16string port = p5->pPortName != nullptr ? p5->pPortName : u"";
  GlobalFree(info);
  return port;
}

}  // namespace

int job_WriteLogComment(GFXPDEV* pdev, const char16_t* text, int flags) {
  if (pdev == nullptr) return -1;
  // The elapsed-time piece of a comment is always empty, so flag 1 keeps
  // no start time.
  if (text == nullptr) return 0;
  std::string stamp, names;
  if ((flags & kJobLogStamp) != 0) {
    KRN_LOCALTIME t{};
    KRN_GetLocalTime(&t);
    char b[64];
    std::snprintf(b, sizeof b, "[%04d,%02d/%02d,%02d:%02d:%02d]", t.year, t.month, t.day, t.hour, t.minute, t.second);
    stamp = b;
    const std::u16string port = JhdPortName(pdev);
    names = "[" + JhdAnsi(pdev->documentName, kJhdLogName) + "][" + JhdAnsi(port.c_str(), kJhdLogName) + "]";
  }
  std::string all = "\"" + stamp + names + JhdAnsi(text, kJhdLogName) + "\"";
  int pieces = 0;
  for (size_t at = 0; at < all.size(); at += kJobLogPiece) {
    drw_WriteComment(pdev->drawState, all.data() + at, std::min(kJobLogPiece, all.size() - at));
    ++pieces;
  }
  return pieces;
}

void job_StartLogClock(GFXPDEV* pdev) { job_WriteLogComment(pdev, nullptr, kJobLogClock); }
