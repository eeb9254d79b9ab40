// Record sizes, the fax destination count and the document-property and
// one-time files.
//
// Files are written under an exclusive advisory lock and read under a
// shared one, so a reader never sees half of a file being replaced.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dm/DMA_Access.h"
#include "dm/DMA_DocFile.h"
#include "platform/codepage/CodePage.h"
#include "settings/value/DMA_Value.h"

namespace {

constexpr DDMID kFaxCountItem = 380;
constexpr DDMID kDocPropPathItem = 374, kOneTimePathItem = 375;
constexpr char16_t kFaxListTag[] = u"DFAX001";

// A file descriptor closed on every path.
class FileHandle {
 public:
  // Takes over fd; a negative one stands for a failed open and is never closed.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Compares 16 bytes: seven characters fill 14 of them, and the last two must be the zero
// terminator.
bool FaxTagAt(const uint8_t* p) {
  uint8_t expected[16] = {};
  for (size_t i = 0; kFaxListTag[i] != 0; ++i) expected[2 * i] = static_cast<uint8_t>(kFaxListTag[i]);
  return std::memcmp(p, expected, sizeof expected) == 0;
}

// The file path a text item holds, as the file system spells it; false when
// the item cannot be read.
bool PathOf(const DMAINFO* info, DDMID id, std::string* path) {
  uint16_t type = 0, rep = 0, block = 0;
  uint32_t typeSize = 0, maximum = 0, offset = 0;
  BYTE* at = nullptr;
  if (dma_LookupItem(id, info->devmode, info->settings, &type, &rep, &typeSize, &maximum, &offset,
                     &at, &block) != DMA_OK ||
      type != DMA_TYPE_STRING)
    return false;
  std::u16string wide;
  // maximum counts bytes, so at most maximum / 2 characters are read; a text that fills its field
  // without a terminator still ends there.
  for (uint32_t i = 0; i < maximum / 2; ++i) {
    const char16_t c = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    if (c == 0) break;
    wide.push_back(c);
  }
  return CP_Utf16ToUtf8(wide, path);
}

bool WriteAll(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. An
  // interrupted call that wrote nothing is simply repeated.
  while (length > 0) {
    const ssize_t n = write(fd, p, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// Opens and locks a file for replacing: -1 when it cannot be created.  The
// old contents go only once the lock is held.
int CreateLocked(const std::string& path) {
  // The file holds a user's settings: readable by its owner only.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // O_TRUNC is kept out of the open call because it would empty the file while a reader still
  // holds its shared lock. flock waits for that reader first.
  if (flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  // The lock stays with the open descriptor, so the caller holds it until it closes the file.
  return fd;
}

bool BlocksGiven(const DMAINFO* info) {
  return info != nullptr && info->devmode != nullptr && info->settings != nullptr;
}

}  // namespace

extern "C" {

// For kinds 2 to 5 the size is the end of the last item in the kind's list, for example 216 + 92 =
// 308 for kind 2. An item added to a list must stay within this size, or the size must grow with
// it. An unknown kind gives 0.
uint32_t DMA_QueryStructSize(uint32_t kind) {
  switch (kind) {
    case 2: return 308;
    case 3: return 706;
    case 4: return 20;
    case 5: return kFaxEntrySize;
    case 6: return kFaxListHeaderSize;
    default: return 0;
  }
}

int32_t DMA_GetFaxAddressNum(const void* faxHeader, uint16_t* count) {
  if (faxHeader == nullptr || count == nullptr) return DMA_R_FAILED;
  const auto* p = static_cast<const uint8_t*>(faxHeader);
  // The tag takes 16 bytes and the count the next two, so the header must have at least 18
  // readable bytes.
  if (!FaxTagAt(p)) return DMA_R_FAILED;
  *count = static_cast<uint16_t>(p[16] | (p[17] << 8));
  return DMA_R_OK;
}

// With add nonzero, value is a signed change to the stored count: -1 on a count of 5 stores 4.
// With add zero, value replaces the count. The setting and the caller's header both receive the
// result.
int32_t DMA_SetFaxAddressNum(const DMAINFO* info, int32_t value, int32_t add) {
  if (!BlocksGiven(info) || info->faxHeader == nullptr) return DMA_R_FAILED;
  // 64 bits hold the sum of a signed and an unsigned 32-bit number without overflow, so the range
  // check below sees the true result.
  int64_t count = value;
  if (add != 0) {
    uint16_t type = 0, location = 0;
    uint32_t size = 0, current = 0;
    if (dma_GetValue(kFaxCountItem, info->devmode, info->settings, &type, &size, &current,
                     &location) != DMA_OK)
      return DMA_R_FAILED;
    count += current;
  }
  // The count is 16 bits wide wherever it is kept.
  if (count < 0 || count > 0xFFFF) return DMA_R_FAILED;
  const auto stored = static_cast<uint16_t>(count);
  // The setting goes first; if it is refused, the header keeps its old count.
  if (dma_SetValue(kFaxCountItem, info->devmode, info->settings, DMA_TYPE_USHORT, 2, &stored) !=
      DMA_OK)
    return DMA_R_FAILED;
  // Low byte first, as DMA_GetFaxAddressNum reads it: 300 becomes 0x2C, 0x01.
  info->faxHeader[16] = static_cast<uint8_t>(stored);
  info->faxHeader[17] = static_cast<uint8_t>(stored >> 8);
  return DMA_R_OK;
}

int32_t DMA_ExtractDocProp(const DMAINFO* info, DMA_DATA_SET data) {
  if (!BlocksGiven(info) || data.first == nullptr || data.second == nullptr) return DMA_R_FAILED;
  std::string path;
  if (!PathOf(info, kDocPropPathItem, &path)) return DMA_R_FAILED;
  // An empty path means no file is wanted, which counts as success.
  if (path.empty()) return DMA_R_OK;
  FileHandle file(CreateLocked(path));
  if (file.fd() < 0) return DMA_R_FILE_NOT_CREATED;
  // The parts go out in this order with nothing between them. The third may be null or empty; the
  // other two must have pointers but may have length 0.
  const struct {
    const void* p;
    uint32_t n;
  } parts[] = {{data.first, data.firstLength},
               {data.second, data.secondLength},
               {data.third, data.thirdLength}};
  for (const auto& part : parts)
    if (part.p != nullptr && part.n != 0 && !WriteAll(file.fd(), part.p, part.n))
      return DMA_R_FILE_WRITE;
  return DMA_R_OK;
}

int32_t DMA_ExtractOneTime(const DMAINFO* info, DMA_DATA_SET data) {
  // Only the third part is used here, so the first two may be null.
  if (!BlocksGiven(info) || data.third == nullptr) return DMA_R_FAILED;
  std::string path;
  if (!PathOf(info, kOneTimePathItem, &path)) return DMA_R_FAILED;
  if (path.empty()) return DMA_R_OK;
  FileHandle file(CreateLocked(path));
  if (file.fd() < 0) return DMA_R_ONETIME_NOT_CREATED;
  if (data.thirdLength != 0 && !WriteAll(file.fd(), data.third, data.thirdLength))
    return DMA_R_ONETIME_WRITE;
  return DMA_R_OK;
}

// Reads the whole file, checks its records and copies them to the caller's buffers. No buffer is
// written until all the records are known to fit.
int32_t DMA_ReplaceDocProp(const DMAINFO* info, DMA_RECORD_SET* records) {
  if (!BlocksGiven(info) || records == nullptr) return DMA_R_FAILED;
  std::string path;
  if (!PathOf(info, kDocPropPathItem, &path)) return DMA_R_FAILED;
  if (path.empty()) return DMA_R_OK;
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0 || flock(file.fd(), LOCK_SH) != 0) return DMA_R_FILE_NOT_CREATED;
  struct stat st {};
  // The size is taken after the lock, so it is not that of a file a locking writer is still
  // filling. Only a regular file has a size that says how much there is to read.
  if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return DMA_R_FILE_READ;
  std::vector<uint8_t> bytes;
  // The allocation failure becomes a return code here, so it does not leave a function with C
  // linkage as an exception.
  try {
    bytes.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return DMA_R_FILE_READ;
  }
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(file.fd(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 means the file ended before its reported size, which is treated as a read
    // error.
    if (n <= 0) return DMA_R_FILE_READ;
    got += static_cast<size_t>(n);
  }
  DMA_DOCPROP_LAYOUT layout{};
  if (dma_CheckDocPropFile(bytes.data(), bytes.size(), &layout) != 1) return DMA_R_FILE_FORMAT;
  // The first two buffers must be given even if their records are absent; the fax list buffer is
  // needed only when the file has a list.
  const bool fits = records->devmode != nullptr && records->devmodeSize >= layout.devmode &&
                    records->info != nullptr && records->infoSize >= layout.info &&
                    (layout.faxList == 0 ||
                     (records->faxList != nullptr && records->faxListSize >= layout.faxList));
  // The needed sizes replace the caller's, so a caller can allocate by them and call again. A size
  // of 0 reports an absent record.
  if (!fits) {
    // Every record checked is smaller than the file, which was read whole.
    records->devmodeSize = static_cast<uint32_t>(layout.devmode);
    records->infoSize = static_cast<uint32_t>(layout.info);
    records->faxListSize = static_cast<uint32_t>(layout.faxList);
    return DMA_R_BUFFER;
  }
  // Each record starts where the sizes before it end: with sizes 1500 and 400, the fax list starts
  // at byte 1900.
  const uint8_t* p = bytes.data();
  if (layout.devmode != 0) std::memcpy(records->devmode, p, layout.devmode);
  if (layout.info != 0) std::memcpy(records->info, p + layout.devmode, layout.info);
  if (layout.faxList != 0)
    std::memcpy(records->faxList, p + layout.devmode + layout.info, layout.faxList);
  return DMA_R_OK;
}

}  // extern "C"
