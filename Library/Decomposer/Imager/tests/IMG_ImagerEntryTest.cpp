// The Imager's entries through a job over stand-ins: every check in its
// order (the failing condition is read back from the job's log), the codes
// each accepted call hands the command processor's chain, and the job's and
// page's lifecycle down to the page manager and renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandProcessor.h"
#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/tests/ImagerTestKit.h"
#include "platform/tests/TestFolder.h"

namespace {

using imgtest::Call;
using imgtest::JobFixture;

// The job's log, read back as text.
struct Log {
  std::FILE* file = std::tmpfile();
  // Attaching the stream lets the job's messages collect here. This type has no destructor, so
  // whoever creates a Log must set the job's logStream back to null and close the file.
  explicit Log(IMG_Job* job) { job->context.logStream = file; }
  std::string Text() const {
    // The whole file is read from its start each time, so the text accumulates over the job's
    // life. Reading on to the end of the file is also what allows the job to write to the same
    // stream again afterwards.
    std::string s;
    std::fflush(file);
    std::rewind(file);
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) s.append(buf, n);
    return s;
  }
  // The condition of the one REQUIRE message logged, "" for none.
  std::string Condition() const {
    // The condition is whatever lies between the opening marker and the long closing one, so
    // parentheses inside it do no harm: a message starting with REQUIRE(num > 0) failed yields num
    // > 0. Unexpected shapes come back as descriptive text, which then fails the caller's
    // comparison with the evidence in view.
    const std::string t = Text();
    const std::string head = "REQUIRE(";
    const std::size_t a = t.find(head);
    if (a == std::string::npos) return "";
    const std::size_t b = t.find(") failed\n file = IMG_Imager\n line = ", a);
    if (b == std::string::npos) return "malformed: " + t;
    // The search resumes after the first message, so a second failed check is reported. This is
    // what proves that an entry stops at its first failing condition.
    if (t.find(head, b) != std::string::npos) return "more than one: " + t;
    return t.substr(a + head.size(), b - a - head.size());
  }
};

// A job with a page open, ready for one call under test. The log is attached and the recorded
// calls are cleared only after the page has started, so neither holds anything from the setup.
struct PageJob : JobFixture {
  Log* log = nullptr;
  PageJob() {
    EXPECT_NE(nullptr, job);
    EXPECT_EQ(0, StartPage());
    log = new Log(job);
    recording.calls.clear();
  }
  ~PageJob() {
    // The base fixture is torn down after this body, so the job must lose the stream before the
    // file is closed; otherwise its own teardown could write to a closed file.
    job->context.logStream = nullptr;
    std::fclose(log->file);
    delete log;
  }
};

using Entry = std::function<int(IMG_Job*)>;

// One call with its expected result, logged condition and recorded operation. An empty value list
// means the arguments are not compared, not that there are none, so rows for operations with
// records leave it empty and check only that the call arrived.
struct Case {
  const char* name;
  Entry call;
  int result;
  const char* condition;         // the failed check, nullptr for none logged
  const char* op;                // what reaches the chain, nullptr for nothing
  std::vector<double> values;    // its scalar arguments
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new job and page for each row keep settings, log text and recorded calls from one case out
    // of the next.
    PageJob f;
    EXPECT_EQ(c.result, c.call(f.job)) << c.name;
    EXPECT_EQ(c.condition == nullptr ? "" : c.condition, f.log->Condition()) << c.name;
    // A refused call must leave no trace in the chain, so the absence of calls is itself checked
    // before moving on.
    if (c.op == nullptr) {
      EXPECT_TRUE(f.recording.calls.empty()) << c.name;
      continue;
    }
    // Exactly one call is required, which also catches an entry that forwards twice. Failing here
    // leaves the function, because the next lines index the first element.
    ASSERT_EQ(1u, f.recording.calls.size()) << c.name;
    EXPECT_EQ(c.op, f.recording.calls[0].op) << c.name;
    if (!c.values.empty()) {
      EXPECT_EQ(c.values, f.recording.calls[0].values) << c.name;
    }
  }
}

const uint8_t kRgb[3] = {0x10, 0x20, 0x30};
const int32_t kPoint[2] = {3, -4};

TEST(ImagerEntries, StateChecksAndCodes) {
  // Most rows pin a translation between the caller's numbers and the chain's: caps 1 to 3 arrive
  // as 0 to 2, while draw modes 1, 2, 3 arrive as 1, 0, 2. For the raster operation the low two
  // bits count: 5 & 3 is 1 and behaves like 1, 4 & 3 is 0 and fails the logged check, and 3 passes
  // that check but is still refused, without a message.
  RunCases({
      {"cap 1", [](IMG_Job* j) { return IMG_Imager_SetLineCap(j, 1); }, 0, nullptr, "SetLineCap", {0}},
      {"cap 3", [](IMG_Job* j) { return IMG_Imager_SetLineCap(j, 3); }, 0, nullptr, "SetLineCap", {2}},
      {"cap 0", [](IMG_Job* j) { return IMG_Imager_SetLineCap(j, 0); }, -1,
       "cap == 1 || cap == 2 || cap == 3", nullptr, {}},
      {"cap 4", [](IMG_Job* j) { return IMG_Imager_SetLineCap(j, 4); }, -1,
       "cap == 1 || cap == 2 || cap == 3", nullptr, {}},
      {"join 2", [](IMG_Job* j) { return IMG_Imager_SetLineJoin(j, 2); }, 0, nullptr, "SetLineJoin", {1}},
      {"join 4", [](IMG_Job* j) { return IMG_Imager_SetLineJoin(j, 4); }, -1,
       "join == 1 || join == 2 || join == 3", nullptr, {}},
      {"line type 6", [](IMG_Job* j) {
         // Two dash lengths go in, and the recorded values are the line type, the dash offset and
         // the count; the lengths themselves are not compared.
         const float d[] = {2, 1};
         return IMG_Imager_SetLineType(j, 6, 0.0f, 2, d);
       }, 0, nullptr, "SetLineType", {6, 0, 2}},
      {"line type 7", [](IMG_Job* j) { return IMG_Imager_SetLineType(j, 7, 0.0f, 0, nullptr); }, -1,
       "line <= 6", nullptr, {}},
      {"line type 6 without dashes", [](IMG_Job* j) {
         // The line type passes its check, so the missing array is caught further on: the
         // condition logged is the general one on the returned code, and nothing has been
         // recorded.
         return IMG_Imager_SetLineType(j, 6, 0.0f, 4, nullptr);
       }, -1, "ret == 0", nullptr, {}},
      {"stroke adjust on", [](IMG_Job* j) { return IMG_Imager_AdjustStroke(j, 1); }, 0, nullptr,
       "AdjustStroke", {1}},
      {"stroke adjust 2", [](IMG_Job* j) { return IMG_Imager_AdjustStroke(j, 2); }, -1,
       "strokeMode == TRUE || strokeMode == FALSE", nullptr, {}},
      {"fill 1", [](IMG_Job* j) { return IMG_Imager_SetFillMode(j, 1); }, 0, nullptr, "SetFillMode", {0}},
      {"fill 2", [](IMG_Job* j) { return IMG_Imager_SetFillMode(j, 2); }, 0, nullptr, "SetFillMode", {1}},
      {"fill 3", [](IMG_Job* j) { return IMG_Imager_SetFillMode(j, 3); }, -1,
       "fillMode == 1 || fillMode == 2", nullptr, {}},
      {"draw 1", [](IMG_Job* j) { return IMG_Imager_SetDrawMode(j, 1); }, 0, nullptr, "SetDrawMode", {1}},
      {"draw 2", [](IMG_Job* j) { return IMG_Imager_SetDrawMode(j, 2); }, 0, nullptr, "SetDrawMode", {0}},
      {"draw 3", [](IMG_Job* j) { return IMG_Imager_SetDrawMode(j, 3); }, 0, nullptr, "SetDrawMode", {2}},
      {"draw 0", [](IMG_Job* j) { return IMG_Imager_SetDrawMode(j, 0); }, -1,
       "drawMethod == 1 || drawMethod == 2 || drawMethod == 3", nullptr, {}},
      {"rop binary", [](IMG_Job* j) { return IMG_Imager_SetRopMode(j, 1, 7); }, 0, nullptr,
       "SetRopMode", {0, 7}},
      {"rop ternary", [](IMG_Job* j) { return IMG_Imager_SetRopMode(j, 2, 0x66); }, 0, nullptr,
       "SetRopMode", {1, 0x66}},
      {"rop 5 is binary", [](IMG_Job* j) { return IMG_Imager_SetRopMode(j, 5, 13); }, 0, nullptr,
       "SetRopMode", {0, 13}},
      {"rop 3", [](IMG_Job* j) { return IMG_Imager_SetRopMode(j, 3, 13); }, -1, nullptr, nullptr, {}},
      {"rop 4", [](IMG_Job* j) { return IMG_Imager_SetRopMode(j, 4, 13); }, -1,
       "(ropModeValue & 0x3) != 0", nullptr, {}},
      {"graphics 0 1", [](IMG_Job* j) { return IMG_Imager_SetGraphicsMode(j, 0, 1); }, 0, nullptr,
       "SetGraphicMode", {1, 1}},
      {"graphics 1 0", [](IMG_Job* j) { return IMG_Imager_SetGraphicsMode(j, 1, 0); }, 0, nullptr,
       "SetGraphicMode", {0, 0}},
      {"graphics fill 2", [](IMG_Job* j) { return IMG_Imager_SetGraphicsMode(j, 2, 2); }, -1,
       "fill == 0 || fill == 1", nullptr, {}},
      {"graphics line 2", [](IMG_Job* j) { return IMG_Imager_SetGraphicsMode(j, 1, 2); }, -1,
       "line == 0 || line == 1", nullptr, {}},
      {"matrix", [](IMG_Job* j) { return IMG_Imager_SetMatrix(j, 1, 2, 3, 4, 5, 6); }, 0, nullptr,
       "SetMatrix", {1, 2, 3, 4, 5, 6}},
      {"width", [](IMG_Job* j) { return IMG_Imager_SetLineWidth(j, 2.5f); }, 0, nullptr,
       "SetLineWidth", {2.5}},
      {"miter", [](IMG_Job* j) { return IMG_Imager_SetMiterLimit(j, 4.0f); }, 0, nullptr,
       "SetMiterLimit", {4}},
  });
}

