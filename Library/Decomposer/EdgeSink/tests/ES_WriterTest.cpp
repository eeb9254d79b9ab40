// Job-stream writers: buffering, spill files, the WritePrinter fallback and
// the temporary-file writer's commit and rollback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "platform/lasterror/LastError.h"
#include "platform/spooler/Spooler.h"

namespace {

// The output callback of the tests: records every call; fails while
// failWith is not ERROR_SUCCESS.
struct Capture {
  // One entry per successful call, so tests can check how the output was cut up as well as its
  // bytes.
  std::vector<std::vector<uint8_t>> calls;
  uint32_t failWith = ERROR_SUCCESS;
  std::string bytes() const {
    std::string s;
    for (const auto& c : calls) s.append(c.begin(), c.end());
    return s;
  }
};
// The callback has no context argument, so it finds the current test's record here. The fixture
// sets it before each test and clears it afterwards.
Capture* g_capture = nullptr;

// On failure it reports 0 bytes, sets the last error and records nothing. The error code matters,
// since ES_WriteOut decides by it whether to try again.
int captureCallback(uint32_t, const void* buffer, uint32_t length, uint32_t* written) {
  if (g_capture->failWith != ERROR_SUCCESS) {
    *written = 0;
    SetLastError(g_capture->failWith);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  g_capture->calls.emplace_back(p, p + length);
  *written = length;
  return 1;
}

// Values repeat only after 256 bytes, so lost or shifted data shows up. Seed 1 gives 1, 132, 7
// (263 - 256) and so on.
std::string pattern(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
  return s;
}

// Reads from the start and leaves the file offset at the end, so a later write through the same
// descriptor appends.
std::string readAll(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override { g_capture = &capture; }
  void TearDown() override { g_capture = nullptr; }
  // Each call truncates the same file. The caller must close the descriptor.
  int tempFd() {
    std::string path = env.dir() + "out.bin";
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  }
  EsTestEnv env;
  Capture capture;
};

}  // namespace

TEST_F(WriterTest, SpoolWriterBuffersInTheLargerAreaAndSendsOversizedWritesDirectly) {
  ES_Writer* w = ES_WriterCreate(ES_WRITER_SPOOL, 16, 0, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  std::vector<uint8_t> area(100);
  ASSERT_EQ(w->ops.Open(w, area.data(), area.size(), ES_WRITER_WRITE, 7), 0);
  const std::string a = pattern(60, 1), b = pattern(70, 2);
  EXPECT_EQ(w->ops.Write(w, a.data(), 60), 60);
  EXPECT_TRUE(capture.calls.empty());  // 60 bytes fit the caller's area, not the own 16
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_BUFFERED), 60);
  // 70 more do not fit: the 60 are flushed, then the 70 go out in one call.
  EXPECT_EQ(w->ops.Write(w, b.data(), 70), 70);
  // Only 40 of the 100 bytes were free. The 70 would have fitted after the flush, yet they bypass
  // the buffer, so two calls exist before Close.
  ASSERT_EQ(capture.calls.size(), 2u);
  EXPECT_EQ(capture.calls[0].size(), 60u);
  EXPECT_EQ(capture.calls[1].size(), 70u);
  // The offset counts what the writer accepted, 60 + 70, whether it was buffered or sent directly.
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_OFFSET), 130);
  EXPECT_EQ(w->ops.Close(w), 0);
  EXPECT_EQ(capture.bytes(), a + b);
  EXPECT_EQ(w->ops.Read(w, area.data(), 1), -1);
  w->ops.Destroy(w);
}

