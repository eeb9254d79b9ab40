// Generated art: pictures drawn from their specs (see KRS_Art.h).
#include "tools/krsbuild/KRS_Art.h"

#include <cstdlib>
#include <sstream>

namespace {

constexpr int kMaxSide = 1024;
constexpr int kGlyphW = 3, kGlyphH = 5, kOrigin = 2;
// Palette slots every picture uses; the ramp of colours=N fills the rest.
constexpr int kSlotFill = 0, kSlotBorder = 1, kSlotInk = 2, kSlotKey = 3, kFixedSlots = 4;

// Rows of the digits 0-9, three bits a row, the leftmost pixel the high bit.
constexpr uint8_t kDigits[10][kGlyphH] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

bool ParseColour(const std::string& s, uint32_t* out) {
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  *out = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 16));
  return true;
}

bool ParseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(s.c_str());
  return true;
}

uint32_t RampColour(int i) {
  return static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>((i * 37) & 0xFF) << 8 |
         static_cast<uint32_t>(255 - i);
}

// The palette of a picture: the fixed slots, then the ramp.
std::vector<uint32_t> Palette(const KRS_ArtSpec& s) {
  std::vector<uint32_t> p(static_cast<size_t>(s.depth == 8 ? s.colours : kFixedSlots));
  p[kSlotFill] = s.fill;
  p[kSlotBorder] = s.hasBorder ? s.border : s.fill;
  p[kSlotInk] = s.ink;
  p[kSlotKey] = kKrsKeyColour;
  for (size_t i = kFixedSlots; i < p.size(); ++i) p[i] = RampColour(static_cast<int>(i));
  return p;
}

bool InRect(const KRS_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Palette indices of every pixel, top row first.
std::vector<int> DrawIndices(const KRS_ArtSpec& s, uint32_t id) {
  const int w = s.width, h = s.height;
  std::vector<int> px(static_cast<size_t>(w) * h, kSlotFill);
  const bool ramp = s.depth == 8 && s.ramp;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int& p = px[static_cast<size_t>(y) * w + x];
      if (s.pattern) {
        p = ((x + y) & 1) != 0 ? kSlotInk : kSlotFill;
      } else if (ramp) {
        // Every slot but the key's, so magenta stays inside the key areas.
        const int k = (x + y * w) % (s.colours - 1);
        p = k < kSlotKey ? k : k + 1;
      }
      if (s.hasBorder && (x == 0 || y == 0 || x == w - 1 || y == h - 1)) p = kSlotBorder;
    }
  if (!s.pattern) {
    const std::string digits = std::to_string(id);
    for (size_t d = 0; d < digits.size(); ++d) {
      const int left = kOrigin + static_cast<int>(d) * (kGlyphW + 1);
      if (left + kGlyphW > w - kOrigin + 1 || kOrigin + kGlyphH > h - kOrigin + 1) break;
      const uint8_t* rows = kDigits[digits[d] - '0'];
      for (int r = 0; r < kGlyphH; ++r)
        for (int c = 0; c < kGlyphW; ++c)
          if ((rows[r] >> (kGlyphW - 1 - c)) & 1) px[static_cast<size_t>(kOrigin + r) * w + left + c] = kSlotInk;
    }
  }
  for (const KRS_Rect& k : s.keys)
    for (int y = k.y; y < k.y + k.h; ++y)
      for (int x = k.x; x < k.x + k.w; ++x) px[static_cast<size_t>(y) * w + x] = kSlotKey;
  return px;
}

void PutHeader(std::vector<uint8_t>* v, const KRS_ArtSpec& s, uint32_t compression, uint32_t colours) {
  const uint32_t stride = (static_cast<uint32_t>(s.width) * static_cast<uint32_t>(s.depth) + 31) / 32 * 4;
  KRS_Put32(v, 40);
  KRS_Put32(v, static_cast<uint32_t>(s.width));
  KRS_Put32(v, static_cast<uint32_t>(s.height));
  KRS_Put16(v, 1);
  KRS_Put16(v, static_cast<uint32_t>(s.depth));
  KRS_Put32(v, compression);
  KRS_Put32(v, stride * static_cast<uint32_t>(s.height));
  KRS_Put32(v, 2835);  // 72 dots an inch
  KRS_Put32(v, 2835);
  KRS_Put32(v, colours);
  KRS_Put32(v, 0);
}

}  // namespace

