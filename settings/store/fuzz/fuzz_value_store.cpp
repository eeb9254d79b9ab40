// Fuzzes the settings-file reader, the value store and the administrator
// presets: the input is the whole settings file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/profile/Profile.h"
#include "platform/tests/TestFolder.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/store/VST_Store.h"

// Hands one input file in turn to the value store, the value attributes and the profile functions.
// Results are not compared with expected ones, so a run only exercises the calls. The file has to
// stay in place until the last of them, because they take it by name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = TST_Folder() + "/value_store.cfg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  std::fclose(f);
  if (!written) return 0;
  const std::u16string name(path.begin(), path.end());
  VST_STORE* store = vst_Open(name.c_str(), 1);
  if (store != nullptr) {
    uint32_t fields = 0;
    vst_MergeFields(store, 0xFFFFFFFFu, 0, &fields);
    VST_ENTRY* entry = nullptr;
    int32_t mapped = 0;
    // An entry is mapped only after its fetch returned VST_OK; otherwise the pointer could still
    // be null or belong to an earlier index.
    for (int i = 0; i < 6; ++i)
      if (vst_GetEntry(store, &entry, i) == VST_OK) vst_MapWindowsValue(entry, 7, &mapped);
  }
  vst_Close(store);
  DMD_VALUE_ATTRS* attrs =
      dmd_LoadValueAttrs(u"Vor Colour 5200", name.c_str(), kDmdAttrItemNames, kDmdAttrValueNames, kDmdAttrGroupNames);
  uint16_t flags = 0;
  dmd_LookupValueAttr(270, attrs, &flags);
  dmd_FreeValueAttrs(attrs);
  // Seven characters, terminator included, make longer names and sections run into the buffer's
  // end.
  char16_t small[7];
  GetPrivateProfileStringW(nullptr, nullptr, nullptr, small, 7, name.c_str());
  GetPrivateProfileSectionW(u"DME,1", small, 7, name.c_str());
  GlobalFree(vst_GetComment(u"x", name.c_str()));
  unlink(path.c_str());
  return 0;
}