TEST_F(WriterTest, FailedWritesLeaveCountersAndBufferedBytes) {
  ES_Writer* w = ES_SpoolWriterCreate(32, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, 7), 0);
  const std::string a = pattern(20, 3);
  ASSERT_EQ(w->ops.Write(w, a.data(), 20), 20);
  capture.failWith = ERROR_WRITE_FAULT;
  // 20 bytes are waiting in a buffer of 32, so another 20 force a flush. When that fails, the new
  // bytes are not taken and the waiting ones stay.
  EXPECT_EQ(w->ops.Write(w, a.data(), 20), 0);
  EXPECT_EQ(w->ops.Flush(w), -1);
  EXPECT_EQ(w->ops.WriteDirect(w, a.data(), 20), 0);
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_COUNTER), 0);
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_BUFFERED), 20);
  capture.failWith = ERROR_SUCCESS;
  EXPECT_EQ(w->ops.Close(w), 0);
  // Only the first 20 bytes arrive, once: none of the three failed attempts lost or doubled them.
  EXPECT_EQ(capture.bytes(), a);
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_COUNTER), 20);
  w->ops.Destroy(w);
}

TEST_F(WriterTest, DeferredWriterSendsASmallPageInOneCallAtClose) {
  ES_Writer* w = ES_WriterCreate(ES_WRITER_DEFERRED, 256, 0, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, 7), 0);
  const std::string a = pattern(100, 4), b = pattern(100, 5);
  ASSERT_EQ(w->ops.Write(w, a.data(), 100), 100);
  ASSERT_EQ(w->ops.Write(w, b.data(), 100), 100);
  // 200 bytes fit the 256-byte buffer. Resetting this writer must not send them, as the page goes
  // out at Close.
  EXPECT_EQ(w->ops.Reset(w), 0);
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_COUNTER), 0);  // nothing went to the file
  EXPECT_TRUE(capture.calls.empty());
  EXPECT_EQ(w->ops.Close(w), 0);
  ASSERT_EQ(capture.calls.size(), 1u);
  EXPECT_EQ(capture.bytes(), a + b);
  w->ops.Destroy(w);
}

TEST_F(WriterTest, DeferredWriterSpillsALargePageAndSendsItWhole) {
  ES_Writer* w = ES_DeferredSpoolWriterCreate(64, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, 7), 0);
  std::string all;
  for (int i = 0; i < 40; ++i) {
    // Parts grow from 7 to 124 bytes, 2620 in all, so some are smaller than the 64-byte buffer and
    // some larger.
    std::string part = pattern(static_cast<size_t>(7 + i * 3), i);
    ASSERT_EQ(w->ops.Write(w, part.data(), static_cast<int32_t>(part.size())), static_cast<int32_t>(part.size()));
    all += part;
  }
  EXPECT_TRUE(capture.calls.empty());
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_OFFSET), static_cast<int64_t>(all.size()));
  EXPECT_EQ(w->ops.Close(w), 0);
  EXPECT_EQ(capture.bytes(), all);
  // A failing callback at Close is reported.
  capture.calls.clear();
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, 7), 0);
  ASSERT_EQ(w->ops.Write(w, all.data(), static_cast<int32_t>(all.size())), static_cast<int32_t>(all.size()));
  capture.failWith = ERROR_WRITE_FAULT;
  // Writes succeed while the page is held back, so Close is the first place where a failing output
  // can show; its result must be checked.
  EXPECT_EQ(w->ops.Close(w), -1);
  w->ops.Destroy(w);
}

TEST_F(WriterTest, InvalidHandleIsRetriedOnceThroughWritePrinter) {
  int fd = tempFd();
  ASSERT_GE(fd, 0);
  // The spooler maps the handle to this file, so whatever WritePrinter sends can be read back from
  // it.
  uint32_t printer = SPL_AddPrinterHandle(fd);
  ASSERT_NE(printer, 0u);
  const std::string a = pattern(50, 6);

  capture.failWith = ERROR_INVALID_HANDLE;
  // The callback fails, but the retry delivers all 50 bytes, so the caller sees full success.
  EXPECT_EQ(ES_WriteOut(captureCallback, printer, a.data(), 50), 50u);
  EXPECT_EQ(readAll(fd), a);  // exactly once

  // Other failures are not retried.
  capture.failWith = ERROR_WRITE_FAULT;
  EXPECT_EQ(ES_WriteOut(captureCallback, printer, a.data(), 50), 0u);
  EXPECT_EQ(readAll(fd), a);

  // A handle the spooler does not know either: reported.
  capture.failWith = ERROR_INVALID_HANDLE;
  EXPECT_EQ(ES_WriteOut(captureCallback, printer + 1, a.data(), 50), 0u);

  // Through a writer the job goes on: the page reaches the printer.
  ES_Writer* w = ES_SpoolWriterCreate(16, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, printer), 0);
  EXPECT_EQ(w->ops.Write(w, a.data(), 10), 10);
  EXPECT_EQ(w->ops.Close(w), 0);
  // The error is still set, so the writer's 10 bytes also went through the retry and follow the
  // first 50.
  EXPECT_EQ(readAll(fd), a + a.substr(0, 10));
  EXPECT_TRUE(capture.calls.empty());
  w->ops.Destroy(w);
  EXPECT_TRUE(SPL_RemovePrinterHandle(printer));
  ::close(fd);
}

