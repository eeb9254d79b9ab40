// The exports as a caller reaches them: libvorrast.so loaded with dlopen and
// bound by name.
#include <dlfcn.h>
#include <fpu_control.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cfenv>
#include <functional>
#include <tuple>

#include "rast/qr/QR_Api.h"
#include "rast/qr/tests/QR_TestBlocks.h"
#include "tools/jobview/JV_JobStream.h"
#include "tools/printdemo/PD_Script.h"

namespace {

using printdemo::RasterLibrary;
using qrtest::Blocks;
using qrtest::Page;
using qrtest::TempDir;

// Loaded once and kept for the process, as a driver keeps it: the platform's
// loader keeps its table for the process too, and unloading the library
// before exit would strand that table.
const RasterLibrary& Library() {
  static const RasterLibrary* library = new RasterLibrary(VORRAST_PATH);
  return *library;
}

// Both units' control state as a caller would notice it.
struct FpState {
  // Only the x87 control word is kept here, not its status word, whereas MXCSR holds the SSE
  // control bits and sticky exception flags together. A flag newly raised in the SSE unit
  // therefore makes two states differ.
  fpu_control_t x87;
  unsigned mxcsr;
  bool operator==(const FpState& o) const { return x87 == o.x87 && mxcsr == o.mxcsr; }
};
FpState ReadFp() {
  FpState s;
  _FPU_GETCW(s.x87);
  s.mxcsr = _mm_getcsr();
  return s;
}

// A caller with settings of its own: rounding toward zero in both units,
// 53-bit x87 precision and the inexact flag raised.
class CallerFp {
 public:
  // The environment is saved before anything is changed, so the destructor can put back rounding,
  // precision and flags together.
  CallerFp() {
    std::fegetenv(&saved_);
    std::fesetround(FE_TOWARDZERO);
    fpu_control_t cw;
    _FPU_GETCW(cw);
    // _FPU_EXTENDED covers both precision bits, so they are cleared before the 53-bit setting goes
    // in. The word was read after fesetround, which keeps the new rounding: 0x37F has become
    // 0xF7F, is masked to 0xC7F and ends as 0xE7F.
    cw = static_cast<fpu_control_t>((cw & ~_FPU_EXTENDED) | _FPU_DOUBLE);
    _FPU_SETCW(cw);
    std::feraiseexcept(FE_INEXACT);
  }
  ~CallerFp() { std::fesetenv(&saved_); }

