/*
 * Reads and edits INI-style settings text. A call loads the whole file into a ProfileText, finds
 * the section as a range of line indexes and the key inside that range, then either copies an
 * answer into the caller's buffer or changes the lines and writes the file back. No parsed state
 * is kept between calls, so a lookup works on the file as it is then. Lines stay raw until a
 * lookup trims or splits them, which is how comments and blank lines survive a write.
 */
#include "platform/profile/Profile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/sysinfo/UserFile.h"

namespace {

// A file as lines of text, with the encoding it came in.
struct ProfileText {
  // Raw lines without their line ends, in file order; comments and blank lines stay in, because
  // SaveProfile writes this whole list back.
  std::vector<std::u16string> lines;
  bool wide = false;  // UTF-16LE with its mark
  // Stays false after a load that succeeded without finding a file, so that a reader can tell a
  // missing file from a missing key.
  bool exists = false;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::u16string(s.substr(b, e - b));
}

// Gives the form in which names are compared, one character for one: é (0xE9) becomes É (0xC9),
// while ß (0xDF), ÿ (0xFF) and the division sign (0xF7) stay as they are. The result is used for
// comparing and is not written to the file.
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Latin-1 and Latin Extended-A letters fold the way the platform's
  // comparison does for the texts these files hold.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c >= 0x100 && c <= 0x17F && (c & 1) != 0 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
    return static_cast<char16_t>(c - 1);
  return c;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  // Folding keeps the length, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Borrows the caller's text without copying it. The callers here test for null first.
std::u16string_view View(LPCWSTR text) { return std::u16string_view(text, CP_WideLength(text)); }

// A null or empty name fails like one that cannot be converted; loading and saving both report
// that as ERROR_INVALID_PARAMETER.
bool NativePath(LPCWSTR fileName, std::string* path) {
  return fileName != nullptr && fileName[0] != 0 && CP_Utf16ToUtf8(View(fileName), path);
}

// Ends a line at CR LF, at a lone LF or at a lone CR, and keeps empty lines. The loop runs one
// step past the text to catch a last line without a line end.
void SplitLines(std::u16string_view text, std::vector<std::u16string>* lines) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'\n' || text[i] == u'\r') {
      // At the end of the text a line is added only if characters are left: "a\r\nb" gives two
      // lines, "a\r\n" gives one and no empty second line.
      if (i < text.size() || start < i) lines->emplace_back(text.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise count as an extra empty line and
      // double the spacing at each write.
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
}

// A profile is text a person keeps; anything larger is no profile, and
// reading it whole would only exhaust memory.
constexpr size_t kProfileLimit = 8u << 20;

// False when the file exists but cannot be read or decoded.  The name is
// the caller's choice, so a link is followed, but only a regular file is
// read: a pipe would hold the reader for ever and a device never ends.
bool LoadProfile(LPCWSTR fileName, ProfileText* out) {
  std::string path;
  if (!NativePath(fileName, &path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string bytes;
  switch (UF_ReadRegular(path, kProfileLimit, false, &bytes)) {
    case UF_ReadResult::Read: break;
    // No file is a successful load with no lines: a writer goes on to create it, a reader falls
    // back to its default.
    case UF_ReadResult::Missing: out->exists = false; return true;
    case UF_ReadResult::TooLarge: SetLastError(ERROR_FILE_TOO_LARGE); return false;
    case UF_ReadResult::NotRegular: SetLastError(ERROR_ACCESS_DENIED); return false;
    // errno is still the one left by the read, so no other call may come between.
    case UF_ReadResult::Failed: SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT); return false;
  }
  out->exists = true;
  std::u16string text;
  // The mark decides the encoding before any code page is tried, and is not part of the text.
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) {
    out->wide = true;
    const size_t units = (bytes.size() - 2) / 2;
    text.resize(units);
    // Joins the low byte first whatever the machine's own byte order: AC 20 becomes 0x20AC.
    for (size_t i = 0; i < units; ++i)
      text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 + 2 * i]) |
                                      (static_cast<uint8_t>(bytes[3 + 2 * i]) << 8));
  } else if (!bytes.empty() && !CP_ToWide(GetACP(), bytes, &text)) {
    // Failing here also stops a writer before it saves, so a file that cannot be decoded is not
    // replaced by a new key alone.
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  // The lines are filled as the last step, so a failed load leaves them empty; the listing of
  // section names relies on that.
  SplitLines(text, &out->lines);
  return true;
}

