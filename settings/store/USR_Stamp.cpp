// Watermark (stamp) store and the administrator test.
#include "settings/store/USR_Stamp.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreAdmin.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"

namespace {

// Stamps are kept as fixed-size binary records, one registry value each, in a key of the current
// user. usr_OpenStampKey finds that key or makes it, from a machine-wide key if there is one and
// otherwise from the built-in templates, so nearly every operation starts there and then goes
// through the values with Walk. usr_StampToFields and usr_FieldsToStamp translate between the
// record bytes and a struct. Built-in names come from string resources and can be neither searched
// for as user stamps nor deleted. The font list and the administrator test at the end are
// independent of the stamps.
constexpr char16_t kVersionValue[] = u"Stamp Version";
constexpr char kVersion[] = "0.01";
constexpr char16_t kUndefined[] = u"Undefined";
constexpr char16_t kAdministratorValue[] = u"AdministratorUid";
// The string in this section of the model's main data file is the front part of the machine-wide
// key name.
constexpr uint32_t kDriverNameSection = 30;
constexpr UINT kCharSetString = 1790;

// name, text, height, escapement, orientation and face are string resource ids, with the numbers
// held as text too. The other members are the values themselves, and usr_BuildStampFromTemplate
// shows which field each one fills.
struct Template {
  UINT name, text;
  uint32_t a;
  uint16_t b;
  uint32_t c;
  uint16_t d, e;
  uint32_t f;
  uint16_t g;
  UINT height, escapement, orientation;
  int32_t weight;
  UINT face;
};
// Row 0 is the fallback stamp and is left out of the built-in names; rows 1 to kBuiltInStamps are
// the ones listed, matched and written to a new key.
constexpr Template kTemplates[kBuiltInStamps + 1] = {
    {1791, 1792, 13311, 1, 1, 0, 514, 0, 1000, 5149, 5158, 5159, 700, 1793},
    {1794, 1795, 13311, 1, 1, 2, 514, 0, 1000, 5150, 5160, 5161, 0, 1796},
    {1797, 1798, 13311, 1, 0, 1, 769, 0, 1000, 5151, 5162, 5163, 700, 1799},
    {1800, 1801, 13311, 1, 0, 1, 769, 0, 1000, 5152, 5164, 5165, 700, 1802},
    {1803, 1804, 13311, 1, 0, 1, 769, 0, 1000, 5153, 5166, 5167, 700, 1805},
    {1806, 1807, 13311, 1, 1, 0, 514, 0, 1000, 5154, 5168, 5169, 0, 1808},
    {1809, 1810, 13311, 1, 1, 0, 514, 0, 1000, 5155, 5170, 5171, 0, 1811},
};

uint32_t Rd32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// chars is the size of the field with its terminator. The last unit is overwritten with zero, so
// the result is terminated even if the stored bytes are not.
void GetText(const uint8_t* p, size_t chars, char16_t* out) {
  for (size_t i = 0; i < chars; ++i) out[i] = Rd16(p + 2 * i);
  out[chars - 1] = 0;
}
void PutText(uint8_t* p, size_t chars, const char16_t* text) {
  // Clearing the whole field supplies the terminator and leaves no old text behind a shorter one;
  // longer text is cut to chars - 1 units.
  std::memset(p, 0, chars * 2);
  for (size_t i = 0; i + 1 < chars && text[i] != 0; ++i) Put16(p + 2 * i, text[i]);
}
bool Terminated(const uint8_t* p, size_t chars) {
  for (size_t i = 0; i < chars; ++i)
    if (Rd16(p + 2 * i) == 0) return true;
  return false;
}

// A missing or empty string becomes "Undefined", so callers always get some text.
std::u16string Resource(UINT id) {
  char16_t buffer[261] = {};
  if (sys_LoadString(id, buffer, 261) == 0 || buffer[0] == 0) return kUndefined;
  return buffer;
}

int Number(UINT id) { return sys_WToI(Resource(id).c_str()); }

// Folding covers only a to z; accented and other letters must match exactly in either mode.
bool SameName(const char16_t* a, const char16_t* b, bool ignoreCase) {
  for (;; ++a, ++b) {
    char16_t x = *a, y = *b;
    if (ignoreCase) {
      if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
      if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    }
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// One pass over the stamp key's values; each readable stamp is handed to
// visit (which answers false to stop).  kStampOk, or kStampEnumError.
template <typename Visit>
uint16_t Walk(HKEY key, Visit visit) {
  for (DWORD i = 0;; ++i) {
    char16_t name[260];
    // chars and size are both input and output of RegEnumValueW, so they must be set again for
    // each value.
    DWORD chars = 260, type = 0;
    STAMP_RECORD record{};
    DWORD size = kStampRecordSize;
    const LONG rc = RegEnumValueW(key, i, name, &chars, nullptr, &type, record.bytes, &size);
    if (rc == ERROR_NO_MORE_ITEMS) return kStampOk;
    if (rc == ERROR_MORE_DATA) continue;  // longer than a stamp: unreadable, skipped
    if (rc != ERROR_SUCCESS) return kStampEnumError;
    if (type != REG_BINARY || !usr_IsReadableStamp(record.bytes, size)) continue;
    // An early stop also ends with kStampOk, so a visitor has to note for itself whether it found
    // something. Values are addressed by index, so a visitor must not add or delete any while the
    // walk runs.
    if (!visit(name, record)) return kStampOk;
  }
}

// Despite the name this also creates and fills a missing key, as usr_OpenStampKey does. The caller
// closes the key.
uint16_t OpenExisting(HKEY* key, HANDLE printer, DDD_MODEL* model) { return usr_OpenStampKey(key, printer, model); }

}  // namespace

// The name takes bytes 0 to 65 and the text 66 to 195, which puts the colour at 196. Bytes 202 and
// 203 belong to no field. The font is copied as it lies in memory, 92 bytes from 216, so
// bitmapSize follows at 308. Any change of offset must be made in usr_FieldsToStamp as well.
void usr_StampToFields(const STAMP_RECORD* r, STAMP_FIELDS* f) {
  const uint8_t* p = r->bytes;
  GetText(p, 33, f->name);
  GetText(p + 66, 65, f->text);
  f->colour = Rd32(p + 196);
  f->colourChoice = Rd16(p + 200);
  f->light = Rd32(p + 204);
  f->frame = Rd16(p + 208);
  f->position = Rd16(p + 210);
  f->repeat = Rd32(p + 212);
  std::memcpy(&f->font, p + 216, sizeof f->font);
  // The font came over as raw bytes, so its face name has to be terminated by hand.
  f->font.lfFaceName[31] = 0;
  f->bitmapSize = Rd16(p + 308);
  GetText(p + 310, kStampPathChars, f->bitmapPath);
}

void usr_FieldsToStamp(const STAMP_FIELDS* f, STAMP_RECORD* r) {
  // Also zeroes the bytes that belong to no field, so equal fields give equal records.
  std::memset(r->bytes, 0, sizeof r->bytes);
  uint8_t* p = r->bytes;
  PutText(p, 33, f->name);
  PutText(p + 66, 65, f->text);
  Put32(p + 196, f->colour);
  Put16(p + 200, f->colourChoice);
  Put32(p + 204, f->light);
  Put16(p + 208, f->frame);
  Put16(p + 210, f->position);
  Put32(p + 212, f->repeat);
  std::memcpy(p + 216, &f->font, sizeof f->font);
  Put16(p + 308, f->bitmapSize);
  PutText(p + 310, kStampPathChars, f->bitmapPath);
}

// Demands the exact record size and a terminator within both the name and the text. The bitmap
// path is not tested here; usr_StampToFields terminates it when reading.
bool usr_IsReadableStamp(const uint8_t* data, DWORD size) {
  return data != nullptr && size == kStampRecordSize && Terminated(data, 33) && Terminated(data + 66, 65);
}

void usr_GetDefaultStampFont(LOGFONTW* font) {
  if (font == nullptr) return;
  std::memset(font, 0, sizeof *font);
  font->lfHeight = Number(5156);
  font->lfEscapement = Number(5172);
  font->lfOrientation = Number(5173);
  font->lfWeight = 400;
  font->lfCharSet = static_cast<uint8_t>(Number(kCharSetString));
  font->lfQuality = 2;
  const std::u16string face = Resource(1812);
  for (size_t i = 0; i < 31 && i < face.size(); ++i) font->lfFaceName[i] = face[i];
}

void usr_BuildStampFromTemplate(STAMP_RECORD* out, int index) {
  if (out == nullptr) return;
  // An index out of range picks row 0. Index 2, for example, gives colour 13311, light 1, frame 2,
  // position 514 and weight 0, with its height read from string 5150.
  const Template& t = kTemplates[index >= 0 && index <= kBuiltInStamps ? index : 0];
  STAMP_FIELDS f{};
  const std::u16string name = Resource(t.name), text = Resource(t.text), face = Resource(t.face);
  // These limits are one below the array sizes, and f starts zeroed, so each text stays
  // terminated.
  for (size_t i = 0; i < 32 && i < name.size(); ++i) f.name[i] = name[i];
  for (size_t i = 0; i < 64 && i < text.size(); ++i) f.text[i] = text[i];
  f.colour = t.a;
  f.colourChoice = t.b;
  f.light = t.c;
  f.frame = t.d;
  f.position = t.e;
  f.repeat = t.f;
  f.bitmapSize = t.g;
  f.font.lfHeight = Number(t.height);
  f.font.lfEscapement = Number(t.escapement);
  f.font.lfOrientation = Number(t.orientation);
  f.font.lfWeight = t.weight;
  f.font.lfCharSet = static_cast<uint8_t>(Number(kCharSetString));
  f.font.lfQuality = 2;
  for (size_t i = 0; i < 31 && i < face.size(); ++i) f.font.lfFaceName[i] = face[i];
  usr_FieldsToStamp(&f, out);
}

// Compares with the names as the string resources give them now, with case significant.
int usr_IsDefaultStampName(const char16_t* name) {
  if (name == nullptr) return 0;
  for (int i = 1; i <= kBuiltInStamps; ++i)
    if (SameName(Resource(kTemplates[i].name).c_str(), name, false)) return 1;
  return 0;
}

// kStampNoKey stands for an unknown name and for null arguments alike; out is written only on
// success.
uint16_t usr_GetBuiltInStamp(const char16_t* name, STAMP_RECORD* out) {
  if (name == nullptr || out == nullptr) return kStampNoKey;
  for (int i = 1; i <= kBuiltInStamps; ++i) {
    if (!SameName(Resource(kTemplates[i].name).c_str(), name, false)) continue;
    usr_BuildStampFromTemplate(out, i);
    return kStampOk;
  }
  return kStampNoKey;
}

uint16_t usr_GetStampKeyName(DDD_MODEL* model, int variant, char16_t** name) {
  if (model == nullptr || name == nullptr || (variant != 0 && variant != 1)) return kStampBad;
  char16_t* driver = ddd_GetSectionStringAlloc(model->mainDataFile, kDriverNameSection, 0);
  if (driver == nullptr) return kStampBad;
  // No backslash is put between the two parts, so any separator has to be in the driver string
  // itself.
  const std::u16string full = std::u16string(driver) + (variant == 0 ? u"Stamps" : u"Stamps\\Others");
  GlobalFree(driver);
  *name = static_cast<char16_t*>(GlobalAlloc(GPTR, (full.size() + 1) * 2));
  if (*name == nullptr) return kStampBad;
  std::memcpy(*name, full.c_str(), full.size() * 2);
  return kStampOk;
}

// Makes the user's key from scratch with the built-in stamps in it. On success the caller owns the
// open *key; on failure both keys are removed and *key is zero.
uint16_t usr_CreateStampKey(HKEY* key, HANDLE printer, DDD_MODEL* model) {
  if (key == nullptr) return kStampBad;
  char16_t stamps[kUsrPathChars], others[kUsrPathChars];
  if (usr_GetStampKeyPath(printer, model, stamps, kUsrPathChars, 0) == 0 ||
      usr_GetStampKeyPath(printer, model, others, kUsrPathChars, 1) == 0)
    return kStampBad;
  HKEY version = 0;
  bool ok = RegCreateKeyW(HKEY_CURRENT_USER, stamps, key) == ERROR_SUCCESS;
  // The version goes into the lower key, where Walk, which looks only at the values of the stamp
  // key, does not meet it.
  ok = ok && RegCreateKeyW(HKEY_CURRENT_USER, others, &version) == ERROR_SUCCESS;
  ok = ok && RegSetValueExW(version, kVersionValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kVersion),
                            sizeof kVersion - 1) == ERROR_SUCCESS;
  // ok carries the first failure through all the steps, so nothing more is written after one.
  for (int i = 1; ok && i <= kBuiltInStamps; ++i) {
    STAMP_RECORD r;
    usr_BuildStampFromTemplate(&r, i);
    STAMP_FIELDS f;
    // The value name is taken back out of the record, so it is cut and terminated exactly like the
    // name stored inside.
    usr_StampToFields(&r, &f);
    ok = RegSetValueExW(*key, f.name, 0, REG_BINARY, r.bytes, kStampRecordSize) == ERROR_SUCCESS;
  }
  if (version != 0) RegCloseKey(version);
  if (ok) return kStampOk;
  if (*key != 0) RegCloseKey(*key);
  *key = 0;
  // The lower key goes first, since RegDeleteKeyW does not remove a key that still has subkeys.
  RegDeleteKeyW(HKEY_CURRENT_USER, others);
  RegDeleteKeyW(HKEY_CURRENT_USER, stamps);
  return kStampWriteFailed;
}

// Tries the user's key, then a copy of the machine-wide one, then the built-in stamps. The second
// and third step run only while the user has no key, so later changes to the machine-wide stamps
// don't reach a user who already has one.
uint16_t usr_OpenStampKey(HKEY* key, HANDLE printer, DDD_MODEL* model) {
  if (key == nullptr) return kStampBad;
  *key = 0;
  char16_t path[kUsrPathChars];
  if (usr_GetStampKeyPath(printer, model, path, kUsrPathChars, 0) == 0) return kStampBad;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_ALL_ACCESS, key) == ERROR_SUCCESS) return kStampOk;
  char16_t* machine = nullptr;
  if (usr_GetStampKeyName(model, 0, &machine) != kStampOk) return kStampBad;
  HKEY source = 0;
  const bool prepared = RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine, 0, KEY_READ, &source) == ERROR_SUCCESS;
  GlobalFree(machine);
  if (prepared) {
    const bool made = RegCreateKeyW(HKEY_CURRENT_USER, path, key) == ERROR_SUCCESS;
    if (made) usr_CopyKeyTree(*key, source);
    RegCloseKey(source);
    return made ? kStampOk : kStampNoKey;
  }
  return usr_CreateStampKey(key, printer, model) == kStampOk ? kStampOk : kStampNoKey;
}

