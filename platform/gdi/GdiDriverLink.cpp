// The engine side of the printer contexts' driver links.
#include "platform/gdi/GdiDriverLink.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/gdi/GdiDriverSession.h"

// Carries a printer context's documents, pages and drawing to a printer driver through one
// session. A link is opened, takes documents and their pages, and is closed, which also ends a
// document left open. Drawing calls build engine paths, strings or bitmaps, shift them by the
// device's physical offset, send them to the session's surface and delete them again. The clip and
// the identity transform live as long as the link and are shared by those calls.
struct GDI_DriverLink {
  GDI_DriverSession session;
  // Follows the result of StartDoc and is cleared by GDI_LinkEndDoc; closing the link reads it to
  // decide whether a document must be aborted.
  bool inDoc = false;
  CLIPOBJ* clip = EngCreateClip();
  XFORMOBJ* identity = GDI_CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  ~GDI_DriverLink() {
    EngDeleteClip(clip);
    GDI_DeleteXform(identity);
  }
};

namespace {

// The low byte is the foreground mix and the next one the background mix; both copy the brush.
constexpr MIX kLinkCopyPen = R2_COPYPEN | (R2_COPYPEN << 8);

// COLORREF to the engine's 0x00RRGGBB.
ULONG LinkColour(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// FIX counts sixteenths of a pixel, so 2.5 becomes 40.
POINTFIX LinkFix(double x, double y) {
  return POINTFIX{static_cast<FIX>(std::lround(x * 16)), static_cast<FIX>(std::lround(y * 16))};
}

// Fills and strokes a path as the context's brush and pen ask.
bool LinkPaintPath(GDI_DriverLink* link, PATHOBJ* path, const GDI_LinkPaint& paint, FLONG fillMode) {
  // The fill comes first so that the stroke lies on top of its edge. A failed fill skips the
  // stroke, and with neither brush nor pen the call succeeds without drawing.
  SURFOBJ* so = link->session.so;
  POINTL origin{0, 0};
  bool ok = true;
  if (!paint.brushNull) {
    BRUSHOBJ* brush = GDI_CreateSolidBrush(LinkColour(paint.brushColour));
    ok = GDI_FillPath(so, path, link->clip, brush, &origin, kLinkCopyPen, fillMode) != 0;
    GDI_DeleteBrush(brush);
  }
  if (ok && !paint.penNull) {
    BRUSHOBJ* pen = GDI_CreateSolidBrush(LinkColour(paint.penColour));
    LINEATTRS attrs{};
    attrs.iJoin = JOIN_ROUND;
    attrs.iEndCap = ENDCAP_ROUND;
    // A pen wider than a pixel is a geometric one, centred on the edges.
    if (paint.penWidth > 1) {
      // elWidth is a union: LA_GEOMETRIC makes the engine read its float member, while a cosmetic
      // line uses the integer one.
      attrs.fl = LA_GEOMETRIC;
      attrs.elWidth.e = static_cast<FLOATL>(paint.penWidth);
    } else {
      attrs.elWidth.l = 1;
    }
    ok = GDI_StrokePath(so, path, link->clip, link->identity, pen, &origin, &attrs, kLinkCopyPen) != 0;
    GDI_DeleteBrush(pen);
  }
  return ok;
}

bool LinkReady(GDI_DriverLink* link) { return link != nullptr && link->session.so != nullptr; }

// The engine font of a LOGFONTW's face, weight and height.
FONTOBJ* LinkFont(const GDI_LinkFont& f) {
  const bool bold = f.weight >= 600;
  // A negative height is the em height itself, so -40 asks for an em of 40; a positive one is the
  // height of the whole cell and has to be converted below.
  if (f.height < 0) return GDI_CreateFont(f.face, -f.height, bold, f.italic);
  const LONG cell = f.height == 0 ? 16 : f.height;
  // A trial font with the cell height as its em shows how much the face grows. For a cell of 40
  // whose trial font spans 46, the em becomes 40 * 40 / 46 = 34, which spans about 39.
  FONTOBJ* probe = GDI_CreateFont(f.face, cell, bold, f.italic);
  const IFIMETRICS* ifi = probe != nullptr ? FONTOBJ_pifi(probe) : nullptr;
  const LONG span = ifi != nullptr ? ifi->fwdWinAscender + ifi->fwdWinDescender : 0;
  GDI_DeleteFont(probe);
  // A cell height is the em height grown by the face's ascent and descent.
  return GDI_CreateFont(f.face, span > 0 ? std::max<LONG>(1, cell * cell / span) : cell, bold, f.italic);
}

// The glyphs' outlines turned by angle about the text's top left (x, y).
bool LinkTurnedText(GDI_DriverLink* link, FONTOBJ* font, int32_t x, int32_t y, const char16_t* text, int length,
                    double angle, uint32_t colour) {
  // The whole text is gathered into one path of turned outlines and filled once, instead of going
  // through GDI_TextOut.
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  const double ascent = ifi != nullptr ? ifi->fwdWinAscender : 0;
  // At 90 degrees c is 0 and s is 1, so a text point (tx, ty) lands on (x + ty, y - tx) and the
  // line runs up the page.
  const double c = std::cos(angle), s = std::sin(angle);
  // A point of the unturned text (from its top left, y down) on the device.
  auto turn = [&](double tx, double ty) { return LinkFix(x + tx * c + ty * s, y - tx * s + ty * c); };
  // Laid out from (0, 0), so each glyph's ptl.x is its distance along the unturned line; the place
  // on the page is added only by turn.
  STROBJ* str = GDI_CreateString(font, text, static_cast<ULONG>(length), POINTL{0, 0});
  PATHOBJ* path = EngCreatePath();
  bool ok = str != nullptr && path != nullptr;
  STROBJ_vEnumStart(str);
  for (bool more = ok; more;) {
    ULONG count = 0;
    GLYPHPOS* at = nullptr;
    // The result tells whether more batches follow, so the glyphs just returned are handled even
    // when it is false. The path records below work the same way.
    more = STROBJ_bEnum(str, &count, &at) != 0;
    for (ULONG i = 0; i < count; ++i) {
      HGLYPH g = at[i].hg;
      void* outline = nullptr;
      // A glyph that yields no outline is left out; the others keep their places, as these come
      // from the string.
      if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &g, &outline) != 1 || outline == nullptr) continue;
      auto* glyph = static_cast<PATHOBJ*>(outline);
      const double gx = at[i].ptl.x;
      PATHOBJ_vEnumStart(glyph);
      for (bool records = true; records;) {
        PATHDATA pd{};
        records = PATHOBJ_bEnum(glyph, &pd) != 0;
        // Outline points are sixteenths of a pixel from the baseline, y downwards. With an ascent
        // of 30, a y of -160 is 10 pixels above the baseline and so 20 below the text's top.
        std::vector<POINTFIX> points;
        for (ULONG k = 0; k < pd.count; ++k)
          points.push_back(turn(gx + pd.pptfx[k].x / 16.0, ascent + pd.pptfx[k].y / 16.0));
        size_t first = 0;
        // Only a record that begins a subpath has a starting point to move to; in a continuing
        // record every point extends the current figure.
        if ((pd.flags & PD_BEGINSUBPATH) != 0 && !points.empty()) {
          PATHOBJ_bMoveTo(path, points[0]);
          first = 1;
        }
        if (points.size() > first) {
          const auto n = static_cast<ULONG>(points.size() - first);
          if ((pd.flags & PD_BEZIERS) != 0) PATHOBJ_bPolyBezierTo(path, points.data() + first, n);
          else PATHOBJ_bPolyLineTo(path, points.data() + first, n);
        }
        if ((pd.flags & PD_CLOSEFIGURE) != 0) PATHOBJ_bCloseFigure(path);
      }
    }
  }
  // All glyphs share one path, so the winding rule is used: with the alternate rule, places where
  // neighbouring glyphs overlap would turn into holes.
  if (ok) {
    const GDI_LinkPaint fill{true, 0, 0, false, colour};
    ok = LinkPaintPath(link, path, fill, FP_WINDINGMODE);
  }
  EngDeletePath(path);
  GDI_DeleteString(str);
  return ok;
}

}  // namespace

