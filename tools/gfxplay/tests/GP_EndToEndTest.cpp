// Whole documents through the installed printer as an application prints
// them: the player's engine calls through the rendering driver, either to
// the real raster library, whose job stream the viewer's decoder reads back
// into ink planes, or to the raster library's recording double, whose log
// shows the commands the driver chose.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <lcms2.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2Reader.h"
#include "gfx/rlb/tests/qrdouble/QRD_Control.h"
#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Install.h"
#include "tools/gfxplay/GP_Player.h"
#include "tools/jobview/JV_Decode.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

// The built-in document's job choices, then the case's settings and body.
constexpr auto Script = &GP_BuiltinWithSettings;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

const std::string& PrinterDir() {
  static const std::string d = GP_AbsoluteDir(VOR_PRINTER_DIR);
  return d;
}
const std::string& RecorderDir() {
  static const std::string d = GP_AbsoluteDir(VOR_RECORDER_DIR);
  return d;
}

// One settings store for the program: the printer, and the same model on a
// driver folder whose raster library is the recording double.
class Store : public ::testing::Environment {
 public:
  void SetUp() override {
    char dir[] = "/tmp/vor-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    ::setenv("VOR_STORE_DB", (dir_ + "/store.db").c_str(), 1);
    STO_Reset();
    Install(u"Vor Colour 5200", u"Colour", PrinterDir());
    Install(u"Vor Colour 5200 Recorder", u"Recorder", RecorderDir());
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  static const std::string& Dir() { return dir_; }

 private:
  static void Install(const char16_t* driverName, const char16_t* printer, const std::string& folder) {
    const char* failed = "";
    ASSERT_EQ(GP_InstallPrinter(driverName, printer, Wide(folder), Wide(folder + "/VC5200.DDD"), &failed), 0u)
        << failed;
  }
  static std::string dir_;
};
std::string Store::dir_;
[[maybe_unused]] const auto* const kStore = ::testing::AddGlobalTestEnvironment(new Store);

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}


struct Printed {
  GP_Result run;
  std::vector<uint8_t> bytes;
  jobview::Job job;
  std::vector<jobview::Planes> planes;  // every page that decoded
  std::string decodeError;
};

