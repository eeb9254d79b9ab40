// Page imposition: the layout record filled from the job's settings, and
// the transform that places a page into its cell of the sheet.
#include "gfx/imp/IMP_Impose.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Stands in for a resolution of zero in the layout record, and for a zero or negative one in
// imp_MarkPen.
constexpr int32_t kImpDefaultResolution = 600;
// Capability bit 42: stored jobs of type 3 print without a binding gutter.
constexpr uint32_t kImpCapNoGutterWord = 1;
// Bit 42 lies in word 1, which holds bits 32 to 63, so it is bit 10 there and the mask is 0x400.
constexpr uint32_t kImpCapNoGutterBit = 1u << (42 - 32);

IMPMATRIX ImpMake(float a, float b, float c, float d, float tx, float ty) { return IMPMATRIX{a, b, c, d, tx, ty}; }

IMPMATRIX ImpTranslate(float x, float y) { return ImpMake(1, 0, 0, 1, x, y); }

// One NaN or infinite element spoils every point mapped through the matrix, so the public
// functions test the result before writing it out.
bool ImpFinite(const IMPMATRIX& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.tx) && std::isfinite(m.ty);
}

int32_t ImpResolution(uint16_t value) { return value != 0 ? value : kImpDefaultResolution; }

// A null job counts as neither poster nor booklet, so callers need no check of their own.
bool ImpPosterOrBooklet(const JOBSETTINGS* job) { return job != nullptr && (job->poster != 0 || job->booklet != 0); }

// The printable box of a paper in y-up pixels; turned reads the paper as
// the application sees it in landscape.
void ImpPaperBox(const PAPERREC& paper, bool turned, int32_t resX, int32_t resY, float* width, float* height,
                 float box[4]) {
  // Turning swaps the axes of the paper and its printable area alike: the upright paper's top
  // offset becomes the left offset of the landscape view.
  const int32_t w = turned ? paper.length : paper.width;
  const int32_t h = turned ? paper.width : paper.length;
  const int32_t left = turned ? paper.printTop : paper.printLeft;
  const int32_t top = turned ? paper.printLeft : paper.printTop;
  const int32_t pw = turned ? paper.printLength : paper.printWidth;
  const int32_t ph = turned ? paper.printWidth : paper.printLength;
  *width = imp_PixelsFromTenths(w, resX);
  *height = imp_PixelsFromTenths(h, resY);
  box[0] = imp_PixelsFromTenths(left, resX);
  box[2] = imp_PixelsFromTenths(left + pw, resX);
  // The record measures down from the top edge, the box up from the bottom. At 254 dots per inch
  // one tenth is one pixel, so length 2970, top 50 and printable length 2870 give a lower edge of
  // 2970 - 2920 = 50 and an upper edge of 2920.
  box[1] = *height - imp_PixelsFromTenths(top + ph, resY);
  box[3] = *height - imp_PixelsFromTenths(top, resY);
}

// The form the application draws on: the layout's leading fields, laid out
// as a paper record.
const PAPERREC& ImpJobPaper(const PAGELAYOUT* layout) {
  // This holds only while PAGELAYOUT begins with the same fields, in the same order and sizes, as
  // PAPERREC. A field added or moved at the start of either record would silently shift the
  // measures read here.
  return *reinterpret_cast<const PAPERREC*>(layout);
}

// The paper the page is printed on (item 262), or the application's form
// until a page has set one.
const PAPERREC& ImpPagePaper(const PAGELAYOUT* layout) {
  // Both lengths must be set; a record with just one of them falls back to the application's form.
  return layout->paper.width != 0 && layout->paper.length != 0 ? layout->paper : ImpJobPaper(layout);
}

// Alignment corners in the page's own frame: 0 top left, 1 top right,
// 2 bottom right, 3 bottom left; 4 centred.
int ImpMirrorAlignment(int alignment, bool swapAcross) {
  // Across swaps left and right (0 with 1, 2 with 3), along swaps top and bottom (0 with 3, 1 with
  // 2).
  static const int across[4] = {1, 0, 3, 2};
  static const int along[4] = {3, 2, 1, 0};
  // A centred page is its own mirror image, so 4 passes through, as does any value outside the
  // table.
  if (alignment < 0 || alignment > 3) return alignment;
  return swapAcross ? across[alignment] : along[alignment];
}

// Takes off one pixel along each axis that the transform runs backwards,
// so that the far pixel of the page lands on the sheet's last pixel rather
// than one past it.
void ImpPixelCorrection(IMPMATRIX* m) {
  // The exact comparison with zero works because half and quarter turns are built from literal
  // zeros that survive multiplication. On a page W pixels wide, x' = W - x sends pixels 0 to W-1
  // onto W to 1; taking one off gives W-1 to 0. A matrix that is neither straight nor a quarter
  // turn is left alone.
  if (m->b == 0 && m->c == 0) {
    if (m->a < 0) m->tx -= 1;
    if (m->d < 0) m->ty -= 1;
  } else if (m->a == 0 && m->d == 0) {
    // In a quarter turn the sheet's x comes from the page's y through c, and its y from the page's
    // x through b, so those signs decide.
    if (m->c < 0) m->tx -= 1;
    if (m->b < 0) m->ty -= 1;
  }
}

}  // namespace

uint16_t imp_TenthsFromFixed(uint32_t value) {
  // An inch is 72 * 256 = 18432 units and 254 tenths of a millimetre; adding half the divisor,
  // 9216, rounds to nearest. For 612 points, 156672 * 254 / 18432 = 2159. The product is taken in
  // 64 bits because it can exceed 32, and the result must fit 16 bits or it is cut off.
  return static_cast<uint16_t>((uint64_t{value} * 254 + 9216) / 18432);
}