// Counts only the stamps Walk can read. After an enumeration error *count holds the number reached
// so far.
uint16_t usr_CountStamps(HANDLE printer, int* count, DDD_MODEL* model) {
  if (count == nullptr) return kStampBad;
  *count = 0;
  HKEY key = 0;
  const uint16_t rc = OpenExisting(&key, printer, model);
  if (rc != kStampOk) return rc;
  const uint16_t walked = Walk(key, [&](const char16_t*, const STAMP_RECORD&) { return ++*count, true; });
  RegCloseKey(key);
  return walked;
}

// A built-in name is answered with kStampBuiltIn before the registry is touched. kStampBad means a
// null name, a failed path or, most simply, that no stored stamp has this name.
uint16_t usr_FindStampValue(HANDLE printer, const char16_t* name, DDD_MODEL* model) {
  if (name == nullptr) return kStampBad;
  if (usr_IsDefaultStampName(name) != 0) return kStampBuiltIn;
  HKEY key = 0;
  if (OpenExisting(&key, printer, model) != kStampOk) return kStampNoKey;
  bool found = false;
  const uint16_t walked = Walk(key, [&](const char16_t*, const STAMP_RECORD& r) {
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    // The name inside the record decides, not the name of the registry value; case is significant.
    found = SameName(f.name, name, false);
    return !found;
  });
  RegCloseKey(key);
  if (walked != kStampOk) return walked;
  return found ? kStampOk : kStampBad;
}

