// Driver data file container: loading the image, bounded reads, the section
// area, the record index and the text encodings.
#include "settings/ddd/DDD_File.h"

#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/resmod/ResModule.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"

// Copies a whole data file into memory and serves every read from that copy through one bounded
// cursor per file. Sections have no directory, so finding one means walking all sections before
// it; records are found through a per-kind index that may point into either the main or the linked
// file. Both files of a pair share one string state, which holds scratch buffers and the bound
// resource module. Most lookups leave the cursor on the data they found, so the next read must
// follow directly, and a main file has to be loaded before its linked file and outlive it.
const uint16_t kDddKindOrder[DDD_KIND_COUNT] = {3,  4,  5,  6,  17, 7,  8,  9,  10, 11, 12,
                                                13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

namespace {

constexpr int kLockData = 0;
constexpr uint32_t kScratchMinimum = 1024;
constexpr size_t kMaxPathChars = 260;
constexpr uint32_t kLastSectionId = 42;
constexpr uint32_t kStringModuleSection = 35;

// Each row is section id, element count and element size, in file order. A count of 0 means a
// 16-bit count is stored before the elements; a size of 0 means each element carries its own
// 16-bit size. The row for section 42 only marks the end of the walk, so new rows belong before it
// and a wrong row shifts every later section.
constexpr DDD_SECTION_DESC kSections[] = {
    {0, 1, 4},   {1, 1, 2},   {2, 1, 4},   {3, 0, 2},   {4, 1, 2},   {5, 1, 1},   {6, 1, 4},
    {7, 1, 1},   {8, 1, 4},   {9, 1, 4},   {10, 1, 2},  {11, 1, 4},  {12, 1, 4},  {13, 1, 0},
    {14, 0, 1},  {15, 1, 4},  {16, 1, 2},  {17, 1, 0},  {18, 1, 0},  {19, 1, 0},  {20, 1, 0},
    {21, 1, 0},  {22, 1, 0},  {23, 1, 1},  {24, 1, 2},  {25, 1, 2},  {26, 1, 4},  {27, 0, 2},
    {28, 0, 0},  {29, 1, 0},  {30, 1, 0},  {31, 1, 0},  {32, 1, 0},  {33, 1, 0},  {34, 0, 2},
    {35, 0, 0},  {36, 0, 0},  {37, 1, 0},  {38, 1, 0},  {39, 0, 4},  {40, 1, 2},  {41, 1, 2},
    {42, 0, 0}};

uint32_t gFormatLevel = 0;

// Assembles the value from bytes, low byte first, so neither host byte order nor alignment
// matters. On failure *v keeps its former value, which is why callers initialise it.
uint16_t ReadU16(DDD_FILE* f, uint16_t* v) {
  uint8_t b[2];
  const uint16_t rc = ddd_Read(f, b, 2);
  if (rc == DDD_OK) *v = static_cast<uint16_t>(b[0] | (b[1] << 8));
  return rc;
}

uint16_t ReadU32(DDD_FILE* f, uint32_t* v) {
  uint8_t b[4];
  const uint16_t rc = ddd_Read(f, b, 4);
  if (rc == DDD_OK) *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return rc;
}

// Returns a terminated copy that the caller releases with GlobalFree. The reported byte size
// includes the terminator: 5 characters give 12 bytes.
char16_t* CopyWide(const char16_t* text, size_t chars, uint32_t* bytes) {
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, (chars + 1) * 2));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text, chars * 2);
  out[chars] = 0;
  if (bytes != nullptr) *bytes = static_cast<uint32_t>(chars * 2 + 2);
  return out;
}

// Loads a string module of the module directory as data.
RSM_Module* LoadModuleByName(const char16_t* name) {
  // The name can come from a data file, so it is checked before it is joined to the directory. No
  // separator is inserted, so the directory text has to end with one.
  if (!ddd_IsPlainFileName(name)) return nullptr;
  char16_t dir[kMaxPathChars + 1] = {};
  if (sys_GetModuleDirectory(dir, sizeof dir) == 0) return nullptr;
  const std::u16string path = std::u16string(dir) + name;
  if (path.size() >= kMaxPathChars) return nullptr;
  std::string utf8;
  if (!CP_Utf16ToUtf8(path, &utf8)) return nullptr;
  return RSM_LoadFile(utf8.c_str());
}

