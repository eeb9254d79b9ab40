// The module builder run as the build runs it: a source of every kind in,
// a module out, read back by the module's readers and its art by netpbm.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/resmod/ResModule.h"
#include "tools/krsbuild/KRS_Art.h"
#include "tools/krsbuild/KRS_Source.h"
#include "tools/krsbuild/tests/KRS_Netpbm.h"

namespace {

// Runs the krsbuild program as a child process on source text, loads the module it writes and
// compares what the readers return with what the source asked for. The later tests call the
// drawing and glyph-set functions directly and look at single pixels, palette entries and handles.
// Build hands back the output's bytes or nothing, so an empty result stands for a refusal. The
// first two tests share this source and repeat some of its ids, values and line counts, so an edit
// here has to be carried into them.
constexpr char kSource[] = R"(# every kind
5314	Pages: %d\tof\x0020%s
16	Custom
dialog 501 0 0 220 140 0x40C00000 0 8 "DejaVu Sans" "Layout \"A\""
control 1001 BUTTON 4 4 60 12 0x50010003 0 "&Check"
control -1 STATIC 4 20 40 40 0x5000000E 0 #5314
control 1013 msctls_trackbar32 4 64 100 14 0x50010000 0x4 ""
end
bitmap 5314 24x20 24 3366CC border=000000 key=0,0,4,4 key=20,16,4,4
bitmap 5315 30x21 16 FFFFFF ink=202020 key=10,10,5,5
bitmap 5316 22x9 32 C0C0C0 key=21,0,1,9
bitmap 373 32x32 8 FFFFFF border=000000 ink=202020 colours=256 key=28,28,4,4
bitmap 374 8x8 24 FFFFFF ink=000000 pattern
bitmap 5317 40x30 8 F0F0F0 draw=twosided at=10,4,30,26 key=0,0,10,30
icon 252 16x16 24 FFFF00 border=000000 key=0,0,16,2
data 260 6 hex 01 02 0a
data 10 6 hex 0B0C
)";

// Gives a test its own directory and deletes it with its contents at the end of the scope. Pass it
// by reference: a copy would delete the directory while the first owner still uses it.
struct TempDir {
  TempDir() {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal.
    char t[] = "/tmp/krstestXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::system(("rm -rf " + path).c_str());
  }
  std::string path;
};

// Runs the builder on a source; the module's bytes, empty on failure.
std::vector<uint8_t> Build(const std::string& source, const TempDir& dir) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the builder reads it.
  std::ofstream(dir.path + "/src.txt") << source;
  const std::string out = dir.path + "/out.krs";
  // A test may build several times in one directory; without this, a run that wrote nothing could
  // pass off the previous module as its own.
  std::remove(out.c_str());
  const std::string cmd = std::string(KRSBUILD_PATH) + " " + dir.path + "/src.txt " + out + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Releases the module on every way out of a test, including the early return of a failed ASSERT. A
// copy would hand the same pointer to RSM_Free twice.
struct Module {
  explicit Module(const std::vector<uint8_t>& b) : m(RSM_LoadBytes(b.data(), b.size())) {}
  ~Module() { RSM_Free(m); }
  RSM_Module* m;
};

