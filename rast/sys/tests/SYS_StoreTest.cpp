// Temporary-file stores of both service contexts.
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rast/sys/ES_Sys.h"
#include "rast/sys/IMG_Sys.h"
#include "rast/sys/tests/SYS_TestDir.h"

namespace {

// prefix followed by exactly eight letters from "a" to "m".
bool IsRandomName(const std::string& name, const std::string& prefix) {
  // The exact length also rejects a store's first name: "tmpqr_data" has 10 characters, while
  // "tmpqr_" plus eight letters has 14.
  if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i)
    if (name[i] < 'a' || name[i] > 'm') return false;
  return true;
}

constexpr std::size_t kArea = 512 * 1024;

// One context of each build over areas of their own, in one directory.
struct Stores {
  // Shared by both contexts, so names() lists the files of both. Declared first, it is destroyed
  // last, after the areas.
  sys_test::TempDir dir;
  std::vector<uint64_t> dl = std::vector<uint64_t>(kArea / 8);
  std::vector<uint64_t> render = std::vector<uint64_t>(kArea / 8);
  std::vector<uint64_t> ctl = std::vector<uint64_t>(kArea / 8);
  IMG_Sys* img = nullptr;
  ES_Sys* es = nullptr;

  // The Imager context gets two regions and the output context one. The contexts work inside these
  // vectors, which therefore must not be resized while a context lives.
  Stores() {
    void* a[2] = {dl.data(), render.data()};
    std::size_t s[2] = {kArea, kArea};
    img = IMG_Sys_Create(a, s, 2, dir.path().c_str());
    void* b[1] = {ctl.data()};
    std::size_t t[1] = {kArea};
    es = ES_Sys_Create(b, t, 1, dir.path().c_str());
  }
  // The body runs before the members are destroyed, so the areas and the directory still exist
  // during teardown. A test that has destroyed a context itself must set the pointer to null
  // first.
  ~Stores() {
    IMG_Sys_Destroy(img);
    ES_Sys_Destroy(es);
  }
};

mode_t ModeOf(const std::string& path) {
  // Zeroed so that a failed lstat yields mode 0, which cannot pass for 0600. lstat also reports on
  // a link itself rather than on its target.
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SysStoreNames, FirstNameIsDataThenEightLettersAToM) {
  Stores s;
  char a[260], b[260], c[260], d[260];
  ASSERT_EQ(IMG_Sys_MakeTempName(s.img, a), 0);
  ASSERT_EQ(ES_Sys_MakeTempName(s.es, b), 0);
  EXPECT_STREQ(a, "tmpqr_data");
  EXPECT_STREQ(b, "tmpsif_data");
  // The files of the first two calls still exist here, so each store has to come up with a further
  // name.
  ASSERT_EQ(IMG_Sys_MakeTempName(s.img, c), 0);
  ASSERT_EQ(ES_Sys_MakeTempName(s.es, d), 0);
  EXPECT_TRUE(IsRandomName(c, "tmpqr_")) << c;
  EXPECT_TRUE(IsRandomName(d, "tmpsif_")) << d;
  // The names are made as empty files, private to the owner.
  for (const char* n : {a, b, c, d}) EXPECT_EQ(ModeOf(s.dir.path() + n), 0600u) << n;
  // Two names from each store, all different, since a repeated name would leave fewer files.
  EXPECT_EQ(s.dir.names().size(), 4u);
}

TEST(SysStoreNames, NamesAreNeverTakenOverALink) {
  Stores s;
  // Someone has put a link where the first name would go.
  const std::string victim = s.dir.path() + "victim";
  // The link dangles: victim does not exist, so opening through the link for creation would bring
  // it into being, which the access check below would notice.
  ASSERT_EQ(::symlink(victim.c_str(), (s.dir.path() + "tmpqr_data").c_str()), 0);
  std::FILE* f = IMG_Sys_CreateTempFile(s.img);
  ASSERT_NE(f, nullptr);
  std::fputs("job data", f);
  EXPECT_EQ(IMG_Sys_CloseFile(s.img, f), 0);
  EXPECT_NE(::access(victim.c_str(), F_OK), 0);
  // What remains is the link itself. The temporary file was made under another name and was
  // deleted on close.
  EXPECT_EQ(s.dir.names(), std::vector<std::string>{"tmpqr_data"});
}