TEST(ImagerEntries, ClipAndPathChecksAndCodes) {
  // Clip modes 1 to 5 reach the chain unchanged. The chord and pie paths share one chain operation
  // and differ in its last value, 1 for the chord and 2 for the pie.
  RunCases({
      {"rect clip 3", [](IMG_Job* j) { return IMG_Imager_SetRectangleClip(j, 3, kPoint, kPoint); },
       0, nullptr, "SetRectangleClip", {3, 3, -4, 3, -4}},
      {"rect clip 0", [](IMG_Job* j) { return IMG_Imager_SetRectangleClip(j, 0, kPoint, kPoint); },
       -1, "1 <= clipMode && clipMode <= 5", nullptr, {}},
      {"rect clip 6 before points", [](IMG_Job* j) {
         // Both the mode and the first point are wrong here. Only the mode is reported, which
         // fixes the order of the two checks.
         return IMG_Imager_SetRectangleClip(j, 6, nullptr, kPoint);
       }, -1, "1 <= clipMode && clipMode <= 5", nullptr, {}},
      {"rect clip point", [](IMG_Job* j) { return IMG_Imager_SetRectangleClip(j, 1, kPoint, nullptr); },
       -1, "point1 != IMG_NULL && point2 != IMG_NULL", nullptr, {}},
      {"region", [](IMG_Job* j) {
         static const float d[4] = {0, 0, 1, 1};
         return IMG_Imager_SetClipRegion(j, 5, 1, d);
       }, 0, nullptr, "SetClipRegion", {5, 1}},
      {"region empty", [](IMG_Job* j) { return IMG_Imager_SetClipRegion(j, 2, 0, nullptr); }, -1,
       "num > 0", nullptr, {}},
      {"region data", [](IMG_Job* j) { return IMG_Imager_SetClipRegion(j, 2, 1, nullptr); }, -1,
       "data != IMG_NULL", nullptr, {}},
      {"clip path 1", [](IMG_Job* j) { return IMG_Imager_ClipPath(j, 1); }, 0, nullptr, "ClipPath", {1}},
      {"clip path 5", [](IMG_Job* j) { return IMG_Imager_ClipPath(j, 5); }, 0, nullptr, "ClipPath", {5}},
      {"clip path 6", [](IMG_Job* j) { return IMG_Imager_ClipPath(j, 6); }, -1,
       "1 <= clipMode && clipMode <= 5", nullptr, {}},
      {"offset", [](IMG_Job* j) { return IMG_Imager_OffsetClip(j, 1.5f, -2); }, 0, nullptr,
       "OffsetClip", {1.5, -2}},
      {"init clip", [](IMG_Job* j) { return IMG_Imager_InitClip(j); }, 0, nullptr, "InitClip", {}},
      {"move", [](IMG_Job* j) { return IMG_Imager_MovePoint(j, 1, 2); }, 0, nullptr, "MovePoint", {1, 2}},
      {"rect path", [](IMG_Job* j) { return IMG_Imager_AddRectanglePath(j, 1, 2); }, 0, nullptr,
       "AddRectanglePath", {1, 2}},
      {"round path", [](IMG_Job* j) { return IMG_Imager_AddRoundRectanglePath(j, 0, 0, 9, 9, 1, 2); },
       0, nullptr, "AddRoundRectanglePath", {0, 0, 9, 9, 1, 2}},
      {"round path rx 0", [](IMG_Job* j) {
         // The comparison is strict, so a radius of exactly 0 is refused for a rounded corner even
         // though the other radius is valid.
         return IMG_Imager_AddRoundRectanglePath(j, 0, 0, 9, 9, 0, 2);
       }, -1, "rx > 0.0 && ry > 0.0", nullptr, {}},
      {"chord path", [](IMG_Job* j) { return IMG_Imager_AddEllipseChordPath(j, 1, 2, 3, 4, -90, 270); },
       0, nullptr, "AddEllipsePath", {1, 2, 3, 4, -90, 270, 1}},
      {"sweep past a full turn", [](IMG_Job* j) {
         // From -180 to 181 is 361 degrees, one more than a full turn. The accepted chord above
         // runs from -90 to 270, exactly 360, so the limit itself is allowed.
         return IMG_Imager_AddEllipseChordPath(j, 1, 2, 3, 4, -180, 181);
       }, -1, "isEllipseParamValid(rx, ry, sangle, eangle)", nullptr, {}},
      {"pie path", [](IMG_Job* j) { return IMG_Imager_AddEllipsePiePath(j, 1, 2, 3, 4, 0, 10); },
       0, nullptr, "AddEllipsePath", {1, 2, 3, 4, 0, 10, 2}},
      {"arc path angle -360", [](IMG_Job* j) {
         // The span from -360 to 10 is 370 degrees and is refused by the same check as the row
         // above.
         return IMG_Imager_AddEllipseArcPath(j, 1, 2, 3, 4, -360, 10);
       }, -1, "isEllipseParamValid(rx, ry, sangle, eangle)", nullptr, {}},
      {"arc path radius", [](IMG_Job* j) {
         return IMG_Imager_AddEllipseArcPath(j, 1, 2, -3, 4, 0, 10);
       }, -1, "isEllipseParamValid(rx, ry, sangle, eangle)", nullptr, {}},
      {"init path", [](IMG_Job* j) { return IMG_Imager_InitPath(j); }, 0, nullptr, "InitPath", {}},
      {"close path", [](IMG_Job* j) { return IMG_Imager_ClosePath(j); }, 0, nullptr, "ClosePath", {}},
      {"draw path", [](IMG_Job* j) { return IMG_Imager_DrawPath(j); }, 0, nullptr, "DrawPath", {}},
  });
}