float imp_PixelsFromTenths(int32_t tenths, int32_t resolution) {
  // Nothing is rounded to whole pixels here: 100 tenths at 600 dots per inch give about 236.22.
  // Negative lengths keep their sign, which the image shift relies on.
  return static_cast<float>(static_cast<double>(tenths) * resolution / 254.0);
}

IMPMATRIX imp_Identity() { return ImpMake(1, 0, 0, 1, 0, 0); }

IMPMATRIX imp_Multiply(const IMPMATRIX& m, const IMPMATRIX& t) {
  // With row vectors the left matrix acts first, so its translation also passes through the linear
  // part of the right one. Swapping the arguments gives a different placement.
  return ImpMake(m.a * t.a + m.b * t.c, m.a * t.b + m.b * t.d, m.c * t.a + m.d * t.c, m.c * t.b + m.d * t.d,
                 m.tx * t.a + m.ty * t.c + t.tx, m.tx * t.b + m.ty * t.d + t.ty);
}

void imp_Apply(const IMPMATRIX& m, float x, float y, float* outX, float* outY) {
  *outX = m.a * x + m.c * y + m.tx;
  *outY = m.b * x + m.d * y + m.ty;
}

// Picks the kind that imp_CellPosition decodes. When the cells are rotated, a page's left side
// faces the sheet's bottom and its top faces the sheet's left, so another kind is needed to keep
// the same reading order for someone holding the page upright.
int imp_OrderKind(int32_t pagesPerSheet, int32_t cellOrder, int32_t cellsRotated) {
  if (pagesPerSheet <= 1) return 4;
  if (pagesPerSheet == 2) {
    const bool listed = cellOrder == 1 || cellOrder == 3 || cellOrder == 4;
    // The two cells are stacked in one column: kind 5 starts at the top one, kind 1 at the bottom
    // one. Order 1 with rotated cells gives kind 1, which puts the first page at the bottom, the
    // left-hand place once the sheet is turned to read it.
    return (listed != (cellsRotated != 0)) ? 5 : 1;
  }
  // Both tables are indexed by order minus 3. Order 3 gives kind 4 when straight, along the rows
  // from the top left, and kind 1 when rotated, up the columns from the bottom left; turned to
  // read, both run left to right and then down.
  static const int straight[4] = {4, 5, 6, 7};
  static const int rotated[4] = {1, 0, 5, 4};
  // Orders 0 to 2 have no kind of their own with four or more pages: they
  // read like a page of text, left to right from the top row.
  if (cellOrder < 3 || cellOrder > 6) return 4;
  return cellsRotated != 0 ? rotated[cellOrder - 3] : straight[cellOrder - 3];
}

// The kind is three flags: 1 fills column by column instead of row by row, 2 counts columns from
// the right, 4 counts rows from the top. With kind 4 on a 2 by 2 grid, cell 1 gets column 1 and
// row 1, the top right.
void imp_CellPosition(int kind, int32_t n, int32_t columns, int32_t rows, int32_t* column, int32_t* row) {
  // Keeps the divisions below from dividing by zero on an empty grid.
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // Cell numbers past the grid wrap round, so cell 5 of four is cell 1. A negative n would yield
  // negative positions; imp_ComputeTransform refuses it beforehand.
  const int32_t o = n % (columns * rows);
  const int32_t byRowR = o / columns, byRowC = o % columns;
  const int32_t byColR = o % rows, byColC = o / rows;
  switch (kind & 7) {
    case 0: *row = byRowR; *column = byRowC; break;
    case 1: *row = byColR; *column = byColC; break;
    case 2: *row = byRowR; *column = columns - 1 - byRowC; break;
    case 3: *row = byColR; *column = columns - 1 - byColC; break;
    case 4: *row = rows - 1 - byRowR; *column = byRowC; break;
    case 5: *row = rows - 1 - byColR; *column = byColC; break;
    case 6: *row = rows - 1 - byRowR; *column = columns - 1 - byRowC; break;
    default: *row = rows - 1 - byColR; *column = columns - 1 - byColC; break;
  }
}

