// The driver's record readers over data files the generator writes from a
// description, on both sides of the level that brings the extra fields.
#include "gfx/lib/GFX_Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/ddd/DDD_File.h"
#include "settings/ddd/tests/DDD_TestFiles.h"

namespace {

// Every field the readers hand out holds a value no other field has.
std::string RecordsDescription(bool extra) {
  // Level 512 and the extra trailing fields go together: with extra set, kinds 5 and 6 each gain a
  // byte, and kind 10 gains a byte and a reference to record 202. At 511 those fields must be left
  // out.
  std::string d = "output \"R.DDD\"\nheader version \"R:1.0.0\"\nheader level ";
  d += extra ? "512\n" : "511\n";
  // The two kind 17 records hold different numbers, so the extents from the paper's extra
  // reference (202: 11 22 33 44) can't be confused with those of its ordinary references to 201.
  d += "record 17 201 main 201 2100 2970 2000 2870\n";
  d += "record 17 202 main 202 11 22 33 44\n";
  d += std::string("record 5 1 main 1 \"List\" 201 0x1234 [ ] [ ]") + (extra ? " 0x5A" : "") + "\n";
  d += std::string("record 6 2 main 2 \"Other\" 201 0x4321 [ ] [ ]") + (extra ? " 0x3C" : "") + "\n";
  // 0x0101 stands directly before 0xFFFF, so a reader that is off by one field returns a visibly
  // different word.
  d += std::string("record 10 3 main 3 \"Paper\" 0 201 201 201 0x0101 0xFFFF") + (extra ? " 0x7E 202" : "") + "\n";
  return d;
}

// Generates R.DDD in a temporary folder, opens it and keeps it open for the life of the object.
// dir is declared first and so destroyed last, after the destructor body has closed the files
// inside it.
struct RecordsFile {
  DDD_TempDir dir;
  DDD_FILE mainFile{}, linked{};
  explicit RecordsFile(bool extra) {
    const std::string text = RecordsDescription(extra);
    const std::string desc = dir.Write("r.txt", std::vector<uint8_t>(text.begin(), text.end()));
    // The generator's output is thrown away, so its exit status is the only sign of a failure.
    const std::string cmd = std::string(DDDGEN_PATH) + " " + desc + " " + dir.path + " >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ(0, ddd_OpenDataFile(DDD_Wide(dir.path + "/R.DDD").c_str(), nullptr, &mainFile, &linked));
    // The level belongs to the process, not to the open file, so it has to be set from the header
    // before a reader is called.
    ddd_SetProcessFormatLevel(mainFile.formatLevel);
  }
  ~RecordsFile() {
    // Put back to 0 so that the next test doesn't inherit this file's level.
    ddd_SetProcessFormatLevel(0);
    ddd_CloseFilePair(&mainFile, &linked);
  }
  // A failed load is recorded without stopping the test and normally shows as null, so callers
  // assert on the pointer before using it. The caller frees the record with ddd_FreeRecord and the
  // same kind.
  DDD_RECORD* Get(uint16_t kind, uint16_t key) {
    DDD_RECORD* r = nullptr;
    EXPECT_EQ(0, ddd_LoadRecord(1, &mainFile, &linked, kind, key, 0, &r)) << kind;
    return r;
  }
};

TEST(GfxRecords, ReadTheirFieldsFromLevel512Files) {
  RecordsFile f(true);
  ASSERT_EQ(512u, f.mainFile.formatLevel);
  DDD_RECORD* list = f.Get(5, 1);
  DDD_RECORD* other = f.Get(6, 2);
  DDD_RECORD* paper = f.Get(10, 3);
  ASSERT_TRUE(list != nullptr && other != nullptr && paper != nullptr);

  uint16_t word = 0;
  EXPECT_EQ(0, ddd_GetKind5Word(list, &word));
  EXPECT_EQ(0x1234, word);
  uint8_t flag = 0;
  EXPECT_EQ(0, ddd_GetKind5or6Flag(list, &flag));
  EXPECT_EQ(0x5A, flag);
  // flag still holds 0x5A from the list here, so 0x3C can only come from this call.
  EXPECT_EQ(0, ddd_GetKind5or6Flag(other, &flag));
  EXPECT_EQ(0x3C, flag);
  EXPECT_EQ(0, ddd_GetPaperWord(paper, &word));
  EXPECT_EQ(0xFFFF, word) << "the paper word, not its neighbours";
  uint8_t extra = 0;
  const DDD_EXTENT* a = nullptr;
  const DDD_EXTENT* b = nullptr;
  EXPECT_EQ(0, ddd_GetPaperExtras(paper, &extra, &a, &b));
  EXPECT_EQ(0x7E, extra);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // 11, 22, 33 and 44 are the numbers of record 202, split into two extents in their order in the
  // description.
  EXPECT_EQ(11, a->first);
  EXPECT_EQ(22, a->second);
  EXPECT_EQ(33, b->first);
  EXPECT_EQ(44, b->second);

  // Wrong kinds and missing arguments read nothing.
  word = 7;
  EXPECT_EQ(1, ddd_GetKind5Word(other, &word)) << "kind 6 has no such word";
  EXPECT_EQ(1, ddd_GetKind5Word(paper, &word));
  EXPECT_EQ(1, ddd_GetPaperWord(list, &word));
  // The 7 has survived three refused calls, which shows that a refusal leaves the output alone.
  EXPECT_EQ(7, word);
  EXPECT_EQ(1, ddd_GetKind5Word(nullptr, &word));
  EXPECT_EQ(1, ddd_GetKind5Word(list, nullptr));
  EXPECT_EQ(1, ddd_GetKind5or6Flag(paper, &flag));
  EXPECT_EQ(1, ddd_GetKind5or6Flag(list, nullptr));
  EXPECT_EQ(1, ddd_GetPaperWord(paper, nullptr));
  EXPECT_EQ(1, ddd_GetPaperExtras(list, &extra, &a, &b));
  EXPECT_EQ(1, ddd_GetPaperExtras(paper, nullptr, &a, &b));
  EXPECT_EQ(1, ddd_GetPaperExtras(paper, &extra, nullptr, &b));

  // The flag follows the process's level, not the record's file.
  ddd_SetProcessFormatLevel(511);
  // The same record gave its flag at level 512 above. This check comes last because the level
  // stays at 511 until the destructor of f resets it.
  EXPECT_EQ(1, ddd_GetKind5or6Flag(list, &flag));

  ddd_FreeRecord(&list, 5);
  ddd_FreeRecord(&other, 6);
  ddd_FreeRecord(&paper, 10);
}

TEST(GfxRecords, OlderFilesHaveNoFlagAndNoPaperExtras) {
  RecordsFile f(false);
  DDD_RECORD* list = f.Get(5, 1);
  DDD_RECORD* paper = f.Get(10, 3);
  ASSERT_TRUE(list != nullptr && paper != nullptr);
  uint16_t word = 0;
  EXPECT_EQ(0, ddd_GetKind5Word(list, &word));
  EXPECT_EQ(0x1234, word);
  // The 9 is a marker: the refused read below must leave it in place.
  uint8_t flag = 9;
  EXPECT_EQ(1, ddd_GetKind5or6Flag(list, &flag));
  EXPECT_EQ(9, flag);
  EXPECT_EQ(0, ddd_GetPaperWord(paper, &word));
  EXPECT_EQ(0xFFFF, word);
  uint8_t extra = 9;
  // Both pointers start out non-null, so finding null afterwards proves that the reader cleared
  // them.
  const DDD_EXTENT* a = &paper->sizeExtent;
  const DDD_EXTENT* b = &paper->sizeExtent;
  // Unlike the flag reader, this one succeeds on an older file and hands out zero and nulls, so a
  // caller has to test the pointers and not just the result.
  EXPECT_EQ(0, ddd_GetPaperExtras(paper, &extra, &a, &b));
  EXPECT_EQ(0, extra);
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(nullptr, b);
  ddd_FreeRecord(&list, 5);
  ddd_FreeRecord(&paper, 10);
}

}  // namespace
