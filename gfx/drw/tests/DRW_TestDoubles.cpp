/*
 * Stands in at link time for the document lifecycle, the band flush and the colour matching, so
 * the drawing code under test gets its answers from one shared settings object. That object also
 * counts or records some of the calls, and the tests read it back afterwards. The text helpers
 * turn values into the recording library's log notation and take log lines apart again. The
 * fixtures build on each other: the first adds a drawing state to the command fixture, the second
 * a heap, a device and a surface, and each undoes its own part before its base does.
 */
#include "gfx/drw/tests/DRW_TestDoubles.h"

#include <cstdio>
#include <set>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "gfx/pdev/PDEV_Record.h"

DrwDoubles& drwDoubles() {
  // One object serves the whole process, so settings outlive a test unless they are reset;
  // DrwFixture::SetUp assigns a fresh one for that reason.
  static DrwDoubles d;
  return d;
}

// The document lifecycle stays out of these tests: it would bring the real
// colour matching in, which the doubles below replace.  What the driver's
// shell and the escapes reach of it answers as a device context without a
// document; the drawing calls meet it only through the page-mode,
// suppression and page-opening answers.
BOOL ddi_StartDoc(SURFOBJ*, char16_t*, DWORD) { return 0; }
BOOL ddi_StartPage(SURFOBJ*) { return 0; }
BOOL ddi_SendPage(SURFOBJ*) { return 0; }
BOOL ddi_EndDoc(SURFOBJ*, FLONG) { return 0; }
void doc_ResetState(GFXPDEV*) {}
int doc_NoteReset(GFXPDEV*, GFXPDEV*) { return 0; }
int doc_OpenPage(GFXPDEV*) { return -1; }
int doc_SetPageMode(GFXPDEV*, int32_t, int32_t) { return -1; }
int doc_MarkPageColour(GFXPDEV*) { return -1; }
int doc_BuildDestinations(GFXPDEV*, uint32_t, const void*) { return -1; }
int doc_FreeDestinations(GFXPDEV*) { return 0; }
int doc_EndStore(GFXPDEV*) { return -1; }

int doc_InPageMode(GFXPDEV*) { return drwDoubles().inPageMode; }
int32_t doc_PageModeScreen(GFXPDEV*) { return drwDoubles().screen; }
int doc_PageModeUnclipped(GFXPDEV*) { return drwDoubles().unclipped; }
int doc_DrawingSuppressed(GFXPDEV*) { return drwDoubles().suppressed; }

int doc_EnsurePage(GFXPDEV*) {
  // Counted before the answer is given, so an opening set to fail still shows as an attempt.
  ++drwDoubles().ensureCalls;
  return drwDoubles().ensureResult;
}

int drw_FlushPending(GFXPDEV*, int flag) {
  drwDoubles().flushFlags.push_back(flag);
  return drwDoubles().flushResult;
}

int cmx_ConvertImage(CMXSTATE*, uint32_t*, GFXPDEV* pdev, DRV_DEVMODE* devmode, const uint8_t* source,
                     uint8_t* destination, uint32_t width, uint32_t rows, int32_t, int group, int) {
  DrwDoubles& d = drwDoubles();
  ++d.convertCalls;
  EXPECT_EQ(1, group) << "pens and brushes are graphics";
  EXPECT_EQ(&pdev->devmode, devmode);
  // Any answer but 1 or 2 returns with the destination untouched.
  if (d.convertResult != 1 && d.convertResult != 2) return d.convertResult;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(rows);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = source + 3 * i;
    if (d.convertResult == 2) {
      // Grey writes one byte per pixel, packed: 30 20 10 (hex) adds up to 60 and gives 20.
      destination[i] = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
    } else {
      // Colour keeps three bytes per pixel: 30 20 10 (hex) becomes CF DF EF.
      for (int k = 0; k < 3; ++k) destination[3 * i + k] = static_cast<uint8_t>(255 - p[k]);
    }
  }
  return d.convertResult;
}

int cmx_DetectImageColour(uint32_t*, PGCCENSUS*, GFXPDEV*, const uint8_t*, uint32_t, uint32_t, const uint8_t*,
                          uint32_t, int format, int depth) {
  DrwDoubles& d = drwDoubles();
  ++d.detectCalls;
  EXPECT_EQ(4, format);
  EXPECT_EQ(24, depth);
  return d.detectResult;
}