// Checks the settings, then derives the layout fields from them, letting poster and booklet
// override several. The zoom range is tested only after some fields are written, so on -1 the
// layout may be partly changed and must not be used.
int imp_FillLayout(PAGELAYOUT* layout, const JOBSETTINGS* job, const IMPSETTINGS* v, const uint32_t capabilities[3]) {
  if (layout == nullptr || v == nullptr) return -1;
  const bool special = ImpPosterOrBooklet(job);
  const bool poster = job != nullptr && job->poster != 0;
  const bool booklet = job != nullptr && job->booklet != 0;

  if (v->orientation != 1 && v->orientation != 2) return -1;
  if (v->rotate180 < 0 || v->rotate180 > 3) return -1;
  if (v->duplex < 1 || v->duplex > 3) return -1;
  if (v->gutterKind < 0 || v->gutterKind > 8) return -1;
  if (v->cellOrder < 0 || v->cellOrder > 6) return -1;
  static const int32_t sizes[] = {1, 2, 4, 8, 16, 32};
  // The count is checked even for a poster or booklet, which then ignores it. Each count accepted
  // here needs an entry in the grid table below, or the cell columns and rows would keep their old
  // values.
  if (std::find(std::begin(sizes), std::end(sizes), v->pagesPerSheet) == std::end(sizes)) return -1;
  const int32_t pageOrientation = v->pageOrientation != 0 ? v->pageOrientation : v->orientation;
  if (pageOrientation != 1 && pageOrientation != 2) return -1;
  if (booklet && v->bookletBinding != 0 && v->bookletBinding != 1) return -1;

  layout->landscape = v->orientation == 2 ? 1 : 0;
  layout->rotate180 = v->rotate180;
  // The numbering turns round here: long edge is duplex 2 and binding 2, but short edge is duplex
  // 3 and binding 1. Posters and booklets get 0, which the transform treats as one-sided.
  layout->binding = special ? 0 : (v->duplex == 2 ? 2 : v->duplex == 3 ? 1 : 0);

  // Folds the nine gutter kinds onto the four sheet edges, with 0 for none: kind 7 gives side 2,
  // right, and kind 8 gives side 4, bottom.
  static const int32_t gutterSides[9] = {0, 1, 2, 1, 4, 3, 3, 2, 4};
  int32_t gutter = gutterSides[v->gutterKind];
  const bool noGutterCap = capabilities != nullptr && (capabilities[kImpCapNoGutterWord] & kImpCapNoGutterBit) != 0;
  // Clearing the side also clears both widths below, so a layout without a gutter side carries no
  // leftover gutter.
  if (special || (noGutterCap && job != nullptr && job->storedJobType == 3)) gutter = 0;
  layout->gutterSide = gutter;
  layout->gutterFront = gutter != 0 ? static_cast<uint16_t>(v->gutterFront) : 0;
  layout->gutterBack = gutter != 0 ? static_cast<uint16_t>(v->gutterBack) : 0;

  const int32_t pps = special ? 1 : v->pagesPerSheet;
  layout->pagesPerSheet = pps;
  // Zoom counts only with one page per sheet. The range test that follows depends on this result,
  // so an out-of-range percentage is ignored while zoom is off or several pages share the sheet.
  layout->zoomOn = (v->zoomOn != 0 && pps == 1) ? 1 : 0;
  if (layout->zoomOn != 0 && (v->zoomPercent < kImpMinZoom || v->zoomPercent > kImpMaxZoom)) return -1;
  layout->zoomPercent = static_cast<uint16_t>(layout->zoomOn != 0 ? v->zoomPercent : 100);
  // A fixed zoom rules out shrinking, so imp_ComputeTransform moves the page box aside for a
  // gutter instead of narrowing it.
  layout->reduceToFit = layout->zoomOn != 0 ? 0 : (v->reduceToFit != 0 ? 1 : 0);
  layout->cellOrder = special ? 0 : v->cellOrder;
  // These counts have twice as many rows as columns, so their cells lie across the upright sheet,
  // while 1, 4 and 16 keep the sheet's own proportions.
  layout->oddLayout = (!special && (pps == 2 || pps == 8 || pps == 32)) ? 1 : 0;
  struct Grid {
    int32_t pages;
    uint16_t columns, rows;
  };
  static const Grid grids[] = {{1, 1, 1}, {2, 1, 2}, {4, 2, 2}, {8, 2, 4}, {16, 4, 4}, {32, 4, 8}};
  for (const Grid& g : grids)
    if (g.pages == pps) {
      layout->cellColumns = g.columns;
      layout->cellRows = g.rows;
    }
  layout->pageLandscape = pageOrientation == 2 ? 1 : 0;
  // A page is turned in its cell when just one of the two lies across: two portrait pages give 0 ^
  // 1 = 1, two landscape pages 1 ^ 1 = 0. Both operands must be exactly 0 or 1.
  layout->cellsRotated = layout->pageLandscape ^ layout->oddLayout;

  layout->bookletGutterOn = booklet && v->bookletGutterOn != 0 ? 1 : 0;
  layout->bookletGutterFlag = layout->bookletGutterOn != 0 ? v->bookletGutterFlag : 0;
  layout->bookletGutter = static_cast<uint16_t>(layout->bookletGutterOn != 0 ? v->bookletGutter : 0);
  // The setting's 0 and 1 are stored as 1 and 2, leaving 0 to mean no booklet.
  layout->bookletBinding = booklet ? (v->bookletBinding == 0 ? 1 : 2) : 0;

  // Both counts must lie within 1 to 4; if either does not, the whole grid falls back to one tile
  // rather than mixing a good count with a default.
  const bool posterGrid = poster && job->posterColumns >= 1 && job->posterColumns <= 4 && job->posterRows >= 1 &&
                          job->posterRows <= 4;
  layout->posterColumns = posterGrid ? job->posterColumns : 1;
  layout->posterRows = posterGrid ? job->posterRows : 1;
  // Posters take alignment 0, the top left corner, as does any value outside 1 to 4.
  layout->cellAlignment = (!poster && v->cellAlignment >= 1 && v->cellAlignment <= 4) ? v->cellAlignment : 0;
  layout->shiftOn = (v->shiftOn == 1 || v->shiftOn == 2) ? v->shiftOn : 0;
  // Only mode 1 carries offsets; mode 2 is stored with both at zero. The offsets are signed,
  // unlike the margins and gutters.
  layout->shiftX = static_cast<int16_t>(layout->shiftOn == 1 ? v->shiftX : 0);
  layout->shiftY = static_cast<int16_t>(layout->shiftOn == 1 ? v->shiftY : 0);
  return 0;
}

