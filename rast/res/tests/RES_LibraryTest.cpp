// Binding of the engine resource library, and the stand-in library's blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "rast/res/RES_Library.h"

namespace {

// A private copy of the stand-in with its own resource folder beside it.
class ResourceFolder {
 public:
  // The overrides sit in a folder named after the library's own path plus .d, so each object needs
  // its own copy of the library. Both streams close when the constructor returns, which completes
  // the copy before a test loads it.
  ResourceFolder() {
    // mkdtemp writes the chosen name over the six X characters, so the template must be a writable
    // array, not a string literal.
    char tmpl[] = "/tmp/res_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
    lib_ = dir_ + "/libvorengres.so";
    std::ifstream in(ENGRES_PATH, std::ios::binary);
    std::ofstream out(lib_, std::ios::binary);
    out << in.rdbuf();
    std::string folder = lib_ + ".d";
    mkdir(folder.c_str(), 0700);
  }
  ~ResourceFolder() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    // The empty branch ignores a failed removal, so leftovers do not fail a test.
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void put(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, so the file is complete
    // before the library is loaded.
    std::ofstream(lib_ + ".d/" + name, std::ios::binary) << bytes;
  }
  const std::string& lib() const { return lib_; }

 private:
  std::string dir_, lib_;
};

}  // namespace

TEST(RES_Library, BindsBothEntriesByPath) {
  RES_Library lib;
  ASSERT_EQ(RES_Load(ENGRES_PATH, &lib), 0);
  EXPECT_NE(lib.module, nullptr);
  EXPECT_NE(lib.getBuffer, nullptr);
  EXPECT_NE(lib.getNumber, nullptr);
  RES_Unload(&lib);
  EXPECT_EQ(lib.getBuffer, nullptr);
  EXPECT_EQ(RES_FetchBuffer(&lib, RES_KIND_COLOUR, 4000), nullptr);
  EXPECT_EQ(RES_FetchNumber(&lib, RES_KIND_NUMBERS, 0), 0u);
}

TEST(RES_Library, MissingLibraryOrEntryFailsCleanly) {
  RES_Library lib;
  EXPECT_EQ(RES_Load("/nonexistent/libnothing.so", &lib), -1);
  // lib starts uninitialised, so a null here shows that RES_Load clears it even when loading
  // fails.
  EXPECT_EQ(lib.module, nullptr);
  EXPECT_EQ(RES_Load("", &lib), -1);
  EXPECT_EQ(RES_Load(nullptr, &lib), -1);
  // A real library without the two names (the C library) is refused.
  EXPECT_EQ(RES_Load("libc.so.6", &lib), -1);
  EXPECT_EQ(lib.getNumber, nullptr);
}

TEST(RES_Library, StandInServesTheJobsBlocksAndNullForTheRest) {
  RES_Library lib;
  ASSERT_EQ(RES_Load(ENGRES_PATH, &lib), 0);
  EXPECT_GT(RES_FetchNumber(&lib, RES_KIND_NUMBERS, 0), 0u);  // page budget
  // The rendering driver's budget id is a paper code, 64 when it has none.
  EXPECT_GT(RES_FetchNumber(&lib, RES_KIND_NUMBERS, 64), 0u);
  EXPECT_EQ(RES_FetchNumber(&lib, 99, 1), 0u);

  auto* curves = static_cast<const uint8_t*>(RES_FetchBuffer(&lib, RES_KIND_COLOUR, 4000));
  ASSERT_NE(curves, nullptr);
  // Four curves of 256 bytes lie in a row, each expected to map 200 to itself; for c = 3 the byte
  // read is 3 * 256 + 200 = 968.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(curves[c * 256 + 200], 200);
  auto* gray = static_cast<const uint8_t*>(RES_FetchBuffer(&lib, RES_KIND_COLOUR, 4500 + 3));
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray[77], 77);

  // The 3-D table: white gives no ink, black all black, pure red magenta+yellow.
  auto* table = static_cast<const uint8_t*>(RES_FetchBuffer(&lib, RES_KIND_PLANE_TABLE, 0));
  ASSERT_NE(table, nullptr);
  auto point = [table](int r, int g, int b) {
    // Skips 776 bytes, then indexes a 17 x 17 x 17 grid of four-byte entries with r running
    // fastest: point(16, 0, 0) reads at 776 + 64 = 840.
    const uint8_t* p = table + 8 + 768 + 4 * (r + 17 * g + 289 * b);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  EXPECT_EQ(point(16, 16, 16), 0u);
  EXPECT_EQ(point(0, 0, 0), 0xFF000000u);
  EXPECT_EQ(point(16, 0, 0), 0x00FFFF00u);
  // Grey component replacement: a grey has black only.
  EXPECT_EQ(point(8, 8, 8), uint32_t(255 - 128) << 24);

  EXPECT_EQ(RES_FetchBuffer(&lib, 12345, 1), nullptr);
  EXPECT_EQ(RES_FetchBuffer(&lib, RES_KIND_COLOUR, 3999), nullptr);
  RES_Unload(&lib);
}

TEST(RES_Library, FolderFilesOverrideTheDefaults) {
  ResourceFolder folder;
  // File names are kind_id.bin; 1024 bytes cover four curves, so index 500 below falls in the
  // second.
  folder.put("103_4000.bin", std::string(1024, '\x11'));
  folder.put("104_1.bin", "trap");
  const uint32_t budget = 3;
  // The number is stored as the four raw bytes of a uint32_t in host order.
  folder.put("100_7.bin", std::string(reinterpret_cast<const char*>(&budget), 4));
  RES_Library lib;
  ASSERT_EQ(RES_Load(folder.lib().c_str(), &lib), 0);
  auto* curves = static_cast<const uint8_t*>(RES_FetchBuffer(&lib, RES_KIND_COLOUR, 4000));
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(curves[500], 0x11);
  auto* trap = static_cast<const char*>(RES_FetchBuffer(&lib, RES_KIND_TRAPPING, 1));
  ASSERT_NE(trap, nullptr);
  EXPECT_EQ(std::memcmp(trap, "trap", 4), 0);
  EXPECT_EQ(RES_FetchNumber(&lib, RES_KIND_NUMBERS, 7), 3u);
  RES_Unload(&lib);
}
