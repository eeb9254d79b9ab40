// Reader and writer of the project's resource-module format.
#include "platform/resmod/ResModule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

constexpr char kMagic[4] = {'K', 'R', 'S', '1'};
constexpr uint16_t kVersion = 1;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kSectionEntrySize = 12;
constexpr uint32_t kStringEntrySize = 12;
constexpr uint32_t kKindStrings = 1;
// Larger modules are not resource modules of this package.
constexpr size_t kMaxFileSize = 64u << 20;

uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v->push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}

// A range [offset, offset + size) inside a buffer of total bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

}  // namespace

struct RSM_Module {
  std::map<UINT, std::u16string> strings;
};

RSM_Module* RSM_LoadBytes(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize || size > kMaxFileSize) return nullptr;
  if (std::memcmp(data, kMagic, 4) != 0 || Rd16(data + 4) != kVersion || Rd32(data + 8) != size)
    return nullptr;
  const uint32_t sections = Rd16(data + 6);
  if (!Inside(kHeaderSize, uint64_t{sections} * kSectionEntrySize, size)) return nullptr;
  auto* m = new RSM_Module;
  bool sawStrings = false;
  for (uint32_t s = 0; s < sections; ++s) {
    const uint8_t* e = data + kHeaderSize + s * kSectionEntrySize;
    const uint32_t kind = Rd32(e), off = Rd32(e + 4), len = Rd32(e + 8);
    if (!Inside(off, len, size)) goto bad;
    if (kind != kKindStrings) continue;
    if (sawStrings || len < 4) goto bad;
    sawStrings = true;
    {
      const uint8_t* sec = data + off;
      const uint32_t count = Rd32(sec);
      if (!Inside(4, uint64_t{count} * kStringEntrySize, len)) goto bad;
      uint64_t previous = 0;
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* se = sec + 4 + i * kStringEntrySize;
        const uint32_t id = Rd32(se), at = Rd32(se + 4), units = Rd32(se + 8);
        if ((i > 0 && id <= previous) || !Inside(at, uint64_t{units} * 2, len)) goto bad;
        previous = id;
        std::u16string text(units, u'\0');
        for (uint32_t u = 0; u < units; ++u) text[u] = static_cast<char16_t>(Rd16(sec + at + 2 * u));
        m->strings.emplace(id, std::move(text));
      }
    }
  }
  return m;
bad:
  delete m;
  return nullptr;
}

RSM_Module* RSM_LoadFile(const char* path) {
  if (path == nullptr) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > kMaxFileSize) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return nullptr;
  return RSM_LoadBytes(bytes.data(), bytes.size());
}

void RSM_Free(RSM_Module* module) { delete module; }

bool RSM_GetString(const RSM_Module* module, UINT id, std::u16string* text) {
  if (module == nullptr) return false;
  auto it = module->strings.find(id);
  if (it == module->strings.end()) return false;
  if (text != nullptr) *text = it->second;
  return true;
}

int LoadStringW(const RSM_Module* module, UINT id, LPWSTR buffer, int chars) {
  std::u16string text;
  if (buffer == nullptr || chars <= 0 || !RSM_GetString(module, id, &text)) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(chars - 1));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n);
}

bool RSM_Build(const std::vector<std::pair<UINT, std::u16string>>& strings,
               std::vector<uint8_t>* out) {
  std::vector<std::pair<UINT, std::u16string>> sorted(strings);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i].first == sorted[i - 1].first) return false;
  std::vector<uint8_t> sec;
  Put32(&sec, static_cast<uint32_t>(sorted.size()));
  uint32_t at = 4 + static_cast<uint32_t>(sorted.size()) * kStringEntrySize;
  for (const auto& [id, text] : sorted) {
    Put32(&sec, id);
    Put32(&sec, at);
    Put32(&sec, static_cast<uint32_t>(text.size()));
    at += static_cast<uint32_t>(text.size()) * 2;
  }
  for (const auto& [id, text] : sorted)
    for (char16_t c : text) Put16(&sec, c);
  out->clear();
  for (char c : kMagic) out->push_back(static_cast<uint8_t>(c));
  Put16(out, kVersion);
  Put16(out, 1);
  Put32(out, static_cast<uint32_t>(kHeaderSize + kSectionEntrySize + sec.size()));
  Put32(out, 0);
  Put32(out, kKindStrings);
  Put32(out, kHeaderSize + kSectionEntrySize);
  Put32(out, static_cast<uint32_t>(sec.size()));
  out->insert(out->end(), sec.begin(), sec.end());
  return true;
}