TEST(ImagerEntries, DrawingChecksAndCodes) {
  static const uint16_t rows[] = {1};
  static const float v[] = {1};
  // The rows for the rectangle set supply one more valid argument each time, so the reported
  // condition moves along the list: counts, then lines, columns, height, x and width. For circles,
  // angles may run downwards from 360 to 0 and a radius of 0 is accepted, but 361 degrees and a
  // radius of -1 are not.
  RunCases({
      {"line of count + 1 points", [](IMG_Job* j) {
         // The count is the number of segments: 2 segments need 3 points, six coordinates, and 3
         // is the number the chain receives.
         static const int16_t p[] = {0, 0, 5, 0, 5, 5};
         return IMG_Imager_DrawLine(j, 2, p);
       }, 0, nullptr, "DrawLine", {3}},
      {"line past 16 bits", [](IMG_Job* j) {
         // Here 65535 segments would need 65536 points, one more than 16 bits can hold. The array
         // really has that many pairs, so the refusal comes from the count and not from missing
         // data.
         static std::vector<int16_t> p(2 * 65536, 3);
         return IMG_Imager_DrawLine(j, 65535, p.data());
       }, -1, "ret == 0", nullptr, {}},
      {"rectangle exact", [](IMG_Job* j) { return IMG_Imager_DrawRectangle(j, 1, 2, 3, 4, 1); }, 0,
       nullptr, "DrawRectangle", {1, 2, 3, 4, 1}},
      {"rectangle far edges", [](IMG_Job* j) { return IMG_Imager_DrawRectangle(j, 1, 2, 3, 4, 2); },
       0, nullptr, "DrawRectangle", {1, 2, 3, 4, 0}},
      {"set", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, rows, rows, v, v, v); },
       0, nullptr, "DrawRectangleSet", {1, 1, 0, 0}},
      {"set nrect", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
       -1, "nrect > 0", nullptr, {}},
      {"set blocks", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
       -1, "blocks > 0", nullptr, {}},
      {"set lines", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr); },
       -1, "lines != IMG_NULL", nullptr, {}},
      {"set columns", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, rows, nullptr, nullptr, nullptr, nullptr); },
       -1, "columns != IMG_NULL", nullptr, {}},
      {"set height", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, rows, rows, nullptr, nullptr, nullptr); },
       -1, "height != IMG_NULL", nullptr, {}},
      {"set x", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, rows, rows, v, nullptr, nullptr); },
       -1, "x != IMG_NULL", nullptr, {}},
      {"set width", [](IMG_Job* j) { return IMG_Imager_DrawRectangleSet(j, 1, 1, 0, rows, rows, v, v, nullptr); },
       -1, "width != IMG_NULL", nullptr, {}},
      {"round", [](IMG_Job* j) { return IMG_Imager_DrawRoundRectangle(j, 0, 0, 9, 9, 1, 1); }, 0,
       nullptr, "DrawRoundRectangle", {0, 0, 9, 9, 1, 1}},
      {"round ry 0", [](IMG_Job* j) { return IMG_Imager_DrawRoundRectangle(j, 0, 0, 9, 9, 1, 0); },
       -1, "rx > 0.0 && ry > 0.0", nullptr, {}},
      {"circle arc", [](IMG_Job* j) { return IMG_Imager_DrawCircleArc(j, 1, 2, 3, 360, 0); }, 0,
       nullptr, "DrawCircle", {1, 2, 3, 360, 0, 0}},
      {"circle pie", [](IMG_Job* j) { return IMG_Imager_DrawCirclePie(j, 1, 2, 0, 0, 90); }, 0,
       nullptr, "DrawCircle", {1, 2, 0, 0, 90, 2}},
      {"circle angle 361", [](IMG_Job* j) { return IMG_Imager_DrawCircleArc(j, 1, 2, 3, 0, 361); },
       -1, "isCircleParamValid(r, sangle, eangle)", nullptr, {}},
      {"circle radius", [](IMG_Job* j) { return IMG_Imager_DrawCirclePie(j, 1, 2, -1, 0, 90); },
       -1, "isCircleParamValid(r, sangle, eangle)", nullptr, {}},
      {"ellipse chord", [](IMG_Job* j) { return IMG_Imager_DrawEllipseChord(j, 1, 2, 3, 4, 5, 6); },
       0, nullptr, "DrawEllipse", {1, 2, 3, 4, 5, 6, 1}},
      {"ellipse pie", [](IMG_Job* j) { return IMG_Imager_DrawEllipsePie(j, 1, 2, 3, 4, 5, 6); },
       0, nullptr, "DrawEllipse", {1, 2, 3, 4, 5, 6, 2}},
      {"ellipse arc", [](IMG_Job* j) { return IMG_Imager_DrawEllipseArc(j, 1, 2, 3, 4, 5, 6); },
       0, nullptr, "DrawEllipse", {1, 2, 3, 4, 5, 6, 0}},
      {"bezier", [](IMG_Job* j) {
         // One curve takes three further points, six floats, beyond the start. The chain's values
         // are the start point 7, 8 and the curve count 1.
         static const float p[6] = {1, 2, 3, 4, 5, 6};
         return IMG_Imager_DrawBezier(j, 1, 7, 8, p);
       }, 0, nullptr, "DrawBezier", {7, 8, 1}},
  });
}

TEST(ImagerEntries, ColourAndBrushChecksInOrder) {
  // The builders turn an argument list into an Entry, so each row of the table shows only what it
  // varies. Arguments are captured by value, but pointers are captured as pointers and must refer
  // to data that outlives RunCases; kRgb and kPoint do.
  const auto hatch = [](uint16_t method, uint16_t fs, uint16_t bs, int32_t pol, const uint8_t* fg,
                        const uint8_t* bg, uint16_t tr, uint16_t h, const int32_t* at = kPoint) {
    return [=](IMG_Job* j) { return IMG_Imager_SetHatchPattern(j, at, method, fs, bs, pol, fg, bg, tr, h); };
  };
  const auto mask = [](uint16_t w, uint16_t h, const uint8_t* bits) {
    return [=](IMG_Job* j) {
      // Everything except the size and the bits is fixed at accepted values, so only those two can
      // make the call fail.
      return IMG_Imager_SetMaskPattern(j, kPoint, 1, 4, 4, 0, kRgb, kRgb, 1, w, h, bits);
    };
  };
  const auto raster = [](uint16_t method, uint16_t cs, uint16_t depth, uint16_t w, uint16_t h,
                         uint16_t order, int32_t size, const uint8_t* bits) {
    return [=](IMG_Job* j) {
      return IMG_Imager_SetRasterPattern(j, kPoint, method, cs, depth, w, h, order, size, bits);
    };
  };
  // In the failing rows the arguments after the one under test are mostly invalid too. The single
  // reported condition therefore proves the order of the checks as well as their presence; moving
  // a check changes which row fails. Polarity, for example, is examined after both colour spaces
  // but before either colour pointer.
  RunCases({
      {"solid rgb fill", [](IMG_Job* j) { return IMG_Imager_SetSolidColor(j, 2, 4, kRgb); }, 0,
       nullptr, "SetSolidColor", {0, 0}},
      {"solid grey both", [](IMG_Job* j) { return IMG_Imager_SetSolidColor(j, 3, 3, kRgb); }, 0,
       nullptr, "SetSolidColor", {2, 1}},
      {"solid space first", [](IMG_Job* j) { return IMG_Imager_SetSolidColor(j, 0, 5, nullptr); },
       -1, "colorSpace == 3 || colorSpace == 4", nullptr, {}},
      {"solid method", [](IMG_Job* j) { return IMG_Imager_SetSolidColor(j, 0, 4, nullptr); }, -1,
       "drawMethod == 1 || drawMethod == 2 || drawMethod == 3", nullptr, {}},
      {"solid data", [](IMG_Job* j) { return IMG_Imager_SetSolidColor(j, 1, 4, nullptr); }, -1,
       "data != IMG_NULL", nullptr, {}},
      {"hatch", hatch(1, 4, 3, 0, kRgb, kRgb, 2, 7), 0, nullptr, "SetHatchPattern", {1}},
      {"hatch start", hatch(0, 0, 0, 2, nullptr, nullptr, 0, 0, nullptr), -1,
       "startPoint != IMG_NULL", nullptr, {}},
      {"hatch method", hatch(0, 0, 0, 2, nullptr, nullptr, 0, 0), -1,
       "drawMethod == 1 || drawMethod == 2 || drawMethod == 3", nullptr, {}},
      {"hatch fg space", hatch(1, 0, 0, 2, nullptr, nullptr, 0, 0), -1,
       "foregroundColorSpace == 3 || foregroundColorSpace == 4", nullptr, {}},
      {"hatch bg space", hatch(1, 3, 0, 2, nullptr, nullptr, 0, 0), -1,
       "backgroundColorSpace == 3 || backgroundColorSpace == 4", nullptr, {}},
      {"hatch polarity", hatch(1, 3, 4, 2, nullptr, nullptr, 0, 0), -1,
       "polarity == TRUE || polarity == FALSE", nullptr, {}},
      {"hatch fg", hatch(1, 3, 4, 1, nullptr, nullptr, 0, 0), -1, "foregroundColor != IMG_NULL",
       nullptr, {}},
      {"hatch bg", hatch(1, 3, 4, 1, kRgb, nullptr, 0, 0), -1, "backgroundColor != IMG_NULL",
       nullptr, {}},
      {"hatch transparency", hatch(1, 3, 4, 1, kRgb, kRgb, 0, 0), -1,
       "transparency == 1 || transparency == 2", nullptr, {}},
      {"hatch 0", hatch(1, 3, 4, 1, kRgb, kRgb, 1, 0), -1, "1 <= hatch && hatch <= 7", nullptr, {}},
      {"hatch 8", hatch(1, 3, 4, 1, kRgb, kRgb, 1, 8), -1, "1 <= hatch && hatch <= 7", nullptr, {}},
      {"mask", mask(9, 2, kRgb), 0, nullptr, "SetMaskPattern", {1}},
      {"mask size", mask(0, 2, nullptr), -1, "width > 0 && height > 0", nullptr, {}},
      {"mask bits", mask(9, 2, nullptr), -1, "pattern != IMG_NULL", nullptr, {}},
      {"raster", raster(2, 3, 8, 2, 2, 1, 4, kRgb), 0, nullptr, "SetRasterPattern", {0}},
      {"raster method", raster(0, 0, 0, 0, 0, 0, 0, nullptr), -1,
       "drawMethod == 1 || drawMethod == 2 || drawMethod == 3", nullptr, {}},
      {"raster space", raster(1, 0, 0, 0, 0, 0, 0, nullptr), -1, "colorSpace == 3 || colorSpace == 4",
       nullptr, {}},
      {"raster depth", raster(1, 3, 4, 0, 0, 0, 0, nullptr), -1, "depth == 8", nullptr, {}},
      {"raster size", raster(1, 3, 8, 0, 0, 0, 0, nullptr), -1, "width > 0 && height > 0", nullptr, {}},
      {"raster order", raster(1, 3, 8, 1, 1, 0, 0, nullptr), -1, "order == 1 || order == 2", nullptr, {}},
      {"raster bytes", raster(1, 3, 8, 1, 1, 2, 0, nullptr), -1, "size > 0", nullptr, {}},
      {"raster data", raster(1, 3, 8, 1, 1, 2, 1, nullptr), -1, "pattern != IMG_NULL", nullptr, {}},
  });
}

