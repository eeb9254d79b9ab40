// The page-script player.
#include "tools/printdemo/PD_Script.h"

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "platform/gdifont/GdiFont.h"
#include "rast/qr/QR_Api.h"

namespace printdemo {

// Loads a raster library at run time and plays a text script against its exports. PlayScript makes
// one Player; its Play reads the script line by line, SplitLine cuts a line into words, and Call
// turns the words into typed arguments for the export of that name. The Player carries the library
// handle, the colour block and the data buffers from call to call, so QR_Initialize has to come
// before the other calls. Words that do not fit, or a failing job or page call, stop the script;
// another nonzero answer only becomes a note in the result.
RasterLibrary::RasterLibrary(const std::string& path) {
  module_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    // dlerror may answer null, and appending a null pointer to a string is undefined, hence the
    // fallback text.
    const char* why = ::dlerror();
    error_ = path + ": " + (why != nullptr ? why : "cannot be loaded");
    return;
  }
  // The first name that does not resolve ends the constructor with error_ set. The module stays
  // open until the destructor, and the exports found before it stay in the list.
  for (const char* name : QR_EXPORT_NAMES) {
    void* symbol = ::dlsym(module_, name);
    if (symbol == nullptr) {
      error_ = path + ": no export " + name;
      return;
    }
    exports_.emplace_back(name, symbol);
  }
}

// The pointers that Export hands out lead into the module and die with dlclose, so a Player has to
// be gone before its library is.
RasterLibrary::~RasterLibrary() {
  if (module_ != nullptr) ::dlclose(module_);
}

// Answers null for a name that was not resolved; Play relies on this to turn away unknown names
// before Call casts anything to a function type.
void* RasterLibrary::Export(const std::string& name) const {
  for (const auto& e : exports_)
    if (e.first == name) return e.second;
  return nullptr;
}

namespace {

// The colour block the driver sends: the pipeline's defaults (white points
// 6500 K within 10, no adjustment, resource numbers 0x101, 0x101, 0x102).
void DefaultColour(QR_ColorParams* c) {
  // Clearing the whole record first means that only the nonzero fields need setting below.
  std::memset(c, 0, sizeof *c);
  c->control = sizeof *c;
  for (auto& w : c->whitePoint) {
    const uint32_t values[2] = {6500, 10};
    // The two values are copied in as raw 32-bit words, so the record must be at least eight
    // bytes; whatever it has beyond them stays zero.
    static_assert(sizeof w >= sizeof values, "white-point record");
    std::memcpy(&w, values, sizeof values);
  }
  c->one = 1;
  c->outputMode = 3;
  c->resources[0] = 0x101;
  c->resources[1] = 0x101;
  c->resources[2] = 0x102;
}

// Refuses a path of QR_PATH_BYTES or more, so at least one zero byte always follows the text, and
// clears the field so that nothing older stays behind a short path.
bool CopyPath(char* field, const std::string& path) {
  if (path.size() >= static_cast<size_t>(QR_PATH_BYTES)) return false;
  std::memset(field, 0, QR_PATH_BYTES);
  std::memcpy(field, path.data(), path.size());
  return true;
}

// Low byte first whatever the host's order: 0x1234 is stored as 34 12.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Copies the float in the host's own byte order; memcpy is used because the target is a byte
// buffer with no promise of alignment.
void PutReal(uint8_t* p, float v) { std::memcpy(p, &v, sizeof v); }

// One script line split into its words; quoted strings come back decoded.
bool SplitLine(const std::string& line, std::vector<std::string>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    const char ch = line[i];
    // The carriage return counts as a blank, so scripts with CR LF line ends split the same way.
    if (ch == ' ' || ch == '\t' || ch == '\r') {
      ++i;
      continue;
    }
    // A comment starts only where a word could start; in a#b the sign is an ordinary character,
    // because the unquoted loop below stops at blanks alone.
    if (ch == '#') break;
    std::string word;
    if (ch == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash that is the last character of the line is kept as it is; the string then has
        // no closing quote and is refused below.
        if (c == '\\' && i < line.size()) {
          c = line[i++];
          switch (c) {
            case 'n':
              c = '\n';
              break;
            case 'r':
              c = '\r';
              break;
            case 'e':
              c = '\x1b';
              break;
            case 'x': {
              // i stands just past the x here, so two more characters must be left on the line for
              // the digits.
              if (i + 2 > line.size()) {
                *error = "short \\x escape";
                return false;
              }
              c = static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
              i += 2;
              break;
            }
            default:
              break;
          }
        }
        word += c;
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word += line[i++];
    }
    // A quoted string is pushed even when it is empty, so "" counts as an argument. The closing
    // quote also ends the word: "ab"cd gives two words.
    words->push_back(word);
  }
  return true;
}