TEST(KrsBuild, EveryKindOfTheSourceReadsBack) {
  TempDir dir;
  const auto bytes = Build(kSource, dir);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(Build(kSource, dir), bytes);  // the same source, the same bytes
  Module mod(bytes);
  ASSERT_NE(mod.m, nullptr);
  std::u16string s;
  ASSERT_TRUE(RSM_GetString(mod.m, 5314, &s));
  // The raw string keeps \t and \x0020 as typed characters, so the tab and the space here show
  // that the builder decodes escapes, while %d and %s pass through unchanged.
  EXPECT_EQ(s, u"Pages: %d\tof %s");

  RSM_Template t;
  ASSERT_TRUE(RSM_GetTemplate(mod.m, 501, &t));
  EXPECT_EQ(t.style, 0x40C00000u);
  EXPECT_EQ(t.cx, 220);
  EXPECT_EQ(t.cy, 140);
  EXPECT_EQ(t.fontSize, 8);
  EXPECT_EQ(t.face, u"DejaVu Sans");
  EXPECT_EQ(t.caption, u"Layout \"A\"");
  // Has to stop the test on a mismatch, since the lines below index the first three controls.
  ASSERT_EQ(t.controls.size(), 3u);
  EXPECT_EQ(t.controls[0].id, 1001);
  EXPECT_EQ(t.controls[0].className, u"BUTTON");
  EXPECT_EQ(t.controls[0].style, 0x50010003u);
  EXPECT_EQ(t.controls[0].text, u"&Check");
  EXPECT_EQ(t.controls[1].id, -1);
  // The unquoted #5314 in the source stands for a resource number in place of a text.
  EXPECT_TRUE(t.controls[1].hasResource);
  EXPECT_EQ(t.controls[1].resource, 5314u);
  EXPECT_EQ(t.controls[2].className, u"msctls_trackbar32");
  // The word after the style, 0x4 on the trackbar's line, is the extended style.
  EXPECT_EQ(t.controls[2].exStyle, 4u);
  EXPECT_EQ(t.controls[2].y, 64);

  RSM_Icon icon;
  ASSERT_TRUE(RSM_GetIcon(mod.m, 252, &icon));
  // The key 0,0,16,2 spans the full width, so the first byte of each mask row, its leftmost eight
  // pixels, is enough to tell a key row from the others.
  EXPECT_EQ(icon.colour.width, 16);
  // Bottom-up rows: the key's two top rows are the mask's last two.
  for (int row = 0; row < 16; ++row)
    EXPECT_EQ(icon.mask[static_cast<size_t>(row) * icon.maskStride], row >= 14 ? 0xFF : 0) << row;

  ULONG size = 0;
  const auto* d = static_cast<const uint8_t*>(RSM_FindData(mod.m, 260, 6, &size));
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(d[2], 10);
  // 0B0C is written in upper case without a space and must still give two bytes, as 01 02 0a gives
  // three.
  ASSERT_NE(RSM_FindData(mod.m, 10, 6, &size), nullptr);
  EXPECT_EQ(size, 2u);
}

TEST(KrsBuild, GeneratedArtIsReadByNetpbmWithItsSizeDepthAndKeys) {
  TempDir dir;
  Module mod(Build(kSource, dir));
  ASSERT_NE(mod.m, nullptr);
  std::istringstream source(kSource);
  std::string line;
  int checked = 0;
  while (std::getline(source, line)) {
    if (line.rfind("bitmap ", 0) != 0) continue;
    std::istringstream words(line);
    std::string kw;
    UINT id = 0;
    // Takes off the keyword and the id; what is left, from the size on, is the text the art parser
    // takes.
    words >> kw >> id;
    std::string rest;
    std::getline(words, rest);
    KRS_ArtSpec spec;
    ASSERT_TRUE(KRS_ParseArtSpec(rest, &spec, nullptr)) << line;
    RSM_Bitmap b;
    ASSERT_TRUE(RSM_GetBitmap(mod.m, id, &b)) << id;
    KRS_PnmImage img;
    // Runs bmptopnm, so this also fails where netpbm is not installed.
    ASSERT_TRUE(KRS_ReadWithNetpbm(b, &img)) << id;
    EXPECT_EQ(img.width, spec.width) << id;
    EXPECT_EQ(img.height, spec.height) << id;
    EXPECT_EQ(img.bitsPerPixel, spec.depth) << id;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        bool key = false;
        // Key areas are half-open: key=20,16,4,4 covers x 20 to 23 and y 16 to 19, the bottom
        // right corner of the 24x20 bitmap.
        for (const KRS_Rect& k : spec.keys) key |= x >= k.x && x < k.x + k.w && y >= k.y && y < k.y + k.h;
        // Compares both ways, so a stray key-coloured pixel outside the areas fails as well as a
        // missing one inside.
        EXPECT_EQ(img.rgb[static_cast<size_t>(y) * img.width + x] == kKrsKeyColour, key)
            << id << " at " << x << "," << y;
      }
    if (id == 373) {
      EXPECT_EQ(img.mapColours, 256);
      std::vector<bool> seen(1 << 24);
      int distinct = 0;
      // Adds 1 the first time a colour turns up, with one flag for each 24-bit value. The key
      // colour counts as one of the 256.
      for (uint32_t c : img.rgb) distinct += seen[c] ? 0 : (seen[c] = true, 1);
      EXPECT_EQ(distinct, 256);
    }
    if (id == 374) {
      EXPECT_NE(img.rgb[0], img.rgb[1]);
    }
    ++checked;
  }
  // Guards against a loop that matches no bitmap line and so checks nothing.
  EXPECT_EQ(checked, 6);
}