// Tells whether a name can be used for a new stamp: kStampOk if it is free and there is room. A
// null name also gives kStampOk.
uint16_t usr_FindStampByName(HANDLE printer, const char16_t* name, DDD_MODEL* model, int checkMode) {
  if (name == nullptr) return kStampOk;
  if (usr_IsDefaultStampName(name) != 0) return checkMode == 1 ? kStampBuiltInChecked : kStampTaken;
  HKEY key = 0;
  if (OpenExisting(&key, printer, model) != kStampOk) return kStampNoKey;
  int count = 0;
  uint16_t found = 0;
  const uint16_t walked = Walk(key, [&](const char16_t*, const STAMP_RECORD& r) {
    ++count;
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    // Case is ignored here, unlike in the other searches, so "draft" is taken if "Draft" is
    // stored. The walk goes on after a match because count must cover all the stamps.
    if (!SameName(f.name, name, true)) return true;
    const bool hasText = f.text[0] != 0;
    // Modes 0 and 1 single out a stamp that has text, mode 2 one that has none; the ordinary case
    // is kStampTaken in each, and other modes make no distinction.
    if (checkMode == 0 || checkMode == 1) found = hasText ? kStampTakenWithText : kStampTaken;
    else if (checkMode == 2) found = hasText ? kStampTaken : kStampTakenWithoutText;
    else found = kStampTaken;
    return true;
  });
  RegCloseKey(key);
  if (walked != kStampOk) return walked;
  // Tested before the limit, so a name in use is reported as taken even when the store is full.
  if (found != 0) return found;
  return count < kMaxStamps ? kStampOk : kStampFull;
}