// Runs one script against one library. It keeps references to the library and the options, so both
// must outlive it.
class Player {
 public:
  Player(const RasterLibrary& lib, const ScriptOptions& options) : lib_(lib), options_(options) {
    DefaultColour(&colour_);
  }
  ~Player() {
    // The handle is still set here only when Play stopped early, since a script that runs to its
    // end has been finalized already; the job is therefore closed through the error path.
    if (handle_ != nullptr) lib_.Get<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize")(handle_);
    ReleaseMeasure();
  }

  ScriptResult Play(const std::string& script);

 private:
  using Args = std::vector<std::string>;
  // A call: its result, or kBadArguments when the words do not fit it.
  static constexpr int kBadArguments = 0x7FFF0001;

  // Wants exactly n words from index `from` on and nothing after them, so it checks the argument
  // count as well: with from 1 and n 2, "QR_MovePoint 10 20" has the three words needed. Values
  // are appended, and on failure some may already be in out.
  bool Numbers(const Args& a, size_t from, size_t n, std::vector<double>* out) const {
    if (a.size() != from + n) return false;
    for (size_t i = from; i < a.size(); ++i) {
      char* end = nullptr;
      const double v = std::strtod(a[i].c_str(), &end);
      // The three tests refuse an empty word, trailing characters as in 12x, and the words inf and
      // nan, which strtod accepts.
      if (end == a[i].c_str() || *end != 0 || !std::isfinite(v)) return false;
      out->push_back(v);
    }
    return true;
  }
  // Every word after the name a number, at least min and a multiple of step.
  bool NumberList(const Args& a, size_t min, size_t step, std::vector<double>* out) const {
    // Testing the minimum first keeps size() - 1 from wrapping on an empty list. With min 4 and
    // step 2, four or six numbers pass and five do not.
    if (a.size() < 1 + min || (a.size() - 1) % step != 0) return false;
    return Numbers(a, 1, a.size() - 1, out);
  }

  // Pairs of hex digits appended to out as bytes.
  static bool HexBytes(const std::string& hex, std::vector<uint8_t>* out) {
    if (hex.size() % 2 != 0) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
      char* end = nullptr;
      const std::string pair = hex.substr(i, 2);
      const long byte = std::strtol(pair.c_str(), &end, 16);
      // strtol takes a sign as part of the number, so without the last two tests +5 would pass for
      // a pair of digits.
      if (end == pair.c_str() || *end != 0 || pair[0] == '-' || pair[0] == '+') return false;
      out->push_back(static_cast<uint8_t>(byte));
    }
    return true;
  }

  int Initialize();
  int StartPage(const Args& a);
  int SetTwoColourPattern(const Args& a);
  int SetLogFont(const Args& a);
  int DrawCodeFont(const Args& a);
  int DrawDataFont(const Args& a);
  int Call(const Args& a);
  void ReleaseMeasure();

  const RasterLibrary& lib_;
  const ScriptOptions& options_;
  // Null before QR_Initialize and again once the job is finalized; Play and the destructor go by
  // this.
  QR_Handle* handle_ = nullptr;
  // One block serves both QR_Initialize and QR_SetColorParameter.
  QR_ColorParams colour_;
  std::vector<uint8_t> block_;  // header or trailer block
  std::vector<uint8_t> image_;
  std::vector<uint8_t> glyph_;  // data-font record
  std::vector<uint8_t> mask_;   // mask-pattern bits
  // The driver measures its strings with the font it selected, so the
  // player keeps the same font in a context of its own for the advances.
  gdifont::HDC measure_ = nullptr;
  // The font the context had when it was made; null as long as no font of the player's is selected
  // into it.
  gdifont::HGDIOBJ savedFont_ = nullptr;
};

// GDI does not delete a font that is selected into a context, so the original font goes back
// first, and SelectObject answers the player's font for deletion. Clearing both fields makes a
// second call do nothing.
void Player::ReleaseMeasure() {
  if (measure_ == nullptr) return;
  if (savedFont_ != nullptr) gdifont::DeleteObject(gdifont::SelectObject(measure_, savedFont_));
  gdifont::DeleteDC(measure_);
  measure_ = nullptr;
  savedFont_ = nullptr;
}

