// The job streams of the main job's document, the benchmarks' pages and the
// end-to-end tests' kinds of page, held to the digests committed in
// job-digests.txt beside this file, so that work on the speed of the
// renderer, the image transfer or the player shows at once when it moves a
// single output byte.  The job-control lines that carry the date and time
// of printing are left out of the digest.
//
// After a change that is meant to alter the output, write the file again:
//     VOR_WRITE_DIGESTS=1 build/release/tools/gfxplay/gfxplay_digest_test
// (run from build/release/tools/gfxplay, where CTest runs it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/StoreAdmin.h"
#include "tools/gfxplay/GP_Builtin.h"
#include "tools/gfxplay/GP_Install.h"
#include "tools/gfxplay/GP_Player.h"

namespace {

// Widens byte by byte without decoding UTF-8, so the folder paths passed through it must be plain
// ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The directory is made on the first call and its name kept, so the store, the job file and the
// wide picture all share one place. An empty string means mkdtemp failed, which SetUp checks
// before anything else.
std::string TempDir() {
  static const std::string dir = [] {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char d[] = "/tmp/vor-digest-XXXXXX";
    return ::mkdtemp(d) == nullptr ? std::string() : std::string(d);
  }();
  return dir;
}

// Gives the run its own store and installs the printer "Colour", the name PrintJob later asks for.
// As a global environment it is set up before the first test and torn down after the last.
class Store : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_FALSE(TempDir().empty());
    ::setenv("VOR_STORE_DB", (TempDir() + "/store.db").c_str(), 1);
    // The variable naming the database is set before this first store call, so the reset and the
    // install below run with the temporary path in place.
    STO_Reset();
    const std::string folder = GP_AbsoluteDir(VOR_PRINTER_DIR);
    const char* failed = "";
    ASSERT_EQ(GP_InstallPrinter(u"Vor Colour 5200", u"Colour", Wide(folder), Wide(folder + "/VC5200.DDD"), &failed),
              0u)
        << failed;
  }
  void TearDown() override { std::system(("rm -rf '" + TempDir() + "'").c_str()); }
};
// GoogleTest takes ownership of the environment and deletes it. The initialiser runs before main,
// early enough for the registration to count; the pointer itself is needed for nothing else.
[[maybe_unused]] const auto* const kStore = ::testing::AddGlobalTestEnvironment(new Store);

// FNV-1a over the job, each line of the date or time of printing skipped
// up to its line end.
uint64_t Digest(const std::vector<uint8_t>& job) {
  static const std::string kSkipped[] = {"@PJL COMMENT DATE=", "@PJL COMMENT TIME="};
  const auto startsWith = [&job](size_t at, const std::string& s) {
    // The length is compared first, so a prefix that would run past the end of the job is never
    // read.
    return at + s.size() <= job.size() && std::equal(s.begin(), s.end(), job.begin() + static_cast<long>(at));
  };
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < job.size(); ++i) {
    // A line starts at byte 0 or just after a newline. A skip stops on the newline itself, which
    // is still hashed, so a removed or added date line does change the digest. For "@PJL COMMENT
    // DATE=x\nA" only the newline and the A are hashed. As the next byte again starts a line, a
    // time line directly after a date line is skipped too.
    if (i == 0 || job[i - 1] == '\n') {
      for (const std::string& s : kSkipped)
        if (startsWith(i, s))
          while (i + 1 < job.size() && job[i] != '\n') ++i;
    }
    // The unsigned product wraps modulo 2^64, as FNV-1a requires; the XOR must come before the
    // multiplication.
    h = (h ^ job[i]) * 0x100000001b3ull;
  }
  return h;
}

