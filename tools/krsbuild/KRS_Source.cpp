// Parser of resource-module sources and the generated glyph sets.
#include "tools/krsbuild/KRS_Source.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/codepage/CodePage.h"
#include "tools/krsbuild/KRS_Art.h"

namespace {

// Text with the escapes \n \t \\ \" and \xHHHH (one UTF-16 unit).
bool Unescape(const std::string& in, std::u16string* out) {
  // Plain bytes gather here as UTF-8 until a \x escape or the end; result takes the converted
  // text.
  std::string plain;
  std::u16string result;
  auto flush = [&]() {
    std::u16string w;
    if (!CP_Utf8ToUtf16(plain, &w)) return false;
    result += w;
    plain.clear();
    return true;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      plain.push_back(in[i]);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': plain.push_back('\n'); break;
      case 't': plain.push_back('\t'); break;
      case '\\': plain.push_back('\\'); break;
      case '"': plain.push_back('"'); break;
      case 'x': {
        // The bytes before the escape go first to keep the order. The unit is then appended
        // unconverted, so \xD83D\xDE00 yields a surrogate pair.
        if (!flush()) return false;
        const std::string hex = in.substr(i + 1, 4);
        // Fewer than four digits left shows up as a short substr. The digit check matters because
        // strtoul would also accept blanks, a sign or a 0x prefix.
        if (hex.size() != 4 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return false;
        result.push_back(static_cast<char16_t>(std::strtoul(hex.c_str(), nullptr, 16)));
        // Leaves i on the last hex digit; the loop's ++i steps past it.
        i += 4;
        break;
      }
      default: return false;
    }
  }
  if (!flush()) return false;
  *out = result;
  return true;
}

// Words of a line; a word in double quotes keeps its spaces (and its
// escapes, for Unescape) and is marked quoted.
struct Word {
  std::string text;
  bool quoted = false;
};

// Cuts a line at spaces and tabs. A blank line gives no words and still returns true, so callers
// must check for that.
bool Split(const std::string& line, std::vector<Word>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Word w;
    if (line[i] == '"') {
      w.quoted = true;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // Copies the backslash and the character after it as a pair, so \" does not close the word
        // and Unescape still sees the escape.
        if (line[i] == '\\' && i + 1 < line.size()) w.text.push_back(line[i++]);
        w.text.push_back(line[i]);
      }
      // The closing quote is missing.
      if (i >= line.size()) return false;
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.text.push_back(line[i++]);
    }
    words->push_back(w);
  }
  return true;
}