// "QR_SetLogFont height escapement weight italic underline strikeout
// fontFlags face": the face name in the single-byte encoding.
int Player::SetLogFont(const Args& a) {
  std::vector<double> v;
  // A face name shorter than LF_FACESIZE leaves room for the closing zero that lf{} supplies
  // further down.
  if (a.size() != 9 || a[8].empty() || a[8].size() >= gdifont::LF_FACESIZE) return kBadArguments;
  // The face name is taken off because Numbers wants every word after the first to be a number.
  Args numbers(a.begin(), a.end() - 1);
  if (!Numbers(numbers, 1, 7, &v)) return kBadArguments;
  const auto i32 = [](double d) { return static_cast<int32_t>(d); };
  uint8_t charSet = 0;
  const int r = lib_.Get<decltype(QR_SetLogFont)>("QR_SetLogFont")(
      handle_, i32(v[0]), 0, i32(v[1]), i32(v[1]), i32(v[2]), i32(v[3]), i32(v[4]), i32(v[5]), 0,
      0, 0, 0, 0, static_cast<int32_t>(a[8].size()),
      reinterpret_cast<const uint8_t*>(a[8].data()), static_cast<uint8_t>(v[6]), 1, &charSet);
  // The measuring font is replaced only after the library has accepted the new one, so a refused
  // call leaves the earlier advances in force.
  if (r != 0) return r;
  ReleaseMeasure();
  gdifont::LOGFONTA lf{};
  lf.lfHeight = i32(v[0]);
  lf.lfWeight = i32(v[2]);
  lf.lfItalic = static_cast<BYTE>(v[3]);
  std::memcpy(lf.lfFaceName, a[8].data(), a[8].size());
  gdifont::HFONT font = gdifont::CreateFontIndirectA(&lf);
  measure_ = gdifont::CreateCompatibleDC(nullptr);
  // The library's own call succeeded, so the answer is still 0; measure_ stays null, and a later
  // QR_DrawCodeFont answers -1 instead of drawing with made-up advances.
  if (font == nullptr || measure_ == nullptr) {
    if (font != nullptr) gdifont::DeleteObject(font);
    ReleaseMeasure();
    return 0;
  }
  savedFont_ = gdifont::SelectObject(measure_, font);
  return 0;
}

// "QR_DrawCodeFont x y alignment text": single-byte codes, each advanced by
// its own width in the selected font, on a transparent background.
int Player::DrawCodeFont(const Args& a) {
  std::vector<double> v;
  // The byte count and the advance count are passed as 16-bit numbers, hence the upper limit.
  if (a.size() != 5 || a[4].empty() || a[4].size() > 0xFFFF) return kBadArguments;
  Args numbers(a.begin(), a.end() - 1);
  if (!Numbers(numbers, 1, 3, &v)) return kBadArguments;
  // An ordinary failure, not kBadArguments: Play notes it and goes on with the script.
  if (measure_ == nullptr) return -1;  // no font selected
  const std::string& text = a[4];
  std::vector<float> advances;
  // Each byte is measured alone, so there is one advance per byte, as the two equal counts in the
  // call below need; kerning between neighbours does not enter.
  for (char c : text) {
    gdifont::SIZE size{};
    gdifont::GetTextExtentPoint32A(measure_, &c, 1, &size);
    advances.push_back(static_cast<float>(size.cx));
  }
  const uint8_t white[3] = {255, 255, 255};
  return lib_.Get<decltype(QR_DrawCodeFont)>("QR_DrawCodeFont")(
      handle_, static_cast<float>(v[0]), static_cast<float>(v[1]), 2,
      static_cast<uint16_t>(advances.size()), advances.data(), static_cast<uint16_t>(text.size()),
      reinterpret_cast<const uint8_t*>(text.data()), 1, static_cast<uint16_t>(v[2]), 1, 4, white,
      0, 0, 0, 0, 0);
}

