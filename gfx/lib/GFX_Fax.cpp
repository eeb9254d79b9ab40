// Fax destinations as the rendering driver prints them.
#include "gfx/lib/GFX_Fax.h"

#include <cstring>
#include <string>

#include "settings/jcl/JCL_DocMon.h"
#include "settings/store/PDB_Blob.h"

namespace {

constexpr JCL_FAX_TEXT_IDS kGfxFaxTextIds = {8, 7, 11, 10, 9};
constexpr size_t kGfxFaxListSubjectAt = 18, kGfxFaxListCommentAt = 100;

}  // namespace

int pdb_GetFaxDestination(const void* faxList, uint32_t index, uint8_t record[kGfxFaxDestinationSize]) {
  if (record == nullptr) return 0;
  std::memset(record, 0, kGfxFaxDestinationSize);
  const uint8_t* entry = nullptr;
  const uint8_t* header = nullptr;
  // The entry's lookup checks the count against the block, which then
  // holds the whole header as well.
  if (pdb_GetFaxEntryPtr(1, faxList, index, &entry) == 0 || entry == nullptr ||
      pdb_GetFaxEntryPtr(0, faxList, 0, &header) == 0 || header == nullptr)
    return 0;
  std::memcpy(record, entry, kGfxFaxEntryBody);
  std::memcpy(record + kGfxFaxSubjectAt, header + kGfxFaxListSubjectAt, kGfxFaxSubjectBytes);
  std::memcpy(record + kGfxFaxCommentAt, header + kGfxFaxListCommentAt, kGfxFaxCommentBytes);
  // Both texts end inside their fields whatever the list held.
  record[kGfxFaxSubjectAt + kGfxFaxSubjectBytes - 1] = record[kGfxFaxSubjectAt + kGfxFaxSubjectBytes - 2] = 0;
  record[kGfxFaxCommentAt + kGfxFaxCommentBytes - 1] = record[kGfxFaxCommentAt + kGfxFaxCommentBytes - 2] = 0;
  return 1;
}

int jcl_FormatFaxDestName(const RSM_Module* module, const uint8_t* entry, uint32_t count, char name[32],
                          char text[32]) {
  if (name == nullptr || text == nullptr) return 0;
  std::memset(name, 0, 32);
  std::memset(text, 0, 32);
  if (module == nullptr || entry == nullptr) return 0;
  std::string n, t;
  if (!jcl_FormatFaxTexts(entry, count, module, kGfxFaxTextIds, &n, &t)) return 0;
  std::memcpy(name, n.data(), n.size());
  std::memcpy(text, t.data(), t.size());
  return 1;
}