uint16_t LoadResourceText(DDD_STRING_MODULE* strings, const RSM_Module* module, uint16_t id,
                          char16_t** text, uint32_t* bytes) {
  // ddd_ReadText still holds one scratch slot with the stored bytes when it gets here, so this
  // takes a second one. Every path after this point must reach the release below, or the slot
  // stays busy.
  auto* buffer = reinterpret_cast<char16_t*>(ddd_GetScratchBuffer(strings, DDD_RESOURCE_CHARS * 2));
  if (buffer == nullptr) return DDD_NO_MEMORY;
  const int chars = LoadStringW(module, id, buffer, DDD_RESOURCE_CHARS);
  uint16_t rc = DDD_BAD;
  if (chars > 0) {
    buffer[chars] = 0;
    *text = CopyWide(buffer, static_cast<size_t>(chars), bytes);
    rc = *text != nullptr ? DDD_OK : DDD_NO_MEMORY;
  }
  ddd_ReleaseScratchBuffer(strings, reinterpret_cast<uint8_t*>(buffer));
  return rc;
}

}  // namespace

uint32_t ddd_GetProcessFormatLevel() {
  sys_EnterLock(kLockData);
  const uint32_t level = gFormatLevel;
  sys_LeaveLock(kLockData);
  return level;
}

// One level serves the whole process: each successful ddd_OpenDataFile replaces the level of the
// file opened before it.
void ddd_SetProcessFormatLevel(uint32_t level) {
  sys_EnterLock(kLockData);
  gFormatLevel = level;
  sys_LeaveLock(kLockData);
}