// "QR_DrawDataFont x y id outline weight size x y x y ...": one closed
// polygon in glyph units; "QR_DrawDataFont x y id bitmap xoffset yoffset
// width hex": rows of (width + 7) / 8 bytes, most significant bit leftmost.
int Player::DrawDataFont(const Args& a) {
  if (a.size() < 5) return kBadArguments;
  const std::string kind = a[4];
  Args numbers(a.begin(), a.begin() + 4);
  std::vector<double> v;
  if (!Numbers(numbers, 1, 3, &v)) return kBadArguments;
  std::vector<double> rest;
  // The buffer is reused from call to call, so the 16 header bytes are zeroed afresh; the points
  // or bitmap rows are appended behind the header.
  glyph_.assign(16, 0);
  glyph_[4] = 1;
  if (kind == "outline") {
    Args tail(a.begin() + 4, a.end());
    // The tail begins with the word "outline", which NumberList skips as the name. Eight numbers
    // are weight, size and three points, the smallest polygon; the upper limit keeps points + 2
    // within 16 bits.
    if (!NumberList(tail, 8, 2, &rest) || rest.size() > 2 + 2 * 0xFFF0) return kBadArguments;
    const size_t points = (rest.size() - 2) / 2;
    const size_t codes = points + 2;  // move, lines, close, end
    glyph_[0] = 1;
    glyph_[1] = static_cast<uint8_t>(rest[0]);
    PutReal(&glyph_[8], static_cast<float>(rest[1]));
    PutU16(&glyph_[12], static_cast<uint16_t>(points));
    PutU16(&glyph_[14], static_cast<uint16_t>(codes));
    for (size_t i = 2; i < rest.size(); ++i) {
      glyph_.resize(glyph_.size() + 4);
      PutReal(&glyph_[glyph_.size() - 4], static_cast<float>(rest[i]));
    }
    // One move, points - 1 lines, then close and end. A triangle has the five codes 1 2 2 5 6.
    std::vector<uint8_t> code(codes, 2);
    code[0] = 1;
    code[codes - 2] = 5;
    code[codes - 1] = 6;
    // Two codes share a byte, the earlier one in the high half, and an odd last one is padded with
    // 0: the triangle's codes become 12 25 60 in hex. With 16 header bytes and 24 of coordinates
    // its record is 43 bytes long.
    for (size_t i = 0; i < codes; i += 2)
      glyph_.push_back(static_cast<uint8_t>(code[i] << 4 | (i + 1 < codes ? code[i + 1] : 0)));
  } else if (kind == "bitmap") {
    if (a.size() != 9) return kBadArguments;
    Args tail(a.begin() + 4, a.end() - 1);
    if (!Numbers(tail, 1, 3, &rest) || rest[2] < 1 || rest[2] > 0xFFFF) return kBadArguments;
    const std::string& hex = a[8];
    // A width of 10 takes 2 bytes a row, so 4 hex digits; 12 digits are then 3 rows. The width was
    // checked to be at least 1, which keeps the divisor below from being zero.
    const size_t bytesPerRow = (static_cast<size_t>(rest[2]) + 7) / 8;
    // Only whole rows pass. The row's byte count must fit the single byte at offset 20 and the row
    // count the 16 bits at offset 16, so the widest bitmap is 2040 pixels.
    if (hex.empty() || hex.size() % (2 * bytesPerRow) != 0 || bytesPerRow > 0xFF ||
        hex.size() / (2 * bytesPerRow) > 0xFFFF)
      return kBadArguments;
    // Lengthens the header to 22 bytes and keeps the first 16; HexBytes then appends the rows
    // right behind it.
    glyph_.resize(22, 0);
    glyph_[0] = 2;
    PutReal(&glyph_[8], static_cast<float>(rest[0]));
    PutReal(&glyph_[12], static_cast<float>(rest[1]));
    PutU16(&glyph_[16], static_cast<uint16_t>(hex.size() / (2 * bytesPerRow)));
    PutU16(&glyph_[18], static_cast<uint16_t>(rest[2]));
    glyph_[20] = static_cast<uint8_t>(bytesPerRow);
    if (!HexBytes(hex, &glyph_)) return kBadArguments;
  } else {
    return kBadArguments;
  }
  return lib_.Get<decltype(QR_DrawDataFont)>("QR_DrawDataFont")(
      handle_, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<int32_t>(v[2]),
      glyph_.data());
}