// With builtInOnly zero the user's stamps are searched, and the built-in ones serve only if the
// key can't be opened; a name not found is then an error. With builtInOnly set, or without a name,
// the call always yields a stamp, template 0 if nothing matches.
uint16_t usr_ReadStamp(HANDLE printer, const char16_t* name, STAMP_RECORD* out, int builtInOnly, DDD_MODEL* model) {
  if (out == nullptr) return kStampBad;
  if (name != nullptr && builtInOnly == 0) {
    HKEY key = 0;
    if (OpenExisting(&key, printer, model) != kStampOk)
      return usr_GetBuiltInStamp(name, out) == kStampOk ? kStampOk : kStampBad;
    bool found = false;
    const uint16_t walked = Walk(key, [&](const char16_t*, const STAMP_RECORD& r) {
      STAMP_FIELDS f;
      usr_StampToFields(&r, &f);
      if (!SameName(f.name, name, false)) return true;
      *out = r;
      found = true;
      return false;
    });
    RegCloseKey(key);
    if (walked != kStampOk) return walked;
    return found ? kStampOk : kStampBad;
  }
  if (name != nullptr && usr_GetBuiltInStamp(name, out) == kStampOk) return kStampOk;
  usr_BuildStampFromTemplate(out, 0);
  return kStampOk;
}