TEST(ImagerEntries, BrushRecordsCarryTheChainsCodes) {
  PageJob f;
  // The array is a single byte on purpose: a grey colour supplies one value, and reading three
  // would run past its end.
  const uint8_t grey[1] = {0x77};
  ASSERT_EQ(0, IMG_Imager_SetSolidColor(f.job, 1, 3, grey));
  // Translated on the way: draw method 3 becomes 2, colour space 3 becomes 1 and 4 becomes 0,
  // transparency 2 becomes 1, and hatch 4 becomes 3. The caller's polarity 0 is turned into 1.
  ASSERT_EQ(0, IMG_Imager_SetHatchPattern(f.job, kPoint, 3, 3, 4, 0, grey, kRgb, 2, 4));
  ASSERT_EQ(0, IMG_Imager_SetMaskPattern(f.job, kPoint, 2, 4, 3, 1, kRgb, grey, 1, 9, 3, kRgb));
  ASSERT_EQ(0, IMG_Imager_SetRasterPattern(f.job, kPoint, 1, 4, 8, 2, 2, 2, 12, kRgb));
  const auto& calls = f.recording.calls;
  ASSERT_EQ(4u, calls.size());
  // Only the byte the grey space has is read.
  EXPECT_EQ((std::vector<double>{1, 1}), calls[0].values);
  EXPECT_EQ((std::vector<uint8_t>{0x77, 0, 0}), calls[0].bytes);

  const IMG_HatchRecord& h = calls[1].hatch;
  EXPECT_EQ((std::vector<double>{2}), calls[1].values);
  // The caller's start point is a pair of integers, and the record holds it as floats with the
  // sign kept.
  EXPECT_FLOAT_EQ(3.0f, h.start.x);
  EXPECT_FLOAT_EQ(-4.0f, h.start.y);
  EXPECT_EQ(1, h.foregroundSpace);
  EXPECT_EQ(0, h.backgroundSpace);
  EXPECT_EQ(0x77, h.foreground[0]);
  // The unused channels of a grey colour are zero in the record, whereas the background, given in
  // the three-byte space, arrives with its third byte intact.
  EXPECT_EQ(0, h.foreground[1]);
  EXPECT_EQ(0x30, h.background[2]);
  EXPECT_EQ(1, h.polarity) << "FALSE becomes 1";
  EXPECT_EQ(1, h.transparent);
  EXPECT_EQ(3, h.hatch);

  const IMG_MaskPatternRecord& m = calls[2].mask;
  EXPECT_EQ((std::vector<double>{0}), calls[2].values);
  EXPECT_EQ(0, m.polarity);
  EXPECT_EQ(0, m.transparent);
  // Nine one-bit pixels need (9 + 7) / 8 = 2 bytes per row, and three rows make the total of 6.
  // Both figures are derived from the size, since the caller passes neither.
  EXPECT_EQ(2, m.rowBytes);
  EXPECT_EQ(6, m.size);

  const IMG_RasterPatternRecord& r = calls[3].raster;
  EXPECT_EQ((std::vector<double>{1}), calls[3].values);
  EXPECT_EQ(0, r.colourSpace);
  // Order 2 becomes 0. The size of 12 is the caller's own figure and matches 2 by 2 pixels of
  // three bytes.
  EXPECT_EQ(0, r.order);
  EXPECT_EQ(12, r.size);
}

TEST(ImagerEntries, ImageChecksInOrder) {
  static const uint8_t data[64] = {};
  // The transform is fixed to the identity and the colour depth to 8; everything the image checks
  // look at can be varied. The file name defaults to null, so a row has to ask for it to name a
  // second source.
  const auto image = [](uint16_t w, uint16_t h, int32_t maskFlag, int32_t pol, int32_t maskSize,
                        int32_t imageFlag, int32_t cs, int32_t entries, int32_t paletteBytes,
                        const uint8_t* pal, int32_t order, int32_t depth, int32_t compression,
                        int32_t size, const uint8_t* maskData, const uint8_t* imageData,
                        const char* file = nullptr) {
    return [=](IMG_Job* j) {
      return IMG_Imager_DrawImage(j, 0, 0, 1, 0, 0, 1, 0, 0, w, h, maskFlag, pol, maskSize,
                                  imageFlag, cs, 8, entries, paletteBytes, pal, order, depth,
                                  compression, size, maskData, imageData, file);
    };
  };
  // This must match the logged condition character for character, including the spaces after some
  // commas at the joins, because the table compares whole strings.
  const char* kParams =
      "isImageParameterValid(x,y,a,b,c,d,tx,ty,width,height,mask,polarity,maskSize, "
      "image,colorSpace,colorDepth,paletteEntries,paletteByteSize,paletteData,order, "
      "imageDataDepth,compressionMethod,imageSize,maskData,imageData, dataFileName)";
  const auto imageMask = [](uint16_t w, uint16_t h, int32_t pol, int32_t size, const uint8_t* d) {
    return [=](IMG_Job* j) {
      return IMG_Imager_DrawImageMask(j, 0, 0, 1, 0, 0, 1, 0, 0, w, h, pol, size, d);
    };
  };
  // The sizes are chosen at the boundaries. A 4 by 3 grey image needs 12 bytes, and 1000 is not a
  // multiple of 3 rows. Forty pixels of three bytes need 120 bytes a row where 36 / 3 gives 12.
  // Seventeen one-bit pixels need 3 bytes a row, so 9 suffice for three rows and a mask of 8 does
  // not. Data together with a file name passes the argument checks and is refused further on, with
  // the general condition.
  RunCases({
      {"grey image", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, data), 0,
       nullptr, "DrawImage", {}},
      {"rgb image", image(4, 3, 0, 0, 0, 1, 4, 0, 0, nullptr, 2, 8, 1, 36, nullptr, data), 0,
       nullptr, "DrawImage", {}},
      {"mask flag", image(4, 3, 2, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, data), -1,
       "mask == TRUE || mask == FALSE", nullptr, {}},
      {"image flag", image(4, 3, 0, 0, 0, 2, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, data), -1,
       "image == TRUE || image == FALSE", nullptr, {}},
      {"size", image(0, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, data), -1,
       "width != 0 && height != 0", nullptr, {}},
      {"rows", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 1000, nullptr, data), -1,
       "imageSize % height == 0", nullptr, {}},
      {"palette missing", image(4, 3, 0, 0, 0, 1, 10, 2, 6, nullptr, 1, 8, 1, 12, nullptr, data), -1,
       kParams, nullptr, {}},
      {"palette given", image(4, 3, 0, 0, 0, 1, 10, 2, 6, data, 1, 8, 1, 12, nullptr, data), 0,
       nullptr, "DrawImage", {}},
      {"depth", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 2, 1, 12, nullptr, data), -1, kParams,
       nullptr, {}},
      {"compression", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 2, 12, nullptr, data), -1,
       kParams, nullptr, {}},
      {"no source", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, nullptr), -1,
       kParams, nullptr, {}},
      {"mask without data", image(4, 3, 1, 0, 3, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, nullptr, nullptr),
       -1, kParams, nullptr, {}},
      {"mask only", image(4, 3, 1, 0, 3, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, data, nullptr), 0, nullptr,
       "DrawImage", {}},
      {"rows too short for the width", image(40, 3, 0, 0, 0, 1, 4, 0, 0, nullptr, 1, 8, 1, 36,
                                             nullptr, data),
       -1, "image == FALSE || imageCoversRows(width, height, colorSpace, imageDataDepth, imageSize)",
       nullptr, {}},
      {"1-bit rows", image(17, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 1, 1, 9, nullptr, data), 0,
       nullptr, "DrawImage", {}},
      {"mask too short", image(17, 3, 1, 0, 8, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, data, nullptr), -1,
       "mask == FALSE || maskCoversRows(width, height, maskSize)", nullptr, {}},
      {"both sources", image(4, 3, 0, 0, 0, 1, 3, 0, 0, nullptr, 1, 8, 1, 12, nullptr, data, "f"),
       -1, "ret == 0", nullptr, {}},
      {"image mask", imageMask(9, 2, 1, 4, data), 0, nullptr, "DrawImageMask", {}},
      {"image mask width", imageMask(0, 2, 1, 4, data), -1, "width != 0", nullptr, {}},
      {"image mask height", imageMask(9, 0, 1, 4, data), -1, "height != 0", nullptr, {}},
      {"image mask polarity", imageMask(9, 2, 2, 4, data), -1, "polarity == TRUE || polarity == FALSE",
       nullptr, {}},
      {"image mask size", imageMask(9, 2, 1, 0, data), -1, "dataSize != 0", nullptr, {}},
      {"image mask data", imageMask(9, 2, 1, 4, nullptr), -1, "maskData != NULL", nullptr, {}},
      {"image mask short", imageMask(9, 2, 1, 3, data), -1,
       "maskCoversRows(width, height, dataSize)", nullptr, {}},
  });
}