// On success the caller owns the link and gives it back through GDI_CloseDriverLink. On failure
// the result is null; why must point to a string, as it is written without a test.
GDI_DriverLink* GDI_OpenDriverLink(const std::string& file, uint32_t printer, const std::u16string& device,
                                   const uint8_t* devmode, size_t size, std::string* why) {
  auto* link = new (std::nothrow) GDI_DriverLink;
  if (link == nullptr) {
    *why = "no memory";
    return nullptr;
  }
  // The printer, device name and devmode are stored first because enabling takes no arguments and
  // works from the session.
  GDI_DriverSession& s = link->session;
  s.printer = printer;
  s.deviceName = device;
  s.devmode.assign(devmode, devmode + size);
  // Nothing has been enabled at this point, so unloading and deleting are enough.
  if (!s.Load(file, why)) {
    s.Unload();
    delete link;
    return nullptr;
  }
  if (!s.EnablePdevAndSurface()) {
    *why = s.pdev == nullptr ? "DrvEnablePDEV made no device context" : "DrvEnableSurface made no surface";
    // The reason is chosen before this call, since it depends on s.pdev and closing deletes the
    // link with its session.
    GDI_CloseDriverLink(link);
    return nullptr;
  }
  return link;
}

void GDI_CloseDriverLink(GDI_DriverLink* link) {
  if (link == nullptr) return;
  GDI_DriverSession& s = link->session;
  // Teardown runs backwards: the open document is aborted while its surface still exists, then the
  // surface and device go, then the driver, and the link's memory last.
  if (link->inDoc && s.so != nullptr) s.EndDoc(ED_ABORTDOC);
  s.DisablePdevAndSurface();
  s.Unload();
  delete link;
}