bool SaveProfile(LPCWSTR fileName, const ProfileText& text) {
  std::string path;
  if (!NativePath(fileName, &path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::u16string all;
  for (const std::u16string& line : text.lines) {
    // Each line gets CR LF, so a file that came with bare LF ends is changed throughout by its
    // first write.
    all += line;
    all += u"\r\n";
  }
  std::string bytes;
  bool wide = text.wide;
  // One character outside the code page turns the whole file to UTF-16LE, since a file has a
  // single encoding; the mark written then keeps it so at later loads.
  if (!wide && !CP_FromWide(GetACP(), all, &bytes)) wide = true;
  if (wide) {
    bytes.assign("\xFF\xFE", 2);
    for (char16_t c : all) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  }
  // Replaced through a temporary made beside it and renamed over it, so
  // that a failed write never leaves half a file and nothing planted under
  // the name is written through; a new file is the user's alone.
  if (!UF_Replace(path, bytes, 0600)) {
    SetLastError(errno == EPERM || errno == EACCES || errno == EROFS ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

bool IsComment(const std::u16string& trimmed) { return !trimmed.empty() && trimmed[0] == u';'; }

// The section name of a header line, or false for other lines.
bool SectionHeader(const std::u16string& line, std::u16string* name) {
  const std::u16string t = Trim(line);
  if (t.empty() || t[0] != u'[') return false;
  // A header without "]" takes the rest of the line as its name, and text after the "]" is
  // ignored: "[ Main ] x" names "Main".
  const size_t close = t.find(u']');
  *name = Trim(std::u16string_view(t).substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1));
  return true;
}

// Lines [first, end) of the first section of that name; false when absent.
bool FindSection(const ProfileText& text, std::u16string_view section, size_t* first, size_t* end) {
  std::u16string name;
  for (size_t i = 0; i < text.lines.size(); ++i) {
    if (!SectionHeader(text.lines[i], &name) || !SameText(name, section)) continue;
    // The section runs to the next header of whatever name, or to the end of the file. The header
    // itself is at first - 1, which deleting a section depends on.
    size_t j = i + 1;
    while (j < text.lines.size() && !SectionHeader(text.lines[j], &name)) ++j;
    *first = i + 1;
    *end = j;
    return true;
  }
  return false;
}

// Splits at the first "=", so "a=b=c" has the key "a" and the value "b=c". A line without "=" is a
// key with an empty value.
void SplitEntry(const std::u16string& line, std::u16string* key, std::u16string* value) {
  const size_t eq = line.find(u'=');
  *key = Trim(std::u16string_view(line).substr(0, eq));
  *value = eq == std::u16string::npos ? std::u16string() : Trim(std::u16string_view(line).substr(eq + 1));
}

// The index of the first line of the section whose key matches, or npos.
size_t FindKey(const ProfileText& text, size_t first, size_t end, std::u16string_view key) {
  std::u16string k, v;
  for (size_t i = first; i < end; ++i) {
    const std::u16string t = Trim(text.lines[i]);
    // Comments are skipped before the split, so "; key=1" does not answer for a key named "; key".
    if (t.empty() || IsComment(t)) continue;
    SplitEntry(t, &k, &v);
    if (SameText(k, key)) return i;
  }
  return std::u16string::npos;
}

// Needs two characters, so that a lone quote is not taken as both ends of a pair. Quotes inside
// the outer pair stay.
std::u16string Unquote(const std::u16string& value) {
  if (value.size() >= 2 && (value[0] == u'"' || value[0] == u'\'') && value.back() == value[0])
    return value.substr(1, value.size() - 2);
  return value;
}

DWORD CopyValue(const std::u16string& value, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  // Strictly less, to leave room for the zero: 11 characters fit into a size of 12, while a size
  // of 6 takes 5 of them.
  if (value.size() < size) {
    std::memcpy(out, value.data(), value.size() * sizeof(char16_t));
    out[value.size()] = 0;
    return static_cast<DWORD>(value.size());
  }
  std::memcpy(out, value.data(), (size - 1) * sizeof(char16_t));
  out[size - 1] = 0;
  return size - 1;
}

DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  DWORD used = 0;
  for (const std::u16string& item : items) {
    // The 2 stands for this item's zero and the one that ends the list. With size 9 and "Main"
    // stored, used is 5, and "other" would need 12, so it is cut to the 2 characters that still
    // fit.
    if (used + item.size() + 2 > size) {
      // Cut: as much as fits, then both zeros (an item that just filled
      // the buffer leaves no room for more).
      const DWORD room = used < size - 2 ? size - 2 - used : 0;
      std::memcpy(out + used, item.data(), room * sizeof(char16_t));
      out[size - 2] = 0;
      out[size - 1] = 0;
      return size - 2;
    }
    std::memcpy(out + used, item.data(), item.size() * sizeof(char16_t));
    used += static_cast<DWORD>(item.size());
    out[used++] = 0;
  }
  out[used] = 0;
  // An empty list still gets two zeros, for callers that walk it to the double zero.
  if (used == 0 && size >= 2) out[1] = 0;
  return used;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR out, DWORD size,
                               LPCWSTR fileName) {
  if (out == nullptr || size == 0) return 0;
  // Leaves an empty string in the buffer before anything can fail.
  out[0] = 0;
  ProfileText text;
  const bool loaded = LoadProfile(fileName, &text);
  // A null section is tested before the key, so the key is then ignored. Repeated names are listed
  // as often as they occur.
  if (section == nullptr) {
    std::vector<std::u16string> names;
    std::u16string name;
    for (const std::u16string& line : text.lines)
      if (SectionHeader(line, &name)) names.push_back(name);
    return CopyList(names, out, size);
  }
  size_t first = 0, end = 0;
  const bool found = loaded && FindSection(text, View(section), &first, &end);
  if (key == nullptr) {
    std::vector<std::u16string> keys;
    if (found) {
      std::u16string k, v;
      for (size_t i = first; i < end; ++i) {
        const std::u16string t = Trim(text.lines[i]);
        if (t.empty() || IsComment(t)) continue;
        SplitEntry(t, &k, &v);
        keys.push_back(k);
      }
    }
    return CopyList(keys, out, size);
  }
  const size_t at = found ? FindKey(text, first, end, View(key)) : std::u16string::npos;
  if (at == std::u16string::npos) {
    std::u16string def = defaultValue != nullptr ? std::u16string(View(defaultValue)) : std::u16string();
    while (!def.empty() && IsBlank(def.back())) def.pop_back();
    // Set only when the load succeeded; after a failed one LoadProfile's own error stays.
    if (loaded && !text.exists) SetLastError(ERROR_FILE_NOT_FOUND);
    return CopyValue(def, out, size);
  }
  std::u16string k, v;
  SplitEntry(Trim(text.lines[at]), &k, &v);
  return CopyValue(Unquote(v), out, size);
}

UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR fileName) {
  if (section == nullptr || key == nullptr) return static_cast<UINT>(defaultValue);
  char16_t buffer[64] = {};
  // With an empty default, a length of 0 means a missing key or an empty value, and both give
  // defaultValue.
  if (GetPrivateProfileStringW(section, key, u"", buffer, 64, fileName) == 0) return static_cast<UINT>(defaultValue);
  const char16_t* p = buffer;
  const bool negative = *p == u'-';
  if (negative) ++p;
  if (*p < u'0' || *p > u'9') return static_cast<UINT>(defaultValue);
  uint32_t v = 0;
  // Stops at the first character that is no digit, so "12abc" gives 12. Arithmetic is modulo 2^32:
  // "4294967297" gives 1, and "-5" gives 0xFFFFFFFB.
  for (; *p >= u'0' && *p <= u'9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - u'0');
  return negative ? 0u - v : v;
}

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR fileName) {
  if (out == nullptr || size == 0) return 0;
  out[0] = 0;
  if (section == nullptr) return 0;
  ProfileText text;
  size_t first = 0, end = 0;
  std::vector<std::u16string> lines;
  if (LoadProfile(fileName, &text) && FindSection(text, View(section), &first, &end)) {
    std::u16string k, v;
    for (size_t i = first; i < end; ++i) {
      const std::u16string t = Trim(text.lines[i]);
      if (t.empty() || IsComment(t)) continue;
      // Kept apart because joining the split parts again would add an "=" that the line does not
      // have.
      if (t.find(u'=') == std::u16string::npos) {
        lines.push_back(t);
        continue;
      }
      SplitEntry(t, &k, &v);
      // Quotes around the value stay here, unlike in the single-value read.
      lines.push_back(k + u"=" + v);
    }
  }
  return CopyList(lines, out, size);
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR fileName) {
  return GetPrivateProfileStringW(nullptr, nullptr, nullptr, out, size, fileName);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
  if (section == nullptr || fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ProfileText text;
  // A file that exists but cannot be loaded ends the call before anything is written.
  if (!LoadProfile(fileName, &text)) return 0;
  size_t first = 0, end = 0;
  const bool found = FindSection(text, View(section), &first, &end);
  if (key == nullptr) {
    // Deleting what is not there counts as success and writes nothing, so it does not create a
    // file either.
    if (!found) return 1;
    // Starts at the header, one line before first, and takes the section's comments and blank
    // lines with it.
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(first - 1),
                     text.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return SaveProfile(fileName, text) ? 1 : 0;
  }
  const size_t at = found ? FindKey(text, first, end, View(key)) : std::u16string::npos;
  if (value == nullptr) {
    if (at == std::u16string::npos) return 1;
    text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(at));
    return SaveProfile(fileName, text) ? 1 : 0;
  }
  // The value is written without quotes of its own; a reader trims outer blanks unless the
  // caller's text carries quotes.
  std::u16string line = std::u16string(View(key)) + u"=" + std::u16string(View(value));
  if (at != std::u16string::npos) {
    // Replaces the whole line, so the caller's spelling of the key replaces the one in the file.
    text.lines[at] = line;
  } else if (found) {
    // After the section's last line that is not blank.
    size_t pos = end;
    while (pos > first && Trim(text.lines[pos - 1]).empty()) --pos;
    // Blank lines before the next header stay between the sections; in an empty section the line
    // goes right under its header.
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
  } else {
    text.lines.push_back(u"[" + std::u16string(View(section)) + u"]");
    text.lines.push_back(line);
  }
  return SaveProfile(fileName, text) ? 1 : 0;
}
