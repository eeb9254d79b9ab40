// The output buffer against the spooler's own record of the job, the
// library's bytes and the driver's in one job, separate jobs, files with
// their retry box, and the form file's folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gfx/rlb/tests/CMD_TestSupport.h"

namespace {

// Checks the output path from pst_Write to a spooler job or a file by comparing both the
// individual writes the spooler logged and the bytes that finally arrived. The tests attach a
// printer handle to the fixture's context, write through it, detach, and then finish the job to
// get its bytes. This writer gives driver output the same WritePrinter route, so that its order
// against buffered library bytes can be seen in one job. The failure tests queue message box
// answers beforehand and count the boxes shown.
int OutTestWriter(uint32_t handle, const void* bytes, uint32_t length, uint32_t* written) {
  return WritePrinter(handle, bytes, length, written);
}

// Keeps only the write lines, as the job log also holds others such as StartDocPrinter. The prefix
// is 13 characters including the space.
std::vector<std::string> OutWrites(DWORD job) {
  std::vector<std::string> w;
  for (const std::string& l : SPL_JobLines(job))
    if (l.compare(0, 13, "WritePrinter ") == 0) w.push_back(l);
  return w;
}

// The same seed gives the same bytes on each run. Seed 1 becomes 0x41C67EA6 in the first step, so
// the first byte is 0xC6.
std::vector<uint8_t> OutBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

class OutBuffer : public CmdFixture {};

TEST_F(OutBuffer, FullBufferIsFlushedBeforeADirectWrite) {
  const HANDLE h = OpenPrinterJob();
  ASSERT_EQ(0, cmd_AttachOutputHandle(ctx(), h));
  const DWORD job = SPL_OpenJob(h);
  const auto a = OutBytes(2048, 1), b = OutBytes(1, 2);
  EXPECT_EQ(2048, pst_Write(ctx(), 2048, a.data()));
  EXPECT_TRUE(OutWrites(job).empty()) << "2048 bytes still fit";
  // The buffer is full at 2048, so this byte forces it out and then goes straight to the printer.
  // That is why two writes are logged and bufferFill is 0.
  EXPECT_EQ(1, pst_Write(ctx(), 1, b.data()));
  EXPECT_EQ((std::vector<std::string>{"WritePrinter 2048 -> 2048", "WritePrinter 1 -> 1"}), OutWrites(job));
  EXPECT_EQ(0u, ctx()->bufferFill);
  // A zero-length write succeeds and adds nothing, which the final byte comparison confirms.
  EXPECT_EQ(0, pst_Write(ctx(), 0, b.data()));
  EXPECT_EQ(0, pst_DetachOutput(ctx(), 0));
  std::vector<uint8_t> all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(all, FinishJob(h));
}

TEST_F(OutBuffer, LargeWritesGoOutInMillionBytePieces) {
  const HANDLE h = OpenPrinterJob();
  ASSERT_EQ(0, cmd_AttachOutputHandle(ctx(), h));
  const DWORD job = SPL_OpenJob(h);
  const auto big = OutBytes(2500000, 3);
  // Far larger than the 2048-byte buffer, so it is split as 1000000 + 1000000 + 500000, while the
  // return value is still the whole length.
  EXPECT_EQ(2500000, pst_Write(ctx(), static_cast<uint32_t>(big.size()), big.data()));
  EXPECT_EQ((std::vector<std::string>{"WritePrinter 1000000 -> 1000000", "WritePrinter 1000000 -> 1000000",
                                      "WritePrinter 500000 -> 500000"}),
            OutWrites(job));
  pst_DetachOutput(ctx(), 0);
  EXPECT_EQ(big, FinishJob(h));
}

TEST_F(OutBuffer, ClosedContextRefusesBytes) {
  ASSERT_EQ(0, ctx()->mode);
  EXPECT_EQ(-1, pst_Write(ctx(), 3, "abc"));
  EXPECT_EQ(-1, pst_FlushOutput(ctx()));
  EXPECT_EQ(-1, pst_Write(nullptr, 3, "abc"));
  // With an open mode set, the null data pointer is the only reason left to refuse.
  ctx()->mode = 1;
  EXPECT_EQ(-1, pst_Write(ctx(), 3, nullptr));
  ctx()->mode = 0;
  EXPECT_EQ(-1, pst_SetMode(ctx(), 6));
}

TEST_F(OutBuffer, DriverAndLibraryBytesReachTheJobInCallOrder) {
  const HANDLE h = OpenPrinterJob();
  ctx()->output = h;
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  qrd_.setWriter(OutTestWriter);
  ASSERT_EQ(0, cmd_AttachOutputHandle(ctx(), h));
  // A block as the library hands it out: aligned for its two counts.
  alignas(QR_ByteBlock) uint8_t raw[11] = {11, 0, 0, 0, 3, 0, 0, 0, 'H', 'D', 'R'};
  EXPECT_EQ(3, pst_Write(ctx(), 3, "AAA"));
  // The block's two counts are 11 for the whole block and 3 for its payload; only the payload HDR
  // may appear in the job.
  EXPECT_EQ(0, cmd_SendJobHeaderTrailer(ctx(), reinterpret_cast<const QR_ByteBlock*>(raw), 0, 1));
  EXPECT_EQ(3, pst_Write(ctx(), 3, "BBB"));
  // BBB is short enough to be still in the buffer, so the page command would overtake it unless
  // the buffer is emptied first.
  EXPECT_EQ(0, cmd_ShowPage(ctx()));
  EXPECT_EQ(2, pst_Write(ctx(), 2, "CC"));
  EXPECT_EQ(0, cmd_EndJob(ctx()));
  qrd_.setWriter(nullptr);
  pst_DetachOutput(ctx(), 0);
  const auto bytes = FinishJob(h);
  EXPECT_EQ("AAAHDRBBB[page]CC[end]", std::string(bytes.begin(), bytes.end()));
}

TEST_F(OutBuffer, SeparateJobsOnTheSamePrinter) {
  const HANDLE engine = OpenPrinterJob(u"main");
  ASSERT_EQ(0, cmd_AttachOutputHandle(ctx(), engine));
  EXPECT_EQ(4, pst_Write(ctx(), 4, "main"));
  // The context holds one output at a time, so the first job is detached before the second is
  // opened.
  EXPECT_EQ(0, pst_DetachOutput(ctx(), 0));
  ASSERT_EQ(0, doc_OpenOutput(ctx(), engine, u"second"));
  // The second job needs a handle of its own; sharing the first would mix the two byte streams.
  ASSERT_NE(engine, ctx()->output);
  const DWORD second = SPL_OpenJob(ctx()->output);
  ASSERT_NE(0u, second);
  EXPECT_EQ(6, pst_Write(ctx(), 6, "second"));
  EXPECT_EQ(0, doc_CloseOutput(ctx(), 0));
  EXPECT_EQ(0, ctx()->mode);
  EXPECT_EQ(2, SPL_JobState(second));
  const auto secondBytes = CmdReadFile(SPL_JobFile(second));
  EXPECT_EQ("second", std::string(secondBytes.begin(), secondBytes.end()));
  const auto lines = SPL_JobLines(second);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("StartDocPrinter \"second\"", lines.front());
  const auto mainBytes = FinishJob(engine);
  EXPECT_EQ("main", std::string(mainBytes.begin(), mainBytes.end()));
  // A zero printer handle is refused and must leave the context closed.
  EXPECT_EQ(-1, doc_OpenOutput(ctx(), 0, u"none"));
  EXPECT_EQ(0, ctx()->mode);
}

TEST_F(OutBuffer, AFailedFileWriteAsksAndCancelFails) {
  // Each write to this Linux device fails as if the disk were full, which gives a dependable error
  // without filling anything.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ctx()->file = full;
  ctx()->mode = 5;
  // OK makes the write try again and Cancel gives up, so one failing call shows two boxes before
  // it returns -1.
  MSGB_Script({IDOK, IDCANCEL});
  const auto big = OutBytes(4096, 4);
  EXPECT_EQ(-1, pst_Write(ctx(), static_cast<uint32_t>(big.size()), big.data()));
  const auto shown = MSGB_Shown();
  ASSERT_EQ(2u, shown.size());
  EXPECT_EQ(u"Error", shown[0].caption);
  // The mask keeps the button and icon bits, 0x01 and 0x40, and ignores higher flags.
  EXPECT_EQ(static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION), shown[0].type & 0xFF);
  ::close(full);
  // The descriptor is closed by now, so the context must not keep its number.
  ctx()->file = -1;
  ctx()->mode = 0;
}