namespace {

// Writes the names one after another, each with its terminator, and one more terminator at the
// end. *size is the room in bytes on entry and the full need on return, and *count is the full
// number even if not all names fit.
uint16_t ListNames(const std::vector<std::u16string>& names, char16_t* buffer, int* count, DWORD* size) {
  // Starts with the closing terminator. "A" and "BC" need 2 + 4 + 6 = 12 bytes; with room for 8
  // only "A" is written and closed, and the result is kStampBufferSmall.
  DWORD needed = 2;
  for (const auto& n : names) needed += static_cast<DWORD>((n.size() + 1) * 2);
  const DWORD room = *size;
  *size = needed;
  if (count != nullptr) *count = static_cast<int>(names.size());
  // Without a buffer this is a pure size query.
  if (buffer == nullptr) return kStampOk;
  DWORD at = 0;
  bool all = true;
  for (const auto& n : names) {
    const DWORD bytes = static_cast<DWORD>((n.size() + 1) * 2);
    if (at + bytes > room) {
      all = false;
      break;
    }
    std::memcpy(reinterpret_cast<uint8_t*>(buffer) + at, n.c_str(), bytes);
    at += bytes;
  }
  if (at + 2 <= room) std::memset(reinterpret_cast<uint8_t*>(buffer) + at, 0, 2);
  else all = false;
  return all ? kStampOk : kStampBufferSmall;
}

}  // namespace

uint16_t usr_GetDefaultStampNames(char16_t* buffer, int* count, DWORD* size) {
  if (size == nullptr) return kStampBad;
  std::vector<std::u16string> names;
  for (int i = 1; i <= kBuiltInStamps; ++i) names.push_back(Resource(kTemplates[i].name));
  return ListNames(names, buffer, count, size);
}