// Converts the form to tenths of a millimetre and stores it upright in the layout's leading
// fields, which ImpJobPaper later reads as a paper record. Only the size of the printable
// rectangle is kept; its position is replaced by a centred one.
int imp_FillGeometry(const PAPERGEOM* form, const JOBSETTINGS* job, PAGELAYOUT* layout, int32_t* rotated) {
  if (form == nullptr || layout == nullptr) return -1;
  // An empty paper or an inverted rectangle is refused, while a printable rectangle of zero size
  // passes.
  if (form->width <= 0 || form->height <= 0 || form->right < form->left || form->bottom < form->top) return -1;
  const bool turned = form->landscape != 0;
  uint16_t w = imp_TenthsFromFixed(static_cast<uint32_t>(form->width));
  uint16_t h = imp_TenthsFromFixed(static_cast<uint32_t>(form->height));
  uint16_t pw = imp_TenthsFromFixed(static_cast<uint32_t>(form->right - form->left));
  uint16_t ph = imp_TenthsFromFixed(static_cast<uint32_t>(form->bottom - form->top));
  if (turned) std::swap(w, h), std::swap(pw, ph);
  if (job != nullptr && job->fullPageArea != 0) pw = w, ph = h;
  // The printable size may not exceed the paper, because the differences below are stored unsigned
  // and a negative one would wrap to a huge margin.
  pw = std::min(pw, w);
  ph = std::min(ph, h);
  layout->paperWidth = w;
  layout->paperLength = h;
  layout->printWidth = pw;
  layout->printLength = ph;
  // An odd remainder gives its extra tenth to the left and top: width 2159 with 2074 printable
  // leaves 85, split into 43 on the left and 42 on the right.
  layout->printLeft = static_cast<uint16_t>((w - pw + 1) / 2);
  layout->printTop = static_cast<uint16_t>((h - ph + 1) / 2);
  layout->reserved[0] = layout->reserved[1] = 0;
  layout->marginLeft = layout->printLeft;
  layout->marginRight = static_cast<uint16_t>(w - pw - layout->printLeft);
  layout->marginTop = layout->printTop;
  layout->marginBottom = static_cast<uint16_t>(h - ph - layout->printTop);
  if (job != nullptr && job->userMargins != 0) {
    // Word 0 of the print area names the form; the margins follow.
    const int32_t* m = layout->printArea;
    const bool valid = m[1] >= 0 && m[2] >= 0 && m[3] >= 0 && m[4] >= 0;
    // The user's margins are taken all together or not at all. If either pair would use up the
    // paper, the centred margins set above stay.
    if (valid && m[1] + m[2] < w && m[3] + m[4] < h) {
      layout->marginLeft = static_cast<uint16_t>(m[1]);
      layout->marginRight = static_cast<uint16_t>(m[2]);
      layout->marginTop = static_cast<uint16_t>(m[3]);
      layout->marginBottom = static_cast<uint16_t>(m[4]);
    }
  }
  layout->paperFits = 1;
  if (rotated != nullptr) *rotated = turned ? 1 : 0;
  return 0;
}

int imp_BuildParams(const PAGELAYOUT* layout, IMPOSEPARAMS* p) {
  if (layout == nullptr || p == nullptr) return -1;
  // Fields not assigned below, such as orientation2, reach the caller as zero.
  std::memset(p, 0, sizeof *p);
  const int32_t resX = ImpResolution(layout->resolutionX);
  const int32_t resY = ImpResolution(layout->resolutionY);
  // The source is the form the application drew on; the sheet is the paper
  // the page is printed on, as it is fed, always upright: landscape pages
  // are turned onto it by the transform.
  ImpPaperBox(ImpJobPaper(layout), layout->landscape != 0, resX, resY, &p->pageWidth, &p->pageHeight, p->pageBox);
  const PAPERREC& sheet = ImpPagePaper(layout);
  float printBox[4];
  ImpPaperBox(sheet, false, resX, resY, &p->sheetWidth, &p->sheetHeight, printBox);
  p->marginLeft = imp_PixelsFromTenths(layout->marginLeft, resX);
  p->marginRight = imp_PixelsFromTenths(layout->marginRight, resX);
  p->marginTop = imp_PixelsFromTenths(layout->marginTop, resY);
  p->marginBottom = imp_PixelsFromTenths(layout->marginBottom, resY);
  // The margins were worked out for the application's form, but the sheet may be another, smaller
  // paper. When they leave no area on it, that paper's own printable box is used instead.
  if (layout->marginLeft + layout->marginRight < sheet.width && layout->marginTop + layout->marginBottom < sheet.length) {
    p->sheetBox[0] = p->marginLeft;
    // With y pointing up, the lower edge of the box comes from the bottom margin and the upper
    // edge from the top margin.
    p->sheetBox[1] = p->marginBottom;
    p->sheetBox[2] = p->sheetWidth - p->marginRight;
    p->sheetBox[3] = p->sheetHeight - p->marginTop;
  } else {
    std::memcpy(p->sheetBox, printBox, sizeof printBox);
  }

  p->rotate180 = layout->rotate180;
  p->zoomOn = layout->zoomOn;
  p->zoomPercent = layout->zoomPercent;
  p->landscape = layout->landscape;
  p->pageLandscape = layout->pageLandscape;
  p->binding = layout->binding;
  p->cellOrder = layout->cellOrder;
  p->pagesPerSheet = layout->pagesPerSheet;
  p->oddLayout = layout->oddLayout;
  p->cellColumns = layout->cellColumns;
  p->cellRows = layout->cellRows;
  p->cellsRotated = layout->cellsRotated;
  p->gutterSide = layout->gutterSide;
  // A top or bottom gutter is measured down the sheet, so it needs the vertical resolution; this
  // matters when the two resolutions differ.
  const int32_t gutterRes = (layout->gutterSide == 3 || layout->gutterSide == 4) ? resY : resX;
  p->gutterFront = imp_PixelsFromTenths(layout->gutterFront, gutterRes);
  p->gutterBack = imp_PixelsFromTenths(layout->gutterBack, gutterRes);
  p->reduceToFit = layout->reduceToFit;
  p->cellAlignment = layout->cellAlignment;
  p->shiftOn = layout->shiftOn;
  p->shiftX = imp_PixelsFromTenths(layout->shiftX, resX);
  p->shiftY = imp_PixelsFromTenths(layout->shiftY, resY);
  return 0;
}