// "QR_SetHatchPattern x y drawMethod foregroundSpace backgroundSpace
// polarity fr fg fb br bg bb transparency hatch" and "QR_SetMaskPattern
// ... transparency width height hex": the colours red, green, blue, passed
// in the library's byte order as QR_SetSolidColor passes them; the mask's
// rows of (width + 7) / 8 bytes, most significant bit leftmost.
int Player::SetTwoColourPattern(const Args& a) {
  // The two calls share their first thirteen numbers. The hatch form adds one more; the mask form
  // adds width and height and ends in a hex word, which is cut off before Numbers sees it.
  const bool hatch = a[0] == "QR_SetHatchPattern";
  std::vector<double> v;
  const bool fit = hatch ? Numbers(a, 1, 14, &v)
                         : a.size() == 17 && Numbers(Args(a.begin(), a.end() - 1), 1, 15, &v);
  if (!fit) return kBadArguments;
  const int32_t start[2] = {static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1])};
  const auto colour = [&](size_t i) {
    // Turns red, green, blue round: colour(6) gives v[8], v[7], v[6].
    return std::array<uint8_t, 3>{static_cast<uint8_t>(v[i + 2]), static_cast<uint8_t>(v[i + 1]),
                                  static_cast<uint8_t>(v[i])};
  };
  const std::array<uint8_t, 3> fore = colour(6), back = colour(9);
  const auto u16 = [](double d) { return static_cast<uint16_t>(d); };
  if (hatch)
    return lib_.Get<decltype(QR_SetHatchPattern)>("QR_SetHatchPattern")(
        handle_, start, u16(v[2]), u16(v[3]), u16(v[4]), static_cast<int32_t>(v[5]), fore.data(),
        back.data(), u16(v[12]), u16(v[13]));
  const uint16_t w = u16(v[13]), h = u16(v[14]);
  // HexBytes appends, so the bits of an earlier mask must go first. The byte count must then match
  // exactly: 10 by 3 pixels need 2 * 3 = 6 bytes.
  mask_.clear();
  if (w == 0 || h == 0 || !HexBytes(a[16], &mask_) || mask_.size() != size_t{(w + 7u) / 8} * h)
    return kBadArguments;
  return lib_.Get<decltype(QR_SetMaskPattern)>("QR_SetMaskPattern")(
      handle_, start, u16(v[2]), u16(v[3]), u16(v[4]), static_cast<int32_t>(v[5]), fore.data(),
      back.data(), u16(v[12]), w, h, mask_.data());
}

int Player::Initialize() {
  // A second QR_Initialize would lose the live handle; as a frame call, its -1 stops the script.
  if (handle_ != nullptr) return -1;
  QR_InitParams p{};
  p.size = sizeof p;
  p.outputResolutionX = p.outputResolutionY = options_.resolution;
  p.inputResolutionX = p.inputResolutionY = options_.resolution;
  p.imageResolutionX = p.imageResolutionY = options_.resolution;
  p.maxPageWidth = options_.maxPageWidth;
  p.maxPageHeight = options_.maxPageHeight;
  p.backPageTurnMode = 1;
  QR_OutputChannel channel{};
  channel.size = sizeof channel;
  QR_EdgeSinkSpec sink{};
  sink.size = sizeof sink;
  const uint32_t a[4] = {1, 1, 0, 0};
  const uint32_t b[4] = {4, 4, 1, 3};
  std::memcpy(sink.colourA, a, sizeof a);
  std::memcpy(sink.colourB, b, sizeof b);
  sink.configA = {8, options_.packedFlag, {1, 1, 0, 0}};
  sink.configB = {8, options_.packedFlag, {4, 4, 1, 3}};
  sink.formatCode = options_.formatCode;
  sink.codecId = options_.codecId;
  sink.planeStreamCount = options_.planeStreamCount;
  sink.paperCode = options_.paperCode;
  // Longer lists are refused before anything is copied; shorter ones leave the remaining entries
  // zero, since sink was cleared when it was made.
  if (options_.filterIds.size() > 16 || options_.filterParameters.size() > 16) return -1;
  std::copy(options_.filterIds.begin(), options_.filterIds.end(), sink.filterIds);
  std::copy(options_.filterParameters.begin(), options_.filterParameters.end(),
            sink.filterParameters);
  QR_DebugFile debug{};
  debug.size = sizeof debug;
  QR_ResourcePath resources{};
  resources.size = sizeof resources;
  if (!CopyPath(p.temporaryDirectory, options_.temporaryDirectory) ||
      !CopyPath(channel.filePath, options_.jobPath) ||
      !CopyPath(resources.path, options_.resourceLibrary))
    return -1;
  handle_ = lib_.Get<decltype(QR_Initialize)>("QR_Initialize")(&p, &channel, &sink, &colour_,
                                                               &debug, &resources);
  // The library reports failure by a null handle; it becomes -1 here so that Play can treat this
  // call like the others.
  return handle_ != nullptr ? 0 : -1;
}