uint16_t usr_ListStampNames(HANDLE printer, char16_t* buffer, int* count, DWORD* size, DDD_MODEL* model) {
  if (size == nullptr) return kStampBad;
  HKEY key = 0;
  // Without a usable key the built-in names are listed instead.
  if (OpenExisting(&key, printer, model) != kStampOk) return usr_GetDefaultStampNames(buffer, count, size);
  std::vector<std::u16string> names;
  const uint16_t walked = Walk(key, [&](const char16_t*, const STAMP_RECORD& r) {
    // Stops at the limit; Walk still answers kStampOk, so the list is cut without an error.
    if (names.size() >= static_cast<size_t>(kMaxStamps)) return false;
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    names.emplace_back(f.name);
    return true;
  });
  RegCloseKey(key);
  if (walked != kStampOk) return walked;
  return ListNames(names, buffer, count, size);
}

// Adds a stamp or replaces the one stored under the same name. The record is checked first,
// because Walk would skip an unreadable one afterwards.
uint16_t usr_UpdateStampList(HANDLE printer, const STAMP_RECORD* record, DDD_MODEL* model) {
  if (record == nullptr || !usr_IsReadableStamp(record->bytes, kStampRecordSize)) return kStampBad;
  STAMP_FIELDS mine;
  usr_StampToFields(record, &mine);
  HKEY key = 0;
  if (OpenExisting(&key, printer, model) != kStampOk) return kStampNoKey;
  int count = 0;
  bool exists = false;
  const uint16_t walked = Walk(key, [&](const char16_t* valueName, const STAMP_RECORD&) {
    ++count;
    // Compares the value name, not the name in the record, since that is what RegSetValueExW
    // replaces.
    if (SameName(valueName, mine.name, false)) exists = true;
    return true;
  });
  uint16_t rc = walked;
  if (walked == kStampOk) {
    // The limit applies only to new names; a full store still accepts changes to its stamps.
    if (!exists && count >= kMaxStamps) rc = kStampFull;
    else
      rc = RegSetValueExW(key, mine.name, 0, REG_BINARY, record->bytes, kStampRecordSize) == ERROR_SUCCESS
               ? kStampOk
               : kStampWriteFailed;
  }
  RegCloseKey(key);
  return rc;
}

uint16_t usr_DeleteStampValue(HANDLE printer, const char16_t* name, DDD_MODEL* model) {
  if (name == nullptr) return kStampBad;
  if (usr_IsDefaultStampName(name) != 0) return kStampBuiltIn;
  HKEY key = 0;
  if (OpenExisting(&key, printer, model) != kStampOk) return kStampNoKey;
  std::u16string valueName;
  const uint16_t walked = Walk(key, [&](const char16_t* v, const STAMP_RECORD& r) {
    STAMP_FIELDS f;
    usr_StampToFields(&r, &f);
    if (!SameName(f.name, name, false)) return true;
    // The value name is remembered because it may differ from the name in the record, and the
    // deletion waits until the walk is over so that the indexes don't shift under it.
    valueName = v;
    return false;
  });
  uint16_t rc = walked;
  if (walked == kStampOk)
    rc = !valueName.empty() && RegDeleteValueW(key, valueName.c_str()) == ERROR_SUCCESS ? kStampOk
                                                                                        : kStampDeleteFailed;
  RegCloseKey(key);
  return rc;
}

// Looks up the stored stamp by the record's own name and compares the rest: kStampOk for equal,
// kStampDiffers for any difference. Failures other than an enumeration error come back as
// kStampNotFound.
uint16_t usr_CompareStamp(HANDLE printer, const STAMP_RECORD* record, DDD_MODEL* model) {
  if (record == nullptr) return kStampBad;
  STAMP_FIELDS mine;
  usr_StampToFields(record, &mine);
  STAMP_RECORD stored{};
  const uint16_t rc = usr_ReadStamp(printer, mine.name, &stored, 0, model);
  if (rc == kStampEnumError) return rc;
  if (rc != kStampOk) return kStampNotFound;
  STAMP_FIELDS s;
  usr_StampToFields(&stored, &s);
  const LOGFONTW &a = mine.font, &b = s.font;
  // The quality is how the text is smoothed, not what is printed.
  const bool same = SameName(mine.text, s.text, false) && mine.colour == s.colour &&
                    mine.colourChoice == s.colourChoice && mine.light == s.light && mine.frame == s.frame &&
                    mine.position == s.position && mine.repeat == s.repeat && mine.bitmapSize == s.bitmapSize &&
                    SameName(mine.bitmapPath, s.bitmapPath, false) && a.lfHeight == b.lfHeight &&
                    a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
                    a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
                    a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
                    a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
                    a.lfPitchAndFamily == b.lfPitchAndFamily && SameName(a.lfFaceName, b.lfFaceName, false);
  return same ? kStampOk : kStampDiffers;
}