Printed Print(const std::u16string& printer, const std::vector<std::string>& script, const std::string& imageDir = "") {
  Printed p;
  const std::string job = Store::Dir() + "/job.prn";
  ::unlink(job.c_str());
  GP_Options opt;
  opt.driver = (printer == u"Recorder" ? RecorderDir() : PrinterDir()) + "/libvorgfx.so";
  opt.printer = printer;
  opt.imageDir = imageDir.empty() ? GP_BuiltinDir() : imageDir;
  opt.outputFd = ::open(job.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  p.run = GP_Run(opt, script);
  ::close(opt.outputFd);
  std::ifstream in(job, std::ios::binary);
  p.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (printer == u"Recorder") return p;
  p.job = jobview::ParseJobStream(p.bytes);
  for (const jobview::Page& page : p.job.pages) {
    jobview::Planes planes;
    if (!jobview::DecodePlanes(page, &planes, &p.decodeError)) break;
    p.planes.push_back(std::move(planes));
  }
  return p;
}

std::string BuiltinJobFile() { return Store::Dir() + "/builtin.prn"; }

std::string Calls(const GP_Result& r) {
  std::string s = r.error + "\n";
  for (const std::string& c : r.calls) s += c + "\n";
  return s;
}

using Inks = std::array<int, 4>;  // K C M Y

// The mean ink of a square around a point.
Inks InkAt(const jobview::Planes& p, int x, int y, int half = 20) {
  Inks sum{};
  int n = 0;
  for (int yy = std::max(0, y - half); yy <= std::min(p.height - 1, y + half); ++yy)
    for (int xx = std::max(0, x - half); xx <= std::min(p.width - 1, x + half); ++xx, ++n)
      for (int k = 0; k < 4; ++k) sum[k] += p.At(xx, yy, k);
  for (int& v : sum) v = n == 0 ? 0 : v / n;
  return sum;
}

std::string Show(const Inks& i) {
  return "K" + std::to_string(i[0]) + " C" + std::to_string(i[1]) + " M" + std::to_string(i[2]) + " Y" +
         std::to_string(i[3]);
}

// Pixels with any ink in a rectangle of the page.
long InkedPixels(const jobview::Planes& p, int left, int top, int right, int bottom, int plane = -1) {
  long n = 0;
  for (int y = std::max(0, top); y < std::min(p.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(p.width, right); ++x)
      for (int k = 0; k < 4; ++k)
        if ((plane < 0 || plane == k) && p.At(x, y, k) != 0) {
          ++n;
          break;
        }
  return n;
}

// The smallest rectangle holding every inked pixel of a plane in a part
// of the page (right and bottom exclusive); empty when there is none.
struct Bounds {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  bool empty() const { return right < left; }
  std::string str() const {
    return empty() ? "none"
                   : std::to_string(left) + "," + std::to_string(top) + "-" + std::to_string(right) + "," +
                         std::to_string(bottom);
  }
};
Bounds InkBounds(const jobview::Planes& p, int plane, int left = 0, int top = 0, int right = INT_MAX,
                 int bottom = INT_MAX) {
  Bounds b;
  for (int y = std::max(0, top); y < std::min(p.height, bottom); ++y)
    for (int x = std::max(0, left); x < std::min(p.width, right); ++x)
      if (p.At(x, y, plane) != 0) {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
  return b;
}

// An ink is "on" in a box of a primary when it carries most of its
// strength, "off" when it carries almost none.
constexpr int kOn = 160;
constexpr int kOff = 24;

std::string InkPattern(const Inks& i) {
  std::string s;
  for (int k = 0; k < 4; ++k) s += i[k] >= kOn ? 'X' : i[k] <= kOff ? '.' : '?';
  return s;
}

// ---- the raster library's commands, through the recording double -------------

QrdClient& Recorder() {
  static QrdClient* client = [] {
    auto* c = new QrdClient;
    // The double the driver loads from its folder: one module in the
    // process, so its log is the driver's.
    if (!c->Open((RecorderDir() + "/vorrastzd.so").c_str())) c->module = nullptr;
    return c;
  }();
  return *client;
}

std::vector<std::string> Record(const std::vector<std::string>& body, const std::vector<std::string>& settings = {},
                                const std::string& imageDir = "") {
  QrdClient& q = Recorder();
  if (q.module == nullptr) return {"no double"};
  q.reset();
  const Printed p = Print(u"Recorder", Script(settings, body), imageDir);
  EXPECT_TRUE(p.run.ok) << Calls(p.run);
  return q.Log();
}

// The export names of the log's lines, in order.
std::vector<std::string> Names(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& l : log) out.push_back(l.substr(0, l.find(' ')));
  return out;
}

long Count(const std::vector<std::string>& log, const std::string& name) {
  const std::vector<std::string> n = Names(log);
  return std::count(n.begin(), n.end(), name);
}

// The words of the log's first line for the export after its name and the
// handle; reals ("rXXXXXXXX") come back as their values.
std::vector<std::string> Args(const std::vector<std::string>& log, const std::string& name, int occurrence = 1) {
  for (const std::string& l : log) {
    if (l.compare(0, name.size() + 1, name + " ") != 0 || --occurrence > 0) continue;
    std::istringstream in(l.substr(name.size() + 3));
    std::vector<std::string> words;
    for (std::string w; in >> w && w != "->";) words.push_back(w);
    return words;
  }
  return {};
}
float Real(const std::string& word) {
  if (word.size() != 9 || word[0] != 'r') return -1e30f;
  const uint32_t bits = static_cast<uint32_t>(std::stoul(word.substr(1), nullptr, 16));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Clip, path and pen decisions of single drawings, each on a page of its own.
struct PathCase {
  const char* what;
  std::vector<std::string> body;
  long rectangleClips, clipPaths, initClips;
};

TEST(EndToEndCommands, ClipsAreSentOnlyWhereTheDrawingNeedsThem) {
  const PathCase cases[] = {
      {"a fill inside its rectangle clip needs none",
       {"clip 100 100 900 900", "path", "ellipse 200 200 400 400", "fill"}, 0, 0, 1},
      {"a general fill sticking out of a rectangle clip is clipped",
       {"clip 100 100 500 500", "path", "ellipse 300 300 800 800", "fill"}, 1, 0, 1},
      {"the same complex clip twice is sent once",
       {"clip 100 100 300 300 400 100 600 300", "path", "ellipse 50 50 650 350", "fill", "path",
        "ellipse 60 60 640 340", "fill"},
       0, 1, 1},
      {"a nested smaller rectangle narrows the clip in force",
       {"clip 100 100 900 900", "path", "ellipse 50 50 950 950", "fill", "clip 200 200 800 800", "path",
        "ellipse 150 150 850 850", "fill"},
       2, 0, 1},
      {"a larger rectangle starts the clip again",
       {"clip 200 200 800 800", "path", "ellipse 150 150 850 850", "fill", "clip 100 100 900 900", "path",
        "ellipse 50 50 950 950", "fill"},
       2, 0, 2},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> body{"doc clips", "page"};
    body.insert(body.end(), c.body.begin(), c.body.end());
    body.insert(body.end(), {"endpage", "enddoc"});
    const std::vector<std::string> log = Record(body);
    EXPECT_EQ(Count(log, "QR_SetRectangleClip"), c.rectangleClips);
    EXPECT_EQ(Count(log, "QR_ClipPath"), c.clipPaths);
    EXPECT_EQ(Count(log, "QR_InitClip"), c.initClips);
    // The page's first drawing starts from the whole page.
    const std::vector<std::string> names = Names(log);
    const auto init = std::find(names.begin(), names.end(), "QR_InitClip");
    const auto draw = std::find_if(names.begin(), names.end(), [](const std::string& n) {
      return n == "QR_DrawPath" || n == "QR_DrawEllipseArc" || n == "QR_DrawRectangle";
    });
    ASSERT_NE(draw, names.end());
    EXPECT_LT(init, draw);
  }
}

TEST(EndToEndCommands, ARectangleFillStickingOutOfARectangleClipIsCutInstead) {
  const std::vector<std::string> log =
      Record({"doc cut", "page", "clip 100 100 500 500", "path", "rect 300 200 800 800", "fill", "endpage", "enddoc"});
  EXPECT_EQ(Count(log, "QR_SetRectangleClip"), 0);
  EXPECT_EQ(Count(log, "QR_ClipPath"), 0);
  const std::vector<std::string> r = Args(log, "QR_DrawRectangle");
  ASSERT_GE(r.size(), 4u);
  EXPECT_EQ(Real(r[0]), 300.0f);
  EXPECT_EQ(Real(r[1]), 200.0f);
  EXPECT_EQ(Real(r[2]), 500.0f);
  EXPECT_EQ(Real(r[3]), 500.0f);
}

TEST(EndToEndCommands, AFlatEllipseIsDrawnAsItsBounds) {
  const std::vector<std::string> log =
      Record({"doc flat", "page", "path", "ellipse 100 300 900 300", "fill", "endpage", "enddoc"});
  EXPECT_EQ(Count(log, "QR_DrawEllipseArc"), 0);
  EXPECT_EQ(Count(log, "QR_DrawRectangle"), 1);
}

// Geometric strokes reach the library as strokes, with their join and
// under the composed axis, rather than being widened into fills.
TEST(EndToEndCommands, GeometricPensKeepTheirJoinAndAxis) {
  // A rectangle stroked down to one point with a mitred pen shows as a dot
  // only with a round join (2); the pen's own join (mitre, 1) stays for
  // other paths.
  std::vector<std::string> log = Record({"doc dot", "page", "pen 12 0 0 0 1 2", "path", "rect 500 500 500 500",
                                         "stroke", "path", "move 100 100", "line 900 100 900 900", "stroke",
                                         "endpage", "enddoc"});
  ASSERT_GE(Args(log, "QR_SetLineJoin").size(), 1u);
  EXPECT_EQ(Args(log, "QR_SetLineJoin")[0], "2");
  ASSERT_GE(Args(log, "QR_SetLineJoin", 2).size(), 1u);
  EXPECT_EQ(Args(log, "QR_SetLineJoin", 2)[0], "1");

  // A geometric pen under a scaled transform: the axis composed with the
  // transform for the stroke, and the page's axis given back after it.
  log = Record({"doc scaled", "page", "xform 2 0 0 3 0 0", "pen 10 0 0 0 1", "path", "move 100 100",
                "bezier 200 100 300 200 300 300", "stroke", "endpage", "enddoc"});
  const long axes = Count(log, "QR_SetAxis");
  ASSERT_GE(axes, 2);
  std::vector<float> before, during, after;
  for (const std::string& w : Args(log, "QR_SetAxis", static_cast<int>(axes) - 1)) during.push_back(Real(w));
  for (const std::string& w : Args(log, "QR_SetAxis", static_cast<int>(axes))) after.push_back(Real(w));
  if (axes > 2)
    for (const std::string& w : Args(log, "QR_SetAxis", static_cast<int>(axes) - 2)) before.push_back(Real(w));
  ASSERT_EQ(during.size(), 6u);
  ASSERT_EQ(after.size(), 6u);
  // The stroke's axis scales x by 2 and y by 3 relative to the one given back.
  EXPECT_FLOAT_EQ(during[0], after[0] * 2.0f);
  EXPECT_FLOAT_EQ(during[3], after[3] * 3.0f);
  if (!before.empty()) {
    EXPECT_EQ(before, after);
  }
  const std::vector<std::string> names = Names(log);
  const auto draw = std::find(names.begin(), names.end(), "QR_DrawPath");
  ASSERT_NE(draw, names.end());
  // The axis is given back after the stroke is drawn.
  EXPECT_GT(std::find(draw, names.end(), "QR_SetAxis"), draw);
  EXPECT_NE(std::find(draw, names.end(), "QR_SetAxis"), names.end());
}

// ---- job streams through the real raster library ------------------------------

// Boxes of the printer's inks and of their mixes: where each box is, its
// colour, and which inks must show at its centre (X on, . off).
struct Box {
  int left, top, right, bottom;
  int r, g, b;
  const char* inks;
};
constexpr Box kBoxes[] = {
    {472, 1000, 1032, 1560, 0, 255, 255, ".X.."},   {1152, 1000, 1712, 1560, 255, 0, 255, "..X."},
    {1832, 1000, 2392, 1560, 255, 255, 0, "...X"},  {2512, 1000, 3072, 1560, 0, 0, 0, "X..."},
    {3192, 1000, 3752, 1560, 255, 0, 0, "..XX"},    {3872, 1000, 4432, 1560, 0, 0, 255, ".XX."},
};

std::vector<std::string> BoxLines(const Box& b) {
  return {"brush solid " + std::to_string(b.r) + " " + std::to_string(b.g) + " " + std::to_string(b.b), "path",
          "rect " + std::to_string(b.left) + " " + std::to_string(b.top) + " " + std::to_string(b.right) + " " +
              std::to_string(b.bottom),
          "fill"};
}

TEST(EndToEndJob, TwoVectorPagesPutEachBoxInkWhereTheScriptDrawsIt) {
  std::vector<std::string> body{"doc vector pages", "page"};
  for (const Box& b : kBoxes) {
    const std::vector<std::string> l = BoxLines(b);
    body.insert(body.end(), l.begin(), l.end());
  }
  body.insert(body.end(), {
                              // Hatches and dashed curves beside the boxes (not measured: their
                              // look is the raster library's).
                              "brush hatch 4 0 0 0", "path", "rect 472 1800 1032 2360", "fill",
                              "pen 16 0 120 60 1", "dash 80 40", "path", "move 472 3200",
                              "bezier 1200 2700 2000 3700 2700 3200", "stroke", "pen 4 0 0 0", "dash 12 6", "path",
                              "ellipse 2800 2700 4400 3700", "stroke",
                              "endpage", "page",
                              // A magenta fill cut by a rectangle clip and a cyan ellipse cut by two.
                              "clip 1000 1000 2000 2000", "brush solid 255 0 255", "path", "rect 500 500 2500 2500",
                              "fill", "clip 3000 1000 3400 2000 3600 1000 4000 2000", "brush solid 0 255 255",
                              "path", "ellipse 2900 900 4100 2100", "fill", "clip", "endpage", "enddoc"});
  const Printed p = Print(u"Colour", Script({}, body));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.job.pages.size(), 2u);
  ASSERT_EQ(p.planes.size(), 2u) << p.decodeError;
  for (const Box& b : kBoxes) {
    const Inks i = InkAt(p.planes[0], (b.left + b.right) / 2, (b.top + b.bottom) / 2);
    EXPECT_EQ(InkPattern(i), b.inks) << b.r << " " << b.g << " " << b.b << ": " << Show(i);
  }
  // Between the boxes the paper stays white.
  EXPECT_EQ(InkedPixels(p.planes[0], 1040, 1100, 1140, 1500), 0);

  const jobview::Planes& clipped = p.planes[1];
  EXPECT_EQ(InkPattern(InkAt(clipped, 1500, 1500)), "..X.");
  for (const auto& outside : {std::array<int, 2>{700, 1500}, {1500, 700}, {2300, 1500}, {1500, 2300}}) {
    EXPECT_EQ(InkedPixels(clipped, outside[0] - 50, outside[1] - 50, outside[0] + 50, outside[1] + 50), 0)
        << outside[0] << "," << outside[1];
  }
  EXPECT_EQ(InkPattern(InkAt(clipped, 3200, 1500)), ".X..");
  EXPECT_EQ(InkPattern(InkAt(clipped, 3800, 1500)), ".X..");
  // The gap between the two rectangles of the clip, and the ellipse's top
  // outside them, stay white.
  EXPECT_EQ(InkedPixels(clipped, 3420, 1200, 3580, 1800), 0);
  EXPECT_EQ(InkedPixels(clipped, 3100, 920, 3900, 990), 0);
}

// The built-in document printed in colour, which two tests read: printed
// once per process, as it is the costliest job here.  Its own copy of the
// job file, since the next print replaces job.prn.
const Printed& BuiltinColour() {
  static const Printed p = [] {
    Printed printed = Print(u"Colour", Lines(kGpBuiltinScript));
    std::ofstream(BuiltinJobFile(), std::ios::binary)
        .write(reinterpret_cast<const char*>(printed.bytes.data()), static_cast<std::streamsize>(printed.bytes.size()));
    return printed;
  }();
  return p;
}

// Rows of the built-in document's first page that hold its body text.
constexpr int kTextBaselines[] = {1640, 1810, 1980, 2150, 2490, 2660, 2830, 3000};

TEST(EndToEndJob, TheBuiltInDocumentPrintsAllFourPages) {
  const Printed& p = BuiltinColour();
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.job.pages.size(), 4u);
  ASSERT_EQ(p.planes.size(), 4u) << p.decodeError;
  std::string log;
  // The viewer itself accepts the file as a whole.
  EXPECT_EQ(jobview::ViewJobFile(BuiltinJobFile(), "", &log), 0) << log;

  // Text: black ink along each body line, none in the gap above it or in
  // the left margin.
  const jobview::Planes& text = p.planes[0];
  for (int base : kTextBaselines) {
    EXPECT_GT(InkedPixels(text, 472, base - 60, 4488, base, 0), 2000) << "line at " << base;
    EXPECT_EQ(InkedPixels(text, 472, base - 125, 4488, base - 95), 0) << "gap above " << base;
  }
  // (From the second column: the first is the subject of its own test.)
  for (int k = 0; k < 4; ++k) {
    const Bounds margin = InkBounds(text, k, 1, 1100, 400, 4500);
    EXPECT_TRUE(margin.empty()) << jobview::kPlaneNames[k] << " " << margin.str();
  }

  // The photo: every plane inked over most of the picture, the paper
  // around it white.
  const jobview::Planes& photo = p.planes[3];
  const long area = static_cast<long>(4488 - 472) * (3677 - 1000);
  EXPECT_GT(InkedPixels(photo, 472, 1000, 4488, 3677), area * 9 / 10);
  for (int k = 0; k < 4; ++k) EXPECT_GT(InkedPixels(photo, 472, 1000, 4488, 3677, k), area / 20) << k;
  EXPECT_EQ(InkedPixels(photo, 472, 4100, 4488, 6800), 0);
}

// Pixels (column 0 aside, which the viewer shows as paper) where the ALLA2
// codec's own reader of a one-byte page's streams and the viewer disagree;
// -1 when the reader refuses the streams.
long OneByteReaderDisagreements(const jobview::Planes& viewed, const std::vector<std::vector<uint8_t>>& streams) {
  alla2_reader::Params rp;
  rp.width = viewed.width;
  rp.height = viewed.height;
  rp.bytesPerPixel = 1;
  rp.background = 0;
  rp.period = jobview::kOneBytePeriod;
  const alla2_reader::Page own = alla2_reader::Decode(rp, streams);
  if (!own.ok) return -1;
  long differ = 0;
  for (int y = 0; y < viewed.height; ++y)
    for (int x = 1; x < viewed.width; ++x) differ += *own.Pixel(rp, x, y) != viewed.At(x, y, 0);
  return differ;
}

// The built-in document in monochrome: one-byte pages of black ink that
// carry ink where the colour run does, text, fills, strokes and rules as
// well as images and hatches, judged block by block.
TEST(EndToEndJob, TheBuiltInDocumentInMonochromeCarriesInkWhereTheColourRunDoes) {
  // The model's colour default, made greyscale as an application would.
  std::vector<std::string> mono = Lines(kGpBuiltinScript);
  const auto doc = std::find_if(mono.begin(), mono.end(), [](const std::string& l) { return l.rfind("doc ", 0) == 0; });
  ASSERT_NE(doc, mono.end());
  mono.insert(doc, {"set 270 1", "reset"});
  const Printed& c = BuiltinColour();
  const Printed m = Print(u"Colour", mono);
  ASSERT_TRUE(m.run.ok) << Calls(m.run);
  ASSERT_TRUE(m.job.ok) << m.job.error;
  ASSERT_EQ(c.planes.size(), 4u) << c.decodeError;
  ASSERT_EQ(m.planes.size(), 4u) << m.decodeError;
  constexpr int kBlock = 64;
  for (size_t page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    EXPECT_EQ(m.job.pages[page].pixelForm, 9u) << "one byte a pixel";
    const jobview::Planes& cp = c.planes[page];
    const jobview::Planes& mp = m.planes[page];
    ASSERT_EQ(cp.width, mp.width);
    ASSERT_EQ(cp.height, mp.height);
    long blocks = 0, missing = 0;
    for (int y = 0; y < cp.height; y += kBlock) {
      for (int x = 1; x < cp.width; x += kBlock) {
        if (InkedPixels(cp, x, y, x + kBlock, y + kBlock) == 0) continue;
        ++blocks;
        if (InkedPixels(mp, x, y, x + kBlock, y + kBlock, 0) == 0) ++missing;
      }
    }
    EXPECT_GT(blocks, 100);
    EXPECT_LE(missing * 100, blocks) << missing << " of " << blocks << " inked blocks without black";
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(InkBounds(mp, k).empty()) << jobview::kPlaneNames[k];
    // The codec's own reader of the streams agrees with the viewer
    // (column 0 aside, which the viewer shows as paper).
    EXPECT_EQ(OneByteReaderDisagreements(mp, m.job.pages[page].streams), 0);
  }
  // Every text line and every box of solid colour in black ink.
  for (int base : kTextBaselines)
    EXPECT_GT(InkedPixels(m.planes[0], 472, base - 60, 4488, base, 0), 2000) << "line at " << base;
  for (int left = 472; left < 4432; left += 680)
    EXPECT_GT(InkAt(m.planes[1], left + 280, 1280)[0], 0) << "box at " << left;
}

// Small pages of black drawing in monochrome, read back pixel by pixel: the
// black plane carries ink exactly where the colour run carries any, for
// every hatch (their diagonals repeat along the line, which the one-byte
// coder sends as copies from a period back), body text and pen rules.
TEST(EndToEndJob, MonochromeHatchesTextAndRulesInkExactlyWhereTheColourRunDoes) {
  std::vector<std::string> body = {"doc mono pixels", "page"};
  for (int n = 0; n < 6; ++n) {
    const std::string l = std::to_string(472 + 680 * n), r = std::to_string(472 + 680 * n + 560);
    body.insert(body.end(), {"brush hatch " + std::to_string(n) + " 0 0 0", "path", "rect " + l + " 600 " + r + " 1160",
                             "fill"});
  }
  body.insert(body.end(), {"textcolor 0 0 0", "font Liberation_Serif 92",
                           "text 472 1500 The headings use a sans-serif face, the body a serif face, both taken",
                           "text 472 1670 from the fonts installed on this machine.  The boxes and rules of the",
                           "pen 4 0 0 0", "path", "move 472 1900", "line 4488 1900", "stroke", "pen 16 0 0 0 1", "path",
                           "move 472 2000", "line 4488 2000", "stroke", "endpage", "enddoc"});
  const Printed c = Print(u"Colour", Script({}, body));
  const Printed m = Print(u"Colour", Script({"set 270 1"}, body));
  ASSERT_TRUE(c.run.ok) << Calls(c.run);
  ASSERT_TRUE(m.run.ok) << Calls(m.run);
  ASSERT_EQ(c.planes.size(), 1u) << c.decodeError;
  ASSERT_EQ(m.planes.size(), 1u) << m.decodeError;
  ASSERT_EQ(m.job.pages[0].pixelForm, 9u) << "one byte a pixel";
  const jobview::Planes& cp = c.planes[0];
  const jobview::Planes& mp = m.planes[0];
  ASSERT_EQ(cp.width, mp.width);
  ASSERT_EQ(cp.height, mp.height);
  long inked = 0, differ = 0;
  std::string first;
  for (int y = 0; y < cp.height; ++y)
    for (int x = 1; x < cp.width; ++x) {
      const bool colour = cp.At(x, y, 0) != 0 || cp.At(x, y, 1) != 0 || cp.At(x, y, 2) != 0 || cp.At(x, y, 3) != 0;
      inked += colour;
      if (colour != (mp.At(x, y, 0) != 0)) {
        if (differ++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
  EXPECT_GT(inked, 100000);
  EXPECT_EQ(differ, 0) << "first at " << first;
  // The codec's own reader of the streams agrees.
  EXPECT_EQ(OneByteReaderDisagreements(mp, m.job.pages[0].streams), 0);
}

// The first pixel column of a page where nothing is drawn there shows as
// paper in all four planes.
TEST(EndToEndJob, TheFirstColumnOfAPageStaysBlank) {
  const Printed p = Print(u"Colour", Script({}, {"doc blank edge", "page", "brush solid 0 0 0", "path",
                                                  "rect 500 500 900 900", "fill", "endpage", "enddoc"}));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_EQ(p.planes.size(), 1u) << p.decodeError;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(InkBounds(p.planes[0], k, 0, 0, 1).empty()) << jobview::kPlaneNames[k];
}

TEST(EndToEndJob, TheJobIsFramedByItsJobControlText) {
  const Printed p = Print(u"Colour", Script({}, {"doc framed", "copies 2", "page", "brush solid 0 0 0", "path",
                                                  "rect 500 500 900 900", "fill", "endpage", "enddoc"}));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.job.pages.size(), 1u);
  const std::string bytes(p.bytes.begin(), p.bytes.end());
  const std::string uel = "\x1b%-12345X";
  // The header opens the file, before any page record.
  ASSERT_EQ(bytes.compare(0, uel.size() + 4, uel + "@PJL"), 0);
  const size_t binary = bytes.find_first_of(std::string("\0", 1));
  const size_t headerEnd = bytes.rfind('\n', binary);
  ASSERT_NE(headerEnd, std::string::npos);
  EXPECT_NE(bytes.substr(0, headerEnd).find("@PJL JOB"), std::string::npos);
  EXPECT_NE(bytes.substr(0, headerEnd).find("DNAME=framed"), std::string::npos);
  EXPECT_FALSE(p.job.controlHeader.empty());
  EXPECT_FALSE(p.job.controlTrailer.empty());
  // The trailer closes the file: the universal exit, the job-information
  // lines of a printer that takes PJL, and its end-of-job line are the
  // last bytes.
  const size_t last = bytes.rfind(uel);
  ASSERT_NE(last, std::string::npos);
  ASSERT_GT(last, headerEnd);
  const std::string trailer = bytes.substr(last + uel.size());
  EXPECT_EQ(trailer.rfind("@PJL COMMENT QZJOBINFO VERSION=", 0), 0u) << trailer;
  EXPECT_EQ(p.job.controlTrailer.back(), "@PJL EOJ");
  EXPECT_EQ(trailer.find('\0'), std::string::npos);
  std::string log;
  EXPECT_EQ(jobview::ViewJobFile(Store::Dir() + "/job.prn", "", &log), 0) << log;
}

// The job-information lines of the trailer, read back as the printer's job
// accounting reads them: the job's keys by name and the page lines in order.
struct JobInfoLines {
  std::map<std::string, std::string> keys;
  std::vector<std::string> pages;
  std::string all;
};
JobInfoLines ReadJobInfo(const std::vector<std::string>& trailer) {
  const std::string prefix = "@PJL COMMENT QZJOBINFO ";
  JobInfoLines out;
  for (const std::string& line : trailer) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string item = line.substr(prefix.size());
    out.all += item + "\n";
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    if (item.compare(0, eq, "PAGEINFO") == 0) {
      out.pages.push_back(item.substr(eq + 1));
    } else {
      out.keys[item.substr(0, eq)] = item.substr(eq + 1);
    }
  }
  return out;
}
std::string Key(const JobInfoLines& info, const std::string& key) {
  const auto at = info.keys.find(key);
  return at != info.keys.end() ? at->second : "(no line)";
}

// Two A4 pages in colour from tray 1, one page a sheet: what the
// application drew, the copies and who makes them, the sheets they take,
// and each printed page's paper, colour, tray and sides.
TEST(EndToEndJob, TheJobInformationLinesDescribeTheDocument) {
  const struct {
    int copies;
    const char *collate, *duplex;
    const char *jobCopies, *pageCopies, *sheets, *sides;
  } cases[] = {
      {2, "set 18 0", "set 16 1", "1", "2", "4", "SIMPLEX"},  // the printer's copies, page by page
      {2, "set 18 1", "set 16 1", "2", "1", "4", "SIMPLEX"},  // the printer's copies, in sets
      {1, "set 18 0", "set 16 2", "1", "1", "1", "DUPLEX"},   // both pages on one sheet, long edge
      {3, "set 18 0", "set 16 3", "1", "3", "3", "TUMBLE"},   // short edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.copies << " copies, " << c.collate << ", " << c.duplex);
    std::vector<std::string> body{"doc described", "copies " + std::to_string(c.copies)};
    for (int page = 0; page < 2; ++page)
      body.insert(body.end(), {"page", "brush solid 255 0 0", "path", "rect 500 500 900 900", "fill", "endpage"});
    body.push_back("enddoc");
    const Printed p = Print(u"Colour", Script({c.collate, c.duplex, "set 265 1"}, body));
    ASSERT_TRUE(p.run.ok) << Calls(p.run);
    ASSERT_TRUE(p.job.ok) << p.job.error;
    ASSERT_EQ(p.job.pages.size(), 2u);
    const JobInfoLines info = ReadJobInfo(p.job.controlTrailer);
    EXPECT_EQ(Key(info, "VERSION"), "1.1.0") << info.all;
    EXPECT_EQ(Key(info, "PDLTYPE").rfind("PDL[QRVM]:VERSION[", 0), 0u) << info.all;
    EXPECT_EQ(Key(info, "LOGICALPAGES"), "2") << info.all;
    EXPECT_EQ(Key(info, "PHYSICALPAGES"), "2") << info.all;
    EXPECT_EQ(Key(info, "ESTIMATEDSHEETS"), c.sheets) << info.all;
    EXPECT_EQ(Key(info, "JOBCOPIES"), c.jobCopies) << info.all;
    EXPECT_EQ(Key(info, "PAGECOPIES"), c.pageCopies) << info.all;
    EXPECT_EQ(Key(info, "NUP"), "1") << info.all;
    EXPECT_EQ(Key(info, "DUPLEXTYPE"), c.sides) << info.all;
    ASSERT_EQ(info.pages.size(), 2u) << info.all;
    for (const std::string& page : info.pages)
      EXPECT_EQ(page, std::string("SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:INTRAY[1]:DUPLEX[") + c.sides + "]");
  }
}

// The half of a two-up side a box lies in: the cells split the sheet
// across its longer side, 0 the first half, 1 the second, -1 when the box
// crosses the middle.
int HalfOf(const jobview::Planes& s, const Bounds& b) {
  const bool stacked = s.height >= s.width;
  const int middle = stacked ? s.height / 2 : s.width / 2;
  const int from = stacked ? b.top : b.left, to = stacked ? b.bottom : b.right;
  if (from >= middle) return 1;
  return to <= middle ? 0 : -1;
}

// Four pages, each with a box in the middle of the page in an ink of its
// own: the plane of page i's box is kBoxInk[i].
constexpr int kBoxInk[] = {1, 2, 3, 0};
std::vector<std::string> FourBoxPages(const std::string& doc) {
  const char* colours[] = {"0 255 255", "255 0 255", "255 255 0", "0 0 0"};
  std::vector<std::string> body{doc};
  for (const char* c : colours)
    body.insert(body.end(), {"page", std::string("brush solid ") + c, "path", "rect 1000 1500 3960 5500", "fill",
                             "endpage"});
  body.push_back("enddoc");
  return body;
}

// On side s of FourBoxPages: the boxes of pages firstPage and firstPage + 1
// (from 0) each inside one half, whose half goes into (*halfOfPage)[page],
// and no other page's box.
void HalvesOfSide(const jobview::Planes& s, int firstPage, std::map<int, int>* halfOfPage) {
  for (int page = 0; page < 4; ++page) {
    const Bounds b = InkBounds(s, kBoxInk[page], 1);
    if (page != firstPage && page != firstPage + 1) {
      EXPECT_TRUE(b.empty()) << "page " << page + 1 << " at " << b.str();
      continue;
    }
    ASSERT_FALSE(b.empty()) << "page " << page + 1;
    const int half = HalfOf(s, b);
    EXPECT_GE(half, 0) << "page " << page + 1 << " at " << b.str();
    (*halfOfPage)[page] = half;
  }
}

// Four pages, each with a box of its own ink in the middle of the page,
// two a sheet, both sides, two copies with collation: two sheet sides, the
// front with pages 1 and 2, the back with 3 and 4, each page's box inside
// its half of the sheet.  The model does not offer collation by the driver,
// so the copies are the printer's and the job holds the sheet once.
TEST(EndToEndJob, TwoUpDuplexCopiesPutEachPageInItsCell) {
  const Printed p =
      Print(u"Colour", Script({"set 295 2", "set 16 2", "set 12 2", "set 18 1"}, FourBoxPages("doc two up")));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.job.pages.size(), 2u) << jobview::Summary(p.job);
  ASSERT_EQ(p.planes.size(), 2u) << p.decodeError;
  for (size_t side = 0; side < 2; ++side) {
    SCOPED_TRACE("side " + std::to_string(side + 1));
    const int firstPage = side % 2 == 0 ? 0 : 2;
    std::map<int, int> halfOfPage;
    ASSERT_NO_FATAL_FAILURE(HalvesOfSide(p.planes[side], firstPage, &halfOfPage));
    ASSERT_EQ(halfOfPage.size(), 2u);
    EXPECT_NE(halfOfPage[firstPage], halfOfPage[firstPage + 1]);
  }
}

// Four pages two a sheet in reverse order: the sides come out last first,
// the first output page holding pages 3 and 4, the second pages 1 and 2,
// each page in the cell it has on a side printed in order.
TEST(EndToEndJob, TwoUpReverseOrderKeepsEachSideWhole) {
  const Printed p = Print(u"Colour", Script({"set 295 2", "set 1312 1"}, FourBoxPages("doc two up reversed")));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.job.pages.size(), 2u) << jobview::Summary(p.job);
  ASSERT_EQ(p.planes.size(), 2u) << p.decodeError;
  std::map<int, int> halfOfPage;
  for (size_t side = 0; side < 2; ++side) {
    SCOPED_TRACE("output page " + std::to_string(side + 1));
    ASSERT_NO_FATAL_FAILURE(HalvesOfSide(p.planes[side], side == 0 ? 2 : 0, &halfOfPage));
  }
  ASSERT_EQ(halfOfPage.size(), 4u);
  EXPECT_NE(halfOfPage[0], halfOfPage[1]);
  EXPECT_EQ(halfOfPage[0], halfOfPage[2]) << "the first page of each side takes the same cell";
  EXPECT_EQ(halfOfPage[1], halfOfPage[3]);
}