TEST(SysStoreNames, MissingDirectoryFailsAtOnce) {
  sys_test::TempDir dir;
  std::vector<uint64_t> ctl(kArea / 8);
  void* b[1] = {ctl.data()};
  std::size_t t[1] = {kArea};
  const std::string missing = dir.path() + "gone/";
  ES_Sys* es = ES_Sys_Create(b, t, 1, missing.c_str());
  // Creation succeeds although the directory is missing; the failure only shows when a name is
  // asked for.
  ASSERT_NE(es, nullptr);
  char name[260];
  EXPECT_EQ(ES_Sys_MakeTempName(es, name), -1);
  EXPECT_EQ(ES_Sys_CreateTempFile(es), nullptr);
  ES_Sys_Destroy(es);
}

TEST(SysStoreFiles, TemporaryFileRoundTripsAndIsDeletedOnClose) {
  Stores s;
  // Each pass must end with an empty directory, because the next one expects to find exactly one
  // name.
  for (IMG_Sys* sys : {s.img, IMG_Sys_UseRenderBuffer(s.img)}) {
    std::FILE* f = IMG_Sys_CreateTempFile(sys);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(s.dir.names().size(), 1u);
    const char text[] = "a raster row that spilled";
    // sizeof counts the NUL, so 26 bytes are written and the text read back is already terminated
    // for the string comparison.
    EXPECT_EQ(IMG_Sys_WriteFile(sys, text, 1, sizeof text, f), sizeof text);
    EXPECT_EQ(IMG_Sys_TellFile(sys, f), static_cast<long>(sizeof text));
    // Besides rewinding, the seek is required by the C library between writing to an update stream
    // and reading from it.
    EXPECT_EQ(IMG_Sys_SeekFile(sys, f, 0, SEEK_SET), 0);
    char back[sizeof text] = {};
    EXPECT_EQ(IMG_Sys_ReadFile(sys, back, 1, sizeof back, f), sizeof back);
    EXPECT_STREQ(back, text);
    EXPECT_GE(IMG_Sys_FileNo(sys, f), 0);
    EXPECT_EQ(IMG_Sys_CloseFile(sys, f), 0);
    EXPECT_TRUE(s.dir.empty());
  }
  EXPECT_STREQ(IMG_Sys_GetStoreDirectory(s.img), s.dir.path().c_str());
}

// An image spilled a row at a time reaches the disk in large pieces, and
// bands read back from anywhere in it hold what was written.
TEST(SysStoreFiles, ImageSpillsReachTheDiskInLargePiecesAndReadBack) {
  Stores s;
  std::FILE* f = IMG_Sys_CreateTempFile(s.img);
  ASSERT_NE(f, nullptr);
  constexpr std::size_t kRow = 14880, kRows = 120;  // past several buffers
  // The value follows from the offset in the whole file, so misplaced rows show up: row 0 starts
  // with 0, row 1 at offset 14880 with 1949280 >> 7 = 15228, whose low byte is 124.
  auto byteOf = [](std::size_t at) { return static_cast<uint8_t>((at * 131) >> 7); };
  std::vector<uint8_t> row(kRow);
  // fstat sees only what has been passed to the system, not what still waits in the stream's
  // buffer. The difference shows when the buffer is written out.
  auto onDisk = [&] {
    struct stat st {};
    ::fstat(IMG_Sys_FileNo(s.img, f), &st);
    return static_cast<std::size_t>(st.st_size);
  };
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t i = 0; i < kRow; ++i) row[i] = byteOf(r * kRow + i);
    ASSERT_EQ(IMG_Sys_WriteFile(s.img, row.data(), kRow, 1, f), 1u);
    // Four rows are far more than the run time's own buffer holds.
    if (r == 3) {
      // Four rows are 59520 bytes, and all of them must still be buffered.
      EXPECT_EQ(onDisk(), 0u);
    }
  }
  const std::size_t total = kRow * kRows;
  // The starts jump forwards and back and are not aligned to rows. The third leaves only 5000
  // bytes, so count is cut to the end of the file there.
  for (std::size_t start : {std::size_t{0}, total / 2 + 17, total - 5000, std::size_t{3}}) {
    SCOPED_TRACE(start);
    const std::size_t count = std::min<std::size_t>(237568, total - start);
    std::vector<uint8_t> back(count);
    ASSERT_EQ(IMG_Sys_SeekFile(s.img, f, static_cast<long>(start), SEEK_SET), 0);
    ASSERT_EQ(IMG_Sys_ReadFile(s.img, back.data(), 1, count, f), count);
    // Mismatches are counted so that a bad band gives one failure instead of thousands.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < count; ++i) wrong += back[i] != byteOf(start + i);
    EXPECT_EQ(wrong, 0u);
  }
  // No explicit flush is needed, as the first seek already wrote out the rows still buffered.
  EXPECT_EQ(onDisk(), total);
  EXPECT_EQ(IMG_Sys_CloseFile(s.img, f), 0);
  EXPECT_TRUE(s.dir.empty());
}