 private:
  std::fenv_t saved_;
};

// Calls an export with a NULL handle and zeroed remaining arguments.
template <typename F>
struct NullCaller;
// Matches only functions whose first parameter is a QR_Handle*. The primary template has no body,
// so naming an export with another first parameter, such as QR_GetMemSize, does not compile.
template <typename R, typename... A>
struct NullCaller<R(QR_Handle*, A...)> {
  // A{}... value-initialises the remaining arguments, giving 0 for numbers and null for pointers.
  // The cast must restore the export's exact signature, which is why F comes from decltype of the
  // declaration.
  static int Call(void* f) { return reinterpret_cast<R (*)(QR_Handle*, A...)>(f)(nullptr, A{}...); }
};

// Erases the signature, so that exports with different parameters fit into one array of name and
// caller.
template <typename F>
std::pair<const char*, int (*)(void*)> Null(const char* name) {
  return {name, &NullCaller<F>::Call};
}

TEST(QrExports, AllSixtyTwoAreBoundByName) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  for (const char* name : QR_EXPORT_NAMES) EXPECT_NE(nullptr, Library().Export(name)) << name;
  // The six further wrappers stay inside.
  void* module = ::dlopen(VORRAST_PATH, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only for a library already resident, so this looks at the copy
  // that Library() loaded. The dlclose below gives back this extra reference and leaves that copy
  // in place.
  ASSERT_NE(nullptr, module);
  for (const char* hidden : {"QR_SetRasterMode", "QR_SetClipRegion", "QR_OffsetClip", "QR_SaveClip",
                             "QR_RestoreClip", "QR_DrawRectangleSet"})
    EXPECT_EQ(nullptr, ::dlsym(module, hidden)) << hidden;
  ::dlclose(module);
}

TEST(QrExports, NullHandleAnswersMinusOneAndLeavesTheFloatingPointAlone) {
  ASSERT_TRUE(Library().ok()) << Library().error();
  // The name finds the symbol and the decltype supplies its signature, so the two must agree in an
  // entry; the compiler does not compare them.
  const std::pair<const char*, int (*)(void*)> calls[] = {
      Null<decltype(QR_Finalize)>("QR_Finalize"),
      Null<decltype(QR_StartJob)>("QR_StartJob"),
      Null<decltype(QR_EndJob)>("QR_EndJob"),
      Null<decltype(QR_StartPage)>("QR_StartPage"),
      Null<decltype(QR_EndPage)>("QR_EndPage"),
      Null<decltype(QR_ShowPage)>("QR_ShowPage"),
      Null<decltype(QR_SetPatternResolution)>("QR_SetPatternResolution"),
      Null<decltype(QR_SetColorParameter)>("QR_SetColorParameter"),
      Null<decltype(QR_SetAxis)>("QR_SetAxis"),
      Null<decltype(QR_SetRectangleClip)>("QR_SetRectangleClip"),
      Null<decltype(QR_ClipPath)>("QR_ClipPath"),
      Null<decltype(QR_SetLineWidth)>("QR_SetLineWidth"),
      Null<decltype(QR_SetLineCap)>("QR_SetLineCap"),
      Null<decltype(QR_SetLineJoin)>("QR_SetLineJoin"),
      Null<decltype(QR_SetMiterLimit)>("QR_SetMiterLimit"),
      Null<decltype(QR_SetLineType)>("QR_SetLineType"),
      Null<decltype(QR_AdjustStroke)>("QR_AdjustStroke"),
      Null<decltype(QR_SetFillMode)>("QR_SetFillMode"),
      Null<decltype(QR_SetDrawMode)>("QR_SetDrawMode"),
      Null<decltype(QR_SetRopMode)>("QR_SetRopMode"),
      Null<decltype(QR_SetGraphicsMode)>("QR_SetGraphicsMode"),
      Null<decltype(QR_InitClip)>("QR_InitClip"),
      Null<decltype(QR_SetSolidColor)>("QR_SetSolidColor"),
      Null<decltype(QR_SetHatchPattern)>("QR_SetHatchPattern"),
      Null<decltype(QR_SetMaskPattern)>("QR_SetMaskPattern"),
      Null<decltype(QR_SetRasterPattern)>("QR_SetRasterPattern"),
      Null<decltype(QR_InitPath)>("QR_InitPath"),
      Null<decltype(QR_ClosePath)>("QR_ClosePath"),
      Null<decltype(QR_MovePoint)>("QR_MovePoint"),
      Null<decltype(QR_DrawPath)>("QR_DrawPath"),
      Null<decltype(QR_AddLinePath)>("QR_AddLinePath"),
      Null<decltype(QR_AddRectanglePath)>("QR_AddRectanglePath"),
      Null<decltype(QR_DrawLine)>("QR_DrawLine"),
      Null<decltype(QR_DrawScanline)>("QR_DrawScanline"),
      Null<decltype(QR_DrawRectangle)>("QR_DrawRectangle"),
      Null<decltype(QR_DrawImageMask)>("QR_DrawImageMask"),
      Null<decltype(QR_DrawImage)>("QR_DrawImage"),
      Null<decltype(QR_DrawFont)>("QR_DrawFont"),
      Null<decltype(QR_AddEllipseArcPath)>("QR_AddEllipseArcPath"),
      Null<decltype(QR_AddEllipseChordPath)>("QR_AddEllipseChordPath"),
      Null<decltype(QR_AddEllipsePiePath)>("QR_AddEllipsePiePath"),
      Null<decltype(QR_AddBezierPath)>("QR_AddBezierPath"),
      Null<decltype(QR_AddRoundRectanglePath)>("QR_AddRoundRectanglePath"),
      Null<decltype(QR_DrawCircleArc)>("QR_DrawCircleArc"),
      Null<decltype(QR_DrawEllipseArc)>("QR_DrawEllipseArc"),
      Null<decltype(QR_DrawEllipseChord)>("QR_DrawEllipseChord"),
      Null<decltype(QR_DrawCirclePie)>("QR_DrawCirclePie"),
      Null<decltype(QR_DrawBezier)>("QR_DrawBezier"),
      Null<decltype(QR_DrawRoundRectangle)>("QR_DrawRoundRectangle"),
      Null<decltype(QR_DrawEllipsePie)>("QR_DrawEllipsePie"),
      Null<decltype(QR_SetLogFont)>("QR_SetLogFont"),
      Null<decltype(QR_DrawCodeFont)>("QR_DrawCodeFont"),
      Null<decltype(QR_DrawDataFont)>("QR_DrawDataFont"),
      Null<decltype(QR_StartFontRegister)>("QR_StartFontRegister"),
      Null<decltype(QR_EndFontRegister)>("QR_EndFontRegister"),
      Null<decltype(QR_GetFontRegister)>("QR_GetFontRegister"),
      Null<decltype(QR_SendJobHeader)>("QR_SendJobHeader"),
      Null<decltype(QR_SendJobTrailer)>("QR_SendJobTrailer"),
      Null<decltype(QR_SetRasterSmoothingMode)>("QR_SetRasterSmoothingMode"),
      Null<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize"),
  };
  // Every export but the two that take no handle.
  ASSERT_EQ(QR_EXPORT_COUNT - 2, static_cast<int>(std::size(calls)));
  // Set up only now, so that the calls run under settings that differ from the usual ones. An
  // export that reset the units to their defaults, rather than restoring what it found, would show
  // up in the comparison.
  CallerFp caller;
  const FpState before = ReadFp();
  for (const auto& [name, call] : calls) {
    void* f = Library().Export(name);
    ASSERT_NE(nullptr, f) << name;
    EXPECT_EQ(-1, call(f)) << name;
    // Compared after each call, so the failure message names the export that changed the state.
    EXPECT_TRUE(ReadFp() == before) << name;
  }
  // FpState leaves out the x87 status word, so the flag is asked for separately; fetestexcept
  // looks at both units.
  EXPECT_TRUE(std::fetestexcept(FE_INEXACT)) << "the caller's raised flag survives";
}

// The resolutions include 0 x 0 and an unequal pair, and all must give the same two figures. The
// first is the library's constant, the second the renderer's answer.
TEST(QrExports, GetMemSizeGivesTheFixedFiguresWhateverItIsAsked) {
  auto* getMemSize = Library().Get<decltype(QR_GetMemSize)>("QR_GetMemSize");
  ASSERT_NE(nullptr, getMemSize);
  CallerFp caller;
  const FpState before = ReadFp();
  for (const auto& [x, y] : {std::pair<uint16_t, uint16_t>{600, 600}, {0, 0}, {1200, 300}}) {
    // Starting from 0 shows that the call itself wrote both figures.
    int32_t a = 0, b = 0;
    EXPECT_EQ(0, getMemSize(x, y, &a, &b));
    EXPECT_EQ(0xFF0000, a);
    EXPECT_EQ(0x500000, b);
    EXPECT_TRUE(ReadFp() == before);
  }
}

// A job of this test's own over the loaded library.
class LoadedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the library
    // without asking again.
    ASSERT_TRUE(Library().ok()) << Library().error();
    jobPath_ = out_.path() + "/job.prn";
  }
  template <typename F>
  F* Fn(const char* name) {
    // F is a function type, so the result is a plain function pointer. Name and type are given
    // separately and have to match, or the call goes out with the wrong signature.
    return Library().Get<F>(name);
  }
  QR_Handle* Initialize(const Blocks& b) {
    return Fn<decltype(QR_Initialize)>("QR_Initialize")(&b.params, &b.channel, &b.sink, &b.colour,
                                                        &b.debug, &b.resources);
  }
  Blocks MakeBlocks() { return Blocks(scratch_.path(), jobPath_, ENGRES_PATH); }

  // Temporary files and the job file get separate directories, so an empty scratch_ means that no
  // temporary file was left, whatever has been written to the job file.
  TempDir scratch_;
  TempDir out_;
  std::string jobPath_;
};