TEST_F(WriterTest, TempWriterKeepsExactlyTheCommittedBytes) {
  ES_Writer* w = ES_WriterCreate(ES_WRITER_TEMP, 32, 0, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, 7), 0);
  // Reads exactly n bytes and then tries one more, so surplus data is noticed as well as missing
  // data.
  auto readBack = [](ES_Writer* r, size_t n) {
    std::string s(n, '\0');
    EXPECT_EQ(r->ops.Read(r, s.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
    char extra;
    EXPECT_EQ(r->ops.Read(r, &extra, 1), 0);  // and nothing more
    return s;
  };
  const std::string a = pattern(100, 7), b = pattern(77, 8), c = pattern(45, 9);
  ASSERT_EQ(w->ops.Write(w, a.data(), 100), 100);
  ES_Writer* r = ES_TempWriterCommit(w);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(readBack(r, a.size()), a);

  // Bytes written after the commit are dropped by a rollback.
  ASSERT_NE(ES_TempWriterRollback(w), nullptr);
  ASSERT_EQ(w->ops.Write(w, b.data(), 77), 77);
  r = ES_TempWriterRollback(w);
  ASSERT_NE(r, nullptr);
  // The 77 later bytes are gone: the reader yields 100 bytes, not 177.
  EXPECT_EQ(readBack(r, a.size()), a);

  // A new commit replaces the old committed data.
  ASSERT_EQ(w->ops.Write(w, c.data(), 45), 45);
  r = ES_TempWriterCommit(w);
  ASSERT_NE(r, nullptr);
  // The second commit holds just the 45 new bytes and does not append them to the earlier 100.
  EXPECT_EQ(readBack(r, c.size()), c);
  EXPECT_TRUE(capture.calls.empty());
  EXPECT_EQ(w->ops.Destroy(w), 0);
  EXPECT_EQ(ES_TempWriterCommit(nullptr), nullptr);
}

TEST_F(WriterTest, FileWriterAndReaderRoundTripWithSeekBack) {
  int fd = tempFd();
  ASSERT_GE(fd, 0);
  ES_Writer* w = ES_FileWriterCreate(64, captureCallback, env.sys());
  ES_Writer* r = ES_WriterCreate(ES_WRITER_READER, 64, 0, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(w->ops.Open(w, nullptr, 0, ES_WRITER_WRITE, static_cast<uint32_t>(fd)), 0);
  const std::string data = pattern(1000, 10);
  for (size_t at = 0; at < data.size(); at += 100)
    ASSERT_EQ(w->ops.Write(w, data.data() + at, 100), 100);
  // Pushes buffered bytes to the file, so that the counter and the file agree before the writer is
  // closed.
  ASSERT_EQ(w->ops.Reset(w), 0);
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_COUNTER), 1000);
  EXPECT_EQ(readAll(fd), data);
  EXPECT_EQ(w->ops.Read(w, nullptr, 0), -1);

  ::lseek(fd, 0, SEEK_SET);
  // The reader starts at the descriptor's current offset, which readAll left at the end; hence the
  // rewind just before.
  ASSERT_EQ(r->ops.Open(r, nullptr, 0, ES_WRITER_READ, static_cast<uint32_t>(fd)), 0);
  std::string got(10, '\0');
  ASSERT_EQ(r->ops.Read(r, got.data(), 10), 10);  // small: through the window
  EXPECT_EQ(got, data.substr(0, 10));
  std::string big(500, '\0');
  ASSERT_EQ(r->ops.Read(r, big.data(), 500), 500);  // large: straight from the file
  EXPECT_EQ(big, data.substr(10, 500));
  EXPECT_EQ(r->ops.Query(r, ES_QUERY_OFFSET), 510);
  EXPECT_EQ(r->ops.Write(r, big.data(), 1), -1);
  // Move back to offset 400 and read from there.
  const int64_t counter = r->ops.Query(r, ES_QUERY_COUNTER);
  // The distance is measured from the counter, not from the offset of 510, because filling the
  // window can read the file ahead of what the caller received. The result is the new position.
  EXPECT_EQ(ES_WriterSeekBack(r, counter - 400), 400);
  ASSERT_EQ(r->ops.Read(r, got.data(), 10), 10);
  EXPECT_EQ(got, data.substr(400, 10));
  std::string rest(600, '\0');
  // After 10 bytes from 400 the position is 410. A read that cannot be met in full returns 0 here,
  // not a short count.
  EXPECT_EQ(r->ops.Read(r, rest.data(), 600), 0);  // only 590 are left
  w->ops.Destroy(w);
  r->ops.Destroy(r);
  ::close(fd);
}

