// The spooler stand-in's printer handles and WritePrinter, and the per-thread
// last-error value they report through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/lasterror/LastError.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/spooler/SpoolerJob.h"

namespace {

TEST(LastError, EachThreadHasItsOwn) {
  SetLastError(ERROR_WRITE_FAULT);
  uint32_t seenThere = 1, keptThere = 0;
  std::thread other([&] {
    seenThere = GetLastError();
    SetLastError(ERROR_INVALID_HANDLE);
    keptThere = GetLastError();
  });
  other.join();
  EXPECT_EQ(seenThere, ERROR_SUCCESS);
  EXPECT_EQ(keptThere, ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  SetLastError(ERROR_SUCCESS);
}

TEST(WritePrinter, SendsEveryByteThroughAPipeInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const uint32_t printer = SPL_AddPrinterHandle(fds[1]);
  ASSERT_NE(printer, 0u);
  ASSERT_NE(printer, 0xFFFFFFFFu);
  // More than a pipe holds, so the write is taken in several pieces.
  std::vector<uint8_t> data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buf[8192];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
  });
  uint32_t written = 0;
  EXPECT_EQ(WritePrinter(printer, data.data(), static_cast<uint32_t>(data.size()), &written), 1);
  EXPECT_EQ(written, data.size());
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(got == data);
  EXPECT_TRUE(SPL_RemovePrinterHandle(printer));
}

TEST(WritePrinter, UnknownHandlesAndRefusedBytesAreReported) {
  const uint8_t byte = 0x1B;
  uint32_t written = 99;
  for (uint32_t bad : {0u, 1u, 0xFFFFFFFFu}) {
    SetLastError(ERROR_SUCCESS);
    written = 99;
    EXPECT_EQ(WritePrinter(bad, &byte, 1, &written), 0) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << bad;
    EXPECT_EQ(written, 0u) << bad;
  }
  EXPECT_EQ(SPL_AddPrinterHandle(-1), 0u);

  // A handle that was removed is unknown again.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const uint32_t printer = SPL_AddPrinterHandle(full);
  ASSERT_NE(printer, 0u);
  // The device takes no byte: a write fault, nothing counted.
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WritePrinter(printer, &byte, 1, &written), 0);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(SPL_RemovePrinterHandle(printer));
  EXPECT_FALSE(SPL_RemovePrinterHandle(printer));
  EXPECT_EQ(WritePrinter(printer, &byte, 1, &written), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  ::close(full);
  SetLastError(ERROR_SUCCESS);
}

TEST(WritePrinter, HandlesAreDistinctUntilTheTableIsFull) {
  std::vector<uint32_t> handles;
  for (;;) {
    const uint32_t h = SPL_AddPrinterHandle(2);
    if (h == 0) break;
    ASSERT_LT(handles.size(), 10000u);
    for (uint32_t o : handles) ASSERT_NE(o, h);
    handles.push_back(h);
  }
  EXPECT_FALSE(handles.empty());
  for (uint32_t h : handles) EXPECT_TRUE(SPL_RemovePrinterHandle(h));
  // Freed entries are handed out again.
  const uint32_t again = SPL_AddPrinterHandle(2);
  EXPECT_NE(again, 0u);
  EXPECT_TRUE(SPL_RemovePrinterHandle(again));
}

// A handle of another table (the settings store's) with a job attached:
// the driver's engine path and the plain spooler call both reach the job,
// and neither reaches anything once it is detached.
TEST(WritePrinter, AttachedJobsAreReachedThroughBothCalls) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr uint32_t kStoreHandle = 0x7A11;
  ASSERT_TRUE(SPL_AttachJob(kStoreHandle, fds[1]));
  uint32_t written = 0;
  EXPECT_EQ(SPL_WriteJob(kStoreHandle, "ab", 2, &written), 1);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(WritePrinter(kStoreHandle, "cde", 3, &written), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(WritePrinter(kStoreHandle, nullptr, 1, &written), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  char got[8] = {};
  ASSERT_EQ(::read(fds[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got, 5), "abcde");

  ASSERT_TRUE(SPL_DetachJob(kStoreHandle));
  for (auto* write : {&WritePrinter, &SPL_WriteJob}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(write(kStoreHandle, "x", 1, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// A job writing to a file: WritePrinter takes small writes into a holder,
// so what the file holds is checked where the bytes must have gone out.
std::string FileBytes(int fd) {
  std::string s(static_cast<size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  EXPECT_EQ(::pread(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size()));
  return s;
}

TEST(WritePrinter, HeldBytesReachAFileInOrderAtEveryEnd) {
  const int fd = ::memfd_create("job", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  constexpr uint32_t kStoreHandle = 0x7A12;
  ASSERT_TRUE(SPL_AttachJob(kStoreHandle, fd));
  uint32_t written = 0;
  std::string want;
  auto put = [&](const std::string& bytes) {
    EXPECT_EQ(WritePrinter(kStoreHandle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written), 1);
    EXPECT_EQ(written, bytes.size());
    want += bytes;
  };
  put("ab");
  put("c");
  put(std::string(20000, 'L'));  // larger than the holder: after the held bytes
  put("de");
  put(std::string(16000, 'M'));  // does not fit beside them: they go out first
  // No document on the handle, so the page's end is refused, but the job's
  // bytes are out by then; so too at an abort and at the detach.
  EXPECT_FALSE(EndPagePrinter(kStoreHandle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FileBytes(fd), want);
  put("f");
  EXPECT_FALSE(AbortPrinter(kStoreHandle));
  EXPECT_EQ(FileBytes(fd), want);
  put("g");
  const int second = ::memfd_create("job2", MFD_CLOEXEC);
  ASSERT_TRUE(SPL_AttachJob(kStoreHandle, second));  // "g" stays with the first
  EXPECT_EQ(FileBytes(fd), want);
  put("h");
  EXPECT_TRUE(SPL_DetachJob(kStoreHandle));
  EXPECT_EQ(FileBytes(second), "h");
  ::close(fd);
  ::close(second);
}

TEST(WritePrinter, AHeldWriteThatTheFileRefusesIsReported) {
  // The file refuses to grow.
  const int fd = ::memfd_create("job", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW), 0);
  constexpr uint32_t kStoreHandle = 0x7A13;
  ASSERT_TRUE(SPL_AttachJob(kStoreHandle, fd));
  uint32_t written = 0;
  EXPECT_EQ(WritePrinter(kStoreHandle, "abcdef", 6, &written), 1);
  EXPECT_EQ(written, 6u);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(EndPagePrinter(kStoreHandle));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(FileBytes(fd), "");
  // Refused held bytes fail the write that would follow them, which
  // counts none of its own.
  EXPECT_EQ(WritePrinter(kStoreHandle, "x", 1, &written), 1);
  const std::string large(20000, 'L');
  EXPECT_EQ(WritePrinter(kStoreHandle, large.data(), 20000, &written), 0);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(WritePrinter(kStoreHandle, "y", 1, &written), 1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(AbortPrinter(kStoreHandle));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(WritePrinter(kStoreHandle, "z", 1, &written), 1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(SPL_DetachJob(kStoreHandle));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_FALSE(SPL_DetachJob(kStoreHandle));  // it is gone all the same
  ::close(fd);
  SetLastError(ERROR_SUCCESS);
}

}  // namespace