TEST(SysStoreFiles, NamedFilesStayUnknownStreamsAreOnlyClosed) {
  Stores s;
  std::FILE* f = ES_Sys_OpenFile(s.es, "page1.bmp", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("BM", f);
  EXPECT_EQ(ES_Sys_CloseFile(s.es, f), 0);
  EXPECT_EQ(s.dir.names(), std::vector<std::string>{"page1.bmp"});

  const std::string other = s.dir.path() + "other";
  // Opened past the store, which therefore has no record of this stream; closing it must succeed
  // and leave the file in place.
  std::FILE* g = std::fopen(other.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(ES_Sys_CloseFile(s.es, g), 0);
  EXPECT_EQ(s.dir.names().size(), 2u);

  // Removal closes a file the store still has open by that name.
  std::FILE* h = ES_Sys_OpenFile(s.es, "page1.bmp", "rb");
  ASSERT_NE(h, nullptr);
  // This also closes h, so the stream must not be used or closed afterwards.
  EXPECT_EQ(ES_Sys_RemoveFile(s.es, "page1.bmp"), 0);
  // The store never opened this file; removal goes by name alone.
  EXPECT_EQ(ES_Sys_RemoveFile(s.es, "other"), 0);
  EXPECT_NE(ES_Sys_RemoveFile(s.es, "never-there"), 0);
  EXPECT_TRUE(s.dir.empty());
}

TEST(SysStoreFiles, NineteenFilesAtATime) {
  Stores s;
  std::vector<std::FILE*> open;
  for (int i = 0; i < 19; ++i) {
    // Odd turns make temporary files and even turns named ones, nine and ten in all, so both kinds
    // draw on the same nineteen slots.
    std::FILE* f = i % 2 ? ES_Sys_CreateTempFile(s.es)
                         : ES_Sys_OpenFile(s.es, ("n" + std::to_string(i)).c_str(), "w+b");
    ASSERT_NE(f, nullptr) << i;
    open.push_back(f);
  }
  EXPECT_EQ(ES_Sys_CreateTempFile(s.es), nullptr);
  EXPECT_EQ(ES_Sys_OpenFile(s.es, "twentieth", "wb"), nullptr);
  // A refused temporary file leaves nothing behind.
  EXPECT_EQ(s.dir.names().size(), 19u);
  // Index 3 is odd and thus a temporary file; closing it frees one slot, which the next creation
  // takes.
  EXPECT_EQ(ES_Sys_CloseFile(s.es, open[3]), 0);
  open[3] = ES_Sys_CreateTempFile(s.es);
  EXPECT_NE(open[3], nullptr);
  for (std::FILE* f : open) EXPECT_EQ(ES_Sys_CloseFile(s.es, f), 0);
}

TEST(SysStoreFiles, FailedDeleteStillReleasesTheSlot) {
  Stores s;
  std::vector<std::FILE*> open;
  for (int i = 0; i < 19; ++i) open.push_back(IMG_Sys_CreateTempFile(s.img));
  // The files vanish behind the store's back, so every delete fails.
  for (const std::string& n : s.dir.names()) ::unlink((s.dir.path() + n).c_str());
  // The nonzero result reports the failed delete; the stream is closed all the same and must not
  // be used again.
  for (std::FILE* f : open) EXPECT_NE(IMG_Sys_CloseFile(s.img, f), 0);
  // All nineteen slots are free again, and teardown has nothing to close
  // twice (the sanitizers would see it).
  for (int i = 0; i < 19; ++i) {
    std::FILE* f = IMG_Sys_CreateTempFile(s.img);
    ASSERT_NE(f, nullptr) << i;
    // Only odd turns close their file, so slots are reused while ten files stay open for the
    // fixture's teardown.
    if (i % 2) {
      EXPECT_EQ(IMG_Sys_CloseFile(s.img, f), 0);
    }
  }
}

TEST(SysStoreFiles, TeardownDeletesOpenTemporariesAndKeepsNamedFiles) {
  // Held by pointer, though the object outlives both explicit teardowns, so the directory can
  // still be listed after them.
  auto s = std::make_unique<Stores>();
  std::FILE* t = ES_Sys_CreateTempFile(s->es);
  std::FILE* u = IMG_Sys_CreateTempFile(s->img);
  std::FILE* n = ES_Sys_OpenFile(s->es, "keep.prn", "wb");
  ASSERT_TRUE(t && u && n);
  std::fputs("kept", n);
  ES_Sys_Destroy(s->es);
  IMG_Sys_Destroy(s->img);
  // The fixture's destructor destroys both contexts again; with null pointers that does nothing.
  s->es = nullptr;
  s->img = nullptr;
  EXPECT_EQ(s->dir.names(), std::vector<std::string>{"keep.prn"});
}

TEST(SysStoreFiles, PathsThatDoNotFitAreRefusedNotCut) {
  Stores s;
  const std::size_t dirLen = s.dir.path().size();
  // The limit applies to the whole path: with a 20-character directory the names have 238 and 239
  // characters, giving paths of 258, which is accepted, and 259, which is refused.
  const std::string fits(260 - 2 - dirLen, 'x');
  const std::string tooLong(260 - 1 - dirLen, 'x');
  std::FILE* f = ES_Sys_OpenFile(s.es, fits.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ES_Sys_CloseFile(s.es, f), 0);
  EXPECT_EQ(ES_Sys_OpenFile(s.es, tooLong.c_str(), "wb"), nullptr);
  // Removal applies the same limit, so an overlong name cannot be shortened into that of another
  // file.
  EXPECT_EQ(ES_Sys_RemoveFile(s.es, tooLong.c_str()), -1);
  EXPECT_EQ(ES_Sys_RemoveFile(s.es, fits.c_str()), 0);
  EXPECT_TRUE(s.dir.empty());
}

TEST(SysStoreFiles, OpenByNameDoesNotFollowLinks) {
  Stores s;
  const std::string target = s.dir.path() + "target";
  // The target does not exist, so a followed link would create it in mode "wb"; its absence
  // afterwards proves that the link was not followed.
  ASSERT_EQ(::symlink(target.c_str(), (s.dir.path() + "page.out").c_str()), 0);
  EXPECT_EQ(ES_Sys_OpenFile(s.es, "page.out", "wb"), nullptr);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST(SysStoreFiles, PlainOpenTakesThePathAsGiven) {
  Stores s;
  const std::string path = s.dir.path() + "dump.raw";
  // The path already contains the directory. Were the store to put its own in front, the file
  // would not end up under this name.
  std::FILE* f = IMG_Sys_FOpen(s.img, path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(IMG_Sys_FClose(s.img, f), 0);
  EXPECT_EQ(s.dir.names(), std::vector<std::string>{"dump.raw"});
}

}  // namespace