// A document's context starts and ends with no page being stored.
TEST(OutContext, CreatingAndDestroyingClearTheStoredPageWord) {
  auto pdev = std::make_unique<GFXPDEV>();
  // A nonzero value is planted before both calls, so reading 0 afterwards proves that each one
  // cleared it.
  pdev->doc.storedPage = 0x8001;
  ASSERT_EQ(0, cmd_CreateContext(pdev.get()));
  ASSERT_NE(nullptr, pdev->command);
  EXPECT_EQ(0u, pdev->doc.storedPage);
  pdev->doc.storedPage = 0x8001;
  EXPECT_EQ(0, cmd_DestroyContext(pdev.get()));
  EXPECT_EQ(nullptr, pdev->command);
  EXPECT_EQ(0u, pdev->doc.storedPage);
}

// The expected levels leave out the server and share, the bare drive and empty parts, so rel//x/
// yields just rel and rel//x. The yen sign counts as an ordinary character, not a separator.
TEST(OutFolders, LevelsOfAFolderPath) {
  struct Case {
    std::u16string path;
    std::vector<std::u16string> levels;
  } cases[] = {
      {u"\\\\server\\share\\a\\b", {u"\\\\server\\share\\a", u"\\\\server\\share\\a\\b"}},
      {u"C:\\x\\", {u"C:\\x"}},
      {u"C:\\x\u00A5y/z", {u"C:\\x", u"C:\\x\u00A5y", u"C:\\x\u00A5y/z"}},
      {u"/tmp/a/b", {u"/tmp", u"/tmp/a", u"/tmp/a/b"}},
      {u"rel//x/", {u"rel", u"rel//x"}},
      {u"", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(k.levels, doc_FolderLevels(k.path));
}

class OutForm : public CmdFixture {};

TEST_F(OutForm, FoldersAreMadeLevelByLevelAndAFailureAsks) {
  const std::u16string base = CmdWide(dir_);
  EXPECT_EQ(0, doc_CreateFolderPath(nullptr, (base + u"/f/g/").c_str()));
  struct stat st {};
  EXPECT_EQ(0, ::stat((dir_ + "/f/g").c_str(), &st));
  EXPECT_EQ(0, doc_CreateFolderPath(nullptr, (base + u"/f/g").c_str())) << "existing folders are fine";
  // A file where a folder should be.
  const std::string file = dir_ + "/plain";
  std::fclose(std::fopen(file.c_str(), "w"));
  MSGB_Script({IDOK, IDCANCEL});
  // The path runs through a plain file, so the folder cannot be made. Each call asks once: OK
  // gives -1 and Cancel gives -2.
  EXPECT_EQ(-1, doc_CreateFolderPath(nullptr, (base + u"/plain/x").c_str()));
  EXPECT_EQ(-2, doc_CreateFolderPath(nullptr, (base + u"/plain/x").c_str()));
  EXPECT_EQ(2u, MSGB_Shown().size());
}

TEST_F(OutForm, TheFormFileIsWrittenBesideThePrintedBytes) {
  const HANDLE h = OpenPrinterJob();
  ASSERT_EQ(0, cmd_AttachOutputHandle(ctx(), h));
  const std::u16string folder = CmdWide(dir_ + "/forms/sub");
  settings_.text(1829, folder.c_str());
  settings_.text(338, u"Letter");
  ASSERT_EQ(0, doc_OpenFormFile(&pdev_));
  // In mode 4 the bytes go to the form file and the printer alike, so "form" is expected in both.
  // Ending the copy returns to mode 1, with the printer still attached.
  EXPECT_EQ(4, ctx()->mode);
  EXPECT_EQ(4u, ctx()->fileMessageId);
  EXPECT_EQ(4, pst_Write(ctx(), 4, "form"));
  EXPECT_EQ(0, doc_EndCopyFile(&pdev_));
  EXPECT_EQ(1, ctx()->mode);
  const auto copy = CmdReadFile(dir_ + "/forms/sub/Letter.zpc");
  EXPECT_EQ("form", std::string(copy.begin(), copy.end()));
  // A form name that would leave the folder opens nothing.
  settings_.text(338, u"../Letter");
  // Refusing the name is not reported as an error: the call returns 0, and only the unchanged mode
  // shows that nothing was opened.
  EXPECT_EQ(0, doc_OpenFormFile(&pdev_));
  EXPECT_EQ(1, ctx()->mode);
  pst_DetachOutput(ctx(), 0);
  const auto job = FinishJob(h);
  EXPECT_EQ("form", std::string(job.begin(), job.end()));
}

}  // namespace
