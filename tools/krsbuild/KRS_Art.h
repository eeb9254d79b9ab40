// Generated art of the resource modules and the driver data files: every
// picture is drawn from a short spec, so a build always makes the same bytes
// and no picture file is kept in the tree.
//
// A spec is "WIDTHxHEIGHT DEPTH RRGGBB" and options:
//   border=RRGGBB     a one-pixel frame
//   ink=RRGGBB        the colour of the digits (default 000000)
//   key=X,Y,W,H       a magenta (FF00FF) key area, x and y from the top
//                     left; any number of them, drawn last
//   colours=N         8-bit only: a palette of N entries (4..256) whose
//                     entries all appear in the picture (default 16, of
//                     which only the fill, border and ink are used)
//   pattern           a checkerboard of fill and ink, without digits
//   draw=MOTIF        a drawing in place of the digits, scaled to the
//                     picture: printer (a page printer with its tray and
//                     a sheet coming out), portrait or landscape (a sheet
//                     with lines of text), twosided (a sheet printed on
//                     both sides, the back one showing behind), pages2 and
//                     pages4 (a sheet holding two or four pages), stamp (a
//                     sheet with a red stamp across it), colour and grey
//                     (a sheet with a picture in colour or in greys),
//                     banner (a dark field with a printer at its left, for
//                     white text over it), blank (the fill and frame only),
//                     shortedge (printed on both sides, turned over the
//                     top), pages8 and pages16, poster2 to poster4 (one
//                     picture over n x n sheets), auto (a page in colour
//                     beside one in greys), stack (a pile of copies), lock
//                     (a sheet behind a padlock), disk (a sheet going into
//                     the printer's disk), fax, staple1 and staple2 (one
//                     or two staples), punch (two holes), sample (see
//                     below), booklet (an open booklet, the fold between
//                     its two pages), brightness, saturation and contrast
//                     (bands of what a balance row changes: greys from dark
//                     to light, a grey growing into colour, black beside
//                     white)
//                     paper, lines, columns, band and badge fill their area
//                     exactly (a sheet, lines or columns of text, a band of
//                     colour, a green badge): the layers of a composed picture
//   wide              the drawing's sheet lies on its side
//   clear             the fill is the key colour: only the drawing is drawn
//   at=X,Y,W,H        the area the drawing fills (default the picture
//                     inside its frame)
// The picture is the fill colour, the frame, then the digits of the id in a
// 3x5 pixel font from (2, 2) (as many as fit) or the drawing, then the key
// areas.  A drawing's colours are its own, outlined in ink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KRS_Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct KRS_ArtSpec {
  int width = 0;
  int height = 0;
  int depth = 24;  // 8, 16, 24 or 32
  uint32_t fill = 0xFFFFFF;
  bool hasBorder = false;
  uint32_t border = 0;
  uint32_t ink = 0;
  std::vector<KRS_Rect> keys;
  int colours = 16;
  bool ramp = false;  // colours= was given
  bool pattern = false;
  std::string motif;  // draw=, empty for the digits
  bool hasArea = false;
  KRS_Rect area;  // at=
  bool wide = false;  // the sheet of a drawing lies on its side
  bool clear = false;  // the fill is the key: the drawing stands alone
};

constexpr uint32_t kKrsKeyColour = 0xFF00FF;

// False (with a reason) for a spec outside the forms above; sizes are 1 to
// 1024 pixels, key areas must lie inside the picture.
bool KRS_ParseArtSpec(const std::string& text, KRS_ArtSpec* spec, std::string* error);

// The picture's pixels, 0x00RRGGBB, top row first.
std::vector<uint32_t> KRS_DrawPixels(const KRS_ArtSpec& spec, uint32_t id);

// A packed DIB of the picture (bottom-up rows, BI_RGB: 8-bit with its
// palette, 16-bit as 5-5-5, 24-bit, 32-bit with an unused fourth byte).
std::vector<uint8_t> KRS_DrawDib(const KRS_ArtSpec& spec, uint32_t id);

// An icon record: the packed DIB followed by its 1-bit mask, whose bits are
// set over the key areas (the transparent parts).
std::vector<uint8_t> KRS_DrawIcon(const KRS_ArtSpec& spec, uint32_t id);

// Little-endian writes of the generated records.
void KRS_Put16(std::vector<uint8_t>* v, uint32_t x);
void KRS_Put32(std::vector<uint8_t>* v, uint32_t x);
