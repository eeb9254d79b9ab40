// Reader and writer of the project's resource-module format.  Everything is
// parsed and checked when the module is loaded, so a module that loads has
// no record a later lookup could read past.
#include "platform/resmod/ResModule.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/dynload/DynLoad.h"
#include "platform/lasterror/LastError.h"

namespace {

// Turns a flat byte image into tables keyed by id, answers lookups from them, and builds such
// images. Loading copies the bytes into the module; ParseModule then walks the section table and
// hands each known section to a parser that fills one map. Bitmap, icon and data records keep raw
// pointers into that copy, while strings and templates are decoded into storage of their own.
// Building goes the other way: records are sorted, encoded into sections, laid out behind a header
// and run through ParseModule before the caller gets them.
constexpr char kMagic[4] = {'K', 'R', 'S', '1'};
constexpr uint16_t kVersion = 1;
// Magic at 0, version at 4, section count at 6, total size at 8; the last four bytes are written
// as zero and not read back.
constexpr uint32_t kHeaderSize = 16;
// Kind, offset from the start of the module, length in bytes.
constexpr uint32_t kSectionEntrySize = 12;
constexpr uint32_t kIndexEntrySize = 12;  // id, offset, size (length for strings)
constexpr uint32_t kDataEntrySize = 16;   // type, name, offset, size
constexpr uint32_t kMaskCount = 3;
// Larger modules are not resource modules of this package.
constexpr size_t kMaxFileSize = 64u << 20;

// Puts the value together byte by byte, so neither the alignment of p nor the host's byte order
// matters: 28 00 00 00 (hex) reads as 40.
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
  // The first test keeps total - offset from wrapping, and no sum is formed that could overflow.
  // Offset 10 with size 8 in 16 bytes fails because 8 > 6; an empty range at the very end passes.
  return offset <= total && size <= total - offset;
}

