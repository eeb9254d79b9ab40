// Registry-shaped calls over the settings store's key tree.
#include "platform/store/Registry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/StoreDb.h"

namespace {

using sto::Session;
using sto::Stmt;
using sto::Txn;

// Carries out registry calls as lookups and changes of rows in the settings store's SQLite tables.
// A wide call checks its arguments, opens its own Session, turns the handle into a key row through
// Resolve or ResolveFor, and then works on that row. Creates, sets and deletes run inside a Txn
// and count only once Commit succeeds. The ANSI calls convert names and text data and end in the
// wide ones. The handle table and the database are the state that calls share, so a key's row and
// rights are worked out anew on each use.
constexpr DWORD kRootRights = KEY_ALL_ACCESS;
// What a key of a part this process may only read never grants.
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr DWORD kMaxValueNameChars = 16383;

// The roots are fixed values that are not in the handle table, so they must be told apart before
// any table lookup.
bool IsRoot(HKEY key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// The row and rights behind a handle: 0 with *err set when it is unusable.
// The session is switched to the key's part; *part (when given) says which.
int64_t Resolve(Session& s, HKEY key, DWORD* rights, LONG* err, sto::Part* part = nullptr) {
  sto::KeyHandle h{};
  if (IsRoot(key)) {
    h.part = key == HKEY_CURRENT_USER ? sto::Part::kUser : sto::Part::kMachine;
  } else if (!sto::FindKeyHandle(key, &h)) {
    *err = static_cast<LONG>(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Set before the switch below, so the caller learns the part even when the store cannot be
  // opened.
  if (part != nullptr) *part = h.part;
  if (!s.Use(h.part)) {
    *err = static_cast<LONG>(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  // A handle keeps the rights it asked for, but a part this process may
  // only read never lets it write.
  const DWORD allowed = s.writable() ? ~DWORD{0} : ~kWriteRights;
  // Roots have no stored rights: they get KEY_ALL_ACCESS, less the write bits on a read-only part
  // (0xF003F becomes 0xF0039).
  if (IsRoot(key)) {
    *rights = kRootRights & allowed;
    // The user root's name carries the user id, so several users' trees can lie in one file
    // without mixing; the other two names are the same for all users.
    std::string name = key == HKEY_LOCAL_MACHINE  ? "\x01machine"
                       : key == HKEY_CLASSES_ROOT ? "\x01classes"
                                                  : "\x01user:" + std::to_string(sto::CurrentUser());
    const int64_t id = sto::RootKey(s, name);
    if (id == 0) *err = static_cast<LONG>(s.writable() ? ERROR_WRITE_FAULT : ERROR_FILE_NOT_FOUND);
    return id;
  }
  // A handle can outlive its key, since another handle or process may delete the row in the
  // meantime. Without this check later steps would work under a parent that is gone.
  if (!sto::KeyExists(s, h.key)) {
    *err = static_cast<LONG>(ERROR_KEY_DELETED);
    return 0;
  }
  *rights = h.rights & allowed;
  return h.key;
}

// The key's row when the handle grants `needed`; 0 with the error (the
// handle's own, or ERROR_ACCESS_DENIED) otherwise.
int64_t ResolveFor(Session& s, HKEY key, DWORD needed, LONG* err) {
  DWORD rights = 0;
  const int64_t id = Resolve(s, key, &rights, err);
  // Passes when any bit is shared, so `needed` must be a single right, as the callers here give
  // it. A mask of two rights would pass with just one of them granted.
  if (id != 0 && (rights & needed) == 0) {
    *err = static_cast<LONG>(ERROR_ACCESS_DENIED);
    return 0;
  }
  return id;
}

// Lengths are in UTF-16 units, and 255 still passes. An empty list is valid too, so a caller that
// needs a named key has to check for that itself.
bool ValidParts(const std::vector<std::u16string>& parts) {
  for (const auto& p : parts)
    if (p.size() > kRegMaxNameChars) return false;
  return true;
}

// Gives a value name in two UTF-8 forms: `plain` keeps the spelling for storing, `folded` is what
// lookups compare. NULL becomes the empty name, the key's default value. False means too long or
// not convertible.
bool ValueName(const char16_t* name, std::string* plain, std::string* folded) {
  const std::u16string_view v = name == nullptr ? std::u16string_view()
                                                : std::u16string_view(name, CP_WideLength(name));
  return v.size() <= kMaxValueNameChars && sto::ToUtf8(v, plain) && sto::FoldedUtf8(v, folded);
}

// Copies a name into a caller's buffer of *chars units including the zero.
LONG NameOut(const std::string& utf8, LPWSTR out, DWORD* chars) {
  const std::u16string w = sto::ToUtf16(utf8);
  // The room must include the zero: a name of 5 units needs *chars to be 6 or more. *chars becomes
  // 5 whether it fits or not, and `out` is left untouched when it does not.
  if (w.size() + 1 > *chars) {
    *chars = static_cast<DWORD>(w.size());
    return static_cast<LONG>(ERROR_MORE_DATA);
  }
  std::memcpy(out, w.data(), w.size() * sizeof(char16_t));
  out[w.size()] = 0;
  *chars = static_cast<DWORD>(w.size());
  return static_cast<LONG>(ERROR_SUCCESS);
}

// Shared body of the create and open calls. It walks the path one name at a time from the row
// behind `key`, adding missing keys when `create` is set, and makes a handle for the last one.
// With no names in the path, the handle is for `key` itself.
LONG OpenOrCreate(HKEY key, const char16_t* subKey, DWORD desired, bool create, HKEY* result,
                  DWORD* disposition) {
  if (result == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = 0;
  const std::vector<std::u16string> parts = sto::SplitPath(subKey);
  if (!ValidParts(parts)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD rights = 0;
  LONG err = 0;
  sto::Part part = sto::Part::kMachine;
  int64_t id = Resolve(s, key, &rights, &err, &part);
  if (id == 0) return err;
  bool created = false;
  // Only a create writes, so only a create takes the write lock; one that
  // may not write can still open what exists.
  std::optional<Txn> t;
  // Must come after Resolve, which switches the session to the key's part; writable() then speaks
  // of that part.
  if (create && s.writable()) {
    t.emplace(s);
    if (!t->ok()) return static_cast<LONG>(ERROR_WRITE_FAULT);
  }
  // This `part` is one name of the path and hides the outer `part`, the store part that the new
  // handle needs.
  for (const auto& part : parts) {
    std::string name, folded;
    if (!sto::ToUtf8(part, &name) || !sto::FoldedUtf8(part, &folded))
      return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    int64_t child = sto::FindChild(s, id, folded);
    if (child == 0) {
      if (!create) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
      // The handle's right is asked for once, at the first missing name. For a\b\c with only a
      // present, b needs KEY_CREATE_SUB_KEY and c, lying under a key just made here, does not.
      // Resolve strips this right on a read-only part, so AddChild is reached only with the
      // transaction open.
      if (!created && (rights & KEY_CREATE_SUB_KEY) == 0)
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
      child = sto::AddChild(s, id, name, folded);
      if (child == 0) return static_cast<LONG>(ERROR_WRITE_FAULT);
      created = true;
    }
    id = child;
  }
  // One commit covers the whole path, after its last name, so a failure halfway never commits only
  // the upper keys.
  if (t && !t->Commit()) return static_cast<LONG>(ERROR_WRITE_FAULT);
  // Stores the rights as asked for, even if the part is read-only now; Resolve masks them on each
  // later use.
  const HKEY h = sto::AddKeyHandle({id, desired, part});
  if (h == 0) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
  *result = h;
  // One added level is enough to report REG_CREATED_NEW_KEY, even if the keys above it were there
  // already.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return static_cast<LONG>(ERROR_SUCCESS);
}

// ANSI text to UTF-16 (NULL stays NULL); false when it cannot be converted.
bool Wide(LPCSTR text, std::u16string* out, bool* isNull) {
  *isNull = text == nullptr;
  if (text == nullptr) return true;
  return CP_ToWide(CP_ACP, text, out);
}

// The types whose data the ANSI calls convert; data of other types passes through byte for byte.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

}  // namespace

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD desired, void*,
                     HKEY* result, DWORD* disposition) {
  return OpenOrCreate(key, subKey, desired, true, result, disposition);
}

LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, HKEY* result) {
  return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, true, result, nullptr);
}

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD desired, HKEY* result) {
  return OpenOrCreate(key, subKey, desired, false, result, nullptr);
}

LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result) {
  return OpenOrCreate(key, subKey, KEY_ALL_ACCESS, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  // Closing a root does nothing and succeeds, as there is no table entry to remove.
  if (IsRoot(key)) return static_cast<LONG>(ERROR_SUCCESS);
  return static_cast<LONG>(sto::RemoveKeyHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  std::string plain, folded;
  if (!ValueName(name, &plain, &folded) || (data != nullptr && size == nullptr))
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  LONG err = 0;
  const int64_t id = ResolveFor(s, key, KEY_QUERY_VALUE, &err);
  if (id == 0) return err;
  sto::Value v;
  // A machine secret is its owner's to read, as a key only its owner may open.
  if (sto::IsSecretValue(s, folded) && !s.writable()) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  // Comes after the secret check, so a process refused there is not told whether the value exists.
  if (!sto::GetValue(s, id, folded, &v)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  // Set before the copy, so the caller has the type even when the data does not fit.
  if (type != nullptr) *type = v.type;
  return static_cast<LONG>(sto::CopyOut(v.data, data, size));
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::string plain, folded;
  if (!ValueName(name, &plain, &folded) || (data == nullptr && size != 0) ||
      (type == REG_DWORD && size < 4))
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // Only the first 4 bytes of a REG_DWORD are kept: a size of 8 is cut to 4, while 3 was refused
  // above.
  if (type == REG_DWORD) size = 4;
  Session s;
  LONG err = 0;
  // On a read-only part KEY_SET_VALUE has been masked out, so the call ends here with
  // ERROR_ACCESS_DENIED before a transaction is tried.
  const int64_t id = ResolveFor(s, key, KEY_SET_VALUE, &err);
  if (id == 0) return err;
  Txn t(s);
  if (!t.ok() || !sto::SetValue(s, id, plain, folded, type, data, size) || !t.Commit())
    return static_cast<LONG>(ERROR_WRITE_FAULT);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  std::string plain, folded;
  if (!ValueName(name, &plain, &folded)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  LONG err = 0;
  const int64_t id = ResolveFor(s, key, KEY_SET_VALUE, &err);
  if (id == 0) return err;
  Txn t(s);
  if (!t.ok()) return static_cast<LONG>(ERROR_WRITE_FAULT);
  const int r = sto::DeleteValue(s, id, folded);
  // A negative result is a database failure. Finding nothing to delete still commits, and is then
  // reported as ERROR_FILE_NOT_FOUND.
  if (r < 0 || !t.Commit()) return static_cast<LONG>(ERROR_WRITE_FAULT);
  return static_cast<LONG>(r == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  const std::vector<std::u16string> parts = sto::SplitPath(subKey);
  // An empty path would name `key` itself, which this call must not delete.
  if (parts.empty() || !ValidParts(parts)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  DWORD rights = 0;
  LONG err = 0;
  int64_t id = Resolve(s, key, &rights, &err);
  if (id == 0) return err;
  // Begun before the walk, so that finding the key, checking it for sub-keys and deleting it
  // belong to one change.
  Txn t(s);
  if (!t.ok()) return static_cast<LONG>(t.error());
  for (const auto& part : parts) {
    std::string folded;
    if (!sto::FoldedUtf8(part, &folded)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    id = sto::FindChild(s, id, folded);
    if (id == 0) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  }
  // One row is enough to show that a sub-key exists, so the query stops at the first.
  Stmt kids(s, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
  kids.Bind(1, id);
  const int rc = kids.Step();
  if (rc == SQLITE_ROW) return static_cast<LONG>(ERROR_ACCESS_DENIED);
  // Only SQLITE_DONE proves that there are no sub-keys; any other code is a failed query and must
  // not lead to a delete.
  if (rc != SQLITE_DONE || !sto::DeleteTree(s, id) || !t.Commit())
    return static_cast<LONG>(ERROR_WRITE_FAULT);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, LPWSTR className,
                   DWORD* classChars, FILETIME* lastWrite) {
  if (name == nullptr || nameChars == nullptr) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  LONG err = 0;
  const int64_t id = ResolveFor(s, key, KEY_ENUMERATE_SUB_KEYS, &err);
  if (id == 0) return err;
  // The index is a position among the rows present now, not a fixed number. After deleting the key
  // at index 0, the one that was at 1 answers to 0, so a caller that deletes while enumerating
  // must not advance the index.
  Stmt q(s, "SELECT name FROM keys WHERE parent=?1 ORDER BY id LIMIT 1 OFFSET ?2");
  q.Bind(1, id).Bind(2, int64_t{index});
  const int rc = q.Step();
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return static_cast<LONG>(ERROR_READ_FAULT);
  // Keys have no class or write time here, so callers get an empty class and a zero time.
  if (className != nullptr && classChars != nullptr && *classChars > 0) className[0] = 0;
  if (classChars != nullptr) *classChars = 0;
  if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
  return NameOut(q.Text(0), name, nameChars);
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD*, DWORD* type,
                   BYTE* data, DWORD* size) {
  if (name == nullptr || nameChars == nullptr || (data != nullptr && size == nullptr))
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  Session s;
  LONG err = 0;
  const int64_t id = ResolveFor(s, key, KEY_QUERY_VALUE, &err);
  if (id == 0) return err;
  Stmt q(s, "SELECT name, type, data FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2");
  q.Bind(1, id).Bind(2, int64_t{index});
  const int rc = q.Step();
  if (rc == SQLITE_DONE) return static_cast<LONG>(ERROR_NO_MORE_ITEMS);
  if (rc != SQLITE_ROW) return static_cast<LONG>(ERROR_READ_FAULT);
  // The name goes first: if it does not fit, the call returns with type, data and *size unchanged.
  const LONG nameResult = NameOut(q.Text(0), name, nameChars);
  if (nameResult != 0) return nameResult;
  if (type != nullptr) *type = static_cast<DWORD>(q.Int(1));
  return static_cast<LONG>(sto::CopyOut(q.Blob(2), data, size));
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, DWORD* classChars, DWORD*, DWORD* subKeys,
                      DWORD* maxSubKeyChars, DWORD* maxClassChars, DWORD* values,
                      DWORD* maxValueNameChars, DWORD* maxValueBytes, DWORD* securityBytes,
                      FILETIME* lastWrite) {
  Session s;
  LONG err = 0;
  const int64_t id = ResolveFor(s, key, KEY_QUERY_VALUE, &err);
  if (id == 0) return err;
  DWORD nKeys = 0, maxKey = 0, nVals = 0, maxName = 0, maxData = 0;
  {
    Stmt q(s, "SELECT name FROM keys WHERE parent=?1");
    q.Bind(1, id);
    int rc;
    // The loop ends on any code but a row, so rc must be looked at afterwards to tell the end of
    // the rows from a read error.
    while ((rc = q.Step()) == SQLITE_ROW) {
      ++nKeys;
      // Names are stored as UTF-8 but measured in UTF-16 units, the unit of callers' buffers: "é"
      // takes two bytes and counts as 1.
      maxKey = std::max<DWORD>(maxKey, static_cast<DWORD>(sto::ToUtf16(q.Text(0)).size()));
    }
    if (rc != SQLITE_DONE) return static_cast<LONG>(ERROR_READ_FAULT);
  }
  {
    Stmt q(s, "SELECT name, length(data) FROM vals WHERE key=?1");
    q.Bind(1, id);
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
      ++nVals;
      maxName = std::max<DWORD>(maxName, static_cast<DWORD>(sto::ToUtf16(q.Text(0)).size()));
      // length() of a blob is its size in bytes, so the data itself need not be read.
      maxData = std::max<DWORD>(maxData, static_cast<DWORD>(q.Int(1)));
    }
    if (rc != SQLITE_DONE) return static_cast<LONG>(ERROR_READ_FAULT);
  }
  if (className != nullptr && classChars != nullptr && *classChars > 0) className[0] = 0;
  if (classChars != nullptr) *classChars = 0;
  // Outputs from here on are written only after both scans have succeeded, so a read error leaves
  // them untouched.
  if (subKeys != nullptr) *subKeys = nKeys;
  if (maxSubKeyChars != nullptr) *maxSubKeyChars = maxKey;
  if (maxClassChars != nullptr) *maxClassChars = 0;
  if (values != nullptr) *values = nVals;
  if (maxValueNameChars != nullptr) *maxValueNameChars = maxName;
  if (maxValueBytes != nullptr) *maxValueBytes = maxData;
  if (securityBytes != nullptr) *securityBytes = 0;
  if (lastWrite != nullptr) *lastWrite = FILETIME{0, 0};
  return static_cast<LONG>(ERROR_SUCCESS);
}

// ANSI forms: names and text data through the ANSI code page.

namespace {

// Converts stored UTF-16 text data (REG_SZ and its kin) to ANSI bytes.
bool TextToAnsi(const std::vector<uint8_t>& data, std::vector<uint8_t>* out) {
  // Works on whole 16-bit units; an odd last byte is dropped, so 7 bytes give 3 units.
  std::u16string w(data.size() / 2, u'\0');
  for (size_t i = 0; i < w.size(); ++i)
    w[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  std::string a;
  if (!CP_FromWide(CP_ACP, w, &a)) return false;
  out->assign(a.begin(), a.end());
  return true;
}

// The reverse of the unit reading in TextToAnsi: low byte first, whatever the machine's own order,
// so 0x20AC is stored as AC 20.
std::vector<uint8_t> AnsiToText(const std::u16string& w) {
  std::vector<uint8_t> out(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(w[i] & 0xFF);
    out[2 * i + 1] = static_cast<uint8_t>(w[i] >> 8);
  }
  return out;
}

}  // namespace

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options, DWORD desired,
                     void* security, HKEY* result, DWORD* disposition) {
  std::u16string w;
  bool isNull;
  if (!Wide(subKey, &w, &isNull)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // NULL is passed on as NULL rather than as an empty string, so the wide call sees what the
  // caller gave. The class is dropped, since an ANSI buffer cannot stand in for a wide one.
  return RegCreateKeyExW(key, isNull ? nullptr : w.c_str(), reserved, nullptr, options, desired,
                         security, result, disposition);
}

LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result) {
  return RegCreateKeyExA(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD desired, HKEY* result) {
  std::u16string w;
  bool isNull;
  if (!Wide(subKey, &w, &isNull)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return RegOpenKeyExW(key, isNull ? nullptr : w.c_str(), options, desired, result);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* size) {
  std::u16string w;
  bool isNull;
  if (!Wide(name, &w, &isNull) || (data != nullptr && size == nullptr))
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  DWORD t = 0, n = 0;
  // Asks for type and size first. The value has to be fetched whole, because the caller's size
  // counts ANSI bytes, which are known only after conversion: "abc" with its zero is 8 bytes
  // stored and 4 here.
  LONG r = RegQueryValueExW(key, isNull ? nullptr : w.c_str(), reserved, &t, nullptr, &n);
  if (r != 0) return r;
  std::vector<uint8_t> raw(n);
  r = RegQueryValueExW(key, isNull ? nullptr : w.c_str(), reserved, &t, raw.data(), &n);
  if (r != 0) return r;
  // The second read may have found a shorter value; without the cut, leftover zero bytes would
  // count as data.
  raw.resize(n);
  if (IsText(t)) {
    std::vector<uint8_t> ansi;
    if (!TextToAnsi(raw, &ansi)) return static_cast<LONG>(ERROR_NO_UNICODE_TRANSLATION);
    raw.swap(ansi);
  }
  if (type != nullptr) *type = t;
  return static_cast<LONG>(sto::CopyOut(raw, data, size));
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size) {
  std::u16string w;
  bool isNull;
  if (!Wide(name, &w, &isNull) || (data == nullptr && size != 0))
    return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  if (!IsText(type)) return RegSetValueExW(key, isNull ? nullptr : w.c_str(), reserved, type, data, size);
  std::u16string text;
  // An empty value may come with NULL data, so it skips the conversion and is stored with no
  // bytes. Otherwise the explicit length carries the text past the zeros inside REG_MULTI_SZ data.
  if (size != 0 &&
      !CP_ToWide(CP_ACP, std::string_view(reinterpret_cast<const char*>(data), size), &text))
    return static_cast<LONG>(ERROR_NO_UNICODE_TRANSLATION);
  // The stored size is that of the UTF-16 text, not the caller's: 4 ANSI bytes for "abc" and its
  // zero become 8.
  const std::vector<uint8_t> stored = AnsiToText(text);
  return RegSetValueExW(key, isNull ? nullptr : w.c_str(), reserved, type, stored.data(),
                        static_cast<DWORD>(stored.size()));
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  std::u16string w;
  bool isNull;
  if (!Wide(name, &w, &isNull)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return RegDeleteValueW(key, isNull ? nullptr : w.c_str());
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  std::u16string w;
  bool isNull;
  if (!Wide(subKey, &w, &isNull)) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  return RegDeleteKeyW(key, isNull ? nullptr : w.c_str());
}

LONG RegQueryInfoKeyA(HKEY key, LPSTR className, DWORD* classChars, DWORD* reserved,
                      DWORD* subKeys, DWORD* maxSubKeyChars, DWORD* maxClassChars,
                      DWORD* values, DWORD* maxValueNameChars, DWORD* maxValueBytes,
                      DWORD* securityBytes, FILETIME* lastWrite) {
  // The class is cleared here and withheld from the wide call, which would write a 16-bit zero
  // where the caller may have room for a single byte.
  if (className != nullptr && classChars != nullptr && *classChars > 0) className[0] = 0;
  if (classChars != nullptr) *classChars = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, reserved, subKeys, maxSubKeyChars,
                          maxClassChars, values, maxValueNameChars, maxValueBytes, securityBytes,
                          lastWrite);
}