int GDI_LinkEscape(GDI_DriverLink* link, int code, int inSize, const void* in, int outSize, void* out) {
  if (link == nullptr || link->session.so == nullptr || inSize < 0 || outSize < 0) return 0;
  // The driver answers in 32 bits; a negative answer comes back as such.
  const ULONG r = link->session.Escape(static_cast<ULONG>(code), static_cast<ULONG>(inSize), const_cast<void*>(in),
                                       static_cast<ULONG>(outSize), out);
  // Going through int32_t makes 0xFFFFFFFF come back as -1 whatever the width of ULONG.
  return static_cast<int>(static_cast<int32_t>(r));
}

bool GDI_LinkStartDoc(GDI_DriverLink* link, const char16_t* documentName, uint32_t job) {
  if (link == nullptr || link->session.so == nullptr) return false;
  // The session takes a writable pointer, so it gets a local copy of the name; a null name becomes
  // an empty one.
  std::u16string name = documentName != nullptr ? documentName : u"";
  link->inDoc = link->session.StartDoc(name.data(), job) != 0;
  return link->inDoc;
}

bool GDI_LinkStartPage(GDI_DriverLink* link) {
  return link != nullptr && link->session.so != nullptr && link->session.StartPage() != 0;
}

bool GDI_LinkSendPage(GDI_DriverLink* link) {
  return link != nullptr && link->session.so != nullptr && link->session.SendPage() != 0;
}

bool GDI_LinkEndDoc(GDI_DriverLink* link, bool abort) {
  if (link == nullptr || link->session.so == nullptr) return false;
  // Cleared whatever the driver answers, so closing the link does not abort the same document
  // again.
  link->inDoc = false;
  return link->session.EndDoc(abort ? ED_ABORTDOC : 0) != 0;
}

// The new devmode has to be in the session before enabling. Drawing calls read the surface and
// offsets from the session each time, so they keep no stale pointer across a reset.
bool GDI_LinkReset(GDI_DriverLink* link, const uint8_t* devmode, size_t size) {
  if (link == nullptr || devmode == nullptr) return false;
  link->session.devmode.assign(devmode, devmode + size);
  return link->session.EnablePdevAndSurface();
}

// Needs the device but not a surface. The values are filled in by position, so their order must
// match the fields of GDI_LinkCaps.
bool GDI_LinkDeviceCaps(const GDI_DriverLink* link, GDI_LinkCaps* caps) {
  if (link == nullptr || link->session.pdev == nullptr || caps == nullptr) return false;
  const GDIINFO& i = link->session.info;
  const auto n = [](ULONG v) { return static_cast<int32_t>(v); };
  *caps = GDI_LinkCaps{n(i.ulTechnology), n(i.ulHorzSize),     n(i.ulVertSize),     n(i.ulHorzRes),
                       n(i.ulVertRes),    n(i.ulLogPixelsX),   n(i.ulLogPixelsY),   n(i.cBitsPixel),
                       n(i.cPlanes),      n(i.ulNumColors),    n(i.ulAspectX),      n(i.ulAspectY),
                       n(i.ulAspectXY),   i.szlPhysSize.cx,    i.szlPhysSize.cy,    i.ptlPhysOffset.x,
                       i.ptlPhysOffset.y};
  return true;
}

bool GDI_LinkPolygon(GDI_DriverLink* link, const int32_t* xy, int count, const GDI_LinkPaint& paint) {
  if (!LinkReady(link) || xy == nullptr || count < 2) return false;
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return false;
  // Drawing coordinates start at the printable area and the surface at the paper's corner. With an
  // offset of (100, 50), the point (10, 20) is drawn at (110, 70).
  const POINTL o = link->session.info.ptlPhysOffset;
  std::vector<POINTFIX> rest;
  // The first point goes to the move, the rest to the lines. Closing the figure adds the last
  // edge, so the caller need not repeat the first point.
  for (int i = 1; i < count; ++i)
    rest.push_back(POINTFIX{FixFromLong(xy[2 * i] + o.x), FixFromLong(xy[2 * i + 1] + o.y)});
  PATHOBJ_bMoveTo(path, POINTFIX{FixFromLong(xy[0] + o.x), FixFromLong(xy[1] + o.y)});
  PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
  PATHOBJ_bCloseFigure(path);
  // With the alternate rule, areas that a self-crossing outline encloses twice stay unfilled.
  const bool ok = LinkPaintPath(link, path, paint, FP_ALTERNATEMODE);
  EngDeletePath(path);
  return ok;
}