TEST(ImagerEntries, ImageRecordsCarryTheJobsModesAndMappedCodes) {
  JobFixture f;
  // Both modes are set before the page starts, because they are refused while a page is open. The
  // two calls use different numbers so that the image and mask records below show which setting
  // each one carries.
  ASSERT_EQ(0, IMG_Imager_SetRasterSmoothingMode(f.job, 2, 0x5A));
  ASSERT_EQ(0, IMG_Imager_SetRasterMode(f.job, 3, 0x21));
  ASSERT_EQ(0, f.StartPage());
  static const uint8_t data[64] = {};
  ASSERT_EQ(0, IMG_Imager_DrawImage(f.job, 1, 2, 3, 4, 5, 6, 7, 8, 4, 3, 1, 0, 6, 1, 11, 8, 2, 6,
                                    data, 2, 4, 1, 6, data + 1, data + 2, nullptr));
  const Call* c = f.recording.Last("DrawImage");
  ASSERT_NE(nullptr, c);
  const IMG_ImageRecord& r = c->image;
  EXPECT_EQ(2, r.colourSpace);
  EXPECT_EQ(0, r.order);
  EXPECT_EQ(1, r.mask);
  EXPECT_EQ(1, r.maskPolarity) << "FALSE becomes 1";
  EXPECT_EQ(2, r.paletteEntries);
  EXPECT_EQ(6, r.paletteByteSize);
  // Six data bytes over three rows give 2 bytes a row, which is also what four pixels of 4 bits
  // need.
  EXPECT_EQ(2, r.rowBytes);
  // The mode is read as two flags: 2 has the low bit clear and the next one set. The value 0x5A is
  // split into 0x0A and 0x50, the upper half staying in place instead of being shifted down.
  EXPECT_EQ(0, r.smoothing.enable);
  EXPECT_EQ(1, r.smoothing.second);
  EXPECT_EQ(0x0A, r.smoothing.low);
  EXPECT_EQ(0x50, r.smoothing.high);
  EXPECT_FLOAT_EQ(0.5f, r.ratioX);
  EXPECT_FLOAT_EQ(0.5f, r.ratioY);
  EXPECT_EQ(data, c->pointers[1]) << "palette";
  EXPECT_EQ(nullptr, c->pointers[0]) << "mask data never reaches the image shape";
  // A colour image carries no palette.
  ASSERT_EQ(0, IMG_Imager_DrawImage(f.job, 0, 0, 1, 0, 0, 1, 0, 0, 4, 3, 0, 0, 0, 1, 4, 8, 2, 6,
                                    data, 1, 8, 1, 36, nullptr, data, nullptr));
  // The second image passes the same palette arguments with colour space 4, so the zero count and
  // null pointer show that they are dropped for a colour image, not that they were missing.
  c = f.recording.Last("DrawImage");
  EXPECT_EQ(0, c->image.paletteEntries);
  EXPECT_EQ(nullptr, c->pointers[1]);
  EXPECT_EQ(1, c->image.order);
  ASSERT_EQ(0, IMG_Imager_DrawImageMask(f.job, 0, 0, 1, 0, 0, 1, 0, 0, 9, 2, 0, 4, data));
  const IMG_ImageMaskRecord& m = f.recording.Last("DrawImageMask")->imageMask;
  EXPECT_EQ(1, m.invertedPolarity);
  // These come from the raster mode set at the start, 3 with 0x21: both flags are set, and the
  // value splits into 1 and 0x20. The smoothing values would have given 0, 1, 0x0A and 0x50.
  EXPECT_EQ(1, m.rasterMode.enable);
  EXPECT_EQ(1, m.rasterMode.second);
  EXPECT_EQ(1, m.rasterMode.low);
  EXPECT_EQ(0x20, m.rasterMode.high);
}

TEST(ImagerEntries, TextChecksInOrder) {
  static const uint8_t name[] = "Sans";
  static const float pitch[] = {1, 2};
  // The builder varies the background, pitch and code arguments, which the checks examine;
  // position, code type, alignment and the trailing values are constant.
  const auto code = [](uint8_t pitchMode, uint16_t pitchLength, const float* pitchData,
                       uint16_t codeSize, const uint8_t* codePtr, uint16_t bkTr, uint16_t bkCs,
                       const uint8_t* bk) {
    return [=](IMG_Job* j) {
      return IMG_Imager_DrawCodeFont(j, 1, 2, pitchMode, pitchLength, pitchData, codeSize, codePtr,
                                     1, 0x26, bkTr, bkCs, bk, 3, 0, 0, 9, 9);
    };
  };
  // The size is taken here as a full integer so that 256 can be passed. It is reduced to a byte on
  // the way, becomes 0 and is refused like an empty name.
  const auto font = [](int32_t size, const uint8_t* face) {
    return [=](IMG_Job* j) {
      return IMG_Imager_SetLogFont(j, -12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, size, face, 0, 0,
                                   nullptr);
    };
  };
  // For code text the failing rows fix this order: background space, background colour, background
  // mode, pitch mode, code size, code data, pitch length, pitch data. Each row corrects the
  // argument that stopped the one before it and leaves the later ones wrong, so exactly one
  // condition is expected.
  RunCases({
      {"font", font(4, name), 0, nullptr, "SetLogFont", {}},
      {"font face", font(4, nullptr), -1, "lfFaceName != IMG_NULL", nullptr, {}},
      {"font size 0", font(0, name), -1, "lfFaceNameSize != 0", nullptr, {}},
      {"font size 256 is 0", font(256, name), -1, "lfFaceNameSize != 0", nullptr, {}},
      {"code", code(1, 2, pitch, 2, name, 2, 3, kRgb), 0, nullptr, "DrawCodeFont",
       {1, 2, 3, 0, 0, 9, 9}},
      {"code bk space", code(0, 0, nullptr, 0, nullptr, 0, 5, nullptr), -1,
       "bkColorSpace == 3 || bkColorSpace == 4", nullptr, {}},
      {"code bk colour", code(0, 0, nullptr, 0, nullptr, 0, 4, nullptr), -1, "bkColor != IMG_NULL",
       nullptr, {}},
      {"code bk mode", code(0, 0, nullptr, 0, nullptr, 0, 4, kRgb), -1,
       "bkTransparency == 1 || bkTransparency == 2", nullptr, {}},
      {"code pitch mode", code(0, 0, nullptr, 0, nullptr, 1, 4, kRgb), -1,
       "pitchMode == 1 || pitchMode == 2 || pitchMode == 3", nullptr, {}},
      {"code size", code(3, 0, nullptr, 0, nullptr, 1, 4, kRgb), -1, "codeSize != 0", nullptr, {}},
      {"code data", code(3, 0, nullptr, 1, nullptr, 1, 4, kRgb), -1, "codePtr != IMG_NULL", nullptr, {}},
      {"code pitch length", code(3, 0, nullptr, 1, name, 1, 4, kRgb), -1, "pitchLength != 0",
       nullptr, {}},
      {"code pitch data", code(3, 1, nullptr, 1, name, 1, 4, kRgb), -1, "pitchData != IMG_NULL",
       nullptr, {}},
      {"data font", [](IMG_Job* j) { return IMG_Imager_DrawDataFont(j, 1, 2, 7, name); }, 0, nullptr,
       "DrawDataFont", {}},
      {"data font data", [](IMG_Job* j) { return IMG_Imager_DrawDataFont(j, 1, 2, 7, nullptr); }, -1,
       "dataPtr != IMG_NULL", nullptr, {}},
      {"device font", [](IMG_Job* j) { return IMG_Imager_DrawFont(j, kPoint, name); }, 0, nullptr,
       "DrawFont", {}},
      {"register start", [](IMG_Job* j) { return IMG_Imager_StartFontRegister(j); }, 0, nullptr,
       "StartFontRegister", {}},
      {"register end", [](IMG_Job* j) { return IMG_Imager_EndFontRegister(j); }, 0, nullptr,
       "EndFontRegister", {}},
      {"register address", [](IMG_Job* j) {
         // The count has a valid place to go, so only the missing address can cause the failure;
         // the next row does the reverse.
         int32_t n = 0;
         return IMG_Imager_GetFontRegister(j, nullptr, &n);
       }, -1, "dataAddress != IMG_NULL", nullptr, {}},
      {"register count", [](IMG_Job* j) {
         void* p = nullptr;
         return IMG_Imager_GetFontRegister(j, &p, nullptr);
       }, -1, "numOfChar != IMG_NULL", nullptr, {}},
  });
}