// Reads fields one after another from a record and remembers whether any
// read would have left it; the reads past the end give zeros.
class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // Take has already moved at_ past the field, so the read steps back by the field's width.
  uint32_t U32() { return Take(4) ? Rd32(p_ + at_ - 4) : 0; }
  uint16_t U16() { return Take(2) ? Rd16(p_ + at_ - 2) : 0; }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  std::u16string Text() {
    const uint16_t units = U16();
    std::u16string s;
    if (!Take(size_t{units} * 2)) return s;
    s.resize(units);
    // at_ stands after the whole text here: with 3 units, they are read at at_ - 6, at_ - 4 and
    // at_ - 2.
    for (uint16_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(Rd16(p_ + at_ - 2 * units + 2 * i));
    return s;
  }
  bool ok() const { return ok_; }
  bool done() const { return ok_ && at_ == n_; }

 private:
  bool Take(size_t k) {
    // at_ never exceeds n_, so the subtraction cannot wrap. A failure is permanent: otherwise a
    // later, shorter field could still fit and be read from the wrong place. This lets callers
    // read a run of fields and test once.
    if (!ok_ || k > n_ - at_) return ok_ = false;
    at_ += k;
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Counterpart of Cursor: the same little-endian fields, and text as a 16-bit unit count followed
// by the units.
class Writer {
 public:
  void U32(uint32_t x) { Put32(&v, x); }
  void U16(uint32_t x) { Put16(&v, x); }
  bool Text(const std::u16string& s) {
    // The count field has 16 bits; a longer text is refused before anything of it is written.
    if (s.size() > 0xFFFF) return false;
    U16(static_cast<uint32_t>(s.size()));
    for (char16_t c : s) U16(c);
    return true;
  }
  std::vector<uint8_t> v;
};

// The fields of a DIB header and where its parts lie; false for a header
// this format refuses.
bool ParseDib(const uint8_t* p, size_t n, RSM_Bitmap* b) {
  // The header states its own size, which must be exactly 40, so longer header variants are
  // refused.
  if (n < RSM_DIB_HEADER_SIZE || Rd32(p) != RSM_DIB_HEADER_SIZE) return false;
  const auto width = static_cast<int32_t>(Rd32(p + 4)), height = static_cast<int32_t>(Rd32(p + 8));
  const uint16_t bits = Rd16(p + 14);
  const uint32_t compression = Rd32(p + 16), used = Rd32(p + 32);
  if (width <= 0 || height == 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // Only uncompressed rows have a size known from the header alone.
  if (compression != RSM_BI_RGB && compression != RSM_BI_BITFIELDS) return false;
  if (compression == RSM_BI_BITFIELDS && bits != 16 && bits != 32) return false;
  // A table may not have more entries than the pixels can index, for example 16 at 4 bits. At 32
  // bits only the bounds check below limits it.
  if (bits < 32 && uint64_t{used} > (uint64_t{1} << bits)) return false;
  // A count of zero means a full table up to 8 bits (16 entries at 4 bits, 256 at 8) and no table
  // above that.
  const uint64_t colours = used != 0 ? used : bits <= 8 ? (uint64_t{1} << bits) : 0;
  uint64_t at = RSM_DIB_HEADER_SIZE;
  // The masks sit between header and colour table, so with them the table starts at byte 52
  // instead of 40.
  if (compression == RSM_BI_BITFIELDS) {
    if (!Inside(at, kMaskCount * 4, n)) return false;
    for (uint32_t i = 0; i < kMaskCount; ++i) b->masks[i] = Rd32(p + at + 4 * i);
    at += kMaskCount * 4;
  }
  if (!Inside(at, colours * 4, n)) return false;
  const uint8_t* table = p + at;
  at += colours * 4;
  // Rows are rounded up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32
  // = 8 words, 32 bytes. The width is widened first so that the product cannot overflow.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
  // Negated in 64 bits, because the lowest int32_t has no positive counterpart in 32.
  const uint64_t rows = height < 0 ? -int64_t{height} : height;
  // The product cannot wrap: stride stays below 2^33 and rows reach at most 2^31, which keeps it
  // under 2^64.
  if (!Inside(at, stride * rows, n)) return false;
  b->width = width;
  b->height = height;
  b->bitCount = bits;
  b->compression = compression;
  b->colours.resize(colours);
  // The top byte of each entry is dropped to give the plain 0x00RRGGBB form.
  for (uint64_t i = 0; i < colours; ++i) b->colours[i] = Rd32(table + 4 * i) & 0xFFFFFF;
  b->bits = p + at;
  b->bitsSize = stride * rows;
  b->stride = static_cast<uint32_t>(stride);
  b->dib = p;
  // Counts only what the header accounts for, so it may be less than n. ParseIcon finds its mask
  // in the bytes left over.
  b->dibSize = at + stride * rows;
  return true;
}

bool ParseIcon(const uint8_t* p, size_t n, RSM_Icon* icon) {
  // The picture is checked against the whole record, and the mask rows must then fit in what
  // follows it. The mask has the picture's own width and height at one bit per pixel: 32 by 32
  // takes 4 bytes a row, 128 in all.
  if (!ParseDib(p, n, &icon->colour)) return false;
  const RSM_Bitmap& c = icon->colour;
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(c.width)} + 31) / 32 * 4;
  const uint64_t rows = c.height < 0 ? -int64_t{c.height} : c.height;
  if (!Inside(c.dibSize, stride * rows, n)) return false;
  icon->mask = p + c.dibSize;
  icon->maskSize = stride * rows;
  icon->maskStride = static_cast<uint32_t>(stride);
  return true;
}

// Reads the fields in exactly the order EncodeTemplate writes them; a change to one needs the same
// change in the other. Reads past the end give zeros and are caught by the final done().
bool ParseTemplate(const uint8_t* p, size_t n, RSM_Template* t) {
  Cursor in(p, n);
  t->style = in.U32();
  t->exStyle = in.U32();
  t->x = in.I16();
  t->y = in.I16();
  t->cx = in.I16();
  t->cy = in.I16();
  t->caption = in.Text();
  t->fontSize = in.U16();
  t->face = in.Text();
  const uint16_t count = in.U16();
  // Without the ok() test, a short record with a large count would go on to append up to 65535
  // blank controls.
  for (uint16_t i = 0; i < count && in.ok(); ++i) {
    RSM_Control c;
    c.id = static_cast<int32_t>(in.U32());
    c.className = in.Text();
    c.style = in.U32();
    c.exStyle = in.U32();
    c.x = in.I16();
    c.y = in.I16();
    c.cx = in.I16();
    c.cy = in.I16();
    const uint16_t kind = in.U16();
    // Only 0 (text) and 1 (resource number) are defined, and the kind decides which field comes
    // next.
    if (kind > 1) return false;
    c.hasResource = kind == 1;
    if (c.hasResource)
      c.resource = in.U32();
    else
      c.text = in.Text();
    t->controls.push_back(std::move(c));
  }
  // A control that runs past its template, or bytes nobody reads, both mean
  // the record is not what its writer meant.
  return in.done();
}

// Fails when a text or the control list is too long for its 16-bit count. The caller's buffer is
// replaced only after everything has been encoded.
bool EncodeTemplate(const RSM_Template& t, std::vector<uint8_t>* out) {
  Writer w;
  w.U32(t.style);
  w.U32(t.exStyle);
  // Negative values travel as their 16-bit pattern: -1 is written as 0xFFFF, and Cursor::I16 turns
  // it back into -1.
  for (int16_t v : {t.x, t.y, t.cx, t.cy}) w.U16(static_cast<uint16_t>(v));
  if (!w.Text(t.caption)) return false;
  w.U16(t.fontSize);
  if (!w.Text(t.face) || t.controls.size() > 0xFFFF) return false;
  w.U16(static_cast<uint32_t>(t.controls.size()));
  for (const RSM_Control& c : t.controls) {
    w.U32(static_cast<uint32_t>(c.id));
    if (!w.Text(c.className)) return false;
    w.U32(c.style);
    w.U32(c.exStyle);
    for (int16_t v : {c.x, c.y, c.cx, c.cy}) w.U16(static_cast<uint16_t>(v));
    w.U16(c.hasResource ? 1 : 0);
    if (c.hasResource)
      w.U32(c.resource);
    else if (!w.Text(c.text))
      return false;
  }
  *out = std::move(w.v);
  return true;
}

// The records of one section of kind 1 to 4: ids strictly increasing, every
// record inside the section.  A string's entry counts UTF-16 units.
template <typename Record, typename Parse>
bool ParseIndexed(const uint8_t* sec, uint32_t len, std::map<UINT, Record>* into, Parse parse,
                  uint64_t unitBytes = 1) {
  if (len < 4) return false;
  const uint32_t count = Rd32(sec);
  // The whole index must fit before any entry is read. The product is taken in 64 bits, so a huge
  // count cannot wrap to a small one.
  if (!Inside(4, uint64_t{count} * kIndexEntrySize, len)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = sec + 4 + i * kIndexEntrySize;
    const uint32_t id = Rd32(e), at = Rd32(e + 4);
    // unitBytes is 64 bits wide, so 0x80000000 string units become 2^32 bytes and not 0.
    const uint64_t size = Rd32(e + 8) * unitBytes;
    // Comparing with the entry before rejects duplicates as well as disorder, so the emplace below
    // always inserts. Offsets count from the start of the section.
    if ((i > 0 && id <= Rd32(e - kIndexEntrySize)) || !Inside(at, size, len)) return false;
    Record r;
    if (!parse(sec + at, static_cast<size_t>(size), &r)) return false;
    into->emplace(id, std::move(r));
  }
  return true;
}

}  // namespace