// Builds the matrix in a fixed order: half turn within the page, turn to the page's orientation
// with zoom, fit into the cell, then alignment. The area is first adjusted for gutter and shift,
// since the cells are cut from what remains. Nothing is written to out or rect on failure.
int imp_ComputeTransform(const IMPOSEPARAMS* p, int32_t cell, int side, IMPMATRIX* out, float rect[4]) {
  if (p == nullptr || out == nullptr || cell < 0 || cell > kImpMaxCell || (side != 1 && side != 2)) return -1;
  if (p->cellColumns < 1 || p->cellRows < 1) return -1;
  if (p->zoomOn != 0 && (p->zoomPercent < kImpMinZoom || p->zoomPercent > kImpMaxZoom)) return -1;
  const float* src = p->pageBox;
  const float srcW = src[2] - src[0], srcH = src[3] - src[1];
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(srcW > 0) || !(srcH > 0)) return -1;
  const bool backOfTwoSided = side == 2 && p->binding != 0;

  float box[4];
  std::memcpy(box, p->sheetBox, sizeof box);
  if (p->gutterSide >= 1 && p->gutterSide <= 4) {
    int edge = p->gutterSide;
    if (backOfTwoSided) {
      // The back side's binding edge is the front's mirror image along the
      // binding axis.
      if (p->binding == 2 && (edge == 1 || edge == 2)) edge = 3 - edge;
      if (p->binding == 1 && (edge == 3 || edge == 4)) edge = 7 - edge;
    }
    const float g = backOfTwoSided ? p->gutterBack : p->gutterFront;
    // When the page may not shrink, the far edge moves along with the near one: the box keeps its
    // size and may run past the opposite edge of the sheet.
    const bool shift = p->reduceToFit == 0;
    // For each edge: the box value next to it, the opposite one (which
    // follows unless the page may shrink) and the direction inward.
    struct Edge {
      int nearIndex, farIndex;
      float inward;
    };
    // The indices point into the box as x0, y0, x1, y1, and the rows follow gutter sides 1 to 4.
    // For the top, the near value is y1 and inward means downwards, hence -1.
    static const Edge edges[4] = {{0, 2, 1}, {2, 0, -1}, {3, 1, -1}, {1, 3, 1}};
    const Edge& e = edges[edge - 1];
    const float sheetEnd = edge == 2 ? p->sheetWidth : p->sheetHeight;
    const float room = e.inward > 0 ? box[e.nearIndex] : sheetEnd - box[e.nearIndex];
    // Existing margin counts towards the gutter, so only the shortfall moves the edge: a gutter of
    // 150 pixels beside a margin of 100 moves it by 50, and one of 80 moves nothing.
    const float d = g - room;
    if (d > 0) {
      box[e.nearIndex] += e.inward * d;
      if (shift) box[e.farIndex] += e.inward * d;
    }
  }
  if (p->shiftOn != 0) {
    // The shift is given in the page's frame. On a page turned in its cell, the page's right is
    // the sheet's up and its up is the sheet's left, so (X, Y) becomes (-Y, X). Both edges move
    // together, which leaves the fitting scale unchanged.
    const bool turned = (p->pageLandscape != 0) != (p->oddLayout != 0);
    const float sx = turned ? -p->shiftY : p->shiftX;
    const float sy = turned ? p->shiftX : p->shiftY;
    box[0] += sx;
    box[2] += sx;
    box[1] += sy;
    box[3] += sy;
  }
  // A gutter wider than the remaining area can turn the box inside out when the far edge stays
  // put; this stops before any cell is measured.
  if (!(box[2] > box[0]) || !(box[3] > box[1])) return -1;

  IMPMATRIX m = imp_Identity();
  // Setting 3 turns every page, 1 only those on a landscape form and 2 only those on a portrait
  // form.
  const bool rotate = p->rotate180 == 3 || (p->rotate180 == 1 && p->landscape != 0) ||
                      (p->rotate180 == 2 && p->landscape == 0);
  // Turning about the centre of the page box maps the box onto itself, so the later steps can go
  // on using the same corners.
  if (rotate) m = ImpMake(-1, 0, 0, -1, src[0] + src[2], src[1] + src[3]);

  const float scale = p->zoomOn != 0 ? static_cast<float>(p->zoomPercent) * 0.01f : 1.0f;
  // The source's top-left corner goes to the origin with the page below it,
  // turned upright first when the application's page lies across the cells.
  IMPMATRIX o;
  float extW = srcW, extH = srcH;
  // The first case is a clockwise quarter turn, the second a counter-clockwise one. All three
  // branches leave the page between 0 and extW across and between -extH and 0 upwards, which the
  // cell step depends on; the extents are swapped to match the turned page.
  if (p->landscape == 0 && p->pageLandscape != 0) {
    o = ImpMake(0, -1, 1, 0, -src[1], src[0]);
    std::swap(extW, extH);
  } else if (p->landscape != 0 && p->pageLandscape == 0) {
    o = ImpMake(0, 1, -1, 0, src[3], -src[2]);
    std::swap(extW, extH);
  } else {
    o = ImpMake(1, 0, 0, 1, -src[0], -src[3]);
  }
  // The translation is scaled too, because the zoom acts after the move to the origin; otherwise
  // the corner would drift away from it.
  o = ImpMake(o.a * scale, o.b * scale, o.c * scale, o.d * scale, o.tx * scale, o.ty * scale);
  extW *= scale, extH *= scale;
  m = imp_Multiply(m, o);

  const int kind = imp_OrderKind(p->pagesPerSheet, p->cellOrder, p->cellsRotated);
  int32_t column = 0, row = 0;
  imp_CellPosition(kind, cell, p->cellColumns, p->cellRows, &column, &row);
  const float cw = (box[2] - box[0]) / static_cast<float>(p->cellColumns);
  const float ch = (box[3] - box[1]) / static_cast<float>(p->cellRows);
  const float cx0 = box[0] + static_cast<float>(column) * cw;
  const float cy0 = box[1] + static_cast<float>(row) * ch;
  const bool rotated = p->cellsRotated != 0;
  // The smaller ratio keeps the proportions: a 4800 by 6600 page in a 2400 by 3200 cell has ratios
  // 0.5 and 0.485 and takes 0.485. The factor is not capped at 1, so a smaller page grows to its
  // cell. Under zoom the page already has its final size.
  const float k = p->zoomOn != 0 ? 1.0f : (rotated ? std::min(cw / extH, ch / extW) : std::min(cw / extW, ch / extH));
  // Unturned pages hang from the cell's top-left corner; turned ones have
  // their top along the cell's left edge and start from its lower-left.
  m = imp_Multiply(m, rotated ? ImpMake(0, k, -k, 0, cx0, cy0) : ImpMake(k, 0, 0, k, cx0, cy0 + ch));

  // The space left over in the cell along the sheet's axes. Under zoom it can be negative, and
  // alignment then decides which side of the page overhangs.
  const float dx = cw - (rotated ? k * extH : k * extW);
  const float dy = ch - (rotated ? k * extW : k * extH);
  int alignment = p->cellAlignment;
  if (alignment < 0 || alignment > 4) alignment = 0;
  if (backOfTwoSided) {
    // Long-edge binding swaps the page's left and right corners on the back. In a rotated cell the
    // page's top and bottom lie along the sheet's width, so the choice of table flips.
    const bool across = (p->binding == 2) != rotated;
    alignment = ImpMirrorAlignment(alignment, across);
  }
  float ox = 0, oy = 0;
  // Turned pages have their top-right corner above the top-left one.
  const float down = rotated ? dy : -dy;
  // The offsets start from the page's top left corner resting in its own corner of the cell. For
  // corner 1, top right, a straight page moves right by dx, while a turned one moves up by dy,
  // because its right side faces the sheet's top.
  switch (alignment) {
    case 1:
      ox = rotated ? 0 : dx;
      oy = rotated ? dy : 0;
      break;
    case 2:
      ox = dx;
      oy = down;
      break;
    case 3:
      ox = rotated ? dx : 0;
      oy = rotated ? 0 : down;
      break;
    case 4:
      ox = dx / 2;
      oy = down / 2;
      break;
    default:
      break;
  }
  m = imp_Multiply(m, ImpTranslate(ox, oy));
  if (!ImpFinite(m)) return -1;
  *out = m;
  // The rectangle is the whole cell after gutter and shift, not the part the page covers once
  // fitted or aligned.
  if (rect != nullptr) {
    rect[0] = cx0, rect[1] = cy0, rect[2] = cx0 + cw, rect[3] = cy0 + ch;
  }
  return 0;
}