std::vector<uint8_t> PrintJob(const std::vector<std::string>& script, const std::string& imageDir,
                              std::string* error) {
  // Every case reuses this one path, so the previous job is unlinked first; O_EXCL below would
  // otherwise refuse to create the file.
  const std::string job = TempDir() + "/job.prn";
  ::unlink(job.c_str());
  GP_Options opt;
  opt.driver = GP_AbsoluteDir(VOR_PRINTER_DIR) + "/libvorgfx.so";
  opt.printer = u"Colour";
  opt.imageDir = imageDir;
  opt.outputFd = ::open(job.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const GP_Result r = GP_Run(opt, script);
  ::close(opt.outputFd);
  // The error is written only on failure, so the caller must pass in an empty string to tell the
  // two outcomes apart.
  if (!r.ok) *error = r.error;
  std::ifstream in(job, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A photo-like picture as wide as the page, so that it is placed pixel for
// pixel: smooth shades with a fine texture, written as PNG.
std::string WritePageWidePicture() {
  const std::string path = TempDir() + "/wide.png";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4960;
  image.height = 1200;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(size_t{image.width} * image.height * 3);
  // A fixed seed and unsigned wrap-around give the same texture on each run, without which the
  // digest could not be compared.
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t* p = &rgb[(size_t{y} * image.width + x) * 3];
      // The top four bits give 0 to 15, so the texture shifts a shade by -8 to 7.
      const int n = static_cast<int>(noise >> 28) - 8;
      // Red rises from 0 to 255 across the width: column 2480 gives 127 before the texture. The
      // clamp matters at the ends, where -8 would otherwise wrap to 248.
      p[0] = static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int>(x * 255 / 4959) + n)));
      p[1] = static_cast<uint8_t>(std::min(255, std::max(0, static_cast<int>(y * 255 / 1199) + n)));
      // Blue falls from 200 to 1 along the diagonal, then jumps back every 400 pixels.
      p[2] = static_cast<uint8_t>(std::min(255, std::max(0, 200 - static_cast<int>((x + y) % 400) / 2 + n)));
    }
  // A row stride of 0 tells libpng that the rows are packed without padding, as they are in rgb.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) return "";
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The peer benchmark's office page (page to endpage).
std::vector<std::string> OfficePage() {
  std::ifstream in(std::string(VOR_PEERS_DIR) + "/office.txt");
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') out.push_back(l);
  return out;
}

// Repeats the page inside a single doc and enddoc pair, so page must bring its own page and
// endpage lines.
std::vector<std::string> Document(const std::string& name, int copies, const std::vector<std::string>& page) {
  std::vector<std::string> out{"doc " + name};
  for (int i = 0; i < copies; ++i) out.insert(out.end(), page.begin(), page.end());
  out.push_back("enddoc");
  return out;
}

// The name is also the key in the digest file, where ReadDigests splits at white space, so it must
// be unique and contain no spaces.
struct Case {
  std::string name;
  // Called only when the case's turn comes, after the environment has been set up; one script
  // writes its picture into the temporary directory as it is built.
  std::function<std::vector<std::string>()> script;
  std::string imageDir;
};