TEST(ImagerEntries, LogicalFontRecordAndFaceName) {
  PageJob f;
  // The array is longer than the claimed size of 200 and far longer than the name field, so the
  // cut to 64 is decided by the entry and not by the end of the data.
  uint8_t longName[300];
  for (int i = 0; i < 300; ++i) longName[i] = static_cast<uint8_t>('A' + i % 26);
  uint8_t charSet = 0;
  // A size byte of 200 claims more than the 64-byte field can hold.
  ASSERT_EQ(0, IMG_Imager_SetLogFont(f.job, -12, 5, 900, 900, 700, 1, 1, 0, 128, 1, 2, 3, 4, 200,
                                     longName, 3, 2, &charSet));
  const IMG_LogFontRecord& r = f.recording.Last("SetLogFont")->font;
  EXPECT_EQ(-12, r.lfHeight);
  EXPECT_EQ(900, r.lfOrientation);
  EXPECT_EQ(700, r.lfWeight);
  EXPECT_EQ(128, r.lfCharSet);
  EXPECT_EQ(4, r.lfPitchAndFamily);
  // The stored size is the clamped one, so size and contents agree; the comparison below covers
  // the field to its last byte.
  EXPECT_EQ(64, r.lfFaceNameSize);
  EXPECT_EQ(0, std::memcmp(r.lfFaceName, longName, 64));
  EXPECT_EQ(2u, r.faceNameEncoding);
  EXPECT_EQ(3, r.fontFlags);
  // The variable starts at 0, so finding the requested 128 in it shows that the optional output
  // was written. The second call passes null there and is accepted.
  EXPECT_EQ(0x80, charSet) << "the character set the font processor chose";
  // A short name is zero-padded.
  static const uint8_t name[] = {'S', 'a', 'n', 's'};
  ASSERT_EQ(0, IMG_Imager_SetLogFont(f.job, -12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 4, name,
                                     0, 0, nullptr));
  const IMG_LogFontRecord& s = f.recording.Last("SetLogFont")->font;
  EXPECT_EQ(4, s.lfFaceNameSize);
  EXPECT_EQ('s', s.lfFaceName[3]);
  // The record's size is 4, and the bytes behind it are zero up to the last one, index 63; nothing
  // of the previous, longer name shows through.
  EXPECT_EQ(0, s.lfFaceName[4]);
  EXPECT_EQ(0, s.lfFaceName[63]);
}

TEST(ImagerEntries, CodeFontBackgroundIsThreeBytes) {
  PageJob f;
  static const float pitch[] = {1};
  static const uint8_t code[] = {'A'};
  // One byte is all the grey space supplies. Unlike a brush colour, which is filled up with zeros,
  // the text background repeats it in all three channels, so 0x44 becomes 0x44, 0x44, 0x44.
  const uint8_t grey[1] = {0x44};
  ASSERT_EQ(0, IMG_Imager_DrawCodeFont(f.job, 1, 2, 2, 1, pitch, 1, code, 4, 0x26, 2, 3, grey, 0,
                                       0, 0, 1, 1));
  const IMG_TextRecord& t = f.recording.Last("DrawCodeFont")->text;
  EXPECT_EQ(2, t.pitchMode);
  EXPECT_EQ(4, t.codeType);
  EXPECT_EQ(0x26, t.alignment);
  EXPECT_EQ(2, t.backgroundMode);
  EXPECT_EQ((std::vector<uint8_t>{0x44, 0x44, 0x44}),
            std::vector<uint8_t>(t.background, t.background + 3));
  // The same call with space 4 must copy the three bytes as they are, which shows that the
  // repetition belongs to grey alone.
  ASSERT_EQ(0, IMG_Imager_DrawCodeFont(f.job, 1, 2, 2, 1, pitch, 1, code, 4, 0x26, 1, 4, kRgb, 0,
                                       0, 0, 1, 1));
  const IMG_TextRecord& u = f.recording.Last("DrawCodeFont")->text;
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x20, 0x30}),
            std::vector<uint8_t>(u.background, u.background + 3));
}

TEST(ImagerEntries, ChainFailureIsReportedAsTheResult) {
  PageJob f;
  // Naming an operation here makes the recording chain refuse it. The entry's own checks pass, so
  // the failure can only come back through the returned code, hence the general condition in the
  // log.
  f.recording.failOp = "SetLineWidth";
  EXPECT_EQ(-1, IMG_Imager_SetLineWidth(f.job, 1.0f));
  EXPECT_EQ("ret == 0", f.log->Condition());
}

TEST(ImagerEntries, SaveLevelIsBoundedAndKeptTrue) {
  PageJob f;
  // The loop fills every level the limit allows, which the assertions below show to be 31; one
  // more save is refused and must not change the count.
  for (int i = 0; i < IMG_MAX_SAVE_LEVEL; ++i) ASSERT_EQ(0, IMG_Imager_SaveClip(f.job)) << i;
  EXPECT_EQ(-1, IMG_Imager_SaveClip(f.job));
  EXPECT_EQ(31, f.job->currentSaveLevel);
  // The log is read before the restores, because Condition expects a single message and the
  // refused restore further down may add another.
  EXPECT_EQ("job->currentSaveLevel + 1 <= IMG_MAX_SAVE_LEVEL", f.log->Condition());
  // Saves and restores have to pair up: after as many restores as saves the level is 0 again, and
  // a further restore is refused rather than taking it below zero.
  for (int i = 0; i < IMG_MAX_SAVE_LEVEL; ++i) ASSERT_EQ(0, IMG_Imager_RestoreClip(f.job)) << i;
  EXPECT_EQ(-1, IMG_Imager_RestoreClip(f.job));
  EXPECT_EQ(0, f.job->currentSaveLevel);

  // A save or restore the chain refuses leaves the level where it was.
  f.recording.failOp = "SaveClip";
  // The level is still 0 here, so the limit is not the reason for the refusal. The count may
  // change only once the chain has accepted, or it would no longer match the clip states the chain
  // really holds.
  EXPECT_EQ(-1, IMG_Imager_SaveClip(f.job));
  EXPECT_EQ(0, f.job->currentSaveLevel);
  f.recording.failOp = "";
  // A successful save comes first so that there is a level to restore; when the chain refuses the
  // restore, that level remains counted.
  ASSERT_EQ(0, IMG_Imager_SaveClip(f.job));
  f.recording.failOp = "RestoreClip";
  EXPECT_EQ(-1, IMG_Imager_RestoreClip(f.job));
  EXPECT_EQ(1, f.job->currentSaveLevel);
}

