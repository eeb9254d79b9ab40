// Output stream objects: stream files and groups, spool and rename output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"
#include "rast/sys/tests/SYS_TestDir.h"

namespace {

// Exercises the stream objects against real files in a temporary directory, with a recording write
// function standing in for the output channel. The fixture builds a pool, writer and reader
// objects over the same paths, and a group over each set; its page writer fills the files through
// the writer group and then gives the reader group the same active count. Tests pass that reader
// group to a spool or rename output and compare the recorded bytes or the renamed files with the
// data. The fixture publishes its recorder through a global pointer, so only one fixture may be
// alive at a time.
constexpr std::size_t kArea = 2 << 20;

// What a write function received, call by call.
struct Recorder {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> calls;  // length of each call
  int failAfter = -1;           // calls that succeed before every call fails
  uint32_t takeAtMost = 0;      // 0: take everything
  bool claimNothing = false;    // report success but take nothing
};

// The write function's only context is a 32-bit handle, which cannot carry a pointer portably, so
// the recorder is reached through this global. It is NULL outside the fixture's lifetime, and
// RecordingWrite must not be called then.
Recorder* gRecorder = nullptr;

// Checks that the handle is 77, so each output whose writes are recorded must be created with that
// handle or switched to it before its first write.
int RecordingWrite(uint32_t handle, const void* data, uint32_t length, uint32_t* written) {
  Recorder& r = *gRecorder;
  EXPECT_EQ(handle, 77u);
  *written = 0;
  // Refused calls are not recorded, so the count stays at the limit and later calls are refused
  // too. With failAfter 1 the first call is taken and the second, third and so on return 0.
  if (r.failAfter >= 0 && static_cast<int>(r.calls.size()) >= r.failAfter) return 0;
  // Records the length asked for, not the length taken, so after short writes the entries add up
  // to more than the bytes received.
  r.calls.push_back(length);
  if (r.claimNothing) return 1;
  const uint32_t n = r.takeAtMost ? std::min(length, r.takeAtMost) : length;
  const auto* p = static_cast<const uint8_t*>(data);
  r.bytes.insert(r.bytes.end(), p, p + n);
  *written = n;
  return 1;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run. Callers give the streams of one page different seeds, so that swapped streams show up in a
// comparison.
std::vector<uint8_t> RandomBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The job controller's arrangement: per stream a unique temporary name, a
// writer and a reader on it, a writer group and a reader group over them.
struct Streams {
  // Declared first and therefore destroyed last: the directory outlives the pool memory and the
  // objects whose files lie in it.
  sys_test::TempDir dir;
  // Elements of uint64_t give the pool memory that type's alignment; 2097152 / 8 = 262144 elements
  // make up the full kArea bytes.
  std::vector<uint64_t> area = std::vector<uint64_t>(kArea / 8);
  ES_Sys* sys = nullptr;
  std::vector<ES_Stream*> writers, readers;
  std::vector<std::string> paths;
  ES_StreamGroup* wg = nullptr;
  ES_StreamGroup* rg = nullptr;
  Recorder rec;

  explicit Streams(int count) {
    gRecorder = &rec;
    void* a[1] = {area.data()};
    std::size_t s[1] = {kArea};
    sys = ES_Sys_Create(a, s, 1, dir.path().c_str());
    for (int i = 0; i < count; ++i) {
      char name[260];
      EXPECT_EQ(ES_Sys_MakeTempName(sys, name), 0);
      paths.push_back(dir.path() + name);
      writers.push_back(&ES_StreamFileWriter_Create(sys, paths.back().c_str())->pub);
      readers.push_back(&ES_StreamFileReader_Create(sys, paths.back().c_str())->pub);
    }
    // The groups copy the pointer arrays and start with an active count of 0, so nothing can be
    // opened through them until WritePage or a test sets the count.
    wg = &ES_StreamWriterGroup_Create(sys, count, writers.data())->pub;
    rg = &ES_StreamReaderGroup_Create(sys, count, readers.data())->pub;
  }
  // The controller's job end: every member destroyed (writers delete their
  // files), then the groups.
  ~Streams() {
    ES_StreamGroupSetActive(wg, ES_StreamGroupCapacity(wg));
    ES_StreamGroupSetActive(rg, ES_StreamGroupCapacity(rg));
    // A file that is already gone, renamed or unlinked by the test, does not make a writer's
    // destroy fail. The pool itself goes last because the members and groups are allocated from
    // it.
    for (ES_Stream* w : writers) EXPECT_EQ(ES_StreamFileDestroy(w), 0);
    for (ES_Stream* r : readers) EXPECT_EQ(ES_StreamFileDestroy(r), 0);
    ES_StreamGroupDestroy(wg);
    ES_StreamGroupDestroy(rg);
    ES_Sys_Destroy(sys);
    gRecorder = nullptr;
  }

  // Writes one page: a header to every stream, then each stream's data in
  // pieces.
  void WritePage(const std::vector<std::vector<uint8_t>>& data, const std::string& header) {
    // A page may use fewer streams than the fixture has; the rest stay inactive in both groups.
    // The ASSERT macros return from this function only, so after a failure here the calling test
    // still runs on.
    const auto n = static_cast<int32_t>(data.size());
    ASSERT_EQ(ES_StreamGroupSetActive(wg, n), 0);
    ASSERT_EQ(ES_StreamGroupOpenAll(wg), 0);
    ASSERT_EQ(ES_StreamGroupWriteAll(wg, header.data(), static_cast<int32_t>(header.size())), 0);
    for (int32_t i = 0; i < n; ++i) {
      std::size_t at = 0;
      // Seeding with the stream index makes the piece sizes repeatable. Each piece is 1 to 40000
      // bytes, cut to what remains, so it is never empty and the loop always advances.
      std::mt19937 rng(static_cast<uint32_t>(i));
      while (at < data[i].size()) {
        const std::size_t piece = std::min<std::size_t>(data[i].size() - at, 1 + rng() % 40000);
        ASSERT_EQ(ES_StreamGroupWrite(wg, i, data[i].data() + at, static_cast<int32_t>(piece)), 0);
        at += piece;
      }
      // The writer's size counts everything since open, so the header written to all streams is
      // included: 4 header bytes and 1000 data bytes give 1004.
      EXPECT_EQ(ES_StreamFileSize(ES_StreamGroupMember(wg, i)),
                static_cast<int32_t>(header.size() + data[i].size()));
    }
    // Closing has to come before any reader opens: it flushes the buffered bytes, and a reader
    // measures the file's size once, at open.
    ASSERT_EQ(ES_StreamGroupCloseAll(wg), 0);
    ASSERT_EQ(ES_StreamGroupSetActive(rg, n), 0);
  }
};

// The output lives in the fixture's pool, so tests destroy it before the fixture goes out of
// scope.
ES_StreamOutput* Spool(Streams& s) {
  return &ES_StreamSpoolOutput_Create(RecordingWrite, 77, 5, s.sys)->pub;
}

TEST(StreamSpool, DeliversEveryStreamByteIdenticalAndInOrder) {
  Streams s(5);
  std::vector<std::vector<uint8_t>> data;
  // The sizes are 1000, 71001, 141002, 211003 and 281004 bytes, so one stream fits in a single
  // copy buffer and the others need two to five chunks.
  for (uint32_t i = 0; i < 5; ++i) data.push_back(RandomBytes(1000 + 70001 * i, i + 10));
  s.WritePage(data, "HDR!");

  ES_StreamOutput* out = Spool(s);
  ASSERT_EQ(ES_StreamOutputWriteBytes(out, "JOB", 3), 0);
  ASSERT_EQ(ES_StreamOutputPrepare(out), 0);
  ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
  ASSERT_EQ(ES_StreamOutputPageDone(out), 0);

  std::vector<uint8_t> expected = {'J', 'O', 'B'};
  for (auto& d : data) {
    expected.insert(expected.end(), {'H', 'D', 'R', '!'});
    expected.insert(expected.end(), d.begin(), d.end());
  }
  EXPECT_EQ(s.rec.bytes, expected);
  for (uint32_t len : s.rec.calls) EXPECT_LE(len, 65536u);
  // The readers are closed again: a second delivery sends the same page.
  s.rec.bytes.clear();
  ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
  // The 3 bytes of "JOB" went out through the control call and belong to no stream, so a repeated
  // delivery does not send them again.
  EXPECT_EQ(s.rec.bytes.size(), expected.size() - 3);
  EXPECT_EQ(ES_StreamOutputWriteFunction(out), &RecordingWrite);
  ES_StreamOutputDestroy(out);
}

// Without a header or short writes, each recorded call is one filling of the 65536-byte copy
// buffer. A stream of 200000 bytes gives three full chunks, 196608 bytes, and a last one of 3392;
// an empty stream causes no call at all.
TEST(StreamSpool, ChunksFollowTheCopyBuffer) {
  struct Case {
    std::size_t bytes;
    std::vector<uint32_t> calls;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {65536, {65536}},
      {65537, {65536, 1}},
      {200000, {65536, 65536, 65536, 3392}},
  };
  for (const Case& c : cases) {
    Streams s(1);
    s.WritePage({RandomBytes(c.bytes, 3)}, "");
    ES_StreamOutput* out = Spool(s);
    ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
    EXPECT_EQ(s.rec.calls, c.calls) << c.bytes;
    ES_StreamOutputDestroy(out);
  }
}

TEST(StreamSpool, ShortWritesAreContinued) {
  Streams s(2);
  const std::vector<std::vector<uint8_t>> data = {RandomBytes(5000, 1), RandomBytes(300, 2)};
  s.WritePage(data, "");
  // The first stream's 5000 bytes then take seven calls, six of 777 bytes (4662) and one of 338.
  // Each call must resume where the last one stopped, or the comparison finds repeated or lost
  // bytes.
  s.rec.takeAtMost = 777;
  ES_StreamOutput* out = Spool(s);
  ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
  std::vector<uint8_t> expected = data[0];
  expected.insert(expected.end(), data[1].begin(), data[1].end());
  EXPECT_EQ(s.rec.bytes, expected);
  ES_StreamOutputDestroy(out);
}

TEST(StreamSpool, FailingWriteFunctionIsReportedNeverCounted) {
  struct Case {
    const char* what;
    int failAfter;
    bool claimNothing;
  } cases[] = {
      {"fails at once", 0, false},
      {"fails on the second chunk", 1, false},
      {"claims success, takes nothing", -1, true},
  };
  for (const Case& c : cases) {
    Streams s(2);
    // The first stream goes out as chunks of 65536 and 34464 bytes, so a limit of one successful
    // call strikes in the middle of a stream.
    s.WritePage({RandomBytes(100000, 5), RandomBytes(10, 6)}, "");
    s.rec.failAfter = c.failAfter;
    s.rec.claimNothing = c.claimNothing;
    ES_StreamOutput* out = Spool(s);
    EXPECT_EQ(ES_StreamOutputDeliver(out, s.rg), -1) << c.what;
    // The fault is still in force here: the call count has already reached the limit, or the
    // function still takes nothing. The controller's own bytes must therefore report failure just
    // as stream bytes do.
    EXPECT_EQ(ES_StreamOutputWriteBytes(out, "abc", 3), -1) << c.what;
    // The failed delivery closed what it opened: the next one may open.
    s.rec.failAfter = -1;
    s.rec.claimNothing = false;
    s.rec.bytes.clear();
    EXPECT_EQ(ES_StreamOutputDeliver(out, s.rg), 0) << c.what;
    // A delivery after a failure starts again from the first byte of the first stream: 100000 +
    // 10.
    EXPECT_EQ(s.rec.bytes.size(), 100010u);
    ES_StreamOutputDestroy(out);
  }
  EXPECT_EQ(ES_StreamWrite(nullptr, 77, "x", 1), 0u);
}

TEST(StreamSpool, MissingStreamFileFailsTheDelivery) {
  Streams s(2);
  s.WritePage({RandomBytes(10, 1), RandomBytes(10, 2)}, "");
  ::unlink(s.paths[1].c_str());
  ES_StreamOutput* out = Spool(s);
  EXPECT_EQ(ES_StreamOutputDeliver(out, s.rg), -1);
  // Streams go out in order as they are read, so the first stream's 10 bytes have already left
  // when the second file is found missing. A failed delivery does not take back what was sent.
  EXPECT_EQ(s.rec.bytes.size(), 10u);
  ES_StreamOutputDestroy(out);
}

TEST(StreamSpool, ControlCodes) {
  Streams s(1);
  ES_StreamOutput* out = &ES_StreamSpoolOutput_Create(RecordingWrite, 5, 1, s.sys)->pub;
  EXPECT_EQ(ES_StreamOutputWriteContext(out), 5u);
  EXPECT_EQ(ES_StreamOutputSetHandle(out, 77), 0);
  EXPECT_EQ(ES_StreamOutputWriteContext(out), 77u);
  // The spool output accepts both naming commands and returns 0 without using them, so a caller
  // can issue the same commands to either kind of output.
  EXPECT_EQ(ES_StreamOutputSetBaseName(out, "ignored"), 0);
  EXPECT_EQ(ES_StreamOutputSetNameParts(out, nullptr, nullptr), 0);
  const uintptr_t arg[2] = {0, 0};
  EXPECT_EQ(ES_StreamOutputControl(out, 4, arg), -1);
  EXPECT_EQ(ES_StreamOutputWriteBytes(out, "trailer", 7), 0);
  EXPECT_EQ(std::string(s.rec.bytes.begin(), s.rec.bytes.end()), "trailer");
  ES_StreamOutputDestroy(out);
}

TEST(StreamRename, RenamesEachStreamToItsFinalNameReplacingOldFiles) {
  Streams s(3);
  const std::vector<std::vector<uint8_t>> data = {RandomBytes(10, 1), RandomBytes(0, 2),
                                                  RandomBytes(70000, 3)};
  s.WritePage(data, "");
  const std::string base = s.dir.path() + "page001";
  ES_StreamOutput* out = &ES_StreamRenameOutput_Create(RecordingWrite, 77, 3, "unused", s.sys)->pub;
  ASSERT_EQ(ES_StreamOutputSetBaseName(out, base.c_str()), 0);
  // The output keeps these two array pointers without copying, so the arrays must stay valid until
  // the last delivery that uses them. Stream 0 becomes base + "_c" + "." + "ala".
  static const char* const suffixes[] = {"_c", "_m", "_y"};
  static const char* const extensions[] = {"ala", "ala", "raw"};
  ASSERT_EQ(ES_StreamOutputSetNameParts(out, suffixes, extensions), 0);
  { std::ofstream(base + "_m.ala") << "an older page"; }

  ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
  EXPECT_EQ(ReadWhole(base + "_c.ala"), data[0]);
  EXPECT_EQ(ReadWhole(base + "_m.ala"), data[1]);
  EXPECT_EQ(ReadWhole(base + "_y.raw"), data[2]);
  for (const std::string& p : s.paths) EXPECT_NE(::access(p.c_str(), F_OK), 0);
  // Renaming moves the files without passing any stream bytes through the write function.
  EXPECT_TRUE(s.rec.bytes.empty());

  // Without name parts the name is base + ".".
  s.WritePage({RandomBytes(4, 9)}, "");
  ASSERT_EQ(ES_StreamOutputSetNameParts(out, nullptr, nullptr), 0);
  ASSERT_EQ(ES_StreamOutputDeliver(out, s.rg), 0);
  EXPECT_EQ(ReadWhole(base + ".").size(), 4u);
  ES_StreamOutputDestroy(out);
}

TEST(StreamRename, RefusesNamesThatDoNotFitAndMissingBaseNames) {
  Streams s(1);
  s.WritePage({RandomBytes(4, 1)}, "");
  ES_StreamOutput* out = &ES_StreamRenameOutput_Create(RecordingWrite, 77, 1, nullptr, s.sys)->pub;
  EXPECT_EQ(ES_StreamOutputDeliver(out, s.rg), -1);
  // The base name is padded to exactly 259 characters. With no suffix or extension the "." still
  // follows, making 260 characters, and delivery refuses that before it touches the file.
  const std::string longBase = s.dir.path() + std::string(259 - s.dir.path().size(), 'x');
  ASSERT_EQ(ES_StreamOutputSetBaseName(out, longBase.c_str()), 0);
  EXPECT_EQ(ES_StreamOutputDeliver(out, s.rg), -1);
  EXPECT_EQ(::access(s.paths[0].c_str(), F_OK), 0);  // the stream is untouched
  ES_StreamOutputDestroy(out);
}

TEST(StreamGroups, ActiveCountBoundsEveryOperation) {
  Streams s(3);
  int32_t sizes[3] = {-7, -7, -7};
  EXPECT_EQ(ES_StreamGroupActive(s.wg), 0);
  EXPECT_EQ(ES_StreamGroupMember(s.wg, 0), nullptr);
  EXPECT_EQ(ES_StreamGroupOpenAll(s.wg), 0);
  EXPECT_EQ(ES_StreamGroupSizes(s.wg, sizes), 0);
  // With no active member the call succeeds without storing anything, so the -7 placed there
  // beforehand survives.
  EXPECT_EQ(sizes[0], -7);
  EXPECT_EQ(ES_StreamGroupCloseAll(s.wg), 0);
  EXPECT_EQ(ES_StreamGroupSetActive(s.wg, 4), -1);
  EXPECT_EQ(ES_StreamGroupSetActive(s.wg, -1), -1);
  EXPECT_EQ(ES_StreamGroupActive(s.wg), 0);
  ASSERT_EQ(ES_StreamGroupSetActive(s.wg, 2), 0);
  EXPECT_EQ(ES_StreamGroupMember(s.wg, 1), s.writers[1]);
  EXPECT_EQ(ES_StreamGroupMember(s.wg, 2), nullptr);
  // Writing to streams that are not open, or to an inactive one, fails.
  EXPECT_EQ(ES_StreamGroupWrite(s.wg, 0, "ab", 2), -1);
  ASSERT_EQ(ES_StreamGroupOpenAll(s.wg), 0);
  EXPECT_EQ(ES_StreamGroupWrite(s.wg, 2, "ab", 2), -1);
  EXPECT_EQ(ES_StreamGroupWrite(s.wg, 1, "abc", 3), 0);
  EXPECT_EQ(ES_StreamGroupSizes(s.wg, sizes), 0);
  EXPECT_EQ(sizes[0], 0);
  EXPECT_EQ(sizes[1], 3);
  EXPECT_EQ(ES_StreamGroupCloseAll(s.wg), 0);
  EXPECT_EQ(ES_StreamGroupCloseAll(s.wg), -1);  // none is open any more
}

TEST(StreamGroups, ReadersSeeWhatWritersWrote) {
  Streams s(2);
  const std::vector<std::vector<uint8_t>> data = {RandomBytes(123457, 4), RandomBytes(1, 5)};
  s.WritePage(data, "");
  ASSERT_EQ(ES_StreamGroupOpenAll(s.rg), 0);
  int32_t sizes[2];
  ASSERT_EQ(ES_StreamGroupSizes(s.rg, sizes), 0);
  EXPECT_EQ(sizes[0], 123457);
  EXPECT_EQ(sizes[1], 1);
  // Reading a member whole through the group's transfer-one succeeds
  // exactly when the bytes asked for arrive.
  std::vector<uint8_t> back(123457);
  // The group's write helper and its read share one transfer slot, so over a reader group this
  // call fills the buffer. The helper casts const away, which is why the buffer passed must really
  // be writable.
  EXPECT_EQ(ES_StreamGroupWrite(s.rg, 0, back.data(), 123457), 0);
  EXPECT_EQ(back, data[0]);
  EXPECT_EQ(ES_StreamGroupWrite(s.rg, 1, back.data(), 2), -1);  // only one byte there
  const char* path = nullptr;
  EXPECT_EQ(s.readers[0]->ops.query(s.readers[0], 0, &path), 0);
  EXPECT_EQ(path, s.paths[0]);
  EXPECT_EQ(s.readers[0]->ops.query(s.readers[0], 1, &path), -1);
  EXPECT_EQ(ES_StreamGroupCloseAll(s.rg), 0);
  EXPECT_EQ(ES_StreamFileRead(s.readers[0], back.data(), 1), -1);  // closed
}

TEST(StreamGroups, EachPageLeavesOnlyItsOwnBytes) {
  // A stream file is written over page after page: a page shorter or
  // longer than the one before must leave exactly its own bytes, whatever
  // the earlier page left.
  Streams s(2);
  // Stream 0 goes through 70000, 3000, 0 and 70001 bytes and stream 1 through 5, 90000, 90000 and
  // 1, which covers shrinking, emptying, growing and an unchanged length.
  const std::vector<std::vector<std::vector<uint8_t>>> pages = {
      {RandomBytes(70000, 11), RandomBytes(5, 12)},
      {RandomBytes(3000, 13), RandomBytes(90000, 14)},
      {RandomBytes(0, 15), RandomBytes(90000, 16)},
      {RandomBytes(70001, 17), RandomBytes(1, 18)}};
  for (const auto& page : pages) {
    s.WritePage(page, "");
    for (size_t i = 0; i < page.size(); ++i) EXPECT_EQ(ReadWhole(s.paths[i]), page[i]);
  }
}

TEST(StreamGroups, ReadersInTurnReadBackEveryByteInAnyPieces) {
  // The recompressor reads a page's streams in turn, a few bytes or many
  // at a time: pieces from one byte to several of the files' buffers, and
  // reads that cross a buffer's end, must give the bytes in order and then
  // 0 at the end.
  Streams s(2);
  const std::vector<std::vector<uint8_t>> data = {RandomBytes(300001, 21), RandomBytes(65536, 22)};
  s.WritePage(data, "");
  for (int round = 0; round < 2; ++round) {  // a reopened reader starts again
    ASSERT_EQ(ES_StreamGroupOpenAll(s.rg), 0);
    std::vector<std::vector<uint8_t>> back(2);
    std::mt19937 rng(static_cast<uint32_t>(round));
    const uint32_t pieces[] = {1, 4095, 4096, 4097, 65535, 65536, 65537, 200000};
    std::vector<uint8_t> piece(200000);
    bool ended[2] = {false, false};
    while (!ended[0] || !ended[1]) {
      for (int i = 0; i < 2; ++i) {
        if (ended[i]) continue;
        const auto want = static_cast<int32_t>(pieces[rng() % 8]);
        const int32_t got = ES_StreamFileRead(s.readers[i], piece.data(), want);
        // A result of -1 must stop the test here, since the insert below would otherwise be given
        // a range that ends before it begins.
        ASSERT_GE(got, 0);
        ASSERT_LE(got, want);
        back[i].insert(back[i].end(), piece.begin(), piece.begin() + got);
        // Only a read of 0 bytes ends a stream; a count below the one asked for does not.
        ended[i] = got == 0;
      }
    }
    EXPECT_EQ(back[0], data[0]);
    EXPECT_EQ(back[1], data[1]);
    EXPECT_EQ(ES_StreamFileSize(s.readers[0]), 300001);
    EXPECT_EQ(ES_StreamGroupCloseAll(s.rg), 0);
  }
}

TEST(StreamFiles, WriterDestroyDeletesItsFileAndNeverFollowsLinks) {
  sys_test::TempDir dir;
  std::vector<uint64_t> area(kArea / 8);
  void* a[1] = {area.data()};
  std::size_t sz[1] = {kArea};
  ES_Sys* sys = ES_Sys_Create(a, sz, 1, dir.path().c_str());

  // Never created: destroy succeeds.
  ES_Stream* never = &ES_StreamFileWriter_Create(sys, (dir.path() + "never").c_str())->pub;
  EXPECT_EQ(ES_StreamFileDestroy(never), 0);

  // Left open: destroy closes and deletes it.
  ES_Stream* w = &ES_StreamFileWriter_Create(sys, (dir.path() + "w").c_str())->pub;
  ASSERT_EQ(ES_StreamFileOpen(w), 0);
  EXPECT_EQ(ES_StreamFileWrite(w, "xyz", 3), 3);
  EXPECT_EQ(ES_StreamFileDestroy(w), 0);
  EXPECT_TRUE(dir.empty());

  // A link planted at a stream's path is not written through.
  const std::string target = dir.path() + "target";
  ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "link").c_str()), 0);
  ES_Stream* l = &ES_StreamFileWriter_Create(sys, (dir.path() + "link").c_str())->pub;
  ES_Stream* r = &ES_StreamFileReader_Create(sys, (dir.path() + "link").c_str())->pub;
  EXPECT_EQ(ES_StreamFileOpen(l), -1);
  EXPECT_EQ(ES_StreamFileOpen(r), -1);
  EXPECT_EQ(ES_StreamFileDestroy(l), 0);
  EXPECT_EQ(ES_StreamFileDestroy(r), 0);
  // The link's target never existed, so an open for writing that followed the link would have
  // created it and this check would find it.
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  ES_Sys_Destroy(sys);
}