// Covers failures with a live handle, where the call gets past the null check and still has to
// restore the state when it returns early.
TEST_F(LoadedJob, FailingCallStillRestoresTheCallersFloatingPoint) {
  const Blocks b = MakeBlocks();
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  {
    // Created after QR_Initialize and gone before QR_Finalize, so only the two failing calls run
    // under these settings.
    CallerFp caller;
    const FpState before = ReadFp();
    EXPECT_EQ(-1, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 7)) << "pattern modes are 0..2";
    EXPECT_TRUE(ReadFp() == before);
    EXPECT_EQ(-1, Fn<decltype(QR_SetLineWidth)>("QR_SetLineWidth")(h, 2.5f)) << "no page";
    EXPECT_TRUE(ReadFp() == before);
  }
  // Finalizing succeeds although the job was never started.
  EXPECT_EQ(0, Fn<decltype(QR_Finalize)>("QR_Finalize")(h));
}

// The cases fail at different depths. A zero input resolution or a path without its NUL is caught
// before anything is made, while 300 x 600 has no zero in it and passes that first check, so a
// later step has to refuse it and the partly built state has to be undone.
TEST_F(LoadedJob, InitializeRefusesWhatItCannotUse) {
  struct Case {
    const char* what;
    // Makes one change to otherwise usable blocks, so a refusal can be put down to that change.
    std::function<void(Blocks&)> spoil;
  } cases[] = {
      {"input resolution 300 x 600", [](Blocks& b) { b.params.inputResolutionX = 300; }},
      {"input resolution 0",
       [](Blocks& b) { b.params.inputResolutionX = b.params.inputResolutionY = 0; }},
      {"image resolution above the output's",
       [](Blocks& b) { b.params.imageResolutionX = b.params.imageResolutionY = 1200; }},
      {"a temporary directory without its NUL",
       [](Blocks& b) { std::memset(b.params.temporaryDirectory, 'a', QR_PATH_BYTES); }},
      {"an output path without its NUL",
       [](Blocks& b) { std::memset(b.channel.filePath, 'a', QR_PATH_BYTES); }},
      {"a resource library without its NUL",
       [](Blocks& b) { std::memset(b.resources.path, 'a', QR_PATH_BYTES); }},
      {"a resource library that does not load",
       [](Blocks& b) { qrtest::SetPath(b.resources.path, "/nonexistent/libengres.so"); }},
      {"an output file that cannot be opened",
       [](Blocks& b) { qrtest::SetPath(b.channel.filePath, "/nonexistent/dir/job.prn"); }},
      {"a spool library without SO_WriteSpool",
       [](Blocks& b) { qrtest::SetPath(b.channel.libraryPath, ENGRES_PATH); }},
      {"a display-list area too small for the Imager job",
       [](Blocks& b) { b.params.displayListAreaSize = 104; }},
  };
  for (Case& c : cases) {
    // Fresh blocks for each case keep one case's damage out of the next.
    Blocks b = MakeBlocks();
    c.spoil(b);
    EXPECT_EQ(nullptr, Initialize(b)) << c.what;
    // The cases share the scratch directory, so looking after each one ties a leftover file to the
    // case that made it.
    EXPECT_TRUE(scratch_.Files().empty()) << c.what << ": nothing is left behind";
  }
  // Unspoiled blocks again, so that the null pointer is the only reason left to refuse.
  const Blocks b = MakeBlocks();
  auto* init = Fn<decltype(QR_Initialize)>("QR_Initialize");
  EXPECT_EQ(nullptr, init(nullptr, &b.channel, &b.sink, &b.colour, &b.debug, &b.resources));
  EXPECT_EQ(nullptr, init(&b.params, &b.channel, &b.sink, &b.colour, nullptr, &b.resources));
  EXPECT_EQ(nullptr, init(&b.params, &b.channel, &b.sink, &b.colour, &b.debug, nullptr));
}