// Accepts one path component only. Separators and colons are refused anywhere in the name, as are
// an empty name and exactly "..", while dots inside a longer name such as "a..b" pass.
bool ddd_IsPlainFileName(const char16_t* name) {
  if (name == nullptr || name[0] == 0) return false;
  if (name[1] == u':') return false;
  for (const char16_t* p = name; *p != 0; ++p)
    if (*p == u'/' || *p == u'\\' || *p == u':') return false;
  return !(name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

// Opens the main file and, if its header names one, the linked file beside it. On failure whatever
// was loaded is closed again. When no linked file is named, only linked->role is written, so the
// caller should pass a zeroed structure that can later be closed.
uint16_t ddd_OpenDataFile(const char16_t* path, void*, DDD_FILE* mainFile, DDD_FILE* linked) {
  if (path == nullptr || mainFile == nullptr || linked == nullptr) return DDD_BAD;
  const size_t len = CP_WideLength(path);
  size_t dot = len;
  for (size_t i = 0; i < len; ++i)
    if (path[i] == u'.') dot = i;
  // The last dot must leave exactly three characters: "x.ddd" has length 5 and its dot at 1, and 5
  // - 1 is 4. The loop below then compares them without regard to ASCII case.
  if (dot == len || len - dot != 4) return DDD_BAD;
  for (size_t i = 0; i < 3; ++i) {
    const char16_t c = path[dot + 1 + i];
    const char16_t up = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (up != u"DDD"[i]) return DDD_BAD;
  }
  if (ddd_LoadFile(nullptr, path, mainFile, nullptr) != DDD_OK) return DDD_BAD;
  // The role is set after loading because ddd_LoadImage zeroes the whole structure; the same holds
  // for the linked file further down.
  mainFile->role = DDD_ROLE_MAIN;
  uint16_t rc = ddd_ReadHeaderVersion(mainFile);
  if (rc != DDD_OK) {
    ddd_CloseFile(mainFile);
    return rc;
  }
  // One byte more than is read, so a name that fills all 64 bytes is still terminated for strlen.
  char raw[65] = {};
  rc = ddd_Seek(mainFile, 0, DDD_OFFSET_LINKED_NAME);
  if (rc == DDD_OK) rc = ddd_Read(mainFile, raw, 64);
  std::u16string name;
  if (rc == DDD_OK && !CP_ToWide(GetACP(), std::string_view(raw, std::strlen(raw)), &name)) rc = DDD_NO_MEMORY;
  linked->role = DDD_ROLE_LINKED;
  bool linkedLoaded = false;
  if (rc == DDD_OK && !name.empty()) {
    // The linked name comes from the file: it must stay in the main file's
    // directory.
    if (!ddd_IsPlainFileName(name.c_str())) {
      rc = DDD_BAD;
    } else {
      // cut ends up just past the last separator, so the directory keeps its trailing separator; a
      // path without one gives 0 and the linked name is used alone.
      size_t cut = 0;
      for (size_t i = 0; i < len; ++i)
        if (path[i] == u'/' || path[i] == u'\\') cut = i + 1;
      const std::u16string linkedPath = std::u16string(path, cut) + name;
      rc = ddd_LoadFile(nullptr, linkedPath.c_str(), linked, mainFile);
      linkedLoaded = true;
      if (rc == DDD_OK) {
        linked->role = DDD_ROLE_LINKED;
        rc = ddd_ReadHeaderVersion(linked);
      }
    }
  }
  if (rc != DDD_OK) {
    if (linkedLoaded) ddd_CloseFile(linked);
    ddd_CloseFile(mainFile);
    return rc;
  }
  ddd_SetProcessFormatLevel(mainFile->formatLevel);
  return DDD_OK;
}

// Takes its own copy of the bytes, so the caller may release them afterwards. A linked file
// borrows the string state of mainFile, which must already be loaded; a main file creates its own.
// Old contents of file are overwritten without being freed, so an open file must be closed first.
uint16_t ddd_LoadImage(const uint8_t* bytes, size_t size, DDD_FILE* file, DDD_FILE* mainFile) {
  if (file == nullptr || bytes == nullptr || size == 0 || size > 0xFFFFFFFFu) return DDD_BAD;
  std::memset(file, 0, sizeof *file);
  file->mainFile = mainFile;
  if (mainFile != nullptr) {
    file->strings = mainFile->strings;
    file->ownsStrings = mainFile->ownsStrings;
  } else {
    file->ownsStrings = true;
    file->strings = ddd_NewStringModule();
    if (file->strings == nullptr) {
      ddd_CloseFile(file);
      return DDD_NO_MEMORY;
    }
  }
  // isOpen is still false here, so if this allocation fails ddd_CloseFile releases only the string
  // state, and only for a main file.
  file->data = static_cast<uint8_t*>(GlobalAlloc(GPTR, size));
  if (file->data == nullptr) {
    ddd_CloseFile(file);
    return DDD_NO_MEMORY;
  }
  std::memcpy(file->data, bytes, size);
  file->size = static_cast<uint32_t>(size);
  file->pos = 0;
  file->isOpen = true;
  return DDD_OK;
}

uint16_t ddd_LoadFile(void*, const char16_t* path, DDD_FILE* file, DDD_FILE* mainFile) {
  if (path == nullptr || path[0] == 0 || file == nullptr) return DDD_BAD;
  // The lock covers mapping, copying and unmapping. It is the same lock that guards the process
  // format level, so that level is set only after loading has returned.
  sys_EnterLock(kLockData);
  const void* view = nullptr;
  const void* viewAgain = nullptr;
  DWORD size = 0;
  uint16_t rc = DDD_BAD;
  if (sys_MapFileReadOnly(path, &view, &viewAgain, &size) != 0) {
    rc = ddd_LoadImage(static_cast<const uint8_t*>(view), size, file, mainFile);
    sys_UnmapFile(view);
  }
  sys_LeaveLock(kLockData);
  // ddd_LoadImage returns DDD_BAD only before it has allocated anything, so clearing the structure
  // here loses no memory. After DDD_NO_MEMORY it has already cleaned up itself.
  if (rc == DDD_BAD) {
    std::memset(file, 0, sizeof *file);
  }
  return rc;
}

// Returns DDD_BAD for a file that was not open, yet still lets go of the string state. Whether
// that state is freed depends on mainFile being null, not on ownsStrings, since a linked file
// carries the same flag value as its main file.
uint16_t ddd_CloseFile(DDD_FILE* file) {
  if (file == nullptr) return DDD_BAD;
  uint16_t rc = DDD_BAD;
  if (file->isOpen) {
    GlobalFree(file->data);
    file->data = nullptr;
    file->size = 0;
    file->isOpen = false;
    rc = DDD_OK;
  }
  if (file->mainFile == nullptr && file->strings != nullptr) ddd_FreeStringModule(file->strings);
  file->strings = nullptr;
  file->ownsStrings = false;
  return rc;
}

uint16_t ddd_CloseFilePair(DDD_FILE* mainFile, DDD_FILE* linked) {
  // The linked file shares the main file's strings, so it goes first.
  const uint16_t a = ddd_CloseFile(linked);
  const uint16_t b = ddd_CloseFile(mainFile);
  return static_cast<uint16_t>(a | b);
}

// Mode 1 moves forward from the current position; any other mode is absolute. The sum is formed in
// 64 bits so it cannot wrap. A target equal to the size is allowed and leaves nothing to read; a
// refused seek leaves the position alone.
uint16_t ddd_Seek(DDD_FILE* file, int mode, uint32_t n) {
  if (file == nullptr || !file->isOpen) return DDD_BAD;
  const uint64_t target = mode == 1 ? uint64_t{file->pos} + n : n;
  if (target > file->size) return DDD_BAD;
  file->pos = static_cast<uint32_t>(target);
  return DDD_OK;
}

uint16_t ddd_SeekBack(DDD_FILE* file, uint32_t n) {
  if (file == nullptr || !file->isOpen || file->pos < n) return DDD_BAD;
  file->pos -= n;
  return DDD_OK;
}

// All or nothing: with 10 bytes and the position at 8, reading 2 succeeds, while reading 3 fails
// and the position stays at 8. A zero length is an error too, so an empty stored text is reported
// as DDD_BAD.
uint16_t ddd_Read(DDD_FILE* file, void* destination, uint32_t n) {
  if (file == nullptr || !file->isOpen || destination == nullptr || n == 0) return DDD_BAD;
  if (uint64_t{file->pos} + n > file->size) return DDD_BAD;
  std::memcpy(destination, file->data + file->pos, n);
  file->pos += n;
  return DDD_OK;
}

uint16_t ddd_SeekSectionArea(DDD_FILE* file, uint32_t n) {
  if (n > 0xFFFFFFFFu - DDD_HEADER_SIZE) return DDD_BAD;
  return ddd_Seek(file, 0, DDD_HEADER_SIZE + n);
}

// Walks from the start of the section area, stepping over each section until the id matches.
// Section 3, for example, lies 4 + 2 + 4 = 10 bytes in. On success the cursor stands on the
// section's stored count if row.count is 0, otherwise on its first element.
const DDD_SECTION_DESC* ddd_FindSection(DDD_FILE* file, uint32_t id) {
  if (ddd_SeekSectionArea(file, 0) != DDD_OK) return nullptr;
  for (const DDD_SECTION_DESC& row : kSections) {
    if (row.id == kLastSectionId) return nullptr;
    if (row.id == id) return &row;
    uint16_t count = row.count;
    if (count == 0 && ReadU16(file, &count) != DDD_OK) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t size = row.elementSize;
      if (size == 0 && ReadU16(file, &size) != DDD_OK) return nullptr;
      if (ddd_Seek(file, 1, size) != DDD_OK) return nullptr;
    }
  }
  return nullptr;
}

namespace {
// Valid only directly after ddd_FindSection: a stored count is consumed from the cursor, which
// then stands on the first element in both cases.
uint16_t SectionCountAtPosition(DDD_FILE* file, const DDD_SECTION_DESC* row, uint16_t* count) {
  *count = row->count;
  if (row->count != 0) return DDD_OK;
  return ReadU16(file, count);
}
}  // namespace

uint16_t ddd_GetSectionCount(DDD_FILE* file, uint32_t id) {
  const DDD_SECTION_DESC* row = ddd_FindSection(file, id);
  uint16_t count = 0;
  if (row == nullptr || SectionCountAtPosition(file, row, &count) != DDD_OK) return 0;
  return count;
}

// elementSize comes from the caller and is not compared with the section's row, so the two must
// agree. A null file yields DDD_OK with out untouched, so out needs a value beforehand.
uint16_t ddd_ReadSectionValue(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t index, void* out) {
  if (file == nullptr) return DDD_OK;
  const DDD_SECTION_DESC* row = ddd_FindSection(file, id);
  uint16_t count = 0;
  if (row == nullptr || SectionCountAtPosition(file, row, &count) != DDD_OK) return DDD_BAD;
  // Index 0 needs no skip. An index at or beyond the count does not move the cursor either, so the
  // first element is read.
  if (index > 0 && index < count && ddd_Seek(file, 1, uint32_t{index} * elementSize) != DDD_OK) return DDD_BAD;
  return ddd_Read(file, out, elementSize);
}

// Widens 1, 2 or 4 stored bytes to 32 bits; the zeroed buffer supplies the upper bytes, so 34 12
// gives 0x1234. A result of 0 can be a stored zero or a failure.
uint32_t ddd_GetSectionValue(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t index) {
  if (elementSize != 1 && elementSize != 2 && elementSize != 4) return 0;
  uint8_t b[4] = {};
  if (file == nullptr || ddd_ReadSectionValue(file, id, elementSize, index, b) != DDD_OK) return 0;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

uint16_t ddd_ReadSectionArray(DDD_FILE* file, uint32_t id, uint16_t elementSize, uint16_t* count, void** array) {
  if (file == nullptr || count == nullptr || array == nullptr) return DDD_BAD;
  *count = 0;
  *array = nullptr;
  const DDD_SECTION_DESC* row = ddd_FindSection(file, id);
  uint16_t n = 0;
  if (row == nullptr || SectionCountAtPosition(file, row, &n) != DDD_OK) return DDD_BAD;
  // The byte size is a 16-bit figure in the format; a larger array would
  // have wrapped, so it is refused.
  const uint32_t bytes = uint32_t{n} * elementSize;
  // An empty section is refused as well, so success always comes with at least one element. As an
  // example, 20000 elements of 4 bytes make 80000 and are rejected.
  if (bytes == 0 || bytes > 0xFFFF) return DDD_BAD;
  void* block = GlobalAlloc(GPTR, bytes);
  if (block == nullptr) return DDD_NO_MEMORY;
  if (ddd_Read(file, block, bytes) != DDD_OK) {
    GlobalFree(block);
    return DDD_BAD;
  }
  *count = n;
  *array = block;
  return DDD_OK;
}

// Releases the text already in *text, so the caller must pass null or a GlobalAlloc block, never
// an uninitialised pointer. The new text belongs to the caller.
uint16_t ddd_GetSectionString(DDD_FILE* file, uint32_t id, uint16_t index, char16_t** text) {
  if (text == nullptr) return DDD_BAD;
  if (*text != nullptr) GlobalFree(*text);
  *text = nullptr;
  const DDD_SECTION_DESC* row = ddd_FindSection(file, id);
  uint16_t count = 0;
  if (row == nullptr || SectionCountAtPosition(file, row, &count) != DDD_OK || index >= count) return DDD_BAD;
  uint16_t n = 0;
  // Strings vary in length, so reaching one means stepping over each earlier one: its 16-bit
  // length, then that many bytes.
  for (uint16_t i = 0; i < index; ++i)
    if (ReadU16(file, &n) != DDD_OK || ddd_Seek(file, 1, n) != DDD_OK) return DDD_BAD;
  if (ReadU16(file, &n) != DDD_OK) return DDD_BAD;
  uint32_t bytes = n;
  return ddd_ReadText(file, text, &bytes);
}

char16_t* ddd_GetSectionStringAlloc(DDD_FILE* file, uint32_t id, uint16_t index) {
  char16_t* text = nullptr;
  ddd_GetSectionString(file, id, index, &text);
  return text;
}

// Kinds 0 to 5 are sections 17 to 22. The others index section 36 without a gap: 6 to 13 become 0
// to 7, and 16 to 24 become 8 to 16. Kinds 14 and 15 have no string.
uint16_t ddd_GetModelString(DDD_FILE* file, uint16_t kind, char16_t** text) {
  if (kind <= 5) return ddd_GetSectionString(file, 17u + kind, 0, text);
  if (kind >= 6 && kind <= 13) return ddd_GetSectionString(file, 36, static_cast<uint16_t>(kind - 6), text);
  if (kind >= 16 && kind <= 24) return ddd_GetSectionString(file, 36, static_cast<uint16_t>(kind - 8), text);
  return DDD_BAD;
}

uint16_t ddd_GetDriverKeyName(DDD_FILE* file, uint16_t variant, char16_t** text) {
  if (variant > 1) return DDD_BAD;
  return ddd_GetSectionString(file, variant == 0 ? 30 : 33, 0, text);
}

uint16_t ddd_GetRecordCount(DDD_FILE* mainFile, uint16_t kind) {
  uint16_t count = 0;
  if (ddd_SeekKindList(mainFile, kind, 4) != DDD_OK || ReadU16(mainFile, &count) != DDD_OK) return 0;
  return count;
}

// High byte first, unlike ReadU32; the format level in the header is stored this way.
uint16_t ddd_ReadBE32(const uint8_t* bytes, uint32_t* out) {
  if (bytes == nullptr || out == nullptr) return DDD_BAD;
  *out = (static_cast<uint32_t>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  return DDD_OK;
}

// Packs 1, 2, 3 into 0x01020003, so versions compare as plain numbers. Major and minor must stay
// within 255, which ddd_ParseVersionText ensures, or they would spill into their neighbours.
uint32_t ddd_MakeVersion(uint32_t major, uint32_t minor, uint32_t build) {
  return (major << 24) + (minor << 16) + (build & 0xFFFF);
}

// Reads three numbers after the first colon, so "x:1.2.3" gives 1, 2 and 3. Any single character
// separates them, and text after the third is ignored. Missing digits count as 0, but the text may
// not end before the third part begins. The outputs are written only on success.
uint16_t ddd_ParseVersionText(const char* text, uint32_t* major, uint32_t* minor, uint32_t* build) {
  if (text == nullptr || major == nullptr || minor == nullptr || build == nullptr) return DDD_BAD;
  const char* p = std::strchr(text, ':');
  if (p == nullptr) return DDD_BAD;
  ++p;
  uint32_t v[3] = {};
  const uint32_t limit[3] = {255, 255, 65535};
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (*p == 0) return DDD_BAD;
      ++p;
      if (part == 2 && *p == 0) return DDD_BAD;
    }
    while (*p >= '0' && *p <= '9') {
      v[part] = v[part] * 10 + static_cast<uint32_t>(*p - '0');
      // Checked after every digit, so a long run of digits is refused before the 32-bit value
      // could overflow.
      if (v[part] > limit[part]) return DDD_BAD;
      ++p;
    }
  }
  *major = v[0];
  *minor = v[1];
  *build = v[2];
  return DDD_OK;
}

uint16_t ddd_ReadHeaderVersion(DDD_FILE* file) {
  uint8_t header[DDD_HEADER_SIZE];
  if (ddd_Seek(file, 0, 0) != DDD_OK || ddd_Read(file, header, DDD_HEADER_SIZE) != DDD_OK) return DDD_BAD;
  // The extra zero byte terminates a version text that fills its 24 bytes.
  char version[25] = {};
  std::memcpy(version, header + DDD_OFFSET_VERSION, 24);
  uint32_t major = 0, minor = 0, build = 0;
  if (ddd_ParseVersionText(version, &major, &minor, &build) != DDD_OK) return DDD_BAD;
  file->version = ddd_MakeVersion(major, minor, build);
  return ddd_ReadBE32(header + DDD_OFFSET_FORMAT_LEVEL, &file->formatLevel);
}

// The section area opens with its own length, not counting those 4 bytes, so a length of 100 puts
// the index 104 bytes past the header.
uint16_t ddd_SeekRecordIndex(DDD_FILE* file) {
  uint32_t length = 0;
  if (ddd_SeekSectionArea(file, 0) != DDD_OK || ReadU32(file, &length) != DDD_OK) return DDD_BAD;
  return ddd_Seek(file, 1, length);
}

// Seeks to base bytes past the start of a kind's entry list; a base of 4 lands on the list's
// 16-bit count. An unknown kind gives DDD_NO_ENTRY, a damaged index DDD_BAD.
uint16_t ddd_SeekKindList(DDD_FILE* file, uint16_t kind, uint32_t base) {
  if (ddd_SeekRecordIndex(file) != DDD_OK || ddd_Seek(file, 1, 4) != DDD_OK) return DDD_BAD;
  uint16_t dropped = 0;
  if (ReadU16(file, &dropped) != DDD_OK) return DDD_BAD;
  // The index has one 7-byte row per kind, in the order of kDddKindOrder, with the list offset in
  // the last 4 bytes. Kind 17 is at position 4, so its offset lies 4 * 7 + 3 = 31 bytes into the
  // rows. Reordering that table would send lookups to other kinds' lists.
  int position = -1;
  for (int i = 0; i < DDD_KIND_COUNT; ++i)
    if (kDddKindOrder[i] == kind) position = i;
  if (position < 0) return DDD_NO_ENTRY;
  uint32_t offset = 0;
  if (ddd_Seek(file, 1, static_cast<uint32_t>(position) * 7 + 3) != DDD_OK || ReadU32(file, &offset) != DDD_OK)
    return DDD_BAD;
  if (offset > 0xFFFFFFFFu - base) return DDD_BAD;
  return ddd_Seek(file, 0, offset + base);
}

uint16_t ddd_FindIndexEntryByKey(DDD_FILE* file, uint16_t kind, uint16_t key) {
  uint16_t rc = ddd_SeekKindList(file, kind, 4);
  if (rc != DDD_OK) return rc;
  uint16_t count = 0;
  if (ReadU16(file, &count) != DDD_OK) return DDD_BAD;
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t entryKey = 0;
    if (ddd_Seek(file, 1, 1) != DDD_OK || ReadU16(file, &entryKey) != DDD_OK) return DDD_BAD;
    // An entry is a selector byte, a 16-bit key and a 32-bit offset. Selector and key have been
    // consumed, so going back 3 bytes puts the cursor on the entry's start, where ddd_LocateRecord
    // expects it. The first match wins.
    if (entryKey == key) return ddd_SeekBack(file, 3);
    if (ddd_Seek(file, 1, 4) != DDD_OK) return DDD_BAD;
  }
  return DDD_NO_ENTRY;
}