void KRS_Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
void KRS_Put32(std::vector<uint8_t>* v, uint32_t x) {
  KRS_Put16(v, x & 0xFFFF);
  KRS_Put16(v, x >> 16);
}

bool KRS_ParseArtSpec(const std::string& text, KRS_ArtSpec* spec, std::string* error) {
  std::istringstream in(text);
  std::string size, depth, fill, word;
  KRS_ArtSpec s;
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!(in >> size >> depth >> fill)) return fail("a picture needs a size, a depth and a colour");
  const size_t x = size.find('x');
  if (x == std::string::npos || !ParseInt(size.substr(0, x), &s.width) || !ParseInt(size.substr(x + 1), &s.height) ||
      s.width < 1 || s.height < 1 || s.width > kMaxSide || s.height > kMaxSide)
    return fail("bad picture size " + size);
  if (!ParseInt(depth, &s.depth) || (s.depth != 8 && s.depth != 16 && s.depth != 24 && s.depth != 32))
    return fail("bad picture depth " + depth);
  if (!ParseColour(fill, &s.fill)) return fail("bad colour " + fill);
  while (in >> word) {
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (word == "pattern") {
      s.pattern = true;
    } else if (name == "border" && ParseColour(value, &s.border)) {
      s.hasBorder = true;
    } else if (name == "ink" && ParseColour(value, &s.ink)) {
    } else if (name == "colours" && s.depth == 8 && ParseInt(value, &s.colours) && s.colours >= kFixedSlots &&
               s.colours <= 256) {
      s.ramp = true;
    } else if (name == "key") {
      KRS_Rect r;
      std::istringstream parts(value);
      std::string a, b, c, d;
      if (!std::getline(parts, a, ',') || !std::getline(parts, b, ',') || !std::getline(parts, c, ',') ||
          !std::getline(parts, d) || !ParseInt(a, &r.x) || !ParseInt(b, &r.y) || !ParseInt(c, &r.w) ||
          !ParseInt(d, &r.h) || r.w < 1 || r.h < 1 || r.x + r.w > s.width || r.y + r.h > s.height)
        return fail("bad key area " + word);
      s.keys.push_back(r);
    } else {
      return fail("bad picture option " + word);
    }
  }
  if (s.fill == kKrsKeyColour || (s.hasBorder && s.border == kKrsKeyColour) || s.ink == kKrsKeyColour)
    return fail("magenta is kept for the key areas");
  *spec = s;
  return true;
}

std::vector<uint32_t> KRS_DrawPixels(const KRS_ArtSpec& spec, uint32_t id) {
  const std::vector<uint32_t> palette = Palette(spec);
  std::vector<uint32_t> out;
  for (int i : DrawIndices(spec, id)) out.push_back(palette[static_cast<size_t>(i)]);
  return out;
}

std::vector<uint8_t> KRS_DrawDib(const KRS_ArtSpec& spec, uint32_t id) {
  std::vector<uint8_t> v;
  const std::vector<int> idx = DrawIndices(spec, id);
  const std::vector<uint32_t> palette = Palette(spec);
  const int w = spec.width, h = spec.height;
  if (spec.depth == 8) {
    PutHeader(&v, spec, 0, static_cast<uint32_t>(palette.size()));
    for (uint32_t c : palette) KRS_Put32(&v, c);
  } else {
    PutHeader(&v, spec, 0, 0);
  }
  for (int y = h - 1; y >= 0; --y) {
    const size_t start = v.size();
    for (int x = 0; x < w; ++x) {
      const int i = idx[static_cast<size_t>(y) * w + x];
      const uint32_t c = palette[static_cast<size_t>(i)];
      const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      switch (spec.depth) {
        case 8: v.push_back(static_cast<uint8_t>(i)); break;
        case 16: KRS_Put16(&v, (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
        case 24: v.insert(v.end(), {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)}); break;
        default: KRS_Put32(&v, c); break;
      }
    }
    while ((v.size() - start) % 4 != 0) v.push_back(0);
  }
  return v;
}

std::vector<uint8_t> KRS_DrawIcon(const KRS_ArtSpec& spec, uint32_t id) {
  std::vector<uint8_t> v = KRS_DrawDib(spec, id);
  const int w = spec.width, h = spec.height;
  const size_t stride = (static_cast<size_t>(w) + 31) / 32 * 4;
  for (int y = h - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < w; ++x)
      for (const KRS_Rect& k : spec.keys)
        if (InRect(k, x, y)) row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}