TEST(KrsBuild, MalformedSourcesAreRefused) {
  TempDir dir;
  // Each entry must fail as a whole source. For example, key=6,6,3,3 would end at 9 in an 8-pixel
  // square, and icon 5 counts as given twice although the depths differ.
  const char* const bad[] = {
      "dialog 501 0 0 10 10 0 0 8 \"F\" \"C\"\ncontrol 1 BUTTON 0 0 5 5 0 0 \"x\"\n",  // no end
      "control 1 BUTTON 0 0 5 5 0 0 \"x\"\n",                                      // outside a dialog
      "end\n",
      "dialog 501 0 0 10 10 0 0 8 \"F\" \"C\"\nend\ndialog 501 0 0 10 10 0 0 8 \"F\" \"C\"\nend\n",
      "bitmap 5 8x8 24 FFFFFF\nbitmap 5 8x8 24 FFFFFF\n",
      "icon 5 8x8 24 FFFFFF\nicon 5 8x8 8 FFFFFF\n",
      "1 a\n1 b\n",
      "data 260 6 hex 00\ndata 260 6 hex 01\n",
      "bitmap 5 8x8 12 FFFFFF\n",
      "bitmap 5 8x8 24 FFFFFF key=6,6,3,3\n",
      "bitmap 5 8x8 24 FF00FF\n",
      "bitmap 5 0x8 24 FFFFFF\n",
      "bitmap 5 8x8 24 FFFFFF colours=256\n",
      "data 260 6 hex 0\n",
      "data 260 6 glyphset 77777\n",
      "dialog 501 0 0 10 10 0 0 8 \"F\" \"C\"\ncontrol 1 BUTTON 0 0 5 5 0 0 unquoted\nend\n",
      "picture 5 8x8 24 FFFFFF\n",
      "bitmap 5 8x8 24 FFFFFF draw=teapot\n",
      "bitmap 5 8x8 8 FFFFFF draw=printer colours=16\n",
      "bitmap 5 8x8 24 FFFFFF draw=printer pattern\n",
      "bitmap 5 8x8 24 FFFFFF at=0,0,4,4\n",
      "bitmap 5 8x8 24 FFFFFF draw=printer at=4,4,5,4\n",
      "bitmap 5 8x8 24 FFFFFF draw=sample\n",
      "bitmap 5 8x8 8 FFFFFF draw=sample key=0,0,2,2\n",
      "bitmap 5 8x8 24 FFFFFF clear\n",
      "bitmap 5 8x8 24 FFFFFF clear border=000000 draw=paper\n",
  };
  // A builder that cannot be started gives an empty result too; the build after this loop, which
  // must succeed, rules that out.
  for (const char* source : bad) EXPECT_TRUE(Build(source, dir).empty()) << source;
  // One id in every kind is no conflict.
  EXPECT_FALSE(Build("5 text\nbitmap 5 8x8 24 FFFFFF\nicon 5 8x8 24 FFFFFF\n"
                     "dialog 5 0 0 10 10 0 0 8 \"F\" \"C\"\nend\ndata 5 5 hex 00\n",
                     dir)
                   .empty());
}

// A drawing stays inside its area (the id's digits, drawn from (2, 2), are
// not), covers a good part of it, and the key areas still win over it; a
// clear picture is the key colour wherever its drawing is not.
TEST(KrsBuild, EveryDrawingFillsItsAreaAndOnlyIt) {
  for (const char* motif :
       {"printer", "portrait", "landscape", "twosided", "pages2", "pages4", "stamp", "colour", "grey", "banner",
        "shortedge", "shortedge wide", "pages2 wide", "pages8", "pages8 wide", "pages16", "poster2", "poster4 wide",
        "auto", "stack", "lock", "disk", "fax", "staple1", "staple2", "punch", "paper", "lines", "columns", "band",
        "badge", "booklet", "booklet wide"}) {
    SCOPED_TRACE(motif);
    KRS_ArtSpec spec;
    // The motif is appended last because some, such as "pages2 wide", are two words.
    ASSERT_TRUE(KRS_ParseArtSpec(std::string("60x48 24 F0F0F0 key=0,0,4,4 at=8,6,44,36 draw=") + motif, &spec,
                                 nullptr));
    const std::vector<uint32_t> px = KRS_DrawPixels(spec, 8888);
    size_t drawn = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 60; ++x) {
        const uint32_t c = px[static_cast<size_t>(y) * 60 + x];
        // at=8,6,44,36 spans x 8 to 51 and y 6 to 41, which leaves a margin on all four sides
        // where spilled drawing would show.
        const bool key = x < 4 && y < 4, inside = x >= 8 && x < 52 && y >= 6 && y < 42;
        if (key) EXPECT_EQ(c, kKrsKeyColour);
        else if (!inside) EXPECT_EQ(c, 0xF0F0F0u) << x << "," << y;
        else drawn += c != 0xF0F0F0u ? 1 : 0;
      }
    // More than a quarter of the area's 1584 pixels, that is over 396, must differ from the
    // background.
    EXPECT_GT(drawn, 44u * 36u / 4);
  }
  KRS_ArtSpec clear;
  // The comparison below needs a motif that paints its whole area, here x 5 to 14 and y 2 to 7,
  // because an undrawn pixel inside would stay key-coloured.
  ASSERT_TRUE(KRS_ParseArtSpec("20x10 24 F0F0F0 clear draw=band at=5,2,10,6", &clear, nullptr));
  const std::vector<uint32_t> px = KRS_DrawPixels(clear, 1);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(px[static_cast<size_t>(y) * 20 + x] == kKrsKeyColour, x < 5 || x >= 15 || y < 2 || y >= 8) << x << "," << y;
}

