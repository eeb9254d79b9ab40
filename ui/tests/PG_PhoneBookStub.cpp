// A phone-book module for the fax page's tests: each call appends the page
// window and the key text to the file named by VOR_PHONEBOOK_LOG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef PHONEBOOK_NO_ENTRY
extern "C" __attribute__((visibility("default"))) int uiPhonebook(uint32_t page, const char16_t* key) {
  const char* log = std::getenv("VOR_PHONEBOOK_LOG");
  if (log == nullptr) return 0;
  FILE* out = std::fopen(log, "a");
  if (out == nullptr) return 0;
  std::fprintf(out, "%u ", static_cast<unsigned>(page));
  for (const char16_t* c = key; c != nullptr && *c != 0; ++c) std::fputc(*c < 0x80 ? static_cast<int>(*c) : '?', out);
  std::fputc('\n', out);
  std::fclose(out);
  return 1;
}
#else
extern "C" __attribute__((visibility("default"))) int uiOtherEntry() { return 0; }
#endif