// Pages two a sheet start and show one output page a side, each page
// placed into its cell; a last side the document leaves half empty is still
// shown and ended, once.
TEST(EndToEndJob, TwoUpPagesShareTheirSidesOutputPage) {
  for (int pages : {2, 3}) {
    SCOPED_TRACE(std::to_string(pages) + " pages");
    std::vector<std::string> body{"doc two up"};
    for (int i = 0; i < pages; ++i)
      body.insert(body.end(), {"page", "brush solid 0 0 0", "path", "rect 1000 1500 3960 5500", "fill", "endpage"});
    body.push_back("enddoc");
    const std::vector<std::string> log = Record(body, {"set 295 2"});
    const long sides = (pages + 1) / 2;
    EXPECT_EQ(Count(log, "QR_StartPage"), sides);
    EXPECT_EQ(Count(log, "QR_ShowPage"), sides);
    EXPECT_EQ(Count(log, "QR_EndPage"), sides);
    EXPECT_EQ(Count(log, "QR_SetAxis"), pages);
    // Every page's axis lies between its side's start and show.
    const std::vector<std::string> names = Names(log);
    long open = 0;
    for (const std::string& n : names) {
      if (n == "QR_StartPage") ++open;
      if (n == "QR_EndPage") --open;
      if (n == "QR_SetAxis") {
        EXPECT_EQ(open, 1);
      }
      ASSERT_GE(open, 0);
      ASSERT_LE(open, 1);
    }
  }
}

