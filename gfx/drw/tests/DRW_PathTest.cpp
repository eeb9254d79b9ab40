// Path calls through the engine stand-in (GDI_FillPath and friends call the
// driver's hooked DrvFillPath, DrvStrokePath and DrvStrokeAndFillPath) and
// the recording library's call log: the steps before drawing, rectangle
// fills against a rectangle clip, ellipses, rectangles and general paths,
// Bezier records, fill options and the axis of geometric pens.  Paths sent
// as commands are read back from the log into figures and compared with
// the figures the engine was given.
#include <algorithm>
#include <functional>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Path.h"
#include "gfx/drw/tests/DRW_TestDoubles.h"
#include "platform/lasterror/LastError.h"

namespace {

// Sixteen units make one pixel, so 12.25 becomes 196. The cast drops whatever is finer than a
// sixteenth, so expected values have to be multiples of 1/16 to survive the way there and back.
FIX Fx(double pixels) { return static_cast<FIX>(pixels * 16.0); }

// A line without a space comes back whole: find then gives npos, and substr takes everything from
// the start.
std::string NameOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Order and repeats are kept, so comparing with a list of names checks the sequence of calls and
// not just their presence.
std::vector<std::string> NamesOf(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(NameOf(l));
  return out;
}

// Every real of a log line, in order.
std::vector<float> RealsOf(const std::string& line) {
  std::vector<float> out;
  // FiguresOf pairs these reals from the first one on, so an argument that is no real, such as the
  // point count of a line command, must add nothing here or every x and y would swap places.
  for (const std::string& a : DrwArgs(line))
    for (float f : DrwReals(a)) out.push_back(f);
  return out;
}

// A figure as the library receives it: its points in 28.4, whether each
// begins a Bezier's three, and whether it was closed.
struct Figure {
  std::vector<POINTFIX> points;
  std::vector<int> bezier;
  bool closed = false;
  // The sizes are compared first because the loop indexes both point lists by this figure's count.
  // Points are compared as exact 28.4 integers, with no tolerance.
  bool operator==(const Figure& o) const {
    if (points.size() != o.points.size() || bezier != o.bezier || closed != o.closed) return false;
    for (size_t i = 0; i < points.size(); ++i)
      if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
    return true;
  }
};

// Reads the figures back from the path commands of the log.
std::vector<Figure> FiguresOf(const std::vector<std::string>& log) {
  std::vector<Figure> out;
  for (const std::string& l : log) {
    const std::string name = NameOf(l);
    const std::vector<float> v = RealsOf(l);
    // Each move opens a new figure, and the commands up to the next move go to that one.
    if (name == "QR_MovePoint") out.emplace_back();
    // Commands ahead of the first move belong to no figure; without this test out.back() would be
    // called on an empty vector.
    if (out.empty()) continue;
    if (name == "QR_ClosePath") out.back().closed = true;
    if (name != "QR_MovePoint" && name != "QR_AddLinePath" && name != "QR_AddBezierPath") continue;
    // Written as i + 1 < size so that an empty list ends the loop at once and an odd last real is
    // dropped instead of being read past the end.
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      out.back().points.push_back(POINTFIX{Fx(v[i]), Fx(v[i + 1])});
      // Each point of a Bezier command is marked, all three of a curve: four curves give twelve
      // ones, while moves and lines give zeros.
      out.back().bezier.push_back(name == "QR_AddBezierPath" ? 1 : 0);
    }
  }
  return out;
}

// Row vectors: (x, y) · [a b; c d] + (tx, ty).
void Map(const IMPMATRIX& m, float x, float y, float* ox, float* oy) {
  *ox = m.a * x + m.c * y + m.tx;
  *oy = m.b * x + m.d * y + m.ty;
}