// Numbers start at 1: number 3 skips two entries, 14 bytes. The cursor ends at the start of the
// entry, as with the search by key.
uint16_t ddd_FindIndexEntryByNumber(DDD_FILE* file, uint16_t kind, uint16_t number) {
  if (number == 0) return DDD_BAD;
  uint16_t rc = ddd_SeekKindList(file, kind, 4);
  if (rc != DDD_OK) return rc;
  uint16_t count = 0;
  if (ReadU16(file, &count) != DDD_OK) return DDD_BAD;
  if (count < number) return DDD_NO_ENTRY;
  return ddd_Seek(file, 1, (uint32_t{number} - 1) * 7);
}

// Mode 1 takes an entry number, any other mode a key. indexSelector picks the file whose index is
// searched, while the entry's own selector picks the file that holds the record. On success that
// file's cursor stands on the record and *selector tells the caller which file to read.
uint16_t ddd_LocateRecord(int mode, DDD_FILE* mainFile, DDD_FILE* linked, uint8_t indexSelector,
                          uint16_t kind, uint16_t keyOrNumber, uint8_t* selector) {
  if (mainFile == nullptr || linked == nullptr || selector == nullptr) return DDD_BAD;
  DDD_FILE* index = indexSelector == DDD_SELECT_MAIN ? mainFile : linked;
  const uint16_t rc = mode == 1 ? ddd_FindIndexEntryByNumber(index, kind, keyOrNumber)
                                : ddd_FindIndexEntryByKey(index, kind, keyOrNumber);
  if (rc != DDD_OK) return rc;
  uint8_t sel = 0;
  uint16_t key = 0;
  uint32_t offset = 0;
  // The entry is read completely before the body is positioned, because index and body can be the
  // same file with a single cursor.
  if (ddd_Read(index, &sel, 1) != DDD_OK || ReadU16(index, &key) != DDD_OK || ReadU32(index, &offset) != DDD_OK)
    return DDD_BAD;
  DDD_FILE* body = sel == DDD_SELECT_MAIN ? mainFile : linked;
  if (ddd_Seek(body, 0, offset) != DDD_OK) return DDD_BAD;
  *selector = sel;
  return DDD_OK;
}