// Base 0 lets strtoll read 0x10 as 16, but also 010 as 8. A value too big for long long is clamped
// to its limit and then fails the range check, given the ranges used here.
bool Number(const Word& w, long long lo, long long hi, long long* out) {
  if (w.quoted || w.text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(w.text.c_str(), &end, 0);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// The caller's lo and hi must fit T, since the cast checks nothing. On failure *out keeps its
// value.
template <typename T>
bool Field(const Word& w, long long lo, long long hi, T* out) {
  long long v = 0;
  if (!Number(w, lo, hi, &v)) return false;
  *out = static_cast<T>(v);
  return true;
}

bool Quoted(const Word& w, std::u16string* out) { return w.quoted && Unescape(w.text, out); }

// Reads four words from index at, so the caller must have checked the word count. Positions may be
// negative, sizes may not.
bool Rect(const std::vector<Word>& w, size_t at, int16_t* x, int16_t* y, int16_t* cx, int16_t* cy) {
  return Field(w[at], -32768, 32767, x) && Field(w[at + 1], -32768, 32767, y) &&
         Field(w[at + 2], 0, 32767, cx) && Field(w[at + 3], 0, 32767, cy);
}

// Joins the words with single spaces, whatever blanks stood between them in the line.
std::string Rest(const std::vector<Word>& w, size_t from) {
  std::string s;
  for (size_t i = from; i < w.size(); ++i) s += (i > from ? " " : "") + w[i].text;
  return s;
}

}  // namespace

// Tries each UTF-16 unit against the code page and keeps those that convert to one or two bytes.
// Neighbouring characters share a run, and the codes follow in the same order, so a character's
// code is found by adding up the counts of the earlier runs.
std::vector<uint8_t> KRS_BuildGlyphSet(UINT codePage) {
  std::vector<std::pair<uint16_t, uint16_t>> runs;  // first character, count
  std::vector<uint32_t> handles;
  // u is wider than 16 bits so that the loop can end after 0xFFFF.
  for (uint32_t u = 0; u <= 0xFFFF; ++u) {
    // Surrogates are not characters on their own.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string bytes;
    const char16_t c = static_cast<char16_t>(u);
    if (!CP_FromWide(codePage, std::u16string_view(&c, 1), &bytes) || bytes.empty() || bytes.size() > 2) continue;
    // The first byte goes high: 0x81 0x40 becomes 0x8140, while a single 0x41 stays 0x41.
    const uint32_t code = bytes.size() == 1 ? static_cast<uint8_t>(bytes[0])
                                            : static_cast<uint32_t>(static_cast<uint8_t>(bytes[0])) << 8 |
                                                  static_cast<uint8_t>(bytes[1]);
    // Extends the last run only if u comes right after it and the count still fits its 16-bit
    // field.
    if (!runs.empty() && runs.back().first + runs.back().second == u && runs.back().second < 0xFFFF)
      ++runs.back().second;
    else
      runs.emplace_back(static_cast<uint16_t>(u), 1);
    handles.push_back(code);
  }
  std::vector<uint8_t> v;
  // A 16-byte header, 8 bytes per run and 4 per code: 2 runs holding 5 characters take 16 + 16 +
  // 20 = 52. This must match the writes below.
  const uint32_t size = 16 + static_cast<uint32_t>(runs.size()) * 8 + static_cast<uint32_t>(handles.size()) * 4;
  KRS_Put32(&v, size);
  KRS_Put32(&v, 0);
  KRS_Put32(&v, static_cast<uint32_t>(handles.size()));
  KRS_Put32(&v, static_cast<uint32_t>(runs.size()));
  for (const auto& [first, count] : runs) {
    KRS_Put16(&v, first);
    KRS_Put16(&v, count);
    KRS_Put32(&v, 0);
  }
  for (uint32_t h : handles) KRS_Put32(&v, h);
  return v;
}

// Reads line by line into a local c and moves it to *out only at the end, so a failed parse leaves
// *out alone. The first error stops it.
bool KRS_ParseSource(std::istream& in, RSM_Contents* out, std::string* error) {
  RSM_Contents c;
  // One set per kind, so a dialog and a bitmap may share an id. Indexed by the RSM_KIND_ values,
  // so a kind above RSM_KIND_ICONS needs a larger array.
  std::set<UINT> ids[RSM_KIND_ICONS + 1];
  std::set<std::pair<UINT, UINT>> dataKeys;
  // The dialog that control lines add to, null outside one. It points into c.templates, which must
  // not grow while this is set; the checks below refuse a new dialog before end.
  RSM_Template* open = nullptr;
  int openLine = 0;
  std::string line, why;
  int number = 0;
  std::vector<Word> w;
  auto fail = [&](const std::string& reason) {
    if (error != nullptr) *error = std::to_string(number) + ": " + reason;
    return false;
  };
  auto fresh = [&](uint32_t kind, UINT id) { return ids[kind].insert(id).second; };
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the carriage return of a CRLF line, which would otherwise end up in the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] >= '0' && line[0] <= '9') {
      // A string: the id, one tab or space, the text to the end of the line.
      const size_t sep = line.find_first_of(" \t");
      UINT id = 0;
      std::u16string text;
      // The text is taken raw, not through Split, so quotes and repeated spaces in it survive.
      // Nothing after the separator means an empty string.
      if (sep == std::string::npos || !Field(Word{line.substr(0, sep)}, 0, 0xFFFFFFFFll, &id) ||
          !Unescape(line.substr(sep + 1), &text))
        return fail("malformed line");
      if (open != nullptr) return fail("a string inside a dialog");
      if (!fresh(RSM_KIND_STRINGS, id)) return fail("string " + std::to_string(id) + " given twice");
      c.strings.emplace_back(id, text);
      continue;
    }
    // A line of blanks only lands here and is refused, unlike an empty one.
    if (!Split(line, &w) || w.empty()) return fail("malformed line");
    const std::string& key = w[0].text;
    UINT id = 0;
    if (key == "end") {
      if (open == nullptr || w.size() != 1) return fail("end without a dialog");
      open = nullptr;
    } else if (key == "control") {
      // control ID CLASS X Y CX CY STYLE EXSTYLE "TEXT" | #RESOURCE
      RSM_Control k;
      if (open == nullptr) return fail("a control outside a dialog");
      // The word count comes first: the || chain stops there, before any index past the end. An id
      // of -1 is allowed.
      if (w.size() != 10 || !Field(w[1], -1, 0x7FFFFFFF, &k.id) || w[2].quoted ||
          !CP_Utf8ToUtf16(w[2].text, &k.className) || !Rect(w, 3, &k.x, &k.y, &k.cx, &k.cy) ||
          !Field(w[7], 0, 0xFFFFFFFFll, &k.style) || !Field(w[8], 0, 0xFFFFFFFFll, &k.exStyle))
        return fail("malformed control");
      // Only an unquoted # names a resource: #12 refers to resource 12, "#12" is plain text. A
      // lone # falls through and fails as unquoted text.
      if (!w[9].quoted && w[9].text.size() > 1 && w[9].text[0] == '#') {
        k.hasResource = true;
        if (!Field(Word{w[9].text.substr(1)}, 0, 0xFFFFFFFFll, &k.resource)) return fail("malformed control");
      } else if (!Quoted(w[9], &k.text)) {
        return fail("malformed control text");
      }
      open->controls.push_back(k);
    } else if (open != nullptr) {
      // Inside a dialog only control and end are valid, so a forgotten end is reported at the next
      // keyword, with the line where the dialog began.
      return fail("dialog opened at line " + std::to_string(openLine) + " has no end");
    } else if (key == "dialog") {
      // dialog ID X Y CX CY STYLE EXSTYLE FONTSIZE "FACE" "CAPTION"
      RSM_Template t;
      if (w.size() != 11 || !Field(w[1], 0, 0xFFFFFFFFll, &id) || !Rect(w, 2, &t.x, &t.y, &t.cx, &t.cy) ||
          !Field(w[6], 0, 0xFFFFFFFFll, &t.style) || !Field(w[7], 0, 0xFFFFFFFFll, &t.exStyle) ||
          !Field(w[8], 0, 0xFFFF, &t.fontSize) || !Quoted(w[9], &t.face) || !Quoted(w[10], &t.caption))
        return fail("malformed dialog");
      if (!fresh(RSM_KIND_DIALOGS, id)) return fail("dialog " + std::to_string(id) + " given twice");
      c.templates.emplace_back(id, t);
      // Taken after emplace_back, so it points at the stored template and not at the local t.
      open = &c.templates.back().second;
      openLine = number;
    } else if (key == "bitmap" || key == "icon") {
      KRS_ArtSpec spec;
      if (w.size() < 2 || !Field(w[1], 0, 0xFFFFFFFFll, &id)) return fail("malformed " + key);
      // Rest hands over all words after the id; the reason for a bad spec comes from the art
      // parser through why.
      if (!KRS_ParseArtSpec(Rest(w, 2), &spec, &why)) return fail(why);
      const bool bitmap = key == "bitmap";
      if (!fresh(bitmap ? RSM_KIND_BITMAPS : RSM_KIND_ICONS, id))
        return fail(key + " " + std::to_string(id) + " given twice");
      (bitmap ? c.bitmaps : c.icons).emplace_back(id, bitmap ? KRS_DrawDib(spec, id) : KRS_DrawIcon(spec, id));
    } else if (key == "data") {
      // data TYPE NAME hex BYTES... | data TYPE NAME glyphset CODEPAGE
      RSM_DataItem d;
      if (w.size() < 4 || !Field(w[1], 0, 0xFFFFFFFFll, &d.type) || !Field(w[2], 0, 0xFFFFFFFFll, &d.name))
        return fail("malformed data");
      if (w[3].text == "glyphset") {
        UINT page = 0;
        if (w.size() != 5 || !Field(w[4], 1, 65535, &page) || !IsValidCodePage(page))
          return fail("malformed glyph set");
        d.bytes = KRS_BuildGlyphSet(page);
      } else if (w[3].text == "hex") {
        // The digits of all words are joined before pairing, so they may be grouped freely: 01
        // 0203 and 010203 both give three bytes. No digits at all gives an empty item.
        const std::string hex = [&] {
          std::string h;
          for (size_t i = 4; i < w.size(); ++i) h += w[i].text;
          return h;
        }();
        if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return fail("malformed hex data");
        for (size_t i = 0; i < hex.size(); i += 2)
          d.bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
      } else {
        return fail("malformed data");
      }
      // Type and name together form the key, so a name may recur under another type.
      if (!dataKeys.insert({d.type, d.name}).second) return fail("data given twice");
      c.data.push_back(std::move(d));
    } else {
      return fail("unknown line " + key);
    }
  }
  // The input ended inside a dialog; no later keyword was there to catch it.
  if (open != nullptr) return fail("dialog opened at line " + std::to_string(openLine) + " has no end");
  *out = std::move(c);
  return true;
}