TEST_F(LoadedJob, CallerBlocksAreLeftUnchanged) {
  Blocks b = MakeBlocks();
  b.params.displayListAreaSize = 0;  // the defaults go into the library's own copy
  // Taken after the size was set to 0, so the comparison is with exactly what the library was
  // given. A default written back into the caller's block would show as a difference.
  const Blocks copy = b;
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  Page page(800, 600);
  ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
  ASSERT_EQ(0, Fn<decltype(QR_StartPage)>("QR_StartPage")(h, &page.record, nullptr, &page.output));
  // The page record is the exception among the caller's structures: the page start writes to it,
  // so a record cannot be taken as unchanged for a second start.
  EXPECT_EQ(2, page.record.kind) << "the caller's page kind becomes 2";
  EXPECT_EQ(0, Fn<decltype(QR_SetColorParameter)>("QR_SetColorParameter")(h, &b.colour));
  EXPECT_EQ(0, std::memcmp(&copy.params, &b.params, sizeof b.params));
  EXPECT_EQ(0, std::memcmp(&copy.colour, &b.colour, sizeof b.colour));
  // The page and the job are both still open here, and the teardown has to succeed all the same.
  EXPECT_EQ(0, Fn<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize")(h));
}

// Walks one handle through job start, page start, page end and job end, asking the same four page
// calls in each state.
TEST_F(LoadedJob, CallingOrderIsChecked) {
  const Blocks b = MakeBlocks();
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  auto* setColour = Fn<decltype(QR_SetColorParameter)>("QR_SetColorParameter");
  auto* setAxis = Fn<decltype(QR_SetAxis)>("QR_SetAxis");
  auto* rect = Fn<decltype(QR_DrawRectangle)>("QR_DrawRectangle");
  auto* initPath = Fn<decltype(QR_InitPath)>("QR_InitPath");
  auto* smoothing = Fn<decltype(QR_SetRasterSmoothingMode)>("QR_SetRasterSmoothingMode");
  auto* startPage = Fn<decltype(QR_StartPage)>("QR_StartPage");
  auto* endPage = Fn<decltype(QR_EndPage)>("QR_EndPage");
  // The four answers are collected as one tuple. The order in which function arguments are
  // evaluated is unspecified, so no call in here may depend on another having run before it.
  const auto pageCalls = [&] {
    return std::make_tuple(setColour(h, &b.colour), setAxis(h, 1, 0, 0, 1, 0, 0),
                           rect(h, 0, 0, 10, 10, 0), initPath(h));
  };
  ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
  EXPECT_EQ(std::make_tuple(-1, -1, -1, -1), pageCalls()) << "before the first page";
  // Smoothing follows the opposite rule to the page calls: it is accepted between pages and
  // refused inside one.
  EXPECT_EQ(0, smoothing(h, 1, 0)) << "allowed while no page is open";
  Page page(800, 600);
  ASSERT_EQ(0, startPage(h, &page.record, nullptr, &page.output));
  EXPECT_EQ(std::make_tuple(0, 0, 0, 0), pageCalls()) << "inside the page";
  EXPECT_EQ(-1, smoothing(h, 1, 0)) << "refused inside a page";
  // A record of its own, because the first start has already changed the kind in page.record. The
  // open page is then the only reason for the refusal.
  Page second(800, 600);
  EXPECT_EQ(-1, startPage(h, &second.record, nullptr, &second.output)) << "a page is open";
  // Showing and ending the page still work, so the refused second start has left the open page
  // usable.
  ASSERT_EQ(0, Fn<decltype(QR_ShowPage)>("QR_ShowPage")(h));
  ASSERT_EQ(0, endPage(h, 0));
  EXPECT_EQ(std::make_tuple(-1, -1, -1, -1), pageCalls()) << "after the page";
  EXPECT_EQ(0, Fn<decltype(QR_EndJob)>("QR_EndJob")(h));
  EXPECT_EQ(0, Fn<decltype(QR_Finalize)>("QR_Finalize")(h));
}

// Finds needle in hay from `from`; npos when missing.
size_t Find(const std::vector<uint8_t>& hay, const std::string& needle, size_t from = 0) {
  // `from` must not exceed the size of hay, since the iterator is formed before anything is
  // compared. An empty needle is found at `from` itself, or counts as missing when `from` is the
  // end.
  const auto it = std::search(hay.begin() + from, hay.end(), needle.begin(), needle.end());
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

TEST_F(LoadedJob, HeadersGoOutAtOnceAndTheLastTrailerAtTheEnd) {
  const Blocks b = MakeBlocks();
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  auto* header = Fn<decltype(QR_SendJobHeader)>("QR_SendJobHeader");
  auto* trailer = Fn<decltype(QR_SendJobTrailer)>("QR_SendJobTrailer");
  ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
  const std::string h1 = "\x1b%-12345X@PJL JOB\r\n", h2 = "@PJL ENTER LANGUAGE=X\r\n";
  // The blocks are temporaries that end with their statement, so the library has to be done with
  // the caller's bytes when the call returns.
  ASSERT_EQ(0, header(h, qrtest::AsBlock(qrtest::ByteBlock(h1))));
  ASSERT_EQ(0, header(h, qrtest::AsBlock(qrtest::ByteBlock(h2))));
  // This trailer is replaced by the next one. Trailers are written only at the end, long after
  // their temporary blocks are gone, so the library must hold its own copy of the bytes.
  ASSERT_EQ(0, trailer(h, qrtest::AsBlock(qrtest::ByteBlock("@PJL FIRST\r\n"))));
  const std::string t = "\x1b%-12345X@PJL EOJ\r\n";
  ASSERT_EQ(0, trailer(h, qrtest::AsBlock(qrtest::ByteBlock(t))));
  Page page(800, 600);
  ASSERT_EQ(0, Fn<decltype(QR_StartPage)>("QR_StartPage")(h, &page.record, nullptr, &page.output));
  ASSERT_EQ(0, Fn<decltype(QR_ShowPage)>("QR_ShowPage")(h));
  ASSERT_EQ(0, Fn<decltype(QR_EndPage)>("QR_EndPage")(h, 0));
  ASSERT_EQ(0, Fn<decltype(QR_EndJob)>("QR_EndJob")(h));
  ASSERT_EQ(0, Fn<decltype(QR_Finalize)>("QR_Finalize")(h));

  // Read only after QR_Finalize, when the library has finished with the file.
  const std::vector<uint8_t> bytes = qrtest::ReadFile(jobPath_);
  // Searching for the two joined together and finding them at 0 proves that nothing comes before
  // or between them.
  ASSERT_EQ(0u, Find(bytes, h1 + h2)) << "both headers first, in call order";
  // Keeps the size subtractions below from wrapping and the iterator range for the records valid.
  ASSERT_GT(bytes.size(), h1.size() + h2.size() + t.size());
  EXPECT_EQ(std::string::npos, Find(bytes, "FIRST")) << "the replaced trailer is not written";
  EXPECT_EQ(bytes.size() - t.size(), Find(bytes, t)) << "the last trailer closes the stream";
  // The 9 is the length of the escape sequence in front of @PJL EOJ: ESC, %, -, the digits 1 to 5
  // and X. Find returns the first match, so an earlier EOJ line, even one without that prefix,
  // would give a smaller position and fail.
  EXPECT_EQ(bytes.size() - t.size(), Find(bytes, "@PJL EOJ") - 9) << "and only once";
  // Cuts off the plain text at both ends, 19 + 23 = 42 bytes of headers and 19 of trailer, so that
  // the parser sees only the job's records.
  const std::vector<uint8_t> records(bytes.begin() + h1.size() + h2.size(), bytes.end() - t.size());
  const jobview::Job job = jobview::ParseJobStream(records);
  EXPECT_TRUE(job.ok) << job.error;
  EXPECT_EQ(1u, job.pages.size());
  EXPECT_TRUE(scratch_.Files().empty()) << "no temporary file remains";
}

TEST_F(LoadedJob, ErrorFinalizeAfterAFailedPageStartReleasesEverything) {
  const Blocks b = MakeBlocks();
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
  Page page(800, 600, 1, 0, 7);  // a page kind the Imager does not know
  // The width is spoiled as well as the kind, so the test does not tell which of the two the page
  // start refuses.
  page.record.width = 0;
  EXPECT_NE(0, Fn<decltype(QR_StartPage)>("QR_StartPage")(h, &page.record, nullptr, &page.output));
  // The teardown must succeed after the failure, without a QR_EndPage or QR_EndJob in between.
  EXPECT_EQ(0, Fn<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize")(h));
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(LoadedJob, TagWordsOtherThanZeroFailTheFirstPageStartBeforeAnyJobRecord) {
  for (uint32_t packed : {8u, 255u}) {
    Blocks b = MakeBlocks();
    // Both configurations carry the word, so the outcome does not depend on which of them is
    // selected.
    b.sink.configA.packedFlag = b.sink.configB.packedFlag = packed;
    QR_Handle* h = Initialize(b);
    ASSERT_NE(nullptr, h) << packed;
    ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
    Page page(800, 600);
    // The tag word travels unchanged to the sink; its page start, the
    // first thing the rendering asks of it, refuses the arrangement.
    ASSERT_EQ(0,
              Fn<decltype(QR_StartPage)>("QR_StartPage")(h, &page.record, nullptr, &page.output));
    // The exported page start above succeeds; the refusal surfaces only here, when the page is
    // rendered into the sink.
    EXPECT_EQ(-1, Fn<decltype(QR_ShowPage)>("QR_ShowPage")(h)) << packed;
    EXPECT_EQ(0, Fn<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize")(h));
    const std::vector<uint8_t> bytes = qrtest::ReadFile(jobPath_);
    // An empty file passes too, and testing for it first keeps bytes[0] from being read when there
    // is none. Otherwise the first byte must not be 0x41, the byte this check takes for a job
    // start.
    EXPECT_TRUE(bytes.empty() || bytes[0] != 0x41) << packed << ": no job start was written";
  }
}

TEST_F(LoadedJob, MissingPageBudgetFailsTheShowPageCleanly) {
  Blocks b = MakeBlocks();
  // Past every 16-bit paper code: the resource library has no budget of that number.
  b.sink.paperCode = 0x10000;
  // The paper code is accepted here and through the page start; it is the showing of the page that
  // fails for want of a budget.
  QR_Handle* h = Initialize(b);
  ASSERT_NE(nullptr, h);
  ASSERT_EQ(0, Fn<decltype(QR_StartJob)>("QR_StartJob")(h, 0));
  Page page(800, 600);
  ASSERT_EQ(0, Fn<decltype(QR_StartPage)>("QR_StartPage")(h, &page.record, nullptr, &page.output));
  EXPECT_EQ(-1, Fn<decltype(QR_ShowPage)>("QR_ShowPage")(h));
  // The answer is left unchecked, because the test does not lay down what ending a page returns
  // after a failed show; it only requires that the teardown still works.
  Fn<decltype(QR_EndPage)>("QR_EndPage")(h, 0);
  EXPECT_EQ(0, Fn<decltype(QR_ErrorFinalize)>("QR_ErrorFinalize")(h));
  EXPECT_TRUE(scratch_.Files().empty());
  const jobview::Job job = jobview::ParseJobStream(qrtest::ReadFile(jobPath_));
  // Only the list of pages is checked, not job.ok, so the stream may be incomplete as long as no
  // page was read from it.
  EXPECT_TRUE(job.pages.empty()) << "no half page";
}

}  // namespace