int imp_ComposePlacement(const IMPMATRIX* t, IMPMATRIX* out, float pageHeight, float sheetHeight, float offsetX,
                         float offsetY) {
  if (t == nullptr || out == nullptr) return -1;
  // Flips y into the upward frame and adds the caller's offset, so the origin stands for page
  // point (offsetX, offsetY). Together with the flip on the way out, an unturned page keeps
  // positive scales and the correction leaves it alone.
  const IMPMATRIX in = ImpMake(1, 0, 0, -1, offsetX, pageHeight - offsetY);
  const IMPMATRIX flipOut = ImpMake(1, 0, 0, -1, 0, sheetHeight);
  IMPMATRIX r = imp_Multiply(imp_Multiply(in, *t), flipOut);
  // Must follow both flips, since only the complete matrix shows which axes of the final pixels
  // run backwards.
  ImpPixelCorrection(&r);
  if (!ImpFinite(r)) return -1;
  *out = r;
  return 0;
}

int imp_TurnFlag(int32_t tray, int32_t entry, int32_t item438, int32_t item1352) {
  constexpr int32_t kImpListTray = 4;
  if (tray != kImpListTray) return item1352 != 0 ? 1 : 0;
  // Entries 0 and 3 turn unless item 438 is exactly 1. Of the rest only entry 2 turns, so a paper
  // without an entry, -1, gives 0.
  if (entry == 0 || entry == 3) return item438 == 1 ? 0 : 1;
  return entry == 2 ? 1 : 0;
}