// Where the pages are played after they are recorded (last first, or once
// the side's colour is known), each side still comes out as one output page
// holding all its pages.  The model offers no manual two-sided printing;
// the sequencing's own tests cover its passes.
TEST(EndToEndJob, TwoUpSidesPlayedLaterStillShareTheirOutputPage) {
  struct Case {
    const char* what;
    std::vector<std::string> settings;
  } cases[] = {
      {"reverse order", {"set 295 2", "set 1312 1"}},
      {"reverse order, two-sided", {"set 295 2", "set 1312 1", "set 16 2"}},
      {"automatic colour", {"set 295 2", "set 270 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int pages : {3, 4}) {
      SCOPED_TRACE(std::to_string(pages) + " pages");
      std::vector<std::string> body{"doc two up later"};
      for (int i = 0; i < pages; ++i)
        body.insert(body.end(), {"page", "brush solid 0 0 0", "path", "rect 1000 1500 3960 5500", "fill", "endpage"});
      body.push_back("enddoc");
      const std::vector<std::string> log = Record(body, c.settings);
      const long sides = (pages + 1) / 2;
      EXPECT_EQ(Count(log, "QR_StartPage"), sides);
      EXPECT_EQ(Count(log, "QR_ShowPage"), sides);
      EXPECT_EQ(Count(log, "QR_EndPage"), sides);
      long axes = 0, open = 0;
      for (const std::string& n : Names(log)) {
        if (n == "QR_StartPage") ++open;
        if (n == "QR_EndPage") --open;
        if (n == "QR_SetAxis") {
          ++axes;
          EXPECT_EQ(open, 1);
        }
        ASSERT_GE(open, 0);
        ASSERT_LE(open, 1);
      }
      EXPECT_GE(axes, pages) << "each page is set into its cell";
    }
  }
}

// ---- colour matching through a source profile ----------------------------------

// An RGB profile of sRGB's primaries with a plain gamma: far enough from
// sRGB that a colour not matched through it shows.
std::string WriteGammaProfile(const std::string& path, double gamma) {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(g);
  cmsSetProfileVersion(h, 2.1);
  const bool ok = h != nullptr && cmsSaveProfileToFile(h, path.c_str());
  if (h != nullptr) cmsCloseProfile(h);
  return ok ? path : "";
}

// What lcms2 makes of RGB colours (R G B order) from the profile to sRGB.
std::vector<uint8_t> Lcms(const std::string& profile, const std::vector<uint8_t>& rgb) {
  cmsHPROFILE in = cmsOpenProfileFromFile(profile.c_str(), "r");
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  std::vector<uint8_t> out(rgb.size());
  cmsDoTransform(xf, rgb.data(), out.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
  cmsDeleteTransform(xf);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  return out;
}

std::vector<uint8_t> Hex(const std::string& word) {
  std::vector<uint8_t> out;
  for (size_t i = 1; i + 2 <= word.size() - 1; i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(word.substr(i, 2), nullptr, 16)));
  return out;
}

// The profile's path lives in the part of the device mode that reaches the
// driver only at the start of the document, so these also show that it
// is handed over there.  One profile stands for the source and the
// printer, so graphics and images come out alike.
TEST(EndToEndColour, ASourceProfileMatchesGraphicsAsLcmsDoes) {
  const std::string profile = WriteGammaProfile(Store::Dir() + "/source.icc", 1.8);
  ASSERT_FALSE(profile.empty());
  // Near-neutral colours, where the two libraries' white adaptations agree.
  const std::vector<uint8_t> colours = {200, 180, 160, 96, 112, 128, 150, 150, 150, 80, 80, 96};
  std::vector<std::string> body{"profile " + profile, "reset", "doc profiled", "page"};
  for (size_t i = 0; i < colours.size(); i += 3)
    body.insert(body.end(), {"brush solid " + std::to_string(colours[i]) + " " + std::to_string(colours[i + 1]) + " " +
                                 std::to_string(colours[i + 2]),
                             "path", "rect " + std::to_string(100 + 300 * i) + " 100 " + std::to_string(300 + 300 * i) +
                                         " 300",
                             "fill"});
  body.insert(body.end(), {"endpage", "enddoc"});
  const std::vector<std::string> log = Record(body);
  const std::vector<uint8_t> want = Lcms(profile, colours);
  const std::vector<uint8_t> plain = colours;
  int worst = 0, moved = 0;
  for (size_t n = 0; n < colours.size() / 3; ++n) {
    const std::vector<std::string> a = Args(log, "QR_SetSolidColor", static_cast<int>(n) + 1);
    ASSERT_EQ(a.size(), 3u) << n;
    const std::vector<uint8_t> got = Hex(a[2]);
    ASSERT_EQ(got.size(), 3u);
    // The command carries blue, green, red.
    for (int c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(int(got[2 - c]) - int(want[n * 3 + c])));
      moved = std::max(moved, std::abs(int(got[2 - c]) - int(plain[n * 3 + c])));
    }
  }
  EXPECT_LE(worst, 4);
  // The profile is far enough from sRGB that unmatched colours would fail.
  EXPECT_GT(moved, 10);

  // An image of the same colours goes through the profile too.
  const std::string png = Store::Dir() + "/colours.png";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(colours.size() / 3);
  image.height = 1;
  image.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, colours.data(), 0, nullptr));
  const std::vector<std::string> imaged =
      Record({"profile " + profile, "reset", "doc profiled image", "page", "bitblt 100 100 104 101 CCCC " + png,
              "endpage", "enddoc"});
  const std::vector<std::string> d = Args(imaged, "QR_DrawImage");
  ASSERT_EQ(d.size(), 26u);
  // Uncompressed rows of blue, green, red.
  ASSERT_EQ(d[21], "1");
  const std::vector<uint8_t> pixels = Hex(d[24]);
  ASSERT_EQ(pixels.size(), colours.size());
  worst = 0;
  for (size_t n = 0; n < colours.size() / 3; ++n)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(pixels[n * 3 + 2 - c]) - int(want[n * 3 + c])));
  EXPECT_LE(worst, 4);
}

TEST(EndToEndColour, AProfiledPagePrintsThroughTheRasterLibrary) {
  const std::string profile = WriteGammaProfile(Store::Dir() + "/source2.icc", 1.8);
  ASSERT_FALSE(profile.empty());
  std::vector<std::string> body{"profile " + profile, "reset", "doc profiled", "page"};
  for (const Box& b : kBoxes) {
    const std::vector<std::string> l = BoxLines(b);
    body.insert(body.end(), l.begin(), l.end());
  }
  body.insert(body.end(), {"stretch 472 2000 4488 4677 CCCC photo.jpg", "endpage", "enddoc"});
  const Printed p = Print(u"Colour", Script({}, body));
  ASSERT_TRUE(p.run.ok) << Calls(p.run);
  ASSERT_TRUE(p.job.ok) << p.job.error;
  ASSERT_EQ(p.planes.size(), 1u) << p.decodeError;
  EXPECT_EQ(InkPattern(InkAt(p.planes[0], 2792, 1280)), "X...");
  EXPECT_GT(InkedPixels(p.planes[0], 472, 2000, 4488, 4677), static_cast<long>(4016) * 2677 * 9 / 10);
}

}  // namespace
