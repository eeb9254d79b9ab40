// What the printer is sent, held as SHA-256 digests in one file
// (output_digests.txt beside this test): whole job streams of fixed pages
// (office, drawn photo, blank, real photographs) in every plane mode, page
// flag and filter setting the pipeline takes, pages over their budget
// (recompressed), the ALLA2 encoder's streams of real photograph lines in
// each plane mode, and the line-image codec's code of photograph and office
// strips.  A faster coder, recompressor or filter must write these very
// bytes; the independent readers of the other tests were proven on them.
//
// After a change that alters output bytes on purpose, rewrite the file with
//   VOR_WRITE_DIGESTS=1 ./es2_output_digest_test
// run in the test's build folder, and say in the commit why the bytes moved.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2DigestSupport.h"
#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "Library/Decomposer/EdgeSink2/Manager/tests/JobTestFiles.h"
#include "rast/alla/alla.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sif/tests/SifFilterModels.h"
#include "tools/printdemo/PD_Job.h"
#include "tools/printdemo/PD_Photo.h"

namespace {

using Bytes = std::vector<uint8_t>;
using printdemo::Raster;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 904;  // A4's proportions

std::string Digest(const Bytes& b) { return alla2_test::StreamsDigest({b}); }

// The digests file: "name digest" lines; '#' starts a comment.
class DigestFile {
 public:
  DigestFile() : writing_(std::getenv("VOR_WRITE_DIGESTS") != nullptr) {
    std::ifstream in(DIGESTS_PATH);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string name, digest;
      if (words >> name >> digest) want_[name] = digest;
    }
  }
  ~DigestFile() {
    if (!writing_) return;
    std::ofstream out(DIGESTS_PATH);
    out << "# SHA-256 of the printer's output over fixed pages (es2_output_digest_test).\n"
           "# Rewrite with VOR_WRITE_DIGESTS=1 ./es2_output_digest_test in the test's build\n"
           "# folder, only when output bytes change on purpose.\n";
    for (const auto& [name, digest] : got_) out << name << ' ' << digest << '\n';
  }
  void Check(const std::string& name, const std::string& digest) {
    got_[name] = digest;
    if (writing_) return;
    const auto it = want_.find(name);
    ASSERT_NE(it, want_.end()) << name << " has no digest";
    EXPECT_EQ(it->second, digest) << name;
  }

 private:
  bool writing_;
  std::map<std::string, std::string> want_, got_;
};

DigestFile& Digests() {
  static DigestFile file;
  return file;
}

const Raster& Page(const std::string& kind) {
  static std::map<std::string, Raster> pages;
  auto it = pages.find(kind);
  if (it != pages.end()) return it->second;
  Raster r;
  if (kind == "office") r = printdemo::MakeOfficePage(kWidth, kHeight);
  else if (kind == "photolike") r = printdemo::MakePhotoPage(kWidth, kHeight);
  else if (kind == "blank") r = printdemo::MakeBlankPage(kWidth, kHeight);
  else if (kind == "storm") r = printdemo::MakeRealPhotoPage(printdemo::kStormPhoto, kWidth, kHeight);
  else if (kind == "dune") r = printdemo::MakeRealPhotoPage(printdemo::kDunePhoto, kWidth, kHeight);
  else if (kind == "storm-large")
    r = printdemo::MakeRealPhotoPage(printdemo::kStormPhoto, 4 * kWidth / 2, 4 * kHeight / 2);
  return pages.emplace(kind, std::move(r)).first->second;
}

// The parameter blocks of the filter benchmark, from a private resource folder.
struct FilterResources {
  sifmodel::ResourceFolder res;
  FilterResources() { sifmodel::PutOfficeFilterBlocks(&res); }
};

struct JobCase {
  const char* page;
  int32_t planeMode;
  int32_t flag;
  uint32_t budgetMB;
  // letters: t trapping, e edge, d digital, i the digital filter with
  // coefficients that change no pixel, c tone curve
  const char* filters;
};