namespace {

int ImpSideTransform(const IMPOSEPARAMS& p, int32_t cell, int side, int turnFlag, IMPMATRIX* out, int32_t rect[4]) {
  IMPMATRIX t;
  float r[4];
  // Sides are 0 and 1 here but 1 and 2 in imp_ComputeTransform.
  if (imp_ComputeTransform(&p, cell, side + 1, &t, r) != 0) return -1;
  // Front sides and one-sided layouts are never turned. The flag works in opposite senses:
  // long-edge backs turn when it is 0, short-edge backs when it is set.
  const bool turn = side == 1 && ((p.binding == 2 && turnFlag == 0) || (p.binding == 1 && turnFlag != 0));
  if (turn) {
    // The half turn comes before the pixel correction, so that it is taken
    // once for the whole transform.
    t = imp_Multiply(t, ImpMake(-1, 0, 0, -1, p.sheetWidth, p.sheetHeight));
    // The half turn swaps opposite edges, so the new low edges come from the old high ones and x0
    // stays below x1. They are held aside because the next lines overwrite the values they are
    // read from.
    const float x0 = p.sheetWidth - r[2], y0 = p.sheetHeight - r[3];
    r[2] = p.sheetWidth - r[0], r[3] = p.sheetHeight - r[1];
    r[0] = x0, r[1] = y0;
  }
  if (imp_ComposePlacement(&t, out, p.pageHeight, p.sheetHeight, 0, 0) != 0) return -1;
  if (rect != nullptr) {
    rect[0] = static_cast<int32_t>(std::lround(r[0]));
    // The upper edge in the upward frame becomes the smaller y in the top-down one, which is why
    // r[3] feeds rect[1].
    rect[1] = static_cast<int32_t>(std::lround(p.sheetHeight - r[3]));
    rect[2] = static_cast<int32_t>(std::lround(r[2]));
    rect[3] = static_cast<int32_t>(std::lround(p.sheetHeight - r[1]));
  }
  return 0;
}

}  // namespace

int imp_GetTransform(IMPMATRIX* out, const PAGELAYOUT* layout, int32_t cell, int side, int turnFlag,
                     int32_t rect[4]) {
  if (out == nullptr || layout == nullptr || cell < 0 || cell > kImpMaxCell || (side != 0 && side != 1)) return -1;
  IMPOSEPARAMS p;
  if (imp_BuildParams(layout, &p) != 0) return -1;
  return ImpSideTransform(p, cell, side, turnFlag, out, rect);
}

// Changes the record in place and needs a non-null layout. Zoom at 100 percent is what switches
// off fitting, as the transform then uses a cell factor of 1; cellsRotated must be set again
// because it depended on the old page count.
void imp_OnePagePerSheet(PAGELAYOUT* layout) {
  layout->pagesPerSheet = 1;
  layout->cellColumns = layout->cellRows = 1;
  layout->oddLayout = 0;
  layout->cellsRotated = layout->pageLandscape;
  layout->zoomOn = 1;
  layout->zoomPercent = 100;
}

int imp_InsertTransform(IMPMATRIX* out, const PAGELAYOUT* layout, int side, int turnFlag) {
  if (out == nullptr || layout == nullptr || (side != 0 && side != 1)) return -1;
  // Works on a copy, so the caller's layout keeps its cells, margins and gutter.
  PAGELAYOUT plain = *layout;
  // Placed by the paper's own printable area rather than by the user's
  // margins, so the page lands where it was drawn.
  imp_OnePagePerSheet(&plain);
  plain.marginLeft = plain.printLeft;
  plain.marginTop = plain.printTop;
  // Clamped before the cast, since a printable area reaching past the paper would otherwise wrap
  // to a huge unsigned margin.
  plain.marginRight = static_cast<uint16_t>(std::max(0, plain.paperWidth - plain.printWidth - plain.printLeft));
  plain.marginBottom = static_cast<uint16_t>(std::max(0, plain.paperLength - plain.printLength - plain.printTop));
  plain.gutterSide = 0;
  plain.shiftOn = 0;
  plain.cellAlignment = 0;
  plain.rotate180 = 0;
  IMPOSEPARAMS p;
  if (imp_BuildParams(&plain, &p) != 0) return -1;
  return ImpSideTransform(p, 0, side, turnFlag, out, nullptr);
}

// The first value stands only for one page per sheet; the other counts override it. Two portrait
// pages on a sheet give 1, since their cells lie across it.
int32_t imp_EffectiveLandscape(const PAGELAYOUT* layout, int32_t booklet) {
  if (layout == nullptr) return 1;
  int32_t value = booklet != 0 ? layout->pageLandscape : layout->landscape;
  if (layout->oddLayout != 0)
    value = layout->pageLandscape != 0 ? 0 : 1;
  else if (layout->pagesPerSheet > 1)
    value = layout->pageLandscape;
  // A booklet sheet lies across its pages: a portrait booklet with one page per sheet goes from 0
  // to 1.
  if (booklet != 0) value = value != 0 ? 0 : 1;
  return value;
}