// Callback for the faces of one family; 1 continues the enumeration and 0 ends it. A full name
// already in the list is passed over.
int usr_EnumFontFaceProc(const LOGFONTW* font, const void*, DWORD, intptr_t data) {
  auto* owner = reinterpret_cast<USR_FONT_OWNER*>(data);
  if (font == nullptr || owner == nullptr || owner->list == nullptr) return 0;
  USR_FONT_LIST* list = owner->list;
  const char16_t* full = reinterpret_cast<const ENUMLOGFONTW*>(font)->elfFullName;
  for (USR_FONT_NODE* n = list->head; n != nullptr; n = n->next)
    if (SameName(n->face, full, false)) return 1;
  size_t length = 0;
  while (length < 63 && full[length] != 0) ++length;
  auto* node = static_cast<USR_FONT_NODE*>(GlobalAlloc(GPTR, sizeof(USR_FONT_NODE)));
  auto* face = static_cast<char16_t*>(GlobalAlloc(GPTR, (length + 1) * 2));
  // Either allocation may have failed, so both are released. Clearing ok tells
  // usr_EnumFontFamilyProc to stop as well, since the 0 returned here ends only the inner
  // enumeration.
  if (node == nullptr || face == nullptr) {
    GlobalFree(node);
    GlobalFree(face);
    list->ok = 0;
    return 0;
  }
  std::memcpy(face, full, length * 2);
  node->face = face;
  // Appended, so the list keeps the order of the enumeration.
  USR_FONT_NODE** end = &list->head;
  while (*end != nullptr) end = &(*end)->next;
  *end = node;
  ++list->count;
  // Bytes including the terminator, so "Arial" adds 12.
  list->bytes += static_cast<uint32_t>((length + 1) * 2);
  return 1;
}

int usr_EnumFontFamilyProc(const LOGFONTW* font, const void*, DWORD fontType, intptr_t data) {
  auto* owner = reinterpret_cast<USR_FONT_OWNER*>(data);
  if (font == nullptr || owner == nullptr) return 0;
  // Other fonts are skipped with 1, because 0 would end the whole enumeration.
  if ((fontType & TRUETYPE_FONTTYPE) == 0) return 1;
  EnumFontFamiliesW(owner->dc, font->lfFaceName, usr_EnumFontFaceProc, data);
  return owner->list != nullptr && owner->list->ok != 0 ? 1 : 0;
}

// Adds to a list the owner already has, where known names are not repeated. On failure the part
// collected so far stays with the owner until usr_FreeFontList.
int usr_BuildFontList(USR_FONT_OWNER* owner) {
  if (owner == nullptr) return 0;
  if (owner->list == nullptr) {
    owner->list = static_cast<USR_FONT_LIST*>(GlobalAlloc(GPTR, sizeof(USR_FONT_LIST)));
    if (owner->list == nullptr) return 0;
    owner->list->ok = 1;
  }
  EnumFontFamiliesW(owner->dc, nullptr, usr_EnumFontFamilyProc, reinterpret_cast<intptr_t>(owner));
  return owner->list->ok;
}

void usr_FreeFontList(USR_FONT_OWNER* owner) {
  if (owner == nullptr || owner->list == nullptr) return;
  for (USR_FONT_NODE* n = owner->list->head; n != nullptr;) {
    USR_FONT_NODE* next = n->next;
    GlobalFree(n->face);
    GlobalFree(n);
    n = next;
  }
  GlobalFree(owner->list);
  // Lets the function be called again, and usr_BuildFontList start afresh.
  owner->list = nullptr;
}

// True for effective user id 0, or when the machine-wide settings name the current user's id. A
// missing key, a failed read or a value that is not a REG_DWORD counts as no.
int sys_IsAdministrator() {
  if (::geteuid() == 0) return 1;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSysSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD uid = 0, size = 4, type = 0;
  const LONG rc = RegQueryValueExW(key, kAdministratorValue, nullptr, &type, reinterpret_cast<BYTE*>(&uid), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && static_cast<long>(uid) == STO_UserId() ? 1 : 0;
}