bool GDI_LinkEllipse(GDI_DriverLink* link, const int32_t box[4], const GDI_LinkPaint& paint) {
  if (!LinkReady(link) || box == nullptr) return false;
  PATHOBJ* path = EngCreatePath();
  if (path == nullptr) return false;
  // The pen's width lies inside the box: its centre line half a width in.
  const double inset = paint.penNull || paint.penWidth <= 1 ? 0.5 : paint.penWidth / 2.0;
  const POINTL o = link->session.info.ptlPhysOffset;
  // For a box from 0 to 100 and a pen of 10, the centre line runs from 5 to 95 and the stroke
  // reaches 0 and 100. A thin pen runs from 0.5 to 99.5, the centres of the first and last pixels.
  const POINTFIX a = LinkFix(box[0] + o.x + inset, box[1] + o.y + inset);
  const POINTFIX b = LinkFix(box[2] + o.x - inset, box[3] + o.y - inset);
  GDI_PathAddEllipse(path, RECTFX{a.x, a.y, b.x, b.y});
  const bool ok = LinkPaintPath(link, path, paint, FP_ALTERNATEMODE);
  EngDeletePath(path);
  return ok;
}

bool GDI_LinkText(GDI_DriverLink* link, int32_t x, int32_t y, const char16_t* text, int length,
                  const GDI_LinkFont& font, uint32_t colour) {
  if (!LinkReady(link) || text == nullptr || length < 0) return false;
  // Empty text succeeds before a font is made.
  if (length == 0) return true;
  FONTOBJ* f = LinkFont(font);
  if (f == nullptr) return false;
  // Shifted once here for both branches; LinkTurnedText expects surface coordinates.
  x += link->session.info.ptlPhysOffset.x;
  y += link->session.info.ptlPhysOffset.y;
  bool ok;
  if (font.escapement % 3600 != 0) {
    ok = LinkTurnedText(link, f, x, y, text, length, font.escapement / 10.0 * 3.14159265358979323846 / 180.0,
                        colour);
  } else {
    const IFIMETRICS* ifi = FONTOBJ_pifi(f);
    // The string is placed by its baseline while y is the top of the text, so the ascent is added.
    const LONG baseline = y + (ifi != nullptr ? ifi->fwdWinAscender : 0);
    STROBJ* str = GDI_CreateString(f, text, static_cast<ULONG>(length), POINTL{x, baseline});
    BRUSHOBJ* brush = GDI_CreateSolidBrush(LinkColour(colour));
    POINTL origin{0, 0};
    ok = str != nullptr && GDI_TextOut(link->session.so, str, f, link->clip, brush, &origin, kLinkCopyPen) != 0;
    GDI_DeleteBrush(brush);
    GDI_DeleteString(str);
  }
  GDI_DeleteFont(f);
  return ok;
}

bool GDI_LinkPicture(GDI_DriverLink* link, int32_t width, int32_t height, const uint8_t* rows,
                     const int32_t source[4], const int32_t target[4], uint32_t rop3) {
  if (!LinkReady(link) || rows == nullptr || width <= 0 || height <= 0) return false;
  SURFOBJ* picture = EngLockSurface(EngCreateBitmap(SIZEL{width, height}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  if (picture == nullptr) return false;
  // Source rows are padded to four bytes: a width of 5 takes 15 bytes and a stride of 16. Only the
  // pixel bytes are copied, as the bitmap steps by its own lDelta.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  auto* bits = static_cast<uint8_t*>(picture->pvScan0);
  for (int32_t r = 0; r < height; ++r)
    std::copy(rows + stride * static_cast<size_t>(r), rows + stride * static_cast<size_t>(r) + size_t(width) * 3,
              bits + static_cast<ptrdiff_t>(r) * picture->lDelta);
  const POINTL o = link->session.info.ptlPhysOffset;
  // Only the target is shifted by the offset; the source rectangle counts in the picture's own
  // pixels.
  RECTL to{target[0] + o.x, target[1] + o.y, target[2] + o.x, target[3] + o.y};
  RECTL from{source[0], source[1], source[2], source[3]};
  // The three-operand code's byte is both halves of the four-operand one.
  const ROP4 rop = ((rop3 >> 16) & 0xFF) * 0x101;
  const bool ok =
      GDI_StretchBltROP(link->session.so, picture, nullptr, link->clip, nullptr, &to, &from, COLORONCOLOR, nullptr, rop) != 0;
  EngDeleteSurface(picture->hsurf);
  return ok;
}