// Option number 0 leaves the cursor on the record itself. Otherwise the record must be of kind 3
// or 4, and its n-th option key is looked up as kind 13 or 14 in the same index. If that later
// step fails, *selector may still hold the first record's file.
uint16_t ddd_LocateRecordOrOption(DDD_FILE* mainFile, DDD_FILE* linked, uint8_t indexSelector,
                                  uint16_t kind, uint16_t key, uint16_t optionNumber, uint8_t* selector) {
  uint16_t rc = ddd_LocateRecord(0, mainFile, linked, indexSelector, kind, key, selector);
  if (rc != DDD_OK || optionNumber == 0) return rc;
  if (kind != 3 && kind != 4) return DDD_BAD;
  DDD_FILE* body = *selector == DDD_SELECT_MAIN ? mainFile : linked;
  uint16_t n = 0, count = 0, optionKey = 0;
  // The option list follows a part of variable length: 6 bytes, a 16-bit n, n + 9 bytes, then the
  // option count and 2 bytes per key. Option 3 therefore lies 4 bytes past the count.
  if (ddd_Seek(body, 1, 6) != DDD_OK || ReadU16(body, &n) != DDD_OK || ddd_Seek(body, 1, n + 9u) != DDD_OK ||
      ReadU16(body, &count) != DDD_OK)
    return DDD_BAD;
  if (count < optionNumber) return DDD_NO_ENTRY;
  if (ddd_Seek(body, 1, 2u * (optionNumber - 1u)) != DDD_OK || ReadU16(body, &optionKey) != DDD_OK) return DDD_BAD;
  return ddd_LocateRecord(0, mainFile, linked, indexSelector, kind == 3 ? 13 : 14, optionKey, selector);
}