TEST(KrsBuild, TheGlyphSetOfCodePage932HoldsEveryMappedCharacterByItsCode) {
  const std::vector<uint8_t> set = KRS_BuildGlyphSet(932);
  // Reads a little-endian word; the top byte is widened to unsigned first, as shifting a value of
  // 0x80 or more by 24 would not fit a signed int.
  auto u32 = [&set](size_t at) {
    return set[at] | set[at + 1] << 8 | set[at + 2] << 16 | static_cast<uint32_t>(set[at + 3]) << 24;
  };
  ASSERT_GE(set.size(), 16u);
  EXPECT_EQ(u32(0), set.size());
  const uint32_t glyphs = u32(8), runs = u32(12);
  // Ties both counts to the real size, which keeps the reads of the walk below inside the vector.
  ASSERT_EQ(set.size(), 16 + runs * 8 + glyphs * 4);
  // Walk the runs to the handle of a character; 0 when it is in none.
  auto handle = [&](uint32_t ch) -> uint32_t {
    // Counts the characters of the runs already passed, since handles lie in run order: after a
    // first run of 95, the second run's first character has handle number 95.
    size_t index = 0;
    for (uint32_t r = 0; r < runs; ++r) {
      const uint32_t low = set[16 + r * 8] | set[17 + r * 8] << 8, count = set[18 + r * 8] | set[19 + r * 8] << 8;
      if (ch >= low && ch < low + count) return u32(16 + runs * 8 + (index + ch - low) * 4);
      index += count;
    }
    return 0;
  };
  // Lead byte 0x82 and trail byte 0xA0 make 0x82A0; the next two characters have single-byte
  // codes.
  EXPECT_EQ(handle(0x3042), 0x82A0u);  // HIRAGANA LETTER A
  EXPECT_EQ(handle(0xFF71), 0xB1u);    // HALFWIDTH KATAKANA LETTER A
  EXPECT_EQ(handle(0x0041), 0x41u);
  EXPECT_EQ(handle(0x00E9), 0u);       // not in the page
  EXPECT_GT(glyphs, 7000u);
}

}  // namespace

// The colour sample draws its photograph, its graphics and its text each in
// its own range of palette entries (2-97, 114-127, 98-113), which the
// colour balance recolours apart, and nothing else but the paper and frame.
TEST(KrsBuild, TheColourSampleKeepsEachKindOfContentInItsPaletteRange) {
  KRS_ArtSpec spec;
  ASSERT_TRUE(KRS_ParseArtSpec("128x96 8 FFFFFF border=000000 draw=sample", &spec, nullptr));
  const std::vector<uint8_t> dib = KRS_DrawDib(spec, 373);
  // The pixels follow a 40-byte header and 256 palette entries of 4 bytes, so they start at 1064.
  // Rows of 128 one-byte pixels are a multiple of 4 and need no padding.
  constexpr size_t kPixels = 40 + 256 * 4;
  ASSERT_EQ(dib.size(), kPixels + 128u * 96u);
  size_t image = 0, text = 0, graphics = 0;
  for (size_t n = kPixels; n < dib.size(); ++n) {
    const uint8_t i = dib[n];
    // Also gives the graphics count below its upper bound of 127.
    ASSERT_LT(i, 128) << n;
    image += i >= 2 && i < 98 ? 1 : 0;
    text += i >= 98 && i < 114 ? 1 : 0;
    graphics += i >= 114 ? 1 : 0;
  }
  // The floors are 1536 pixels for the photograph and 307 each for text and graphics, out of
  // 12288.
  EXPECT_GT(image, 128u * 96u / 8);
  EXPECT_GT(text, 128u * 96u / 40);
  EXPECT_GT(graphics, 128u * 96u / 40);
}