int Player::StartPage(const Args& a) {
  std::vector<double> v;
  if (!Numbers(a, 1, 8, &v)) return kBadArguments;
  IMG_PageRecord page{};
  page.kind = static_cast<uint16_t>(v[0]);
  page.width = static_cast<uint16_t>(v[1]);
  page.height = static_cast<uint16_t>(v[2]);
  page.orientation = static_cast<uint16_t>(v[3]);
  page.extentX = static_cast<float>(v[1]);
  page.extentY = static_cast<float>(v[2]);
  // Turned pages are laid out in their own axes; the margins are given on
  // the sheet as it is printed.
  const bool turned = page.orientation == 2 || page.orientation == 4;
  // w and h are the sheet's own sides, so the margins can be subtracted in the sheet's axes
  // whichever way the page is laid out.
  const double w = turned ? v[2] : v[1];
  const double h = turned ? v[1] : v[2];
  const double left = v[4], top = v[5], right = v[6], bottom = v[7];
  QR_PageOutput out{};
  PutU16(out.bytes + 6, 2);
  PutU16(out.bytes + 24, 3);
  PutReal(out.bytes + QR_PO_ORIGIN_X, static_cast<float>(turned ? top : left));
  PutReal(out.bytes + QR_PO_ORIGIN_Y, static_cast<float>(turned ? left : top));
  // A sheet 4960 wide with margins of 100 and 60 gives 4960 - 100 - 60 - 1 = 4799. On a turned
  // page this number goes into the printable height, just as the top margin goes into the x
  // origin.
  const double pw = w - left - right - 1;
  const double ph = h - top - bottom - 1;
  PutReal(out.bytes + QR_PO_PRINTABLE_W, static_cast<float>(turned ? ph : pw));
  PutReal(out.bytes + QR_PO_PRINTABLE_H, static_cast<float>(turned ? pw : ph));
  return lib_.Get<decltype(QR_StartPage)>("QR_StartPage")(handle_, &page, nullptr, &out);
}