// One job of two copies of the page; the whole job stream.  prepared: the
// page's spans cut beforehand (the benchmarks' way), which must change nothing.
Bytes RunJob(const JobCase& c, bool prepared = false) {
  static FilterResources filters;
  Raster copy;
  if (prepared) {
    copy = Page(c.page);
    printdemo::PrepareSpans(&copy);
  }
  const Raster& page = prepared ? copy : Page(c.page);
  printdemo::Options o;
  o.maxWidth = page.width;
  o.maxHeight = page.height;
  o.planeMode = c.planeMode;
  o.budgetMB = c.budgetMB;
  for (const char* f = c.filters; *f != '\0'; ++f) {
    switch (*f) {
      case 't': o.filterIds.push_back(SIF_FILTER_TRAPPING); o.filterValues.push_back(0); break;
      case 'e': o.filterIds.push_back(SIF_FILTER_EDGE); o.filterValues.push_back(2); break;
      case 'd': o.filterIds.push_back(SIF_FILTER_DIGITAL); o.filterValues.push_back(0x0506); break;
      case 'i': o.filterIds.push_back(SIF_FILTER_DIGITAL); o.filterValues.push_back(0x0001); break;
      default: o.filterIds.push_back(SIF_FILTER_TONE); o.filterValues.push_back(90); break;
    }
  }
  if (!o.filterIds.empty()) o.resourceLibrary = filters.res.library();
  jobtest::TempDir dir("/tmp/es2digest_");
  const int fd = ::memfd_create("es2digest", 0);
  Bytes out;
  {
    printdemo::Job job(fd, dir.path(), o);
    EXPECT_TRUE(job.ok());
    if (!job.ok()) return out;
    EXPECT_EQ(job.StartJob(), 0);
    EXPECT_EQ(job.RunPage(page, c.flag), 0);
    EXPECT_EQ(job.RunPage(page, c.flag), 0);
    EXPECT_EQ(job.EndJob(), 0);
  }
  out = jobtest::ReadAll(fd);
  ::close(fd);
  return out;
}

// Job streams, the four image filters alone, in part and all together.
TEST(OutputDigest, JobStreamsOfFixedPagesKeepEveryByte) {
  const JobCase cases[] = {
      {"office", 5, 0, 64, ""},        {"office", 1, 0, 64, ""},
      {"office", 5, 1, 64, ""},        {"photolike", 5, 0, 64, ""},
      {"photolike", 1, 0, 64, ""},     {"blank", 5, 0, 64, ""},
      {"blank", 1, 0, 64, ""},         {"storm", 5, 0, 64, ""},
      {"storm", 1, 0, 64, ""},         {"storm", 5, 1, 64, ""},
      {"dune", 5, 0, 64, ""},          {"storm-large", 5, 0, 1, ""},
      {"storm-large", 5, 0, 64, ""},   {"photolike", 5, 0, 1, ""},
      {"office", 5, 0, 64, "t"},       {"office", 5, 0, 64, "e"},
      {"office", 5, 0, 64, "d"},       {"office", 5, 0, 64, "c"},
      {"office", 5, 0, 64, "dc"},      {"office", 5, 0, 64, "tdc"},
      {"office", 5, 0, 64, "edc"},     {"office", 5, 0, 64, "tedc"},
      {"storm", 5, 0, 64, "t"},        {"storm", 5, 0, 64, "e"},
      {"storm", 5, 0, 64, "dc"},       {"storm", 5, 0, 64, "tedc"},
      // Pairs and threes, and the photo-like page under each filter: each
      // filter's hand-over to each other kind of neighbour.
      {"office", 5, 0, 64, "te"},      {"office", 5, 0, 64, "td"},
      {"office", 5, 0, 64, "tc"},      {"office", 5, 0, 64, "ed"},
      {"office", 5, 0, 64, "ec"},      {"office", 5, 0, 64, "ted"},
      {"office", 5, 0, 64, "tec"},     {"office", 1, 0, 64, "tedc"},
      {"photolike", 5, 0, 64, "t"},    {"photolike", 5, 0, 64, "e"},
      {"photolike", 5, 0, 64, "d"},    {"photolike", 5, 0, 64, "c"},
      {"photolike", 5, 0, 64, "te"},   {"photolike", 5, 0, 64, "ed"},
      {"photolike", 5, 0, 64, "dc"},   {"photolike", 5, 0, 64, "tedc"},
      // The digital filter that changes no pixel, alone and after the
      // filters that hand on solid spans and short image spans.
      {"office", 5, 0, 64, "i"},       {"office", 1, 0, 64, "i"},
      {"office", 5, 0, 64, "tei"},     {"photolike", 5, 0, 64, "i"},
      {"storm", 5, 0, 64, "i"},        {"blank", 5, 0, 64, "i"},
  };
  for (const JobCase& c : cases) {
    std::ostringstream name;
    name << "job/" << c.page << "/mode" << c.planeMode << "/flag" << c.flag << "/budget"
         << c.budgetMB << "/filters-" << (*c.filters != '\0' ? c.filters : "none");
    SCOPED_TRACE(name.str());
    ASSERT_FALSE(Page(c.page).pixels.empty()) << "is mate-backgrounds installed?";
    const Bytes stream = RunJob(c);
    ASSERT_FALSE(stream.empty());
    Digests().Check(name.str(), Digest(stream));
    // The filter benchmark's page is the office page with its spans cut
    // beforehand through all four filters: it must be these very bytes too.
    const bool benchPage = std::string(c.page) == "office" && std::string(c.filters) == "tedc";
    if ((c.filters[0] == '\0' || benchPage) && c.budgetMB == 64 && c.flag == 0) {
      EXPECT_TRUE(RunJob(c, true) == stream) << "spans cut beforehand";
    }
  }
}

