// A printer of the colour model whose two cover fonts (section 27: keys 601
// and 602) are font records of the test's own with widths a test can
// compute, whose cover file (section 28) is named per process, and a
// spooler job that the cover writers write into, read back when it ends.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pdev/tests/PDEV_TestPrinter.h"
#include "platform/codepage/CodePage.h"
#include "platform/spooler/SpoolerDoc.h"

constexpr uint16_t kCoverKeyFirst = 601, kCoverKeySecond = 602;
// The first font gives '~' no width; both give every double-byte code of
// 0x8140-0x9FFC the width 1000.
constexpr uint16_t kCoverNoWidth = '~';
constexpr int kCoverDoubleWidth = 1000;

// The width (thousandths of the size) of a single-byte code in a font slot.
inline int CoverWidth(int slot, int code) { return slot == 0 ? 300 + 10 * (code % 40) : 400 + 10 * (code % 30); }

inline std::string CoverFontRecord(int slot) {
  const std::string key = std::to_string(slot == 0 ? kCoverKeyFirst : kCoverKeySecond);
  const std::string face = slot == 0 ? "\"Cover Sans\"" : "\"Cover Serif\"";
  std::string widths;
  for (int c = 32; c <= 126; ++c)
    widths += " " + std::to_string(slot == 0 && c == kCoverNoWidth ? 0x8000 : CoverWidth(slot, c));
  return "record 11 " + key + " main " + key + " " + face +
         " \"\" [ ] [ ] { hres 600 vres 600 pitch 0x22 average 500 maximum 1000 first 32 last 126 face " + face +
         " family " + face + " extents [" + widths + " ] extended { value 1 ranges [ { 0x8140 0x9FFC 1000 } ] } } 0 [ ]\n";
}

inline std::vector<uint8_t> CoverReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class CoverPrinterTest : public PdevPrinterTest {
 public:
  void SetUp() override {
    coverName_ = "vorcover-" + std::to_string(::getpid()) + ".prn";
    descriptionEdits_.push_back({"section 27 [ 601 602 ]", SectionLines()});
    PdevPrinterTest::SetUp();
    Set(21, 1200);
    SPL_SetSpoolDirectory(tmp_.path + "/spool");
  }
  void TearDown() override {
    if (pdev_ != nullptr) ddi_DisablePDEV(pdev_);
    if (!coverPath_.empty()) std::remove(coverPath_.c_str());
    SPL_ForgetJobs();
    CP_SetAnsiCodePage(1252);
    PdevPrinterTest::TearDown();
  }
  std::string ModelRecords() override { return PDEV_PaperRecords() + CoverFontRecord(0) + CoverFontRecord(1); }
  const char* DroppedRecords() override { return "record 11 "; }
  // The model's sections 27 and 28 in place of its section 27.
  virtual std::string SectionLines() {
    return "section 27 [ 601 602 ]\nsection 28 [ \"" + coverName_ + "\" ]";
  }
  GFXPDEV* Pdev() {
    if (pdev_ == nullptr) pdev_ = Enable();
    return pdev_;
  }
  // The cover file, written where the driver looks for it (or, with a
  // prefix, relative to that directory).
  void WriteCoverFile(const std::vector<uint8_t>& bytes, const std::string& prefix = "") {
    char16_t dir[300] = {};
    ASSERT_EQ(1, sys_GetModuleDirectory(dir, sizeof dir));
    std::string d;
    ASSERT_TRUE(CP_Utf16ToUtf8(dir, &d));
    coverPath_ = d + prefix + coverName_;
    std::ofstream(coverPath_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }

  GFXPDEV* pdev_ = nullptr;
  std::string coverName_;
  std::string coverPath_;
};

// A spooler job on the printer with a command context writing into it.
class CoverJob {
 public:
  explicit CoverJob(HANDLE printer) {
    job_ = out_OpenPrinterJob(printer, u"cover");
    ctx_ = cmd_AllocContext(nullptr);
    if (job_ != 0 && ctx_ != nullptr) cmd_AttachOutputHandle(ctx_, job_);
    id_ = SPL_OpenJob(job_);
  }
  ~CoverJob() {
    if (job_ != 0) out_ClosePrinterJob(job_);
    if (ctx_ != nullptr) cmd_FreeContext(ctx_);
  }
  CMDCTX* ctx() { return ctx_; }
  // The job's bytes once it is committed.
  std::vector<uint8_t> Finish() {
    pst_FlushOutput(ctx_);
    ctx_->output = 0;
    ctx_->mode = 0;
    out_ClosePrinterJob(job_);
    job_ = 0;
    return CoverReadFile(SPL_JobFile(id_));
  }
  // The job's log lines of the writes that reached it.
  std::vector<std::string> Writes() const {
    std::vector<std::string> w;
    for (const std::string& line : SPL_JobLines(id_))
      if (line.rfind("WritePrinter", 0) == 0) w.push_back(line);
    return w;
  }

 private:
  HANDLE job_ = 0;
  CMDCTX* ctx_ = nullptr;
  DWORD id_ = 0;
};