// The image transfer comes along with the driver's shell but is not drawn
// through here; the rest of its colour matching answers as failing, so
// that the real colour matching stays out of these tests.
int cmx_ConvertBrush(CMXSTATE*, IMGBANDLIST*, DRV_DEVMODE*, GFXPDEV*, const void*, uint32_t, uint32_t, int, int, int,
                     uint16_t) {
  return -1;
}
int cmx_ConvertBitmap(CMXSTATE*, const uint8_t*, uint8_t*, uint32_t, uint32_t, const uint8_t*, uint8_t*, uint32_t, int,
                      int, int, int32_t) {
  return -1;
}
int cmx_DeferState(const CMXSTATE*) { return 3; }
int cmx_CorrectDeferredBands(CMXSTATE*, IMGBANDLIST*, int) { return -1; }

std::string DrwReal(float v) {
  uint32_t bits;
  // Copying the bytes reads the float's bits without an aliasing violation; 1.0f comes out as
  // r3f800000.
  std::memcpy(&bits, &v, sizeof bits);
  char b[16];
  std::snprintf(b, sizeof b, "r%08x", bits);
  return b;
}

std::string DrwHex(const std::vector<uint8_t>& bytes) {
  std::string s = "[";
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s + "]";
}

// Splits at single spaces: "QR_X h 1 2 -> 0" gives "1" and "2". A line with fewer than two spaces
// gives an empty list; with no space at all, at + 1 wraps to 0 and the second search fails as
// well.
std::vector<std::string> DrwArgs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = line.find(' ');
  at = line.find(' ', at + 1);  // past the handle
  while (at != std::string::npos) {
    const size_t next = line.find(' ', at + 1);
    // The last piece has no space after it and runs to the end of the line.
    std::string piece = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (piece == "->") break;
    out.push_back(piece);
    at = next;
  }
  return out;
}

std::vector<DrwSegment> DrwPathSegments(const std::vector<std::string>& log) {
  std::vector<DrwSegment> out;
  // Adding to i rather than subtracting from the unsigned size keeps a log of fewer than three
  // lines from wrapping the bound.
  for (size_t i = 0; i + 3 < log.size(); ++i) {
    // rfind from position 0 tests for a prefix only; the space in the pattern keeps longer names
    // from matching.
    if (log[i].rfind("QR_InitPath ", 0) != 0) continue;
    EXPECT_EQ(0u, log[i + 1].rfind("QR_MovePoint ", 0)) << log[i + 1];
    EXPECT_EQ(0u, log[i + 2].rfind("QR_AddLinePath ", 0)) << log[i + 2];
    EXPECT_EQ(0u, log[i + 3].rfind("QR_DrawPath ", 0)) << log[i + 3];
    const std::vector<std::string> from = DrwArgs(log[i + 1]), line = DrwArgs(log[i + 2]);
    // The expectations above do not stop the scan, so the argument counts are checked here before
    // anything is indexed.
    if (from.size() != 2 || line.size() != 2 || line[0] != "1") {
      ADD_FAILURE() << log[i + 1] << " / " << log[i + 2];
      continue;
    }
    const std::vector<float> to = DrwReals(line[1]);
    const std::vector<float> start = {DrwReals(from[0]).at(0), DrwReals(from[1]).at(0)};
    if (to.size() != 2) continue;
    out.push_back({start[0], start[1], to[0], to[1]});
  }
  return out;
}

// Hex digits contain no 'r', so each 'r' starts a new real: "{r3f800000,r40000000}" gives 1 and 2.
// An argument without one gives an empty list.
std::vector<float> DrwReals(const std::string& argument) {
  std::vector<float> out;
  size_t at = 0;
  while ((at = argument.find('r', at)) != std::string::npos) {
    const uint32_t bits = static_cast<uint32_t>(std::stoul(argument.substr(at + 1, 8), nullptr, 16));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    out.push_back(f);
    // Steps over the 'r' and its eight digits.
    at += 9;
  }
  return out;
}

void DrwFixture::SetUp() {
  CmdFixture::SetUp();
  ASSERT_EQ(0, rlb_Setup(&pdev_));
  ctx()->output = 0;
  ctx()->mode = 1;
  // Clears what an earlier test set before the drawing state is created.
  drwDoubles() = DrwDoubles{};
  pdev_.drawState = drw_CreateDrawState(&pdev_);
  ASSERT_NE(nullptr, pdev_.drawState);
  // A page printed at once is open on the library, so the page set-up
  // sends the axes the drawing asks for.
  pdev_.doc.state = 0x1 | 0x2 | 0x4;
  // Emptied last, so a test's log starts with its own calls.
  qrd_.reset();
}

void DrwFixture::TearDown() {
  drw_FreeDrawState(pdev_.drawState);
  pdev_.drawState = nullptr;
  // A test may end with commands in the buffer or in another mode; both are put back before the
  // base tears down.
  ctx()->bufferFill = 0;
  ctx()->mode = 1;
  CmdFixture::TearDown();
}