// Picks the branch by name, checks the words there and casts them to the export's parameter types.
// Play has already found the name among the exports, so Get is asked only for resolved ones.
int Player::Call(const Args& a) {
  const std::string& name = a[0];
  std::vector<double> v;
  const auto f = [](double d) { return static_cast<float>(d); };
  const auto u16 = [](double d) { return static_cast<uint16_t>(d); };
  if (name == "QR_Initialize") return a.size() == 1 ? Initialize() : kBadArguments;
  if (name == "QR_Finalize" || name == "QR_ErrorFinalize") {
    if (a.size() != 1) return kBadArguments;
    QR_Handle* h = handle_;
    // Cleared before the call, so that neither Play nor the destructor finalizes the same handle
    // again, whatever the answer is.
    handle_ = nullptr;
    return lib_.Get<decltype(QR_Finalize)>(name.c_str())(h);
  }
  if (name == "QR_StartPage") return StartPage(a);
  if (name == "QR_SetLogFont") return SetLogFont(a);
  if (name == "QR_DrawCodeFont") return DrawCodeFont(a);
  if (name == "QR_DrawDataFont") return DrawDataFont(a);
  if (name == "QR_SendJobHeader" || name == "QR_SendJobTrailer") {
    if (a.size() != 2) return kBadArguments;
    // Four zero bytes, the text length at offset 4, the text from offset 8 and a closing zero that
    // the length leaves out: "abc" makes 12 bytes with a count of 3.
    block_.assign(8 + a[1].size() + 1, 0);
    const uint32_t count = static_cast<uint32_t>(a[1].size());
    std::memcpy(block_.data() + 4, &count, sizeof count);
    std::memcpy(block_.data() + 8, a[1].data(), a[1].size());
    return lib_.Get<decltype(QR_SendJobHeader)>(name.c_str())(
        handle_, reinterpret_cast<const QR_ByteBlock*>(block_.data()));
  }
  if (name == "QR_SetColorParameter")
    return a.size() == 1 ? lib_.Get<decltype(QR_SetColorParameter)>(name.c_str())(handle_, &colour_)
                         : kBadArguments;
  // Calls without arguments.
  using Plain = int(QR_Handle*);
  // The names in this table are called through the one signature Plain, so only exports that take
  // the handle alone belong here; the next table holds to One in the same way.
  static const char* const kPlain[] = {"QR_EndJob",   "QR_ShowPage",  "QR_InitClip",
                                       "QR_InitPath", "QR_ClosePath", "QR_DrawPath"};
  for (const char* p : kPlain)
    if (name == p) return a.size() == 1 ? lib_.Get<Plain>(p)(handle_) : kBadArguments;
  // Calls of one or two small integers.
  using One = int(QR_Handle*, uint16_t);
  static const char* const kOne[] = {"QR_StartJob",   "QR_SetPatternResolution", "QR_ClipPath",
                                     "QR_SetLineCap", "QR_SetLineJoin",          "QR_SetFillMode",
                                     "QR_SetDrawMode"};
  for (const char* p : kOne)
    if (name == p)
      return Numbers(a, 1, 1, &v) ? lib_.Get<One>(p)(handle_, u16(v[0])) : kBadArguments;
  if (name == "QR_EndPage")
    return Numbers(a, 1, 1, &v)
               ? lib_.Get<decltype(QR_EndPage)>(name.c_str())(handle_, static_cast<int32_t>(v[0]))
               : kBadArguments;
  if (name == "QR_SetGraphicsMode")
    return Numbers(a, 1, 2, &v)
               ? lib_.Get<decltype(QR_SetGraphicsMode)>(name.c_str())(handle_, u16(v[0]), u16(v[1]))
               : kBadArguments;
  if (name == "QR_SetRasterSmoothingMode")
    return Numbers(a, 1, 2, &v) ? lib_.Get<decltype(QR_SetRasterSmoothingMode)>(name.c_str())(
                                      handle_, u16(v[0]), static_cast<uint8_t>(v[1]))
                                : kBadArguments;
  if (name == "QR_SetRopMode")
    return Numbers(a, 1, 2, &v)
               ? lib_.Get<decltype(QR_SetRopMode)>(name.c_str())(
                     handle_, static_cast<uint8_t>(v[0]), static_cast<int32_t>(v[1]))
               : kBadArguments;
  using Real = int(QR_Handle*, float);
  if (name == "QR_SetLineWidth" || name == "QR_SetMiterLimit")
    return Numbers(a, 1, 1, &v) ? lib_.Get<Real>(name.c_str())(handle_, f(v[0])) : kBadArguments;
  using Point = int(QR_Handle*, float, float);
  if (name == "QR_MovePoint" || name == "QR_AddRectanglePath")
    return Numbers(a, 1, 2, &v) ? lib_.Get<Point>(name.c_str())(handle_, f(v[0]), f(v[1]))
                                : kBadArguments;
  if (name == "QR_SetAxis") {
    if (!Numbers(a, 1, 6, &v)) return kBadArguments;
    return lib_.Get<decltype(QR_SetAxis)>(name.c_str())(handle_, f(v[0]), f(v[1]), f(v[2]), f(v[3]),
                                                        f(v[4]), f(v[5]));
  }
  if (name == "QR_SetSolidColor") {
    // drawMethod colourSpace red green blue; the library reads the colour
    // in the byte order of a device-independent bitmap: blue, green, red.
    if (!Numbers(a, 1, 5, &v)) return kBadArguments;
    const uint8_t rgb[3] = {static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[3]),
                            static_cast<uint8_t>(v[2])};
    return lib_.Get<decltype(QR_SetSolidColor)>(name.c_str())(handle_, u16(v[0]), u16(v[1]), rgb);
  }
  if (name == "QR_SetHatchPattern" || name == "QR_SetMaskPattern") return SetTwoColourPattern(a);
  if (name == "QR_SetRectangleClip") {
    if (!Numbers(a, 1, 5, &v)) return kBadArguments;
    const int32_t p1[2] = {static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2])};
    const int32_t p2[2] = {static_cast<int32_t>(v[3]), static_cast<int32_t>(v[4])};
    return lib_.Get<decltype(QR_SetRectangleClip)>(name.c_str())(handle_, u16(v[0]), p1, p2);
  }
  if (name == "QR_DrawRectangle") {
    if (!Numbers(a, 1, 5, &v)) return kBadArguments;
    return lib_.Get<decltype(QR_DrawRectangle)>(name.c_str())(handle_, f(v[0]), f(v[1]), f(v[2]),
                                                              f(v[3]), u16(v[4]));
  }
  if (name == "QR_AddLinePath") {
    // The count passed is the number of points: four numbers are two points.
    if (!NumberList(a, 2, 2, &v)) return kBadArguments;
    std::vector<float> points(v.begin(), v.end());
    return lib_.Get<decltype(QR_AddLinePath)>(name.c_str())(
        handle_, static_cast<int32_t>(points.size() / 2), points.data());
  }
  if (name == "QR_DrawLine") {
    if (!NumberList(a, 4, 2, &v)) return kBadArguments;
    std::vector<int16_t> points;
    for (double d : v) points.push_back(static_cast<int16_t>(d));
    // Unlike QR_AddLinePath, this passes one less than the number of points: six numbers are three
    // points and give 2.
    return lib_.Get<decltype(QR_DrawLine)>(name.c_str())(
        handle_, static_cast<int32_t>(points.size() / 2 - 1), points.data());
  }
  if (name == "QR_DrawImage") {
    if (!Numbers(a, 1, 5, &v)) return kBadArguments;
    const uint16_t w = u16(v[2]), h = u16(v[3]);
    if (w == 0 || h == 0) return kBadArguments;
    if (options_.image != nullptr) {
      // A supplied image must have rows padded to a multiple of four bytes, as SampleImage makes
      // them: 5 pixels are 15 bytes, stored as 16.
      if (options_.image->size() != static_cast<size_t>((w * 3 + 3) / 4 * 4) * h)
        return kBadArguments;
      image_ = *options_.image;
    } else {
      image_ = SampleImage(w, h);
    }
    // The single scale is used for both axes, as the first and last of the four values s, 0, 0, s.
    const float s = f(v[4]);
    return lib_.Get<decltype(QR_DrawImage)>(name.c_str())(
        handle_, f(v[0]), f(v[1]), s, 0, 0, s, 0, 0, w, h, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
        static_cast<int32_t>(image_.size()), nullptr, image_.data(), nullptr);
  }
  // Also reached by an exported name that has no branch above, which Play then reports in the same
  // words as ill-fitting arguments.
  return kBadArguments;
}