TEST(ImagerEntries, PageEntriesNeedAnOpenPage) {
  // The plain fixture has a job but no page, so job->processor is still null, the condition each
  // of these entries has to notice before touching the chain.
  JobFixture f;
  Log log(f.job);
  const std::vector<Entry> entries = {
      [](IMG_Job* j) { return IMG_Imager_SetLineWidth(j, 1); },
      [](IMG_Job* j) { return IMG_Imager_InitClip(j); },
      [](IMG_Job* j) { return IMG_Imager_DrawRectangle(j, 0, 0, 1, 1, 1); },
      [](IMG_Job* j) { return IMG_Imager_SetColorParameter(j, nullptr); },
      [](IMG_Job* j) { return IMG_Imager_EndPage(j); },
      [](IMG_Job* j) {
        // Valid arguments are supplied so that the missing page is the only possible reason for
        // the refusal.
        int32_t location[2] = {};
        RND_Parameter p{};
        return IMG_Imager_ShowPage(j, location, &p);
      },
  };
  for (const Entry& e : entries) {
    EXPECT_EQ(-1, e(f.job));
    // Without a job there is no context and so no log to write to; the entry can only return the
    // failure code. That is why the text below must not contain a message about the job pointer.
    EXPECT_EQ(-1, e(nullptr));
  }
  // The raw text is searched instead of calling Condition, since several entries log into the same
  // file and Condition accepts only one message.
  const std::string t = log.Text();
  EXPECT_NE(std::string::npos, t.find("REQUIRE(job->processor != IMG_NULL) failed"));
  EXPECT_EQ(std::string::npos, t.find("job != IMG_NULL")) << "reported without a context";
  EXPECT_TRUE(f.recording.calls.empty());
  // The log does not close itself, and the fixture outlives it, so the stream is detached from the
  // job first and closed second.
  f.job->context.logStream = nullptr;
  std::fclose(log.file);
}

TEST(ImagerEntries, ModesOnlyBetweenPages) {
  JobFixture f;
  // Mode 1 sets the first flag alone, and 0xA5 splits into 0x05 and 0xA0. These values are kept in
  // the job and copied into image records later.
  EXPECT_EQ(0, IMG_Imager_SetRasterSmoothingMode(f.job, 1, 0xA5));
  EXPECT_EQ(1, f.job->smoothing.enable);
  EXPECT_EQ(0, f.job->smoothing.second);
  EXPECT_EQ(0x05, f.job->smoothing.low);
  EXPECT_EQ(0xA0, f.job->smoothing.high);
  // The two settings have different ranges: smoothing refuses 3, while the raster mode accepts 3
  // and refuses 4.
  EXPECT_EQ(-1, IMG_Imager_SetRasterSmoothingMode(f.job, 3, 0));
  EXPECT_EQ(0, IMG_Imager_SetRasterMode(f.job, 3, 0));
  EXPECT_EQ(-1, IMG_Imager_SetRasterMode(f.job, 4, 0));
  EXPECT_EQ(0, IMG_Imager_SetPatternResolution(f.job, 150));
  EXPECT_EQ(150, f.job->patternResolution);
  ASSERT_EQ(0, f.StartPage());
  // Mode 0 is used so that the open page is what the refusal is about. The pattern resolution has
  // no such rule and may change in the middle of a page.
  EXPECT_EQ(-1, IMG_Imager_SetRasterSmoothingMode(f.job, 0, 0));
  EXPECT_EQ(-1, IMG_Imager_SetRasterMode(f.job, 0, 0));
  EXPECT_EQ(0, IMG_Imager_SetPatternResolution(f.job, 300)) << "at any time";
}

// Job lifecycle ---------------------------------------------------------------

TEST(ImagerJob, CreationChecksEveryArgumentAndComponent) {
  imgtest::Recording recording;
  imgtest::RecordingScope scope(&recording);
  IMG_JobComponents c = imgtest::Components();
  // The areas are vectors of 64-bit words, which gives them 8-byte alignment, so sizes are passed
  // as the element count times 8: 1 MiB for the display list and 256 KiB for the render buffer.
  std::vector<uint64_t> dl(1u << 17), rb(1u << 15);
  // These two integers only lend their addresses. Creation is expected to check the pointers for
  // null, and every creation in this test is meant to fail.
  int sink = 0, cst = 0;
  auto* cstp = reinterpret_cast<CST_Object*>(&cst);
  struct Case {
    const char* name;
    void* dlArea;
    std::size_t dlSize;
    void* rbArea;
    std::size_t rbSize;
    uint16_t outX, outY, inX, inY, imgX, imgY;
    void* sink;
    CST_Object* cst;
  } cases[] = {
      {"no area", nullptr, dl.size() * 8, rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 300, &sink, cstp},
      {"area of the job's size", dl.data(), sizeof(IMG_Job), rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 300, &sink, cstp},
      {"area of 104 bytes", dl.data(), 104, rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 300, &sink, cstp},
      {"no render buffer", dl.data(), dl.size() * 8, nullptr, rb.size() * 8, 600, 600, 600, 600, 300, 300, &sink, cstp},
      {"empty render buffer", dl.data(), dl.size() * 8, rb.data(), 0, 600, 600, 600, 600, 300, 300, &sink, cstp},
      {"input resolutions differ", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 600, 600, 600, 300, 300, 300, &sink, cstp},
      {"image resolutions differ", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 600, &sink, cstp},
      {"image above output x", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 200, 600, 600, 600, 300, 300, &sink, cstp},
      {"image above output y", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 600, 200, 600, 600, 300, 300, &sink, cstp},
      {"no edge sinks", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 300, nullptr, cstp},
      {"no colour", dl.data(), dl.size() * 8, rb.data(), rb.size() * 8, 600, 600, 600, 600, 300, 300, &sink, nullptr},
  };
  // Each row spoils one argument of an otherwise acceptable set, so a row that unexpectedly
  // creates a job names the missing check. The image resolution must be equal in x and y and no
  // higher than the output's: 300 against 200 fails on either axis.
  for (const Case& k : cases) {
    EXPECT_EQ(nullptr, IMG_Imager_CreateJobWith(&c, k.dlArea, k.dlSize, nullptr, 0, k.rbArea,
                                                k.rbSize, k.outX, k.outY, k.inX, k.inY, k.imgX,
                                                k.imgY, 200, 200, TST_FolderSlash().c_str(), k.sink, k.cst))
        << k.name;
  }
  // A component that cannot be made fails the job.
  IMG_JobComponents noRenderer = c;
  noRenderer.createRenderer = [](IMG_Sys*, int32_t, int32_t, int32_t, int32_t, CST_Object*) {
    return static_cast<RND_Renderer*>(nullptr);
  };
  EXPECT_EQ(nullptr, IMG_Imager_CreateJobWith(&noRenderer, dl.data(), dl.size() * 8, nullptr, 0,
                                              rb.data(), rb.size() * 8, 600, 600, 600, 600, 300,
                                              300, 200, 200, TST_FolderSlash().c_str(), &sink, cstp));
  // What was made before the failure is taken down again.
  IMG_JobComponents noFont = c;
  // The counters are static because the replacement functions are lambdas without captures, which
  // may still use static variables. They are reset in the next line so that a repeated run of the
  // test starts from zero.
  static int renderersMade, renderersDestroyed;
  renderersMade = renderersDestroyed = 0;
  noFont.createRenderer = [](IMG_Sys*, int32_t, int32_t, int32_t, int32_t, CST_Object*) {
    ++renderersMade;
    // A non-null address is enough to count as a made renderer; the matching destroy function
    // below only counts and does not look at it.
    return reinterpret_cast<RND_Renderer*>(&renderersMade);
  };
  noFont.destroyRenderer = [](RND_Renderer*) {
    ++renderersDestroyed;
    return 0;
  };
  // The font processor is refused after the renderer has been made, which forces creation to undo
  // a completed step. The counts below require exactly one destruction for the one renderer, so
  // neither a leak nor a double release passes.
  noFont.createFont = [](IMG_Sys*, void*, int32_t, int32_t, int32_t, int32_t) {
    return static_cast<FONT_Processor*>(nullptr);
  };
  EXPECT_EQ(nullptr, IMG_Imager_CreateJobWith(&noFont, dl.data(), dl.size() * 8, nullptr, 0,
                                              rb.data(), rb.size() * 8, 600, 600, 600, 600, 300,
                                              300, 200, 200, TST_FolderSlash().c_str(), &sink, cstp));
  EXPECT_EQ(1, renderersMade);
  EXPECT_EQ(1, renderersDestroyed);
  // The job's own components cannot make a renderer yet.
  EXPECT_EQ(nullptr, IMG_Imager_CreateJob(dl.data(), dl.size() * 8, nullptr, 0, rb.data(),
                                          rb.size() * 8, 600, 600, 600, 600, 300, 300, 200, 200,
                                          TST_FolderSlash().c_str(), &sink, cstp));
  EXPECT_EQ(-1, IMG_Imager_DestroyJob(nullptr));
}