std::vector<std::string> DrwFixture::Names() const {
  std::vector<std::string> out;
  for (const std::string& l : qrd_.Log()) out.push_back(l.substr(0, l.find(' ')));
  return out;
}

void DrwEngineFixture::SetUp() {
  DrwFixture::SetUp();
  pdev_.heap = pdh_Create(0);
  ASSERT_NE(nullptr, pdev_.heap);
  DRVENABLEDATA data{DDI_DRIVER_VERSION_NT5, kDriverFunctionCount, const_cast<DRVFN*>(kDriverFunctions)};
  device_ = GDI_CreateDevice(&data);
  ASSERT_NE(nullptr, device_);
  // The device gets its PDEV before the surface is associated with it; the check on dhpdev below
  // confirms that the surface carries it.
  GDI_SetDevicePdev(device_, &pdev_);
  surface_ = EngCreateDeviceSurface(nullptr, SIZEL{4000, 4000}, BMF_24BPP);
  ASSERT_TRUE(
      EngAssociateSurface(surface_, device_, HOOK_STROKEPATH | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_TEXTOUT));
  so_ = EngLockSurface(surface_);
  ASSERT_EQ(&pdev_, so_->dhpdev);
  NewPage();
}

// Undoes SetUp in reverse: the objects the tests made, the surface, its device, the heap, and then
// the base with the drawing state.
void DrwEngineFixture::TearDown() {
  for (BRUSHOBJ* b : brushes_) GDI_DeleteBrush(b);
  for (PATHOBJ* p : paths_) EngDeletePath(p);
  for (CLIPOBJ* c : clips_) EngDeleteClip(c);
  EngDeleteSurface(surface_);
  GDI_DeleteDevice(device_);
  pdh_Destroy(pdev_.heap);
  pdev_.heap = nullptr;
  DrwFixture::TearDown();
}

void DrwEngineFixture::NewPage() {
  drw_ResetDrawState(ds());
  drw_ResetPageState(&pdev_);
  qrd_.reset();
}

BRUSHOBJ* DrwEngineFixture::Solid(ULONG colour) {
  brushes_.push_back(GDI_CreateSolidBrush(colour));
  return brushes_.back();
}

// The fixture takes ownership: TearDown deletes the path, so a test must not delete it too.
PATHOBJ* DrwEngineFixture::Keep(PATHOBJ* path) {
  paths_.push_back(path);
  return path;
}

// Needs at least one point, since the first is taken unconditionally. It becomes the move and the
// others lines; closing adds the last edge, so four corners make one move, three lines and a
// close.
PATHOBJ* DrwEngineFixture::Polygon(const std::vector<POINTL>& points) {
  PATHOBJ* p = Keep(EngCreatePath());
  std::vector<POINTFIX> rest;
  // Path coordinates are in sixteenths of a pixel: pixel 10 is stored as 160.
  for (const POINTL& q : points) rest.push_back(POINTFIX{FixFromLong(q.x), FixFromLong(q.y)});
  PATHOBJ_bMoveTo(p, rest.front());
  PATHOBJ_bPolyLineTo(p, rest.data() + 1, static_cast<ULONG>(rest.size() - 1));
  PATHOBJ_bCloseFigure(p);
  return p;
}

PATHOBJ* DrwEngineFixture::Rectangle(LONG left, LONG top, LONG right, LONG bottom) {
  return Polygon({{left, top}, {right, top}, {right, bottom}, {left, bottom}});
}

CLIPOBJ* DrwEngineFixture::Clip(const std::vector<RECTL>& rects) {
  // Registered before its rectangles are set, so TearDown frees it even if that fails.
  clips_.push_back(EngCreateClip());
  EXPECT_TRUE(GDI_ClipSetRects(clips_.back(), rects.data(), static_cast<ULONG>(rects.size())));
  return clips_.back();
}

std::vector<std::string> DrwEngineFixture::ClipAndDrawing() const {
  static const std::set<std::string> kNames = {
      "QR_InitClip",   "QR_SetRectangleClip", "QR_ClipPath",  "QR_InitPath",     "QR_MovePoint",
      "QR_AddLinePath", "QR_AddBezierPath",   "QR_ClosePath", "QR_DrawPath",     "QR_DrawRectangle",
      "QR_DrawEllipseArc", "QR_SetDrawMode",  "QR_SetAxis"};
  std::vector<std::string> out;
  for (const std::string& l : qrd_.Log())
    if (kNames.count(l.substr(0, l.find(' '))) != 0) out.push_back(l);
  return out;
}