// The ALLA2 encoder alone over lines of a real photograph: every plane mode
// and both page modes, the streams as written.
TEST(OutputDigest, EncoderStreamsOfPhotographLinesKeepEveryByte) {
  const Raster& photo = Page("storm");
  ASSERT_FALSE(photo.pixels.empty());
  constexpr int kLines = 96;
  alla2_test::PageDesc page;
  page.width = photo.width;
  page.bpp = 4;
  for (int y = 0; y < kLines; ++y) {
    const uint8_t* row = photo.Row(300 + y);
    page.lines.push_back({alla2_test::Image(0, Bytes(row, row + photo.width * 4), 4, 2)});
  }
  for (const int32_t planeMode : {1, 4, 5})
    for (const int32_t pageMode : {0, 1}) {
      std::ostringstream name;
      name << "alla2/storm/mode" << planeMode << "/page" << pageMode;
      SCOPED_TRACE(name.str());
      alla2_test::Config c;
      c.planeMode = planeMode;
      if (planeMode == 1) c.tagBits = 0;
      alla2_test::Harness h(c, page.width, page.height());
      ASSERT_EQ(h.Encode(page, pageMode), 0);
      const std::vector<Bytes> streams(h.group().streams.begin(),
                                       h.group().streams.begin() + h.StreamCount());
      Digests().Check(name.str(), alla2_test::StreamsDigest(streams));
    }
}

struct Reader {
  const Bytes* bytes;
  size_t pos = 0;
  static int Read(uint8_t* to, int length, void* user) {
    auto* r = static_cast<Reader*>(user);
    const size_t n = std::min(r->bytes->size() - r->pos, static_cast<size_t>(length));
    std::memcpy(to, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
  }
};

int Append(uint8_t* data, int length, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), data, data + length);
  return length;
}

// The line-image codec over strips of four-sample lines: the code as
// written, and the strip decoded back from it.
TEST(OutputDigest, LineImageCodeOfStripsKeepsEveryByte) {
  for (const char* kind : {"storm", "dune", "office", "photolike"}) {
    const Raster& page = Page(kind);
    ASSERT_FALSE(page.pixels.empty()) << kind;
    constexpr int32_t kLines = 128;
    const Bytes strip(page.Row(200), page.Row(200 + kLines));
    auto info = [&] {
      alla::Info i;
      i.set_image(page.width, kLines, 32);
      i.set_aprm_modes(1, 1, 5);
      return i;
    };
    Bytes code, back;
    {
      alla::Error error;
      alla::Info i = info();
      Reader in{&strip};
      i.set_error_record(&error);
      i.set_callbacks(&Reader::Read, &in, &Append, &code);
      alla::CoreEnc enc(i);
      for (int32_t y = 0; y < kLines; ++y) enc.encode_line();
      enc.terminate();
      ASSERT_TRUE(error.ok()) << kind;
    }
    {
      alla::Error error;
      alla::Info i = info();
      Reader in{&code};
      i.set_error_record(&error);
      i.set_callbacks(&Reader::Read, &in, &Append, &back);
      alla::CoreDec dec(i);
      for (int32_t y = 0; y < kLines; ++y) dec.decode_line();
      dec.terminate();
      ASSERT_TRUE(error.ok()) << kind;
    }
    EXPECT_TRUE(back == strip) << kind;
    Digests().Check(std::string("alla/") + kind, Digest(code));
  }
}

}  // namespace