// Owns the image and everything parsed from it. The pointers in bitmaps, icons and data lead into
// bytes, so that vector must not grow or be reassigned once parsing has begun.
struct RSM_Module {
  std::vector<uint8_t> bytes;
  std::map<UINT, std::u16string> strings;
  std::map<UINT, RSM_Bitmap> bitmaps;
  std::map<UINT, RSM_Template> templates;
  std::map<UINT, RSM_Icon> icons;
  // Keyed by (type, name); the value is the start of the resource and its size in bytes.
  std::map<std::pair<UINT, UINT>, std::pair<const uint8_t*, uint32_t>> data;
};

namespace {

// ParseIndexed has already doubled the unit count, so n is even. Any unit value is accepted, and
// the result is there to fit the parser signature.
bool ParseText(const uint8_t* p, size_t n, std::u16string* text) {
  text->resize(n / 2);
  for (size_t u = 0; u < n / 2; ++u) (*text)[u] = static_cast<char16_t>(Rd16(p + 2 * u));
  return true;
}

bool ParseData(const uint8_t* sec, uint32_t len, RSM_Module* m) {
  if (len < 4) return false;
  const uint32_t count = Rd32(sec);
  if (!Inside(4, uint64_t{count} * kDataEntrySize, len)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = sec + 4 + i * kDataEntrySize;
    const auto key = std::make_pair(Rd32(e), Rd32(e + 4));
    const uint32_t at = Rd32(e + 8), size = Rd32(e + 12);
    // Pairs compare by type first, then name: (1, 9) comes before (2, 1), and an equal pair is
    // refused.
    if (i > 0 && key <= std::make_pair(Rd32(e - kDataEntrySize), Rd32(e - kDataEntrySize + 4))) return false;
    if (!Inside(at, size, len)) return false;
    m->data.emplace(key, std::make_pair(sec + at, size));
  }
  return true;
}

// Fills the maps from m->bytes, for the loader and the builder alike. On failure some maps may
// already hold records, so callers discard the module.
bool ParseModule(RSM_Module* m) {
  const uint8_t* data = m->bytes.data();
  const size_t size = m->bytes.size();
  if (size < kHeaderSize || size > kMaxFileSize) return false;
  // The size in the header must equal the real one, so a truncated file or one with bytes appended
  // does not load.
  if (std::memcmp(data, kMagic, 4) != 0 || Rd16(data + 4) != kVersion || Rd32(data + 8) != size) return false;
  const uint32_t sections = Rd16(data + 6);
  if (!Inside(kHeaderSize, uint64_t{sections} * kSectionEntrySize, size)) return false;
  bool seen[RSM_KIND_DATA + 1] = {};
  for (uint32_t s = 0; s < sections; ++s) {
    const uint8_t* e = data + kHeaderSize + s * kSectionEntrySize;
    const uint32_t kind = Rd32(e), off = Rd32(e + 4), len = Rd32(e + 8);
    // Tested before the kind, so even a section that is skipped must lie inside the module.
    if (!Inside(off, len, size)) return false;
    // Kinds this reader does not know are passed over, and the module still loads.
    if (kind < RSM_KIND_STRINGS || kind > RSM_KIND_DATA) continue;
    // Ids are checked for order only within one section; a second section of the same kind could
    // repeat an id, and emplace would silently keep the first.
    if (seen[kind]) return false;
    seen[kind] = true;
    const uint8_t* sec = data + off;
    bool ok = false;
    switch (kind) {
      // String entries count UTF-16 units, hence two bytes per unit.
      case RSM_KIND_STRINGS: ok = ParseIndexed(sec, len, &m->strings, ParseText, 2); break;
      case RSM_KIND_BITMAPS: ok = ParseIndexed(sec, len, &m->bitmaps, ParseDib); break;
      case RSM_KIND_DIALOGS: ok = ParseIndexed(sec, len, &m->templates, ParseTemplate); break;
      case RSM_KIND_ICONS: ok = ParseIndexed(sec, len, &m->icons, ParseIcon); break;
      case RSM_KIND_DATA: ok = ParseData(sec, len, m); break;
    }
    if (!ok) return false;
  }
  return true;
}

// One section of kind 1 to 4 from records already encoded; a string's
// entry gives its length in UTF-16 units, the others' their bytes.
std::vector<uint8_t> IndexedSection(const std::vector<std::pair<UINT, std::vector<uint8_t>>>& records,
                                    bool units = false) {
  std::vector<uint8_t> sec;
  Put32(&sec, static_cast<uint32_t>(records.size()));
  // Records begin right behind the index: with two of them, at 4 + 2 * 12 = 28. If the first has 6
  // bytes, the second gets offset 34.
  uint32_t at = 4 + static_cast<uint32_t>(records.size()) * kIndexEntrySize;
  for (const auto& [id, bytes] : records) {
    Put32(&sec, id);
    Put32(&sec, at);
    Put32(&sec, static_cast<uint32_t>(units ? bytes.size() / 2 : bytes.size()));
    at += static_cast<uint32_t>(bytes.size());
  }
  // The payloads must follow in the same order as the entries, since the offsets above were summed
  // in that order.
  for (const auto& r : records) sec.insert(sec.end(), r.second.begin(), r.second.end());
  return sec;
}

// Sorting brings equal ids together, so comparing neighbours finds every duplicate. ParseIndexed
// demands the strictly increasing order this leaves.
template <typename T>
bool SortedUnique(std::vector<std::pair<UINT, T>>* v) {
  std::stable_sort(v->begin(), v->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < v->size(); ++i)
    if ((*v)[i].first == (*v)[i - 1].first) return false;
  return true;
}

}  // namespace