DDD_STRING_MODULE* ddd_NewStringModule() {
  auto* s = static_cast<DDD_STRING_MODULE*>(GlobalAlloc(GPTR, sizeof(DDD_STRING_MODULE)));
  if (s != nullptr) s->tryModule = 1;
  return s;
}

void ddd_FreeStringModule(DDD_STRING_MODULE* strings) {
  if (strings == nullptr) return;
  for (DDD_SCRATCH& slot : strings->slots) GlobalFree(slot.buffer);
  if (strings->module != nullptr) RSM_Free(strings->module);
  GlobalFree(strings);
}

// Hands out the first slot that is not busy, enlarging it if needed; its old contents are not
// cleared on reuse. Null means that every slot is busy or memory ran out. Nested text reads each
// hold a slot, so the number of slots limits how deep they can go.
uint8_t* ddd_GetScratchBuffer(DDD_STRING_MODULE* strings, uint32_t bytes) {
  if (strings == nullptr) return nullptr;
  for (DDD_SCRATCH& slot : strings->slots) {
    if (slot.busy != 0) continue;
    if (slot.buffer == nullptr || slot.capacity < bytes) {
      GlobalFree(slot.buffer);
      slot.capacity = 0;
      slot.buffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, bytes));
      if (slot.buffer == nullptr) return nullptr;
      slot.capacity = bytes;
    }
    slot.busy = 1;
    return slot.buffer;
  }
  return nullptr;
}