std::vector<Case> Cases() {
  const std::string peers = std::string(VOR_PEERS_DIR) + "/";
  const auto with = GP_BuiltinWithSettings;
  return {
      {"builtin-document", [] { return Lines(kGpBuiltinScript); }, kGpBuiltinDir},
      {"text-page", [=] { return with({}, GP_BuiltinPage(1, "text")); }, kGpBuiltinDir},
      {"vector-page", [=] { return with({}, GP_BuiltinPage(2, "vector")); }, kGpBuiltinDir},
      {"vector-page-2", [=] { return with({}, GP_BuiltinPage(3, "vector 2")); }, kGpBuiltinDir},
      {"photo-page", [=] { return with({}, GP_BuiltinPage(4, "photo")); }, kGpBuiltinDir},
      {"text-page-stored-and-replayed", [=] { return with({"set 1312 1"}, GP_BuiltinPage(1, "stored")); },
       kGpBuiltinDir},
      {"text-and-photo-two-up",
       [=] {
         std::vector<std::string> body = GP_BuiltinPage(1, "two up");
         // Joins two scripts into one document: the last line of the first and the first line of
         // the second are dropped, the places where Document puts enddoc and doc.
         body.pop_back();
         const std::vector<std::string> photo = GP_BuiltinPage(4);
         body.insert(body.end(), photo.begin() + 1, photo.end());
         return with({"set 295 2"}, body);
       },
       kGpBuiltinDir},
      {"office-page", [=] { return with({}, Document("office", 1, OfficePage())); }, peers},
      {"office-pages-three", [=] { return with({}, Document("office pages", 3, OfficePage())); }, peers},
      {"photo-over-the-page",
       [=] { return with({}, Document("photo page", 1, {"page", "stretch 0 0 4960 7016 CCCC photo.jpg", "endpage"})); },
       kGpBuiltinDir},
      {"picture-pixel-for-pixel",
       [=] {
         // The box in the stretch line below measures 4960 by 1200, the picture's own size, so the
         // two must be changed together.
         const std::string wide = WritePageWidePicture();
         return with({}, Document("wide picture", 1,
                                  {"page", "stretch 0 2000 4960 3200 CCCC " + wide, "brush solid 0 0 0", "path",
                                   "rect 472 4000 1000 4500", "fill", "endpage"}));
       },
       kGpBuiltinDir},
      {"hatches-and-patterns",
       [=] {
         std::vector<std::string> page{"page"};
         for (int h = 0; h < 6; ++h) {
           // Six boxes 600 wide with gaps of 100; the last runs from 3972 to 4572, still inside
           // the 4960 page width.
           const int left = 472 + h * 700;
           page.insert(page.end(), {"brush hatch " + std::to_string(h) + " 0 70 140", "path",
                                    "rect " + std::to_string(left) + " 600 " + std::to_string(left + 600) + " 1200",
                                    "fill"});
         }
         // The rectangle filled under the clip reaches 100 beyond the two clip boxes on the
         // outside and covers the gap between them, so the digest depends on the clipping at each
         // edge.
         page.insert(page.end(), {"brush pattern gradient.png", "path", "ellipse 472 1400 2400 3000", "fill",
                                  "clip 2600 1400 3400 3000 3600 1400 4400 3000", "brush solid 255 0 255", "path",
                                  "rect 2500 1300 4500 3100", "fill", "clip", "pen 16 0 120 60 1", "dash 80 40",
                                  "path", "move 472 3600", "bezier 1200 3100 2000 4100 2700 3600", "stroke",
                                  "endpage"});
         return with({}, Document("patterns", 1, page));
       },
       peers},
      {"blank-page", [=] { return with({}, Document("blank", 1, {"page", "endpage"})); }, kGpBuiltinDir},
  };
}

// A file that can't be opened gives an empty map, and a line with fewer than two words is passed
// over. If a name occurs twice, the later digest wins.
std::map<std::string, std::string> ReadDigests(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream words(l);
    std::string name, digest;
    if (words >> name >> digest) out[name] = digest;
  }
  return out;
}

std::string Hex(uint64_t v) {
  // Sixteen digits and the terminator. Leading zeros are kept because digests are compared as
  // text: 255 becomes 00000000000000ff.
  char s[17];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
  return s;
}

TEST(JobDigests, EveryJobStreamIsTheCommittedOne) {
  const std::string file = VOR_DIGEST_FILE;
  // Only the presence of the variable counts, so even an empty value or 0 selects writing.
  const bool write = std::getenv("VOR_WRITE_DIGESTS") != nullptr;
  const std::map<std::string, std::string> expected = ReadDigests(file);
  std::ostringstream written;
  written << "# Digests of the job streams gfxplay_digest_test prints (FNV-1a of each job\n"
             "# without its date and time lines).  Written by\n"
             "#     VOR_WRITE_DIGESTS=1 build/release/tools/gfxplay/gfxplay_digest_test\n";
  for (const Case& c : Cases()) {
    std::string error;
    const std::vector<uint8_t> job = PrintJob(c.script(), c.imageDir, &error);
    ASSERT_TRUE(error.empty()) << c.name << ": " << error;
    // Keeps an empty or nearly empty job from being accepted, or written down as the expected one.
    ASSERT_GT(job.size(), 1000u) << c.name;
    const std::string digest = Hex(Digest(job));
    written << c.name << " " << digest << "\n";
    if (write) continue;
    const auto e = expected.find(c.name);
    ASSERT_NE(e, expected.end()) << c.name << " has no committed digest in " << file;
    // A mismatch doesn't end the test, so one run names each job that changed, whereas a failed
    // print or a missing digest stops it at once.
    EXPECT_EQ(digest, e->second) << c.name << ": the job stream is no longer the committed one";
  }
  if (write) {
    // The file is opened only after every case has printed; a failed assertion above returns
    // earlier and leaves the old digests untouched.
    std::ofstream(file) << written.str();
    std::printf("wrote %s\n", file.c_str());
  }
}

}  // namespace