RSM_Module* RSM_LoadBytes(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize || size > kMaxFileSize) return nullptr;
  auto* m = new RSM_Module;
  // Copied before parsing, so that the records point into the module's own bytes and not into the
  // caller's buffer.
  m->bytes.assign(data, data + size);
  if (!ParseModule(m)) {
    delete m;
    return nullptr;
  }
  return m;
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
    // Stops reading once the limit is passed; RSM_LoadBytes then refuses the oversized buffer.
    if (bytes.size() > kMaxFileSize) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return nullptr;
  RSM_Module* m = RSM_LoadBytes(bytes.data(), bytes.size());
  if (m == nullptr) return nullptr;
  // Named by its file, so that a window made from one of its templates
  // answers GetModuleFileNameW with it.
  std::string file = path;
  char here[4096];
  // A relative path is joined to the current directory now, since that directory may change later.
  // If getcwd fails, the path stays as it was given.
  if (file[0] != '/' && ::getcwd(here, sizeof here) != nullptr) file = std::string(here) + "/" + file;
  DYN_NameModule(m, file);
  return m;
}

namespace {
constexpr size_t kFreeHooks = 8;
std::atomic<RSM_FreeHook> g_freeHooks[kFreeHooks] = {};
}  // namespace

bool RSM_AddFreeHook(RSM_FreeHook hook) {
  for (auto& slot : g_freeHooks) {
    // A failed exchange stores the slot's current value in empty, so each slot needs a fresh null.
    RSM_FreeHook empty = nullptr;
    // A hook met in a slot already counts as added and takes no second one. False is left for when
    // the slots are all taken by other hooks.
    if (slot.load() == hook || slot.compare_exchange_strong(empty, hook)) return true;
  }
  return false;
}