// Only marks the slot free; the memory stays for the next request until ddd_FreeStringModule.
void ddd_ReleaseScratchBuffer(DDD_STRING_MODULE* strings, const uint8_t* buffer) {
  if (strings == nullptr || buffer == nullptr) return;
  for (DDD_SCRATCH& slot : strings->slots)
    if (slot.buffer == buffer) slot.busy = 0;
}

uint16_t ddd_BindStringModule(DDD_FILE* file) {
  if (file == nullptr || file->strings == nullptr) return DDD_BAD;
  DDD_STRING_MODULE* s = file->strings;
  if (s->module == nullptr) {
    DDD_FILE* owner = file->mainFile != nullptr ? file->mainFile : file;
    // The copy has its own cursor over the same data, so reading the module name does not disturb
    // the owner's position. It owns nothing and must not be closed.
    DDD_FILE copy = *owner;
    char16_t* name = nullptr;
    if (ddd_GetSectionString(&copy, kStringModuleSection, 0, &name) == DDD_OK) s->module = LoadModuleByName(name);
    GlobalFree(name);
  }
  if (s->module != nullptr) return DDD_OK;
  // Stops further attempts for both files of the pair: ddd_ReadText then decodes texts directly
  // without looking for a reference.
  s->tryModule = 0;
  return DDD_BAD;
}