ScriptResult Player::Play(const std::string& script) {
  ScriptResult result;
  std::istringstream in(script);
  std::string line;
  int number = 0;
  // The calls that carry the job and its pages; when one fails, what follows has nothing to stand
  // on, so the script stops. Failures of the others are only noted.
  static const char* const kFrame[] = {"QR_Initialize", "QR_StartJob",      "QR_EndJob",
                                       "QR_StartPage",  "QR_ShowPage",      "QR_EndPage",
                                       "QR_Finalize",   "QR_SendJobHeader", "QR_SendJobTrailer"};
  // Reads number when it is called, so the message names the line being played; the pages and
  // notes gathered so far are returned with it.
  const auto stop = [&](const std::string& why) {
    result.status = 1;
    result.error = "line " + std::to_string(number) + ": " + why;
    return result;
  };
  while (std::getline(in, line)) {
    ++number;
    std::vector<std::string> words;
    std::string error;
    if (!SplitLine(line, &words, &error)) return stop(error);
    if (words.empty()) continue;
    const std::string& name = words[0];
    if (lib_.Export(name) == nullptr) return stop(name + " is not an export of the library");
    if (handle_ == nullptr && name != "QR_Initialize")
      return stop(name + " before QR_Initialize");
    const int r = Call(words);
    if (r == kBadArguments) return stop("the arguments do not fit " + name);
    if (r == 0) {
      // Only a QR_ShowPage that answered 0 counts as a page.
      if (name == "QR_ShowPage") ++result.pages;
      continue;
    }
    bool frame = false;
    for (const char* k : kFrame) frame = frame || name == k;
    const std::string what = name + " answered " + std::to_string(r);
    if (frame) return stop(what);
    result.notes.push_back("line " + std::to_string(number) + ": " + what);
  }
  // A script may leave out QR_Finalize. The handle is cleared first here too, so a failing
  // finalize is not followed by another one in the destructor.
  if (handle_ != nullptr) {
    QR_Handle* h = handle_;
    handle_ = nullptr;
    if (lib_.Get<decltype(QR_Finalize)>("QR_Finalize")(h) != 0) return stop("QR_Finalize failed");
  }
  return result;
}

}  // namespace

std::vector<uint8_t> SampleImage(uint16_t width, uint16_t height) {
  // Rows are rounded up to four bytes and the padding stays zero.
  const size_t rowBytes = (width * 3u + 3) / 4 * 4;
  std::vector<uint8_t> image(rowBytes * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image[static_cast<size_t>(y) * rowBytes + 3 * x];
      // The ramp stays just below 255: a width of 5 gives 0, 51, 102, 153, 204.
      p[0] = static_cast<uint8_t>(255 * x / width);
      p[1] = static_cast<uint8_t>(255 * y / height);
      // The sine wave runs between 1 and 255, so the cast to a byte does not wrap.
      p[2] = static_cast<uint8_t>(128 + 127 * std::sin((x + y) / 16.0));
    }
  return image;
}

ScriptResult PlayScript(const RasterLibrary& library, const std::string& script,
                        const ScriptOptions& options) {
  // A library that did not load fully is reported in the result with its own error text, and no
  // Player is made.
  if (!library.ok()) {
    ScriptResult r;
    r.status = 1;
    r.error = library.error();
    return r;
  }
  // The player is local, so a job left open by a stopped script is closed before this function
  // returns.
  Player player(library, options);
  return player.Play(script);
}

}  // namespace printdemo