class DrwPath : public DrwEngineFixture {
 protected:
  // Needs at least one point, since front() is taken unasked. Four corners become a move, three
  // lines and a close; the start is not repeated at the end.
  PATHOBJ* Fixed(const std::vector<POINTFIX>& points) {
    PATHOBJ* p = Keep(EngCreatePath());
    PATHOBJ_bMoveTo(p, points.front());
    PATHOBJ_bPolyLineTo(p, points.data() + 1, static_cast<ULONG>(points.size() - 1));
    PATHOBJ_bCloseFigure(p);
    return p;
  }
  PATHOBJ* Ellipse(double left, double top, double right, double bottom) {
    PATHOBJ* p = Keep(EngCreatePath());
    GDI_PathAddEllipse(p, RECTFX{Fx(left), Fx(top), Fx(right), Fx(bottom)});
    return p;
  }
  // Neither a rectangle nor an ellipse, so it has to go out as a general path ending in
  // QR_DrawPath.
  PATHOBJ* Triangle() { return Polygon({{10, 10}, {60, 15}, {30, 70}}); }
  LINEATTRS Cosmetic() const {
    LINEATTRS a{};
    // The width is a union: a cosmetic pen keeps it as an integer in l, a geometric one as a real
    // in e. The zeroed rest leaves the pen without a style array.
    a.elWidth.l = 1;
    return a;
  }
  // The pen is returned by value and tests hand its address to Stroke, so it has to be kept in a
  // variable that outlives the call.
  LINEATTRS Geometric(ULONG join = JOIN_MITER) const {
    LINEATTRS a{};
    a.fl = LA_GEOMETRIC;
    a.iJoin = join;
    a.elWidth.e = 4.0f;
    a.eMiterLimit = 10.0f;
    return a;
  }
  // The fixture owns what is returned here; it stays valid until TearDown, so callers must not
  // delete it.
  XFORMOBJ* Xform(const XFORML& m) {
    xforms_.push_back(GDI_CreateXform(m));
    return xforms_.back();
  }
  void TearDown() override {
    // Runs after a failed ASSERT too, since that leaves just the test body, so transforms are
    // freed on early exits as well. They go before the base fixture is taken down.
    for (XFORMOBJ* x : xforms_) GDI_DeleteXform(x);
    DrwEngineFixture::TearDown();
  }
  BOOL Fill(PATHOBJ* path, CLIPOBJ* clip = nullptr, FLONG options = FP_ALTERNATEMODE) {
    // The mix holds the foreground operation in its low byte and the background operation in the
    // next one; both are set to R2_COPYPEN.
    return GDI_FillPath(so_, path, clip, Solid(0x204060), &origin_, R2_COPYPEN << 8 | R2_COPYPEN, options);
  }
  BOOL Stroke(PATHOBJ* path, LINEATTRS* pen, XFORMOBJ* xform = nullptr, CLIPOBJ* clip = nullptr) {
    return GDI_StrokePath(so_, path, clip, xform, Solid(0x0000FF), &origin_, pen, R2_COPYPEN << 8 | R2_COPYPEN);
  }
  BOOL StrokeAndFill(PATHOBJ* path, LINEATTRS* pen, FLONG options = FP_WINDINGMODE) {
    // No clip and no transform are passed. Pen and brush have different colours so that a test can
    // tell which of the two was sent first.
    return GDI_StrokeAndFillPath(so_, path, nullptr, nullptr, Solid(0x0000FF), pen, Solid(0x00FF00), &origin_,
                                 R2_COPYPEN << 8 | R2_COPYPEN, options);
  }
  // The reals of the one call of that name.
  std::vector<float> Only(const char* name) const {
    const auto calls = qrd_.Calls(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. The empty answer for no call keeps calls[0] from being read.
    EXPECT_EQ(1u, calls.size()) << name;
    return calls.empty() ? std::vector<float>{} : RealsOf(calls[0]);
  }
  std::string Argument(const char* name) const {
    const auto calls = qrd_.Calls(name);
    // Takes the last call of that name, unlike Only. An empty string means it was never sent,
    // which several tables expect on purpose.
    return calls.empty() ? "" : DrwArgs(calls.back()).at(0);
  }

  std::vector<XFORMOBJ*> xforms_;
  // Holds the drawing state while a case runs without a document: swapping it with pdev_.drawState
  // leaves null there, and a second swap puts the state back.
  DRAWSTATE* savedState_ = nullptr;
};

// Each row upsets one step, and the counts tell how far the call came. Failing image bands give
// one flush and no page; a page that cannot be opened gives one of each and no commands; a clip
// that cannot be set stops after the clip commands and answers 0 instead of DDI_ERROR.
TEST_F(DrwPath, StepsBeforeTheDrawingDecideTheAnswer) {
  GFXPDEV stranger{};
  const struct {
    const char* what;
    std::function<void()> setUp;
    bool rectangle;  // a rectangle sticking out of the clip, else a triangle
    BOOL result;
    size_t flushes, pages;
    std::vector<std::string> sent;  // clip and drawing commands
  } cases[] = {
      {"drawn", [] {}, false, 1, 1, 1,
       {"QR_InitClip", "QR_SetRectangleClip", "QR_InitPath", "QR_MovePoint", "QR_AddLinePath", "QR_ClosePath",
        "QR_SetDrawMode", "QR_DrawPath"}},
      {"a device context that is not the driver's", [&] { so_->dhpdev = &stranger; }, false, DDI_ERROR, 0, 0, {}},
      {"a failed document", [&] { pdev_.stateFlags |= kPdevDocumentError; }, false, DDI_ERROR, 0, 0, {}},
      {"no document", [&] { std::swap(pdev_.drawState, savedState_); }, false, DDI_ERROR, 0, 0, {}},
      {"the image bands fail to go out", [] { drwDoubles().flushResult = -1; }, false, DDI_ERROR, 1, 0, {}},
      {"the page draws nothing", [] { drwDoubles().suppressed = 1; }, false, 1, 1, 0, {}},
      {"the page cannot be opened", [] { drwDoubles().ensureResult = -1; }, false, DDI_ERROR, 1, 1, {}},
      {"the page mode keeps the clip as it is", [] { drwDoubles().unclipped = 1; }, true, 1, 1, 1,
       {"QR_SetDrawMode", "QR_DrawRectangle"}},
      {"the clip cannot be set", [&] { qrd_.fail("QR_SetRectangleClip", 1, -1); }, false, 0, 1, 1,
       {"QR_InitClip", "QR_SetRectangleClip"}},
  };
  CLIPOBJ* clip = Clip({{10, 10, 40, 40}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    // Done before setUp, so that the row's own settings are not wiped, and after the row before
    // it, whose failures would otherwise carry over.
    drwDoubles() = DrwDoubles{};
    c.setUp();
    // Called directly, so that DDI_ERROR, 0 and 1 are seen as the driver returned them.
    const BOOL r = ddi_FillPath(so_, c.rectangle ? Rectangle(5, 5, 50, 50) : Triangle(), clip, Solid(0x102030),
                                &origin_, R2_COPYPEN, FP_ALTERNATEMODE);
    // The upsets are undone before anything is checked, so the next row starts from a working
    // device.
    so_->dhpdev = &pdev_;
    pdev_.stateFlags = 0;
    // Only the row without a document left null here. Swapping in the other rows would take the
    // live state away, as savedState_ is null then.
    if (pdev_.drawState == nullptr) std::swap(pdev_.drawState, savedState_);
    EXPECT_EQ(c.result, r);
    EXPECT_EQ(c.flushes, drwDoubles().flushFlags.size());
    // A failed EXPECT does not stop the test, so the first flag is read only if there was a flush.
    if (!drwDoubles().flushFlags.empty()) {
      EXPECT_EQ(1, drwDoubles().flushFlags[0]);
    }
    EXPECT_EQ(c.pages, static_cast<size_t>(drwDoubles().ensureCalls));
    EXPECT_EQ(c.sent, NamesOf(ClipAndDrawing()));
    if (c.rectangle) {
      // With the clip left alone the rectangle keeps 5 to 50; cut to the clip it would have been
      // 10 to 40.
      EXPECT_EQ((std::vector<float>{5, 5, 50, 50}), Only("QR_DrawRectangle")) << "not cut";
    }
  }
}

// A rectangle needs no clip in the library if its own corners are cut first. With the clip 10 to
// 40, the second row's 8.5 to 45.5 across becomes 10 to 40, while 12.25 to 30.75 down is inside
// and stays. QR_InitClip ends the old clip and no new one follows. A rectangle starting at x = 40
// shares just the edge, so nothing is left to draw.
TEST_F(DrwPath, RectangleFillsAreCutToARectangleClipOrNotDrawnAtAll) {
  const struct {
    const char* what;
    std::vector<POINTFIX> corners;
    std::vector<float> drawn;  // empty: nothing at all is sent
    std::vector<std::string> sent;
  } cases[] = {
      {"sticking out: cut, the clip ended",
       {{Fx(5), Fx(5)}, {Fx(50), Fx(5)}, {Fx(50), Fx(50)}, {Fx(5), Fx(50)}},
       {10, 10, 40, 40},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"corners in 28.4 sticking out",
       {{Fx(8.5), Fx(12.25)}, {Fx(45.5), Fx(12.25)}, {Fx(45.5), Fx(30.75)}, {Fx(8.5), Fx(30.75)}},
       {10, 12.25f, 40, 30.75f},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"reversed corners, sticking out",
       {{Fx(50), Fx(50)}, {Fx(5), Fx(50)}, {Fx(5), Fx(5)}, {Fx(50), Fx(5)}},
       {10, 10, 40, 40},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"inside: drawn unclipped",
       {{Fx(15), Fx(15)}, {Fx(20), Fx(15)}, {Fx(20), Fx(20)}, {Fx(15), Fx(20)}},
       {15, 15, 20, 20},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"reversed corners inside",
       {{Fx(20), Fx(20)}, {Fx(15), Fx(20)}, {Fx(15), Fx(15)}, {Fx(20), Fx(15)}},
       {15, 15, 20, 20},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"a point grows by a 28.4 unit",
       {{Fx(20), Fx(20)}, {Fx(20), Fx(20)}, {Fx(20), Fx(20)}, {Fx(20), Fx(20)}},
       {20, 20, 20.0625f, 20.0625f},
       {"QR_InitClip", "QR_SetDrawMode", "QR_DrawRectangle"}},
      {"wholly outside", {{Fx(100), Fx(100)}, {Fx(120), Fx(100)}, {Fx(120), Fx(120)}, {Fx(100), Fx(120)}}, {}, {}},
      {"touching the clip's edge", {{Fx(40), Fx(10)}, {Fx(60), Fx(10)}, {Fx(60), Fx(20)}, {Fx(40), Fx(20)}}, {}, {}},
  };
  CLIPOBJ* clip = Clip({{10, 10, 40, 40}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    // The rectangle clip is in force when the fill comes.
    ASSERT_EQ(1, drw_EmitClipOnly(&pdev_, clip, nullptr));
    // Clears the commands that set the clip up, so that the log holds those of the fill alone.
    qrd_.reset();
    ASSERT_TRUE(Fill(Fixed(c.corners), clip));
    EXPECT_EQ(c.sent, NamesOf(ClipAndDrawing()));
    if (c.drawn.empty()) {
      EXPECT_TRUE(qrd_.Log().empty()) << "no pen, brush or clip either";
      // Only() would report a failure here, since no rectangle call exists.
      continue;
    }
    EXPECT_EQ(c.drawn, Only("QR_DrawRectangle"));
    EXPECT_EQ("2", Argument("QR_SetDrawMode"));
  }
}

// Bounds 10, 20, 50, 40 give the centre (30, 30), the radii 20 and 10 and an arc from 0 to 360.
// With the bottom at 20 the height is zero, and the fill goes out as the rectangle 10, 20, 50, 20,
// which is not grown.
TEST_F(DrwPath, EllipsesAreDrawnFromTheirBoundsWhenThePenAllows) {
  std::vector<FLOAT_LONG> dashes(2);
  dashes[0].l = dashes[1].l = 3;
  LINEATTRS cosmetic = Cosmetic(), styled = Cosmetic(), geometric = Geometric();
  styled.cstyle = 2;
  // The pen holds a plain pointer into the vector, so dashes must live until the last stroke;
  // cstyle tells how many entries it has.
  styled.pstyle = dashes.data();
  // Given to the strokes so that the transform cannot be what keeps the geometric pen from the
  // ellipse command; the pen alone decides.
  XFORMOBJ* identity = Xform(XFORML{1, 0, 0, 1, 0, 0});
  const std::vector<std::string> figure = {"QR_InitPath", "QR_MovePoint", "QR_AddBezierPath", "QR_ClosePath"};
  const struct {
    const char* what;
    int kind;
    LINEATTRS* pen;
    double bottom;
    // The library's draw mode: 1 strokes, 2 fills and 3 does both.
    const char* mode;
    std::vector<std::string> drawing;
    // Empty when the figures are expected; the drawing command is then QR_DrawPath and the names
    // in drawing are the path commands before it.
    std::vector<float> drawn;
  } cases[] = {
      {"filled", kPathFill, nullptr, 40, "2", {"QR_DrawEllipseArc"}, {30, 30, 20, 10, 0, 360}},
      {"filled flat", kPathFill, nullptr, 20, "2", {"QR_DrawRectangle"}, {10, 20, 50, 20}},
      {"a plain cosmetic pen", kPathStroke, &cosmetic, 40, "1", {"QR_DrawEllipseArc"}, {30, 30, 20, 10, 0, 360}},
      {"stroked and filled", kPathStrokeAndFill, &cosmetic, 40, "3", {"QR_DrawEllipseArc"}, {30, 30, 20, 10, 0, 360}},
      {"a styled pen: its figures", kPathStroke, &styled, 40, "1", figure, {}},
      {"a geometric pen: its figures", kPathStroke, &geometric, 40, "1", figure, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    PATHOBJ* e = Ellipse(10, 20, 50, c.bottom);
    const BOOL r = c.kind == kPathFill     ? Fill(e)
                   : c.kind == kPathStroke ? Stroke(e, c.pen, identity)
                                           : StrokeAndFill(e, c.pen);
    ASSERT_TRUE(r);
    std::vector<std::string> want = {"QR_InitClip"};
    // Path commands come between the clip and the draw mode; a shape drawn from its bounds has
    // none there.
    if (c.drawn.empty()) want.insert(want.end(), c.drawing.begin(), c.drawing.end());
    want.push_back("QR_SetDrawMode");
    if (c.drawn.empty()) {
      want.push_back("QR_DrawPath");
    } else {
      want.push_back(c.drawing[0]);
      EXPECT_EQ(c.drawn, Only(c.drawing[0].c_str()));
    }
    EXPECT_EQ(want, NamesOf(ClipAndDrawing()));
    EXPECT_EQ(c.mode, Argument("QR_SetDrawMode"));
  }
}

// A stroked rectangle takes the rectangle command only as a single figure whose first edge is
// horizontal, with an unstyled pen and no scale. The single point at 30 grows by one 28.4 unit to
// 30.0625 and goes out with join 2, although its pen asks for a miter, which is 1 in the other
// rows.
TEST_F(DrwPath, StrokedRectanglesNeedAPlainPenAndAPointGetsARoundJoin) {
  std::vector<FLOAT_LONG> dashes(2);
  dashes[0].l = dashes[1].l = 3;
  LINEATTRS geometric = Geometric(JOIN_MITER), styled = Cosmetic();
  styled.cstyle = 2;
  styled.pstyle = dashes.data();
  XFORMOBJ* identity = Xform(XFORML{1, 0, 0, 1, 0, 0});
  XFORMOBJ* scale = Xform(XFORML{2, 0, 0, 2, 0, 0});
  const struct {
    const char* what;
    std::function<PATHOBJ*()> path;
    LINEATTRS* pen;
    XFORMOBJ* xform;
    const char* drawing;
    std::vector<float> drawn;
    // An empty string means that no join is sent at all, as with the styled cosmetic pen.
    const char* join;
  } cases[] = {
      {"one point", [&] { return Rectangle(30, 30, 30, 30); }, &geometric, identity, "QR_DrawRectangle",
       {30, 30, 30.0625f, 30.0625f}, "2"},
      {"a rectangle", [&] { return Rectangle(10, 10, 40, 20); }, &geometric, identity, "QR_DrawRectangle",
       {10, 10, 40, 20}, "1"},
      {"a geometric pen under a scale", [&] { return Rectangle(10, 10, 40, 20); }, &geometric, scale, "QR_DrawPath",
       {}, "1"},
      {"a styled pen", [&] { return Rectangle(10, 10, 40, 20); }, &styled, nullptr, "QR_DrawPath", {}, ""},
      {"the first edge vertical", [&] { return Polygon({{10, 10}, {10, 20}, {40, 20}, {40, 10}}); }, &geometric,
       identity, "QR_DrawPath", {}, "1"},
      {"two rectangles",
       [&] {
         // The second rectangle is appended to the first one's path object, so the two figures
         // reach the driver in one call.
         PATHOBJ* p = Rectangle(10, 10, 40, 20);
         const POINTFIX more[3] = {{Fx(60), Fx(10)}, {Fx(60), Fx(20)}, {Fx(50), Fx(20)}};
         PATHOBJ_bMoveTo(p, POINTFIX{Fx(50), Fx(10)});
         PATHOBJ_bPolyLineTo(p, more, 3);
         PATHOBJ_bCloseFigure(p);
         return p;
       },
       &geometric, identity, "QR_DrawPath", {}, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    ASSERT_TRUE(Stroke(c.path(), c.pen, c.xform));
    const auto sent = NamesOf(ClipAndDrawing());
    // Searched for and not compared as a whole list, because the commands around it differ from
    // row to row.
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), c.drawing));
    if (!c.drawn.empty()) {
      EXPECT_EQ(c.drawn, Only(c.drawing));
    }
    EXPECT_EQ(c.join, Argument("QR_SetLineJoin"));
    EXPECT_EQ("1", Argument("QR_SetDrawMode"));
  }
  EXPECT_EQ(JOIN_MITER, geometric.iJoin) << "the caller's line attributes stay as they were";
}

// The axis turns (x, y) into (300 - y, x + 20). Under the scale row (5, -3) first becomes (10, -9)
// and then (309, 30), with the shift 7, 9 left out; under the shift alone (1, 0) becomes (8, 9)
// and then (291, 28).
TEST_F(DrwPath, GeometricPensDrawUnderTheEngineTransformComposedWithTheAxis) {
  const IMPMATRIX axis{0, 1, -1, 0, 300, 20};  // a quarter turn and a shift
  LINEATTRS geometric = Geometric(), cosmetic = Cosmetic();
  const struct {
    const char* what;
    XFORML engine;
    LINEATTRS* pen;
    bool changes;
    bool translates;  // the engine transform's shift is part of it
  } cases[] = {
      {"a scale: its factors only", {2, 0, 0, 3, 7, 9}, &geometric, true, false},
      {"a general transform, shift and all", {0.5f, 0.25f, -0.25f, 0.5f, 7, 9}, &geometric, true, true},
      {"a shift alone", {1, 0, 0, 1, 7, 9}, &geometric, true, true},
      {"the identity", {1, 0, 0, 1, 0, 0}, &geometric, false, false},
      {"a cosmetic pen", {2, 0, 0, 3, 7, 9}, &cosmetic, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    // Gives the stroke an axis to compose with and to put back. The log is cleared afterwards, so
    // the QR_SetAxis calls counted below come from the stroke.
    ASSERT_EQ(0, drw_SetAxis(ds(), axis.a, axis.b, axis.c, axis.d, axis.tx, axis.ty));
    qrd_.reset();
    ASSERT_TRUE(Stroke(Triangle(), c.pen, Xform(c.engine)));
    const auto sent = NamesOf(ClipAndDrawing());
    const auto axes = qrd_.Calls("QR_SetAxis");
    if (!c.changes) {
      EXPECT_TRUE(axes.empty());
      continue;
    }
    // One call sets the composed axis and one restores the old one. ASSERT is needed because both
    // are indexed below.
    ASSERT_EQ(2u, axes.size());
    const std::vector<float> composed = RealsOf(axes[0]);
    ASSERT_EQ(6u, composed.size());
    const IMPMATRIX t0{composed[0], composed[1], composed[2], composed[3], composed[4], composed[5]};
    const std::vector<std::string> tail = {"QR_SetAxis", "QR_SetDrawMode", "QR_DrawPath", "QR_SetAxis"};
    // Guards the sent.end() - 4 that follows, which would step before the start of a shorter list.
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(tail, std::vector<std::string>(sent.end() - 4, sent.end())) << "set around the drawing only";
    // The composed axis takes a point where the engine transform and then
    // the axis would.
    const XFORML& e = c.engine;
    const IMPMATRIX first{e.eM11, e.eM12, e.eM21, e.eM22, c.translates ? e.eDx : 0, c.translates ? e.eDy : 0};
    // The origin and the two unit points settle all six values of the matrix; the last point adds
    // a negative coordinate and a mix of both axes.
    for (const auto& p : std::vector<std::pair<float, float>>{{0, 0}, {1, 0}, {0, 1}, {5, -3}}) {
      float x1, y1, x2, y2, x3, y3;
      Map(first, p.first, p.second, &x1, &y1);
      Map(axis, x1, y1, &x2, &y2);
      Map(t0, p.first, p.second, &x3, &y3);
      EXPECT_FLOAT_EQ(x2, x3);
      EXPECT_FLOAT_EQ(y2, y3);
    }
    const std::vector<float> restored = RealsOf(qrd_.Calls("QR_SetAxis").back());
    EXPECT_EQ((std::vector<float>{axis.a, axis.b, axis.c, axis.d, axis.tx, axis.ty}), restored);
  }
}

// Point lists are compared exactly, so a point lost or sent twice where one record ends and the
// next begins would show.
TEST_F(DrwPath, FiguresReachTheLibraryAsTheEngineGaveThem) {
  PATHOBJ* p = Keep(EngCreatePath());
  std::vector<Figure> want(2);
  // A closed run of more points than one record carries, off whole pixels.
  std::vector<POINTFIX> run;
  // Each x lies 3/16 above a whole pixel and each y 5/16 below one: the second point is 1619,
  // 3307, or 101.1875, 206.6875 in pixels. Sixteenths are exact in a float, so reading them back
  // from the log loses nothing.
  for (int i = 0; i < 60; ++i) run.push_back(POINTFIX{Fx(100 + i) + 3, Fx(200 + (i * 7) % 13) - 5});
  PATHOBJ_bMoveTo(p, run[0]);
  PATHOBJ_bPolyLineTo(p, run.data() + 1, 59);
  PATHOBJ_bCloseFigure(p);
  want[0].points = run;
  want[0].bezier.assign(60, 0);
  // Closing adds no point of its own, so the figure still has 60.
  want[0].closed = true;
  // An open figure of lines, Beziers and lines.
  const std::vector<POINTFIX> lines = {{Fx(10), Fx(10)}, {Fx(20), Fx(10)}, {Fx(20), Fx(30)}};
  std::vector<POINTFIX> curves;
  // Twelve points make four curves. The first one starts from the path's current point, (20, 30),
  // which is not given again.
  for (int i = 0; i < 12; ++i) curves.push_back(POINTFIX{Fx(20 + 3 * i), Fx(30 + (i % 3) * 4) + 1});
  const POINTFIX last{Fx(5), Fx(5)};
  // Moving on without a close leaves this figure open; it ends with 3 + 12 + 1 = 16 points.
  PATHOBJ_bMoveTo(p, lines[0]);
  PATHOBJ_bPolyLineTo(p, lines.data() + 1, 2);
  PATHOBJ_bPolyBezierTo(p, curves.data(), 12);
  PATHOBJ_bPolyLineTo(p, &last, 1);
  want[1].points = lines;
  want[1].points.insert(want[1].points.end(), curves.begin(), curves.end());
  want[1].points.push_back(last);
  want[1].bezier = {0, 0, 0};
  want[1].bezier.insert(want[1].bezier.end(), 12, 1);
  want[1].bezier.push_back(0);

  LINEATTRS pen = Cosmetic();
  ASSERT_TRUE(StrokeAndFill(p, &pen));
  EXPECT_EQ(want, FiguresOf(qrd_.Log()));
  EXPECT_EQ("3", Argument("QR_SetDrawMode"));
  // Both figures go into one path and are drawn together, which matters for the fill mode where
  // figures overlap.
  EXPECT_EQ(1u, qrd_.Calls("QR_DrawPath").size());
  EXPECT_EQ("2", Argument("QR_SetFillMode")) << "winding";
  const auto colours = qrd_.Calls("QR_SetSolidColor");
  ASSERT_EQ(2u, colours.size());
  EXPECT_EQ("1", DrwArgs(colours[0])[0]) << "the pen's colour first";
  EXPECT_EQ("2", DrwArgs(colours[1])[0]);

  // A fill of the same path sends the same figures.
  NewPage();
  ASSERT_TRUE(Fill(p));
  EXPECT_EQ(want, FiguresOf(qrd_.Log()));
  EXPECT_EQ("2", Argument("QR_SetDrawMode"));
}

// A record that begins a figure spends its first point on the start, so 6 points leave 5 and are
// refused, while 7 leave 6, two whole curves. A later record has no start point: its 5 are refused
// as they are. The refusal comes after QR_MovePoint has gone out, but nothing is drawn.
TEST_F(DrwPath, BezierPointsMustComeInThrees) {
  std::vector<POINTFIX> pts;
  for (int i = 0; i < 8; ++i) pts.push_back(POINTFIX{Fx(10 + 5 * i), Fx(10 + (i % 2) * 20)});
  const FLONG begin = PD_BEGINSUBPATH, end = PD_ENDSUBPATH | PD_CLOSEFIGURE, bez = PD_BEZIERS;
  const struct {
    const char* what;
    std::vector<PATHDATA> records;
    BOOL result;
    std::vector<std::string> sent;
  } cases[] = {
      {"five after the start", {{begin | bez | end, 6, pts.data()}}, 0, {"QR_InitPath", "QR_MovePoint"}},
      {"six after the start", {{begin | bez | end, 7, pts.data()}}, 1,
       {"QR_InitPath", "QR_MovePoint", "QR_AddBezierPath", "QR_ClosePath", "QR_SetDrawMode", "QR_DrawPath"}},
      {"five in a record of their own", {{begin, 1, pts.data()}, {bez | end, 5, pts.data() + 1}}, 0,
       {"QR_InitPath", "QR_MovePoint"}},
      {"three, then lines", {{begin, 1, pts.data()}, {bez, 3, pts.data() + 1}, {end, 2, pts.data() + 4}}, 1,
       {"QR_InitPath", "QR_MovePoint", "QR_AddBezierPath", "QR_AddLinePath", "QR_ClosePath", "QR_SetDrawMode",
        "QR_DrawPath"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewPage();
    PATHOBJ* p = Keep(GDI_CreatePathFromRecords(c.records.data(), static_cast<ULONG>(c.records.size()), 0));
    // Clears what earlier calls left, so that the error read below was set by this fill; a success
    // must leave it at 0.
    SetLastError(0);
    EXPECT_EQ(c.result, ddi_FillPath(so_, p, nullptr, Solid(0), &origin_, R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_EQ(c.result ? 0u : ERROR_INVALID_PARAMETER, GetLastError());
    auto sent = NamesOf(ClipAndDrawing());
    sent.erase(sent.begin());  // the page's first InitClip
    EXPECT_EQ(c.sent, sent);
    if (c.result == 0) {
      // The engine breaks the refused curves into lines, and those draw.
      qrd_.reset();
      EXPECT_TRUE(Fill(p));
      EXPECT_TRUE(qrd_.Calls("QR_AddBezierPath").empty());
      EXPECT_EQ(1u, qrd_.Calls("QR_DrawPath").size());
    }
  }
}

// The value must be exactly one of the two modes. Both bits together, 3, are refused just like 0
// and 4, before a fill mode or a drawing is sent.
TEST_F(DrwPath, FillOptionsOtherThanAlternateAndWindingAnswerFalse) {
  const struct {
    FLONG options;
    BOOL result;
    const char* fillMode;
  } cases[] = {{FP_ALTERNATEMODE, 1, "1"}, {FP_WINDINGMODE, 1, "2"}, {0, 0, ""}, {3, 0, ""}, {4, 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    NewPage();
    EXPECT_EQ(c.result, Fill(Triangle(), nullptr, c.options));
    EXPECT_EQ(c.fillMode, Argument("QR_SetFillMode"));
    // The answer doubles as the expected number of drawings: 1 when the fill is accepted, 0 when
    // it is refused.
    EXPECT_EQ(c.result, static_cast<BOOL>(qrd_.Calls("QR_DrawPath").size()));
  }
}

TEST_F(DrwPath, TwoFillsUnderOneRegionSendItOnce) {
  // Two separate rectangles cannot go out as a rectangle clip, so this region is sent as a path
  // through QR_ClipPath.
  CLIPOBJ* region = Clip({{0, 0, 50, 50}, {100, 0, 150, 50}});
  // Counted before the first triangle, so that any path the driver got for the region and did not
  // give back would raise the number at the end.
  const long live = GDI_LivePaths();
  ASSERT_TRUE(Fill(Triangle(), region));
  EXPECT_EQ(1u, qrd_.Calls("QR_ClipPath").size());
  // Only the log is cleared and no new page is begun, so the clip already sent stays in force for
  // the second fill.
  qrd_.reset();
  ASSERT_TRUE(Fill(Triangle(), region));
  EXPECT_TRUE(qrd_.Calls("QR_ClipPath").empty());
  EXPECT_TRUE(qrd_.Calls("QR_InitClip").empty());
  EXPECT_EQ(1u, qrd_.Calls("QR_DrawPath").size());
  // A clip that cannot be set fails the call, and its path is still given
  // back to the engine.
  NewPage();
  qrd_.fail("QR_ClipPath", 1, -1);
  EXPECT_EQ(0, ddi_FillPath(so_, Triangle(), region, Solid(0), &origin_, R2_COPYPEN, FP_ALTERNATEMODE));
  EXPECT_TRUE(qrd_.Calls("QR_DrawPath").empty());
  EXPECT_EQ(live + 3, GDI_LivePaths()) << "only the three triangles are left";
}

}  // namespace