void RSM_Free(RSM_Module* module) {
  if (module == nullptr) return;
  // Hooks run first, while the module's records and bytes are still there to be read.
  for (auto& slot : g_freeHooks)
    if (const RSM_FreeHook hook = slot.load()) hook(module);
  DYN_ForgetModule(module);
  delete module;
}

bool RSM_GetString(const RSM_Module* module, UINT id, std::u16string* text) {
  if (module == nullptr) return false;
  auto it = module->strings.find(id);
  if (it == module->strings.end()) return false;
  // A null text makes this a plain test for existence.
  if (text != nullptr) *text = it->second;
  return true;
}

int LoadStringW(const RSM_Module* module, UINT id, LPWSTR buffer, int chars) {
  std::u16string text;
  // These failures leave the buffer untouched. An empty string also answers 0, but writes its
  // terminator.
  if (buffer == nullptr || chars <= 0 || !RSM_GetString(module, id, &text)) return 0;
  // One unit is kept for the terminator: with chars 5, an 8-unit string gives 4 units, a zero in
  // buffer[4] and the answer 4.
  const size_t n = std::min(text.size(), static_cast<size_t>(chars - 1));
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace {
// The pointer to member selects the map, so one lookup serves bitmaps, icons and templates.
template <typename Record>
bool Find(const RSM_Module* module, const std::map<UINT, Record> RSM_Module::*table, UINT id, Record* out) {
  if (module == nullptr) return false;
  auto it = (module->*table).find(id);
  if (it == (module->*table).end()) return false;
  // A copied bitmap or icon has its own colour table, but its pixel and mask pointers still lead
  // into the module.
  if (out != nullptr) *out = it->second;
  return true;
}
}  // namespace

bool RSM_GetBitmap(const RSM_Module* module, UINT id, RSM_Bitmap* out) {
  return Find(module, &RSM_Module::bitmaps, id, out);
}
bool RSM_GetIcon(const RSM_Module* module, UINT id, RSM_Icon* out) {
  return Find(module, &RSM_Module::icons, id, out);
}
bool RSM_GetTemplate(const RSM_Module* module, UINT id, RSM_Template* out) {
  return Find(module, &RSM_Module::templates, id, out);
}

const void* RSM_FindData(const RSM_Module* module, UINT type, UINT name, ULONG* size) {
  // Cleared first, so every failing return leaves 0. An empty resource also has size 0 but gives a
  // non-null pointer.
  if (size != nullptr) *size = 0;
  if (module == nullptr) return nullptr;
  auto it = module->data.find(std::make_pair(type, name));
  if (it == module->data.end()) return nullptr;
  if (size != nullptr) *size = it->second.second;
  return it->second.first;
}

std::vector<UINT> RSM_ListIds(const RSM_Module* module, uint32_t kind) {
  std::vector<UINT> ids;
  if (module == nullptr) return ids;
  auto keys = [&ids](const auto& table) {
    // std::map iterates in key order, which makes the list increasing.
    for (const auto& entry : table) ids.push_back(entry.first);
  };
  switch (kind) {
    case RSM_KIND_STRINGS: keys(module->strings); break;
    case RSM_KIND_BITMAPS: keys(module->bitmaps); break;
    case RSM_KIND_DIALOGS: keys(module->templates); break;
    case RSM_KIND_ICONS: keys(module->icons); break;
    // Typed data has pairs for keys, so RSM_KIND_DATA ends here with an empty list, like an
    // unknown kind.
    default: break;
  }
  return ids;
}

size_t RSM_DibSize(const uint8_t* dib, size_t available) {
  RSM_Bitmap b;
  // The rows themselves must fit in available too, not just the header; bytes after them are not
  // counted.
  if (dib == nullptr || !ParseDib(dib, available, &b)) return 0;
  return b.dibSize;
}

bool RSM_BuildModule(const RSM_Contents& contents, std::vector<uint8_t>* out) {
  if (out == nullptr) return false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sections;

  // Sorting is done on a copy, as contents is const.
  auto strings = contents.strings;
  if (!SortedUnique(&strings)) return false;
  if (!strings.empty()) {
    std::vector<std::pair<UINT, std::vector<uint8_t>>> texts;
    for (const auto& [id, text] : strings) {
      texts.emplace_back(id, std::vector<uint8_t>());
      for (char16_t c : text) Put16(&texts.back().second, c);
    }
    sections.emplace_back(RSM_KIND_STRINGS, IndexedSection(texts, true));
  }

  auto bitmaps = contents.bitmaps;
  // Only the ids are checked here; bitmap and icon bytes are judged by ParseModule at the end.
  if (!SortedUnique(&bitmaps)) return false;
  if (!bitmaps.empty()) sections.emplace_back(RSM_KIND_BITMAPS, IndexedSection(bitmaps));

  std::vector<std::pair<UINT, std::vector<uint8_t>>> templates;
  for (const auto& [id, t] : contents.templates) {
    templates.emplace_back(id, std::vector<uint8_t>());
    if (!EncodeTemplate(t, &templates.back().second)) return false;
  }
  if (!SortedUnique(&templates)) return false;
  if (!templates.empty()) sections.emplace_back(RSM_KIND_DIALOGS, IndexedSection(templates));

  auto icons = contents.icons;
  if (!SortedUnique(&icons)) return false;
  if (!icons.empty()) sections.emplace_back(RSM_KIND_ICONS, IndexedSection(icons));

  // Sorting pointers avoids copying the payloads.
  std::vector<const RSM_DataItem*> data;
  for (const RSM_DataItem& d : contents.data) data.push_back(&d);
  std::stable_sort(data.begin(), data.end(), [](const RSM_DataItem* a, const RSM_DataItem* b) {
    // Must match the pair order ParseData checks: type, then name.
    return std::tie(a->type, a->name) < std::tie(b->type, b->name);
  });
  for (size_t i = 1; i < data.size(); ++i)
    if (data[i]->type == data[i - 1]->type && data[i]->name == data[i - 1]->name) return false;
  if (!data.empty()) {
    std::vector<uint8_t> sec;
    Put32(&sec, static_cast<uint32_t>(data.size()));
    // Data entries take 16 bytes, so two items put the first payload at 4 + 2 * 16 = 36.
    uint32_t at = 4 + static_cast<uint32_t>(data.size()) * kDataEntrySize;
    for (const RSM_DataItem* d : data) {
      Put32(&sec, d->type);
      Put32(&sec, d->name);
      Put32(&sec, at);
      Put32(&sec, static_cast<uint32_t>(d->bytes.size()));
      at += static_cast<uint32_t>(d->bytes.size());
    }
    for (const RSM_DataItem* d : data) sec.insert(sec.end(), d->bytes.begin(), d->bytes.end());
    sections.emplace_back(RSM_KIND_DATA, std::move(sec));
  }

  std::vector<uint8_t> bytes;
  for (char c : kMagic) bytes.push_back(static_cast<uint8_t>(c));
  Put16(&bytes, kVersion);
  Put16(&bytes, static_cast<uint32_t>(sections.size()));
  // Summed in 64 bits and held against the limit before it is narrowed to the header's 32-bit
  // field.
  uint64_t total = kHeaderSize + sections.size() * kSectionEntrySize;
  for (const auto& s : sections) total += s.second.size();
  if (total > kMaxFileSize) return false;
  Put32(&bytes, static_cast<uint32_t>(total));
  Put32(&bytes, 0);
  // The first section follows the section table directly: at 16 + 12 = 28 when there is only one.
  uint32_t at = kHeaderSize + static_cast<uint32_t>(sections.size()) * kSectionEntrySize;
  for (const auto& [kind, sec] : sections) {
    Put32(&bytes, kind);
    Put32(&bytes, at);
    Put32(&bytes, static_cast<uint32_t>(sec.size()));
    at += static_cast<uint32_t>(sec.size());
  }
  for (const auto& s : sections) bytes.insert(bytes.end(), s.second.begin(), s.second.end());
  // What the reader would refuse is never written.
  RSM_Module check;
  // Parsing gives check pointers into these bytes; they are dropped with check, and only the bytes
  // move on to the caller.
  check.bytes = std::move(bytes);
  if (!ParseModule(&check)) return false;
  *out = std::move(check.bytes);
  return true;
}

// An empty list still succeeds: the result is a bare 16-byte header with no sections, which the
// reader accepts.
bool RSM_Build(const std::vector<std::pair<UINT, std::u16string>>& strings, std::vector<uint8_t>* out) {
  RSM_Contents contents;
  contents.strings = strings;
  return RSM_BuildModule(contents, out);
}

// ---- the kernel's resource calls ----------------------------------------------

// The module's own bitmap record is the resource handle: its map node
// never moves while the module lives.
HRSRC FindResourceW(const RSM_Module* module, LPCWSTR name, LPCWSTR type) {
  const auto number = [](LPCWSTR id) { return reinterpret_cast<uintptr_t>(id); };
  if (module == nullptr || number(type) != RT_BITMAP_ID) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // A value above 16 bits is taken for a pointer to a name and is never dereferenced, so a bitmap
  // whose id exceeds 65535 is reachable through RSM_GetBitmap but not here.
  auto it = number(name) >> 16 == 0 ? module->bitmaps.find(static_cast<UINT>(number(name))) : module->bitmaps.end();
  if (it == module->bitmaps.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return &it->second;
}

HGLOBAL LoadResource(const RSM_Module* module, HRSRC resource) {
  if (module == nullptr || resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The cast only suits HGLOBAL, which is a plain void pointer.
  return const_cast<uint8_t*>(resource->dib);
}

// LoadResource already returned the address, so there is nothing to look up; null passes through.
void* LockResource(HGLOBAL loaded) { return loaded; }

DWORD SizeofResource(const RSM_Module* module, HRSRC resource) {
  if (module == nullptr || resource == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A parsed DIB lies within a module of at most 64 MiB, so the size fits a DWORD.
  return static_cast<DWORD>(resource->dibSize);
}

// Zero is the success answer of this call, unlike most functions returning BOOL.
BOOL FreeResource(HGLOBAL) { return 0; }
