// The fax destinations of a document: the list the interface hands over,
// one destination of it for the cover page, and the file of destinations
// a fax job leaves behind.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gfx/doc/DOC_Document.h"
#include "gfx/lib/GFX_Fax.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/store/PDB_Blob.h"

namespace {

constexpr DDMID kFaxIdDestinationFile = 375;
constexpr DDMID kFaxIdPrinterName = 1;

}  // namespace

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
  // The name comes from the job's settings: a link or anything else that
  // is not a plain file of its own is left alone, so that a job can never
  // have the driver delete what the name merely points at.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  if (!S_ISREG(st.st_mode)) return -1;
  return ::unlink(path.c_str()) == 0 ? 0 : -1;
}
