// The fax destinations of a document: the list the interface hands over,
// one destination of it for the cover page, and the file of destinations
// a fax job leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gfx/doc/DOC_Document.h"
#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/lib/GFX_Fax.h"
#include "platform/codepage/CodePage.h"
#include "platform/sysinfo/SysInfo.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"

namespace {

constexpr DDMID kFaxIdDestinationFile = 375;
// The interface names the file as the platform names temporary files.
constexpr char kFaxDestinationPrefix[] = "QZF";
constexpr DDMID kFaxIdPrinterName = 1;

// A text setting copied into a field of chars units: cut at the field's
// end, the rest zero (so a field filled to its end has no terminator).
template <size_t N>
void CopyText(GFXPDEV* pdev, DDMID id, char16_t (&field)[N], size_t chars = N - 1) {
  std::memset(field, 0, sizeof field);
  const std::u16string text = pdev_GetSettingText(pdev, id);
  std::copy_n(text.begin(), std::min(text.size(), std::min(chars, N)), field);
}

uint16_t Word(GFXPDEV* pdev, DDMID id) { return static_cast<uint16_t>(pdev_GetSettingShort(pdev, id)); }

}  // namespace

int doc_ReadSendOptions(GFXPDEV* pdev, SYS_SEND_OPTIONS* record) {
  if (pdev == nullptr || record == nullptr) return -1;
  *record = SYS_SEND_OPTIONS{};
  record->sendFlags = static_cast<uint32_t>(pdev_GetSettingLong(pdev, 4111));
  CopyText(pdev, 5141, record->firstDialPrefix, 6);
  record->firstPrefixWord = Word(pdev, 5142);
  CopyText(pdev, 5143, record->secondDialPrefix, 6);
  record->secondPrefixWord = Word(pdev, 5144);
  record->prefixFlags = Word(pdev, 5145);
  return 0;
}

int doc_ReadCoverOptions(GFXPDEV* pdev, SYS_COVER_OPTIONS* record) {
  if (pdev == nullptr || record == nullptr) return -1;
  *record = SYS_COVER_OPTIONS{};
  record->layoutVariant = Word(pdev, 1804);
  CopyText(pdev, 1805, record->date);
  record->ownRecipient = pdev->fax.faxDestinationCount >= 2 ? Word(pdev, 379) : 0;
  CopyText(pdev, 1806, record->recipientName);
  record->firstSelector = Word(pdev, 1807);
  record->secondSelector = Word(pdev, 1808);
  record->numberPrefix = Word(pdev, 1809);
  CopyText(pdev, 1820, record->senderName);
  CopyText(pdev, 1821, record->senderText);
  CopyText(pdev, 1822, record->senderFax);
  CopyText(pdev, 1823, record->senderPhone);
  return 0;
}

int doc_GetDestination(GFXPDEV* pdev, uint32_t n, uint8_t* record) {
  if (pdev == nullptr || record == nullptr) return -1;
  return pdb_GetFaxDestination(pdev->fax.destinations, n, record) == 1 ? 0 : -1;
}

int doc_BuildDestinations(GFXPDEV* pdev, uint32_t size, const void* list) {
  if (pdev == nullptr) return -1;
  doc_FreeDestinations(pdev);
  uint16_t count = 0;
  pdev->fax.destinations =
      pdb_LoadFaxSendList(pdev->printer, pdev_GetSettingPtr(pdev, kFaxIdPrinterName), size, list, &count);
  return pdev->fax.destinations != nullptr ? 0 : -1;
}

int doc_FreeDestinations(GFXPDEV* pdev) {
  doc_FreeDestinationList(pdev);
  return 0;
}

int doc_FreeDestinationList(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->fax.destinations == nullptr) return 0;
  void* left = GlobalFree(pdev->fax.destinations);
  pdev->fax.destinations = nullptr;
  return left == nullptr ? 0 : -1;
}

int doc_DeleteDestinationFile(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const std::u16string name = pdev_GetSettingText(pdev, kFaxIdDestinationFile);
  if (name.empty()) return 0;
  std::string path;
  if (!CP_Utf16ToUtf8(name.c_str(), &path)) return -1;
  // The name comes from the job's settings and may name any file: only the
  // interface's own temporary file in the user's private folder goes, never
  // a link, what a link points at, or a file of someone else.
  return SYSI_DeleteDriverTempFile(path, kFaxDestinationPrefix) < 0 ? -1 : 0;
}