TEST(ImagerJob, LaidAtTheAreaStartWithItsContextFilled) {
  JobFixture f;
  ASSERT_NE(nullptr, f.job);
  const auto start = reinterpret_cast<std::uintptr_t>(f.dl.data());
  // The job lives at the start of the caller's area instead of in memory of its own, so that
  // buffer has to outlast it. What remains of the area begins IMG_JOB_BYTES further on.
  EXPECT_EQ(start, reinterpret_cast<std::uintptr_t>(f.job));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(f.job) + IMG_JOB_BYTES, f.job->freeArea);
  const IMG_JobContext& c = f.job->context;
  EXPECT_NE(nullptr, c.services);
  EXPECT_NE(nullptr, c.pageManager);
  EXPECT_EQ(static_cast<void*>(&f.renderer), c.renderer);
  EXPECT_EQ(nullptr, c.logStream) << "the log is never opened";
  EXPECT_EQ(&f.distributor, c.edgeSinkSet);
  // The context points back at its job, and the page interface below points at the context inside
  // the same job. Both are addresses within the area, so a job cannot be moved or copied elsewhere
  // and still work.
  EXPECT_EQ(f.job, c.job);
  // The font processor is handed the very page manager that the context holds, so text and
  // graphics are bound for the same page.
  EXPECT_EQ(c.pageManager, f.Font()->pageManager);
  EXPECT_EQ(600, f.Font()->resolutionX);
  ASSERT_NE(nullptr, f.job->pmi);
  EXPECT_EQ(&f.job->context, f.job->pmi->context);
  // A null processor is how the job records that no page is open; the page entries test exactly
  // this.
  EXPECT_EQ(nullptr, f.job->processor);
  EXPECT_EQ(0, f.job->currentSaveLevel);
  EXPECT_EQ(300, f.job->imageResolutionX);
}

TEST(ImagerJob, StartAndEndReachRendererAndPageManager) {
  JobFixture f;
  EXPECT_EQ(0, IMG_Imager_StartJob(f.job, 2));
  EXPECT_EQ(2, f.job->patternMode);
  EXPECT_EQ(-1, IMG_Imager_StartJob(f.job, 3));
  EXPECT_EQ(0, IMG_Imager_EndJob(f.job));
  // The function is exchanged after the job was made and still takes effect, so the job consults
  // the fixture's table at each call. The replacement returns a positive 1, showing that any
  // non-zero code counts as failure and is reported as -1.
  f.components.startRendererJob = [](RND_Renderer*) { return 1; };
  Log log(f.job);
  EXPECT_EQ(-1, IMG_Imager_StartJob(f.job, 0));
  EXPECT_EQ("ret1 == 0", log.Condition());
  f.job->context.logStream = nullptr;
  std::fclose(log.file);
}

TEST(ImagerJob, PagesNumberTheirProcessorsAndBracketThePageManager) {
  JobFixture f;
  int32_t location[2] = {0, 0};
  RND_Parameter parameter{0, 4, 1, 0};
  // The two records differ only in their second field. The value 3 is refused before a processor
  // exists; the record with 2 is refused just for its missing page manager parameter.
  const IMG_PageRecord odd{0, 3, 64, 48, 1, 64, 48};
  EXPECT_EQ(-1, IMG_Imager_StartPage(f.job, &odd, nullptr, f.pmParameter));
  EXPECT_EQ(nullptr, f.job->processor);
  const IMG_PageRecord page{0, 2, 64, 48, 1, 64, 48};
  EXPECT_EQ(-1, IMG_Imager_StartPage(f.job, &page, nullptr, nullptr));
  // A one-plane page asks for the page-buffer generator, which the page
  // manager does not choose: its page start fails and the processor stays
  // until the page is ended.
  EXPECT_EQ(-1, f.StartPage(64, 48, 1));
  EXPECT_EQ(1, f.recording.lastPageMode);
  EXPECT_NE(nullptr, f.job->processor);
  // A page that failed to start is not counted, so the next good page is still number 1.
  EXPECT_EQ(0, f.job->pageCount);
  IMG_Imager_EndPage(f.job);
  // Both histories are emptied so that the lists compared at the end cover the two good pages
  // alone. The count of destroyed pages is not reset and still includes the failed one.
  f.recording.calls.clear();
  f.Font()->calls.clear();
  for (int n = 1; n <= 2; ++n) {
    ASSERT_EQ(0, f.StartPage(64, 48, 2));
    EXPECT_EQ(0, f.recording.lastPageMode);
    // The job's page count and the number given to the processor advance together, from 1.
    EXPECT_EQ(n, f.job->pageCount);
    EXPECT_EQ(n, f.job->processor->pageNumber);
    EXPECT_EQ(1, f.job->pmi->orientation);
    EXPECT_EQ(-1, f.StartPage()) << "a page is open";
    // A black box through the interface reaches the display list.
    f.job->pmi->setSolidColor(f.job->pmi, IMG_PMI_Colour{});
    // The fill has to sit between the start and end of an object, with the colour chosen before
    // it. Going through the job's interface checks the path from there to the renderer without the
    // command chain.
    ASSERT_EQ(0, f.job->pmi->startObject(f.job->pmi, 1));
    IMG_FillRect box{2, 5, 1.0f, 9.0f};
    ASSERT_EQ(0, f.job->pmi->fillBox(f.job->pmi, &box, 0, 0));
    ASSERT_EQ(0, f.job->pmi->endObject(f.job->pmi));
    // Both refusals must happen before the chain is reached: the operation list below has a single
    // ShowPage per page, which belongs to the valid call.
    EXPECT_EQ(-1, IMG_Imager_ShowPage(f.job, nullptr, &parameter));
    EXPECT_EQ(-1, IMG_Imager_ShowPage(f.job, location, nullptr));
    ASSERT_EQ(0, IMG_Imager_ShowPage(f.job, location, &parameter));
    ASSERT_EQ(static_cast<size_t>(n), f.renderer.renderings.size());
    // The last rendering's pixels are compared with a model of the same box, 2, 5, 1.0, 9.0, on a
    // 64 by 48 page. One rendering is added per page, so the expected number equals n.
    EXPECT_EQ(pmtest::ModelBox(64, 48, PM_BoxRecord{2, 5, 1.0, 9.0}),
              f.renderer.renderings.back().list.Pixels(64, 48));
    ASSERT_EQ(0, IMG_Imager_EndPage(f.job));
    EXPECT_EQ(nullptr, f.job->processor);
  }
  EXPECT_EQ((std::vector<std::string>{"ShowPage", "EndPage", "Destroy", "ShowPage", "EndPage",
                                      "Destroy"}),
            f.recording.Ops());
  EXPECT_EQ((std::vector<std::string>{"StartPage", "EndPage", "StartPage", "EndPage"}),
            f.Font()->calls);
  // Three pages were destroyed: the one-plane page that failed to start, and the two that were
  // shown.
  EXPECT_EQ(3, f.recording.pagesDestroyed);
}

TEST(ImagerJob, EndPageClearsTheProcessorEvenWhenTheChainFails) {
  JobFixture f;
  ASSERT_EQ(0, f.StartPage());
  f.recording.failOp = "EndPage";
  // The failure is passed on to the caller, but the processor is still destroyed and the pointer
  // cleared. If it stayed set, the job would look as if a page were open and refuse the next
  // StartPage.
  EXPECT_EQ(-1, IMG_Imager_EndPage(f.job));
  EXPECT_EQ(nullptr, f.job->processor);
  EXPECT_EQ(1, f.recording.pagesDestroyed);
  f.recording.failOp = "";
  EXPECT_EQ(0, f.StartPage()) << "the next page can start";
}

TEST(ImagerJob, ProcessorCreationFailureIsReported) {
  JobFixture f;
  Log log(f.job);
  // The command processor cannot be made, so the condition logged is the one on the pointer, the
  // page is not counted, and the job itself stays usable for the cleanup below.
  f.recording.failPage = true;
  EXPECT_EQ(-1, f.StartPage());
  EXPECT_EQ("job->processor != IMG_NULL", log.Condition());
  EXPECT_EQ(0, f.job->pageCount);
  f.job->context.logStream = nullptr;
  std::fclose(log.file);
}

TEST(ImagerJob, DestroyingAJobWithAnOpenPageReleasesIt) {
  JobFixture f;
  ASSERT_EQ(0, f.StartPage());
  // The page is left open on purpose. Destroying the job has to release the page's processor as
  // well, which the count of one confirms.
  ASSERT_EQ(0, IMG_Imager_DestroyJob(f.job));
  EXPECT_EQ(1, f.recording.pagesDestroyed);
  // The job no longer exists, so the fixture must not keep a pointer through which its own
  // teardown could destroy it a second time.
  f.job = nullptr;
}

}  // namespace