// Descriptors the process holds, from the kernel's own list.
int OpenDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 4096; ++fd)
    if (::fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

TEST(StreamFiles, DestroyingWritersLeavesNoDescriptorBehind) {
  sys_test::TempDir dir;
  std::vector<uint64_t> area(kArea / 8);
  void* a[1] = {area.data()};
  std::size_t sz[1] = {kArea};
  ES_Sys* sys = ES_Sys_Create(a, sz, 1, dir.path().c_str());
  // Counted after the pool object is created, so whatever that holds open is in both counts and
  // only the writers can make a difference.
  const int before = OpenDescriptors();
  // Closed writers whose files exist: destroy has to look for the file
  // itself, many times over, as a long job's stream sets would.
  for (int i = 0; i < 50; ++i) {
    ES_Stream* w = &ES_StreamFileWriter_Create(sys, (dir.path() + "s" + std::to_string(i)).c_str())->pub;
    ASSERT_EQ(ES_StreamFileOpen(w), 0);
    EXPECT_EQ(ES_StreamFileWrite(w, "page", 4), 4);
    ASSERT_EQ(ES_StreamFileClose(w), 0);
    EXPECT_EQ(ES_StreamFileDestroy(w), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(dir.empty());
  ES_Sys_Destroy(sys);
}

TEST(StreamFiles, CreatorsFailCleanlyWhenThePoolIsFull) {
  sys_test::TempDir dir;
  std::vector<uint64_t> area(kArea / 8);
  void* a[1] = {area.data()};
  std::size_t sz[1] = {kArea};
  ES_Sys* sys = ES_Sys_Create(a, sz, 1, dir.path().c_str());
  std::vector<void*> filler;
  while (void* p = ES_Sys_Alloc(sys, 4096)) filler.push_back(p);
  // Marks the end of the 4096-byte blocks in filler; the entries after it are the smallest blocks,
  // taken to use up the remaining gaps. Index big - 1 is thus the last large block.
  const std::size_t big = filler.size();
  while (void* p = ES_Sys_Alloc(sys, 0)) filler.push_back(p);
  EXPECT_EQ(ES_StreamSpoolOutput_Create(RecordingWrite, 77, 1, sys), nullptr);
  EXPECT_EQ(ES_StreamFileWriter_Create(sys, "a"), nullptr);
  ES_Stream* none[1] = {nullptr};
  EXPECT_EQ(ES_StreamReaderGroup_Create(sys, 1, none), nullptr);
  // Freeing one block leaves room for an object but not for its 64 KB
  // buffer: nothing of the half-made object stays allocated.
  ES_Sys_Free(sys, filler[big - 1]);
  // The freed block leaves the list so that the final loop does not free it a second time.
  filler.erase(filler.begin() + static_cast<long>(big) - 1);
  const SYS_PoolStats before = ES_Sys_PoolStatistics(sys);
  EXPECT_EQ(ES_StreamSpoolOutput_Create(RecordingWrite, 77, 1, sys), nullptr);
  EXPECT_EQ(ES_Sys_PoolStatistics(sys).low.sumBytes, before.low.sumBytes);
  for (void* p : filler) ES_Sys_Free(sys, p);
  ES_Sys_Destroy(sys);
}

}  // namespace