TEST_F(WriterTest, PerPlaneWriterSplitsItsAreaAndSendsPlanesInOrder) {
  ES_Writer* w = ES_WriterCreate(ES_WRITER_MULTI, 64, 4, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(ES_MultiWriterCount(w), 4);
  std::vector<uint8_t> area(4000);
  ASSERT_EQ(w->ops.Open(w, area.data(), area.size(), ES_WRITER_WRITE, 7), 0);
  for (int i = 0; i < 4; ++i) {
    ES_Writer* inner = ES_MultiWriterInner(w, i);
    ASSERT_NE(inner, nullptr);
    // The 4000 bytes are divided evenly, so each plane's writer buffers in its own 1000.
    EXPECT_EQ(inner->start, area.data() + 1000 * i);
    EXPECT_EQ(inner->end - inner->start, 1000);
  }
  std::string planes = pattern(4 * 300, 11);
  // The length is per plane: the source must hold 4 * 300 bytes in plane order, while the result
  // is 300.
  ASSERT_EQ(w->ops.Write(w, planes.data(), 300), 300);  // four slices of 300
  EXPECT_EQ(w->ops.Query(w, ES_QUERY_BUFFERED), 1200);
  // Fill takes the total instead, here 500 for each plane. It adds nothing to the output, which
  // stays at the 1200 bytes written.
  EXPECT_EQ(w->ops.Fill(w, 2000), 2000);
  EXPECT_EQ(w->ops.Fill(w, 4004), -1);  // 1001 each: more than a part holds
  EXPECT_EQ(w->ops.Close(w), 0);
  ASSERT_EQ(capture.calls.size(), 4u);
  EXPECT_EQ(capture.bytes(), planes);
  EXPECT_EQ(w->ops.Destroy(w), 0);
}

TEST_F(WriterTest, UnknownTypesAreRefused) {
  EXPECT_EQ(ES_WriterCreate(6, 16, 0, captureCallback, env.sys()), nullptr);
  EXPECT_EQ(ES_WriterCreate(-1, 16, 0, captureCallback, env.sys()), nullptr);
  // A per-plane writer needs at least one plane.
  EXPECT_EQ(ES_MultiSpoolWriterCreate(16, 0, captureCallback, env.sys()), nullptr);
  ES_Writer* w = ES_SpoolWriterCreate(16, captureCallback, env.sys());
  ASSERT_NE(w, nullptr);
  // A refused type leaves the writer usable: the next call sets valid operations and Destroy still
  // works.
  EXPECT_EQ(ES_WriterInitOps(w, 9), -1);
  EXPECT_EQ(ES_WriterInitOps(w, ES_WRITER_SPOOL), 0);
  w->ops.Destroy(w);
}