int imp_FillMarkLayout(IMPMARKLAYOUT* mark, const JOBSETTINGS* job, const PAGELAYOUT* layout, int32_t insert,
                       int32_t oddLayout, int32_t pageIndex) {
  (void)job;
  (void)oddLayout;  // the booklet's halves carry their own orientation
  if (mark == nullptr || layout == nullptr || pageIndex < 0) return -1;
  // rightHalf and turn are not set below and stay zero in the record.
  std::memset(mark, 0, sizeof *mark);
  const int32_t resX = ImpResolution(layout->resolutionX);
  const int32_t resY = ImpResolution(layout->resolutionY);
  // The page upright as it is stored; the placement turns it for landscape.
  ImpPaperBox(ImpJobPaper(layout), false, resX, resY, &mark->pageWidth, &mark->pageHeight, mark->pageBox);
  mark->landscape = layout->landscape;

  // The sheet is turned so that its two halves lie side by side.
  const PAPERREC& sheet = ImpPagePaper(layout);
  // Width comes from the paper's length, so it takes the vertical resolution, and height takes the
  // horizontal one.
  mark->sheetWidth = imp_PixelsFromTenths(sheet.length, resY);
  mark->sheetHeight = imp_PixelsFromTenths(sheet.width, resX);
  mark->marginLeft = imp_PixelsFromTenths(layout->marginLeft, resX);
  mark->marginRight = imp_PixelsFromTenths(layout->marginRight, resX);
  mark->marginTop = imp_PixelsFromTenths(layout->marginTop, resY);
  mark->marginBottom = imp_PixelsFromTenths(layout->marginBottom, resY);
  // The paper is turned clockwise: its bottom edge becomes the left of this frame, its right edge
  // the bottom, its top the right and its left the top, and the margins move with them.
  mark->sheetBox[0] = mark->marginBottom;
  mark->sheetBox[1] = mark->marginRight;
  mark->sheetBox[2] = mark->sheetWidth - mark->marginTop;
  mark->sheetBox[3] = mark->sheetHeight - mark->marginLeft;
  mark->pageLandscape = layout->pageLandscape;

  int32_t alignment = layout->cellAlignment;
  // An unknown alignment is centred here, whereas imp_ComputeTransform treats it as the top left
  // corner.
  if (alignment < 0 || alignment > 4) alignment = 4;
  if ((pageIndex & 1) != 0 && alignment != 4) {
    // Facing pages mirror each other across the fold.
    static const int32_t turned[4] = {3, 2, 1, 0};
    static const int32_t upright[4] = {1, 0, 3, 2};
    // The tables swap top and bottom for landscape pages, left and right for portrait ones: on an
    // odd portrait page, corner 0 becomes 1.
    alignment = layout->pageLandscape != 0 ? turned[alignment] : upright[alignment];
  }
  mark->alignment = alignment;
  // The gutter lies across the fold, along the paper's length, hence the vertical resolution.
  mark->gutter = layout->bookletGutterOn != 0 ? imp_PixelsFromTenths(layout->bookletGutter, resY) : 0;
  mark->rotate180 = layout->rotate180;
  mark->reduceToFit = layout->reduceToFit;
  mark->shiftOn = layout->shiftOn;
  mark->shiftX = imp_PixelsFromTenths(layout->shiftX, resX);
  mark->shiftY = imp_PixelsFromTenths(layout->shiftY, resY);
  mark->pageIndex = pageIndex;
  mark->insert = insert;
  return 0;
}

int imp_PosterMarkSegments(const PAGELAYOUT* layout, IMPSEGMENT segments[kImpPosterMarks]) {
  if (layout == nullptr || segments == nullptr) return -1;
  IMPOSEPARAMS p;
  if (imp_BuildParams(layout, &p) != 0) return -1;
  const int32_t resX = ImpResolution(layout->resolutionX);
  const int32_t resY = ImpResolution(layout->resolutionY);
  // Top-down sheet pixels of the printable area.
  const float left = p.sheetBox[0], right = p.sheetBox[2];
  const float top = p.sheetHeight - p.sheetBox[3], bottom = p.sheetHeight - p.sheetBox[1];
  const float lx = imp_PixelsFromTenths(kImpMarkLength, resX);
  const float ly = imp_PixelsFromTenths(kImpMarkLength, resY);
  // Marks from two corners must not meet. At 600 dots per inch each is about 236.2 pixels long, so
  // the area has to be more than about 472.4 pixels wide and high.
  if (!(right - left > 2 * lx) || !(bottom - top > 2 * ly)) return -1;
  const float midX = (left + right) / 2, midY = (top + bottom) / 2;
  // Each row is x0, y0, x1, y1, starting on the area's edge. The marks run along the edges or
  // inwards, so none leaves the area.
  const float lines[kImpPosterMarks][4] = {
      {left, top, left + lx, top},          {left, top, left, top + ly},
      {right, top, right - lx, top},        {right, top, right, top + ly},
      {left, bottom, left + lx, bottom},    {left, bottom, left, bottom - ly},
      {right, bottom, right - lx, bottom},  {right, bottom, right, bottom - ly},
      {midX, top, midX, top + ly},          {midX, bottom, midX, bottom - ly},
      {left, midY, left + lx, midY},        {right, midY, right - lx, midY},
  };
  for (int i = 0; i < kImpPosterMarks; ++i) {
    // Scaling by 16 before rounding keeps a sixteenth of a pixel: 236.22 becomes 3780.
    segments[i].x0 = static_cast<int32_t>(std::lround(lines[i][0] * 16));
    segments[i].y0 = static_cast<int32_t>(std::lround(lines[i][1] * 16));
    segments[i].x1 = static_cast<int32_t>(std::lround(lines[i][2] * 16));
    segments[i].y1 = static_cast<int32_t>(std::lround(lines[i][3] * 16));
  }
  return 0;
}

IMPMARKPEN imp_MarkPen(int32_t resolutionX, int32_t resolutionY) {
  const int32_t rx = resolutionX > 0 ? resolutionX : kImpDefaultResolution;
  const int32_t ry = resolutionY > 0 ? resolutionY : kImpDefaultResolution;
  IMPMARKPEN pen{};
  // A quarter point on each axis.
  pen.lineWidth = (static_cast<float>(rx) / 288.0f + static_cast<float>(ry) / 288.0f) / 2;
  // 40 on and 10 off at 600 dots per inch.
  pen.dashOn = 40.0f * static_cast<float>(rx) / 600.0f;
  // Both dash lengths follow the horizontal resolution alone, even for vertical marks; at 1200
  // dots per inch they are 80 and 20.
  pen.dashOff = 10.0f * static_cast<float>(rx) / 600.0f;
  pen.lineJoin = 2;
  pen.lineCap = 2;
  pen.drawMode = 1;
  pen.rop = 13;
  pen.colour = 0;
  return pen;
}
