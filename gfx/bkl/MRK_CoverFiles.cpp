// The named-form record of the cover page's form and the model's cover
// file.
#include "gfx/bkl/MRK_CoverFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "gfx/bkl/MRK_CoverBlocks.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"

namespace {

constexpr DDMID kMrkIdFormPath = 1830;
constexpr uint32_t kMrkCoverFileSection = 28;
constexpr DWORD kMrkDirectoryBytes = 522;
// The record names the form under the identity transform, flag byte 0.
constexpr float kMrkFormMatrix[6] = {1, 0, 0, 1, 0, 0};
constexpr uint8_t kMrkFormFlag = 0;
constexpr int32_t kMrkFormRecordBytes = 29;

// The form's name in the ANSI code page: 1 with the name, 0 when there is
// none, -1 when it cannot be written.
int MrkFormName(GFXPDEV* pdev, std::string* ansi) {
  ansi->clear();
  const std::u16string name = mrk_FileNameOnly(pdev_GetSettingText(pdev, kMrkIdFormPath));
  if (name.empty() || !mrk_IsPlainName(name)) return 0;
  if (!CP_FromWide(CP_ACP, name, ansi) || ansi->size() > kMrkFormNameBytes) return -1;
  return 1;
}

}  // namespace

bool mrk_IsPlainName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':') return false;
  return true;
}

int32_t mrk_OverlayNameSize(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  std::string ansi;
  const int r = MrkFormName(pdev, &ansi);
  if (r <= 0) return r;
  return static_cast<int32_t>(ansi.size()) + kMrkFormRecordBytes;
}

int32_t mrk_BuildOverlayName(GFXPDEV* pdev, uint8_t* out, size_t room) {
  if (pdev == nullptr || out == nullptr) return -1;
  std::string ansi;
  const int r = MrkFormName(pdev, &ansi);
  if (r <= 0) return r;
  return mrk_PutNamedForm(out, room, reinterpret_cast<const uint8_t*>(ansi.data()),
                          static_cast<uint16_t>(ansi.size()), kMrkFormMatrix, kMrkFormFlag);
}

int mrk_OpenMarkFile(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->mainDataFile == nullptr) return -1;
  char16_t* name = nullptr;
  if (ddd_GetSectionString(pdev->mainDataFile, kMrkCoverFileSection, 0, &name) != DDD_OK || name == nullptr) {
    GlobalFree(name);
    return -1;
  }
  const std::u16string file(name);
  GlobalFree(name);
  // The name is joined to the driver's directory: one with a directory
  // part of its own could reach any file the spooler may read.
  char16_t dir[kMrkDirectoryBytes / sizeof(char16_t)] = {};
  if (!mrk_IsPlainName(file) || sys_GetModuleDirectory(dir, kMrkDirectoryBytes) == 0) return -1;
  std::string path;
  if (!CP_Utf16ToUtf8(std::u16string(dir) + file, &path)) return -1;
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? -1 : fd;
}

int32_t mrk_ReadMarkFile(int file, uint32_t n, uint8_t* buffer) {
  if (file < 0 || buffer == nullptr || n == 0) return -1;
  uint32_t got = 0;
  while (got < n) {
    const uint32_t piece = n - got < kMrkFilePiece ? n - got : kMrkFilePiece;
    const ssize_t r = ::read(file, buffer + got, piece);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      ::close(file);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<uint32_t>(r);
  }
  if (got == 0) ::close(file);
  return static_cast<int32_t>(got);
}