// Loads and frees the module on each call, unlike the bound module, which stays loaded with the
// string state.
uint16_t ddd_LoadStringFromModule(const char16_t* name, uint16_t id, char16_t** text, uint32_t* bytes) {
  RSM_Module* module = LoadModuleByName(name);
  if (module == nullptr) return DDD_BAD;
  char16_t buffer[DDD_RESOURCE_CHARS + 1] = {};
  const int chars = LoadStringW(module, id, buffer, DDD_RESOURCE_CHARS);
  RSM_Free(module);
  if (chars <= 0) return DDD_BAD;
  *text = CopyWide(buffer, static_cast<size_t>(chars), bytes);
  return *text != nullptr ? DDD_OK : DDD_NO_MEMORY;
}

uint16_t ddd_ResolveStringReference(DDD_FILE* file, const uint8_t* stored, uint32_t n, char16_t** text,
                                    uint32_t* bytes) {
  // A reference sits in the last five bytes: d, e, then a zero byte. With n = 8, d is in bytes 3
  // and 4 and e in 5 and 6. e is the string's resource id; d selects the module name in section
  // 35, where 1 is the first name and uses the bound module, and 2 is the second.
  if (n <= 5 || stored[n - 1] != 0) return DDD_BAD;
  const uint16_t d = static_cast<uint16_t>(stored[n - 5] | (stored[n - 4] << 8));
  const uint16_t e = static_cast<uint16_t>(stored[n - 3] | (stored[n - 2] << 8));
  if (d == 0 || e == 0) return DDD_BAD;
  if (d == 1) {
    if (ddd_BindStringModule(file) != DDD_OK) return DDD_BAD;
    return LoadResourceText(file->strings, file->strings->module, e, text, bytes);
  }
  DDD_FILE* owner = file->mainFile != nullptr ? file->mainFile : file;
  DDD_FILE copy = *owner;
  char16_t* name = nullptr;
  uint16_t rc = ddd_GetSectionString(&copy, kStringModuleSection, static_cast<uint16_t>(d - 1), &name);
  if (rc == DDD_OK) rc = ddd_LoadStringFromModule(name, e, text, bytes);
  GlobalFree(name);
  return rc;
}

// Text is stored with every bit inverted, so 0xBE becomes 0x41, "A", and a stored 0xFF is the
// terminator. Bytes after it, such as a trailing reference, are ignored. The buffer is changed in
// place.
uint16_t ddd_DecodePlainText(uint8_t* stored, uint32_t n, char16_t** text, uint32_t* bytes) {
  uint32_t end = 0;
  for (; end < n; ++end) {
    stored[end] = static_cast<uint8_t>(~stored[end]);
    if (stored[end] == 0) break;
  }
  // A text without its terminator ends after its n bytes.
  std::u16string wide;
  if (!CP_ToWide(GetACP(), std::string_view(reinterpret_cast<const char*>(stored), end), &wide))
    return DDD_BAD;
  *text = CopyWide(wide.data(), wide.size(), bytes);
  return *text != nullptr ? DDD_OK : DDD_NO_MEMORY;
}

// On entry *bytes is the stored length; on success it becomes the size of the wide text including
// its terminator. The caller frees the text with GlobalFree.
uint16_t ddd_ReadText(DDD_FILE* file, char16_t** text, uint32_t* bytes) {
  if (file == nullptr || text == nullptr || bytes == nullptr || file->strings == nullptr) return DDD_BAD;
  *text = nullptr;
  const uint32_t n = *bytes;
  uint8_t* buffer = ddd_GetScratchBuffer(file->strings, n > kScratchMinimum ? n : kScratchMinimum);
  if (buffer == nullptr) return DDD_NO_MEMORY;
  uint16_t rc = ddd_Read(file, buffer, n);
  if (rc == DDD_OK) {
    uint16_t ref = DDD_BAD;
    // The reference has to be tried first, since it needs the bytes as stored and decoding inverts
    // them. If it cannot be resolved, the text stored alongside it is used.
    if (file->strings->tryModule != 0) ref = ddd_ResolveStringReference(file, buffer, n, text, bytes);
    if (ref != DDD_OK) {
      if (*text != nullptr) GlobalFree(*text);
      *text = nullptr;
      rc = ddd_DecodePlainText(buffer, n, text, bytes);
    }
  }
  ddd_ReleaseScratchBuffer(file->strings, buffer);
  return rc;
}
