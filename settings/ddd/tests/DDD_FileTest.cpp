// The reader against files assembled here byte by byte from the format's
// description (not through the generator), so a shared mistake of reader
// and generator cannot pass unnoticed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/tests/DDD_TestFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds driver data files in memory and checks that the reader gives back what was put in. A
// chained little-endian writer produces record bodies and section bytes, and a file builder lays
// out header, sections, index and bodies from them. A helper then writes the linked and main files
// to a temporary directory, opens them through the reader and closes them on destruction. The
// linked image has to be built first, since the main index carries its offsets. Tests of single
// values, texts and records load bare bytes as an image instead.
struct W {
  Bytes b;
  // Keeps the low byte alone, so u16 can pass v >> 8 without a mask.
  W& u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  W& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
  W& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Pads a short string with zeros to exactly n bytes and cuts a long one at n, so a string that
  // fills the field has no terminator.
  W& fixed(const std::string& s, size_t n) {
    for (size_t i = 0; i < n; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
    return *this;
  }
  // A stored text: u16 length, complemented bytes, complemented terminator.
  W& text(const std::string& s) {
    if (s.empty()) return u16(0);
    // The length counts the terminator: "a" gives length 2, then 0x9E and 0xFF.
    u16(static_cast<uint32_t>(s.size() + 1));
    for (char c : s) u8(static_cast<uint8_t>(~c));
    return u8(0xFF);
  }
  W& raw(const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); return *this; }
  // A list of 515 elements, with its u32 byte length.
  W& keys(const std::vector<uint16_t>& k) {
    // The byte length covers the count and the keys but not itself: {11, 12} gives 2 + 2 * 2 = 6,
    // then the count 2.
    u32(static_cast<uint32_t>(2 + 2 * k.size())).u16(static_cast<uint32_t>(k.size()));
    for (uint16_t v : k) u16(v);
    return *this;
  }
  W& emptyList() { return u32(2).u16(0); }
};

// One record to be placed. Its index entry goes into the main file either way; linked says which
// of the two files holds the body.
struct Rec {
  uint16_t kind, key;
  bool linked;
  Bytes body;
};

// Puts a four-byte prefix and the id before a body. Tests further down store 0 as the prefix, so
// the reader must not depend on its value.
Bytes Body(uint16_t id, const W& rest) {
  W w;
  w.u32(0xDEADBEEF).u16(id).raw(rest.b);
  return w.b;
}

// Kinds 3 to 23 in the order of the index, where 17 stands between 6 and 7. The index stores no
// kind numbers, so position alone tells them apart and each loop that lays it out has to use this
// order.
constexpr uint16_t kOrder[21] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23};

// Sections 1-41 with their default contents, some replaced by given bytes.
Bytes SectionArea(const std::map<int, Bytes>& given) {
  // Sections are written without id or offset, so the place of each follows from the widths of
  // those before it. A default of the wrong width would shift the sections after it.
  W w;
  for (int id = 1; id <= 41; ++id) {
    if (given.count(id)) { w.raw(given.at(id)); continue; }
    switch (id) {
      case 1: case 4: case 10: case 16: case 24: case 25: case 40: case 41: w.u16(0); break;
      case 2: case 6: case 8: case 9: case 11: case 12: case 15: case 26: w.u32(0); break;
      case 5: case 7: case 23: w.u8(0); break;
      case 3: case 27: case 34: case 14: case 39: case 28: case 35: case 36: w.u16(0); break;
      default: w.u16(0);  // an absent text
    }
  }
  return w.b;
}

// Builds one of the two files. offsets receives the positions of the bodies placed here, and
// otherOffsets supplies those of the other file for the index; both run parallel to recs and need
// its size. With isMain false the section area and the index lists are empty.
Bytes File(const std::string& version, uint32_t level, const std::string& linkedName,
           const std::map<int, Bytes>& sections, const std::vector<Rec>& recs, bool isMain,
           std::vector<uint32_t>* offsets, const std::vector<uint32_t>& otherOffsets) {
  W w;
  w.fixed("FIRST", 64).fixed(version, 24).u32(0);
  // Unlike the other numbers, the level is written high byte first: 1280 is 00 00 05 00.
  w.u8(level >> 24).u8(level >> 16).u8(level >> 8).u8(level);
  w.fixed("Hand Model", 64).fixed(linkedName, 64);
  const Bytes area = isMain ? SectionArea(sections) : Bytes{};
  w.u32(static_cast<uint32_t>(area.size())).raw(area);
  const size_t x = w.b.size();
  // Six leading bytes and seven for each kind's head; the loop adds a two-byte count for each kind
  // and seven bytes for each entry. The size is needed before writing, because entries hold
  // absolute offsets of bodies that come after the index.
  size_t indexSize = 6 + 21 * 7;
  for (uint16_t k : kOrder) {
    indexSize += 2;
    for (const Rec& r : recs)
      if (isMain && r.kind == k) indexSize += 7;
  }
  // In the linked file the index starts at 228 and takes 6 + 147 + 42 = 195 bytes, so its first
  // body is at 423.
  uint32_t at = static_cast<uint32_t>(x + indexSize);
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].linked != isMain) {
      (*offsets)[i] = at;
      at += static_cast<uint32_t>(recs[i].body.size());
    }
  w.u32(0).u16(0);
  uint32_t list = static_cast<uint32_t>(x + 6 + 21 * 7);
  for (uint16_t k : kOrder) {
    // The head stores the list's position less 4: a list at 381 is written as 377.
    w.u8(0).u8(0).u8(0).u32(list - 4);
    list += 2;
    for (const Rec& r : recs)
      if (isMain && r.kind == k) list += 7;
  }
  for (uint16_t k : kOrder) {
    std::vector<size_t> of;
    for (size_t i = 0; i < recs.size(); ++i)
      if (isMain && recs[i].kind == k) of.push_back(i);
    // Each list is its count, then entries of file mark (1 linked, 2 main), key and body offset: 1
    // + 2 + 4 = 7 bytes, as reckoned above.
    w.u16(static_cast<uint32_t>(of.size()));
    for (size_t i : of)
      w.u8(recs[i].linked ? 1 : 2).u16(recs[i].key).u32(recs[i].linked ? otherOffsets[i] : (*offsets)[i]);
  }
  // Bodies must follow in the order in which the offsets were handed out, or the index would point
  // into the wrong records.
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i].linked != isMain) w.raw(recs[i].body);
  return w.b;
}

std::vector<Rec> HandRecords() {
  std::vector<Rec> r;
  r.push_back({17, 50, false, Body(50, W().u16(2100).u16(2970).u16(2000).u16(2870))});
  r.push_back({17, 51, false, Body(51, W().u16(2020).u16(2890).u16(2100).u16(2970))});
  r.push_back({17, 52, false, Body(52, W().u16(40).u16(41).u16(42).u16(43))});
  r.push_back({3, 1, false,
               Body(1, W().text("Duplex").u8(0).u16(2).u16(4097).keys({11, 12}).emptyList().emptyList().u16(0)
                           .text("D2"))});
  // Option 11: value type 10; option 12: an image and a rule list that a
  // light read must skip.
  r.push_back({13, 11, false,
               Body(11, W().text("Off").u16(0).u16(0).u16(5).emptyList().emptyList().u8(10).u16(4).u32(0).u16(0))});
  r.push_back({13, 12, false, Body(12, W().text("On").u16(0).u16(0).u16(6).keys({701, 702}).emptyList()
                                           .u8(10).u16(4).u32(0x0A0B0C0D).u16(77))});
  // The paper is in the linked file, but its extent keys 50, 51 and 52 lead to records in the main
  // file. The closing 42 is what ddd_GetVersionedField returns at level 1280.
  r.push_back({10, 100, true, Body(100, W().text("A4").u8(1).u16(50).u16(51).u16(52).u16(9).u16(0).u8(1).u16(0)
                                            .u16(42))});
  r.push_back({19, 1, false, Body(1, W().text("Flag").u8(1).text("Flag2"))});
  // The stored length is 2, though a type 1 table reports 4. The lists' byte lengths are 2 + 2 + 2
  // = 6 for the text and 2 + 1 + 2 + 2 = 7 for the value.
  r.push_back({22, 1, false, Body(1, W().u16(1).u16(2).u8(1).u16(2).u8(0).u16(99).u16(0)
                                         .u32(6).u16(1).text("a")
                                         .u32(7).u16(1).u8(3).u16(2).u16(7))});
  // A type 1 array with the one-byte entries 1, 0 and 9; the 9 shows that a nonzero byte becomes
  // 1.
  r.push_back({20, 1, false, Body(1, W().u16(0).u8(1).u16(1).u32(0).u16(3).u8(1).u8(0).u8(9))});
  // The operand has type 128 and value 1, which is the key of the kind 20 array above and not a
  // value in itself.
  r.push_back({7, 1, false, Body(1, W().u16(4097).u8(1).u16(0).u8(128).u16(2).u16(1).u16(0).u16(0)
                                        .emptyList().emptyList())});
  r.push_back({18, 77, false, Body(77, W().u16(3).u8(1).u8(2).u8(3))});
  return r;
}

std::map<int, Bytes> HandSections() {
  std::map<int, Bytes> s;
  s[4] = W().u16(77).b;
  s[12] = W().u32(0x80000003u).b;
  s[17] = W().text("Model").b;
  s[34] = W().u16(2).u16(5).u16(6).b;
  s[36] = W().u16(2).text("s6").text("s7").b;
  return s;
}

// Writes a pair of files, opens it and closes it when the test ends. rc holds the result of the
// open, so a test must check it before using the files; closing runs after a failed open as well.
struct Pair {
  DDD_TempDir dir;
  DDD_FILE mainFile{};
  DDD_FILE linked{};
  uint16_t rc = 1;
  Pair(uint32_t level, const std::string& linkedName, const std::string& version = "HAND:1.2.3",
       const std::string& mainName = "HAND.DDD") {
    const std::vector<Rec> recs = HandRecords();
    std::vector<uint32_t> mainOff(recs.size()), linkedOff(recs.size());
    // The linked file comes first, because its offsets go into the main file's index on the next
    // line.
    const Bytes l = File(version, level, "", {}, recs, false, &linkedOff, mainOff);
    const Bytes m = File(version, level, linkedName, HandSections(), recs, true, &mainOff, linkedOff);
    // No file is written for an empty name, for the name that has to be missing, or for one with a
    // path.
    if (!linkedName.empty() && linkedName != "MISSING.DDD" && linkedName.find('/') == std::string::npos)
      dir.Write(linkedName, l);
    const std::string path = dir.Write(mainName, m);
    rc = ddd_OpenDataFile(DDD_Wide(path).c_str(), nullptr, &mainFile, &linked);
  }
  ~Pair() { ddd_CloseFilePair(&mainFile, &linked); }
  DDD_RECORD* Get(int full, uint16_t kind, uint16_t key, uint16_t option = 0) {
    DDD_RECORD* r = nullptr;
    // Option 0 loads the record itself, a higher number that option of it. A failed load is
    // reported here and gives null, so callers check the pointer; a loaded record is theirs to
    // free.
    EXPECT_EQ(0, ddd_LoadRecord(full, &mainFile, &linked, kind, key, option, &r)) << kind << "/" << key;
    return r;
  }
};

std::string Text(const DDD_TEXT& t) { return DDD_Narrow(t.text); }

TEST(DddHandMade, OpensPairAndReadsHeaderAndSections) {
  Pair p(1280, "HANDL.DDD");
  ASSERT_EQ(0, p.rc);
  EXPECT_EQ((1u << 24) | (2u << 16) | 3u, p.mainFile.version);
  EXPECT_EQ(1280u, p.mainFile.formatLevel);
  EXPECT_EQ(1280u, ddd_GetProcessFormatLevel());
  EXPECT_EQ(DDD_ROLE_MAIN, p.mainFile.role);
  EXPECT_EQ(DDD_ROLE_LINKED, p.linked.role);
  EXPECT_TRUE(p.linked.isOpen);
  EXPECT_EQ(p.mainFile.strings, p.linked.strings);
  EXPECT_EQ(77u, ddd_GetSectionValue(&p.mainFile, 4, 2, 0));
  EXPECT_EQ(2u, ddd_GetSectionCount(&p.mainFile, 34));
  EXPECT_EQ(6u, ddd_GetSectionValue(&p.mainFile, 34, 2, 1));
  EXPECT_EQ(5u, ddd_GetSectionValue(&p.mainFile, 34, 2, 2)) << "an index past the count reads the first";
  char16_t* t = nullptr;
  EXPECT_EQ(0, ddd_GetModelString(&p.mainFile, 0, &t));
  EXPECT_EQ("Model", DDD_Narrow(t));
  EXPECT_EQ(0, ddd_GetModelString(&p.mainFile, 7, &t));
  EXPECT_EQ("s7", DDD_Narrow(t));
  EXPECT_EQ(1, ddd_GetModelString(&p.mainFile, 8, &t)) << "section text past the count";
  EXPECT_EQ(nullptr, t);
  EXPECT_EQ(1, ddd_GetModelString(&p.mainFile, 14, &t));
  uint16_t n = 0;
  void* arr = nullptr;
  ASSERT_EQ(0, ddd_ReadSectionArray(&p.mainFile, 34, 2, &n, &arr));
  EXPECT_EQ(2, n);
  EXPECT_EQ(6, static_cast<uint16_t*>(arr)[1]);
  GlobalFree(arr);
  EXPECT_EQ(nullptr, ddd_FindSection(&p.mainFile, 42));
}

TEST(DddHandMade, RecordsOfEveryShapeComeBack) {
  Pair p(1280, "HANDL.DDD");
  ASSERT_EQ(0, p.rc);
  DDD_RECORD* f = p.Get(1, 3, 1);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ("Duplex", Text(f->name));
  EXPECT_EQ("D2", Text(f->name2));
  EXPECT_EQ(2, f->defaultOption);
  ASSERT_EQ(2, f->optionKeys.count);
  EXPECT_EQ(12, f->optionKeys.items[1].value);
  EXPECT_EQ(nullptr, f->rulesA.items);
  uint16_t optionKind = 0;
  DDD_RECORD* o = nullptr;
  // Number 0 with the second argument 1 picks the default option. defaultOption is 2 and counts
  // from 1, so the second key, 12, is read.
  ASSERT_EQ(0, ddd_GetNthOption(1, 1, &p.mainFile, &p.linked, f, 0, &optionKind, &o));
  EXPECT_EQ(13, optionKind);
  EXPECT_EQ(12, o->id);
  EXPECT_EQ(2, o->rulesA.count);
  EXPECT_EQ(0x0A0B0C0Du, *static_cast<uint32_t*>(o->optionValue.data));
  ddd_FreeRecord(&o, DDD_OWN_KIND);
  ddd_FreeRecord(&f, DDD_OWN_KIND);

  DDD_RECORD* byNumber = p.Get(1, 3, 1, 1);
  ASSERT_NE(nullptr, byNumber);
  EXPECT_EQ(13, byNumber->kind);
  EXPECT_EQ(11, byNumber->id);
  ddd_FreeRecord(&byNumber, DDD_OWN_KIND);
  EXPECT_EQ(2, ddd_LoadRecord(1, &p.mainFile, &p.linked, 3, 1, 3, &byNumber)) << "option number past the count";

  // Record 50 gives the size and printable extents, 51 the imageable and physical ones, and 52 the
  // two margins.
  DDD_RECORD* paper = p.Get(1, 10, 100);
  ASSERT_NE(nullptr, paper);
  EXPECT_EQ(1, paper->selector);
  EXPECT_EQ(&p.linked, paper->file);
  EXPECT_EQ(2100, ddd_PaperSizeOf(paper)->first);
  EXPECT_EQ(2870, ddd_PaperPrintableOf(paper)->second);
  EXPECT_EQ(2020, ddd_PaperImageableOf(paper)->first);
  EXPECT_EQ(2970, ddd_PaperPhysicalOf(paper)->second);
  const DDD_EXTENT *ma = nullptr, *mb = nullptr;
  ASSERT_EQ(0, ddd_PaperMarginsOf(paper, &ma, &mb));
  EXPECT_EQ(40, ma->first);
  EXPECT_EQ(43, mb->second);
  uint16_t v = 0;
  ASSERT_EQ(0, ddd_GetVersionedField(paper, &v));
  EXPECT_EQ(42, v);
  ddd_FreeRecord(&paper, DDD_OWN_KIND);

  DDD_RECORD* table = p.Get(1, 22, 1);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(4, table->length) << "type 1 tables report length 4";
  EXPECT_EQ(1, ddd_GetVersionedField(table, &v)) << "tableC is gated on level 4096";
  const DDD_TEXT* entry = nullptr;
  ASSERT_EQ(0, ddd_GetKind22Entry(table, 1, &entry));
  EXPECT_EQ("a", Text(*entry));
  EXPECT_EQ(1, ddd_GetKind22Entry(table, 2, &entry));
  uint16_t length = 0xEEEE;
  uint8_t type = 0xEE;
  const void* value = nullptr;
  ASSERT_EQ(0, ddd_GetRecordEntry(table, 1, &length, &type, &value));
  EXPECT_EQ(3, type);
  EXPECT_EQ(7, *static_cast<const uint16_t*>(value));
  // The result is 0 past the count as well, so only outputs set beforehand tell the caller that
  // there was no entry.
  length = 0xEEEE;
  EXPECT_EQ(0, ddd_GetRecordEntry(table, 2, &length, &type, &value));
  EXPECT_EQ(0xEEEE, length) << "past the count the outputs stay as they were";
  ddd_FreeRecord(&table, DDD_OWN_KIND);

  DDD_RECORD* flag = p.Get(1, 19, 1);
  ASSERT_NE(nullptr, flag);
  uint8_t b = 0;
  ASSERT_EQ(0, ddd_GetKind19Flag(flag, &b));
  EXPECT_EQ(1, b);
  EXPECT_EQ("Flag2", Text(flag->name2));
  ddd_FreeRecord(&flag, DDD_OWN_KIND);
}

TEST(DddHandMade, TypeOneArrayExpandsToFlags) {
  Pair p(1280, "HANDL.DDD");
  ASSERT_EQ(0, p.rc);
  DDD_RECORD* rule = p.Get(1, 7, 1);
  ASSERT_NE(nullptr, rule);
  EXPECT_EQ(DDD_TYPE_ARRAY, rule->subject.operand.type);
  // Replaces the operand in place: type 128 becomes the array's own type 1 and each stored byte
  // becomes a u32, hence length 4 and operandCount 3.
  ASSERT_EQ(0, ddd_ExpandValueArray(rule->file, &rule->subject));
  EXPECT_EQ(1, rule->subject.operand.type);
  EXPECT_EQ(4, rule->subject.operand.length);
  ASSERT_EQ(3, rule->subject.operandCount);
  const auto* values = static_cast<const uint32_t*>(rule->subject.operand.data);
  EXPECT_EQ(1u, values[0]);
  EXPECT_EQ(0u, values[1]);
  EXPECT_EQ(1u, values[2]);
  ddd_FreeRecord(&rule, DDD_OWN_KIND);
}

TEST(DddHandMade, LightOptionHasValueAndImageButNoRules) {
  Pair p(1280, "HANDL.DDD");
  ASSERT_EQ(0, p.rc);
  // A light read leaves out the rules of option 12 but still has to reach the value and image key
  // stored after them.
  DDD_RECORD* o = p.Get(0, 13, 12);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(0, o->rulesA.count);
  EXPECT_EQ(0, o->optionValue2.value);
  EXPECT_EQ(77, o->imageKey);
  EXPECT_EQ(0x0A0B0C0Du, *static_cast<uint32_t*>(o->optionValue.data));
  DDD_RECORD* image = nullptr;
  ASSERT_EQ(0, ddd_GetRecordImage(&p.mainFile, &p.linked, o, &image));
  EXPECT_EQ(DDD_REC_IMAGE_COPY, image->kind);
  ASSERT_EQ(3, image->dataSize);
  EXPECT_EQ(3, image->data[2]);
  ddd_FreeRecord(&image, DDD_OWN_KIND);
  ddd_FreeRecord(&o, DDD_OWN_KIND);
  DDD_RECORD* plain = p.Get(0, 13, 11);
  // Option 11 stores image key 0, which gives result 2 and a null record.
  EXPECT_EQ(2, ddd_GetRecordImage(&p.mainFile, &p.linked, plain, &image));
  EXPECT_EQ(nullptr, image);
  void* dv = nullptr;
  uint8_t type = 0;
  uint16_t length = 0;
  // Goes from feature 1 through its default option 2 to record 12 and hands out a copy of that
  // value, which the caller frees.
  ASSERT_EQ(0, ddd_ReadDefaultOptionValueOf(3, 1, &p.mainFile, &p.linked, &dv, &type, &length));
  EXPECT_EQ(10, type);
  EXPECT_EQ(0x0A0B0C0Du, *static_cast<uint32_t*>(dv));
  GlobalFree(dv);
  // A mismatching kind still releases the record (no leak under ASan).
  EXPECT_EQ(1, ddd_FreeRecord(&plain, 14));
  EXPECT_EQ(nullptr, plain);
  EXPECT_EQ(1, ddd_FreeRecord(&plain, DDD_OWN_KIND));
}

TEST(DddHandMade, FormatLevelGates) {
  {
    // The record bodies are the same at each level; only the level in the header changes, and with
    // it what the reader takes from them.
    Pair p(256, "HANDL.DDD");
    ASSERT_EQ(0, p.rc);
    DDD_RECORD* r = nullptr;
    EXPECT_EQ(1, ddd_LoadRecord(1, &p.mainFile, &p.linked, 19, 1, 0, &r)) << "kind 19 needs level 512";
    // Below 1024 the feature has no second name: the record ends earlier
    // and still reads.
  }
  Pair p(4096, "HANDL.DDD");
  ASSERT_EQ(0, p.rc);
  DDD_RECORD* table = p.Get(1, 22, 1);
  uint16_t v = 0;
  ASSERT_EQ(0, ddd_GetVersionedField(table, &v));
  EXPECT_EQ(99, v);
  ddd_FreeRecord(&table, DDD_OWN_KIND);
}

TEST(DddHandMade, EmptyLinkedNameLeavesLinkedClosed) {
  Pair p(1280, "");
  ASSERT_EQ(0, p.rc);
  EXPECT_FALSE(p.linked.isOpen);
  DDD_RECORD* r = nullptr;
  // Result 1 is for a record that is indexed but lies in the closed linked file, 2 for a key that
  // is not in the index.
  EXPECT_EQ(1, ddd_LoadRecord(1, &p.mainFile, &p.linked, 10, 100, 0, &r));
  EXPECT_EQ(nullptr, r);
  EXPECT_EQ(2, ddd_LoadRecord(1, &p.mainFile, &p.linked, 10, 999, 0, &r));
  EXPECT_EQ(2, ddd_ReadIndexedRecord(1, &p.mainFile, &p.linked, 3, 2, &r));
  EXPECT_EQ(1, ddd_ReadIndexedRecord(1, &p.mainFile, &p.linked, 3, 0, &r));
}

TEST(DddHandMade, OpenRefusesBadNamesAndVersions) {
  // Each refused row breaks one thing: the main name's extension, the linked name or the version
  // text. The first two rows open and show that the extension's case does not matter.
  struct Case {
    const char* mainName;
    const char* linkedName;
    const char* version;
    uint16_t rc;
  } cases[] = {
      {"M.ddd", "", "X:1.2.3", 0},      {"M.Ddd", "", "X:1.2.3", 0},
      {"M.DDD.bak", "", "X:1.2.3", 1},  {"MDDD", "", "X:1.2.3", 1},
      {"M.DD", "", "X:1.2.3", 1},       {"M.DDD", "../L.DDD", "X:1.2.3", 1},
      {"M.DDD", "sub/L.DDD", "X:1.2.3", 1}, {"M.DDD", "C:L.DDD", "X:1.2.3", 1},
      {"M.DDD", "..", "X:1.2.3", 1},    {"M.DDD", "MISSING.DDD", "X:1.2.3", 1},
      {"M.DDD", "", "1.2.3", 1},        {"M.DDD", "", "X:1.2", 1},
      {"M.DDD", "", "X:256.0.0", 1},    {"M.DDD", "", "X:1.2.65536", 1},
  };
  for (const Case& c : cases) {
    Pair p(1280, c.linkedName, c.version, c.mainName);
    EXPECT_EQ(c.rc, p.rc) << c.mainName << " " << c.linkedName << " " << c.version;
    if (c.rc != 0) {
      EXPECT_FALSE(p.mainFile.isOpen);
    }
  }
}

TEST(DddContainer, VersionTexts) {
  // The limits 255, 255 and 65535 match the 8, 8 and 16 bits that the packed version gives to its
  // parts.
  struct Case {
    const char* text;
    uint16_t rc;
    uint32_t major, minor, build;
  } cases[] = {
      {"V:1.2.3", 0, 1, 2, 3},       {"any prefix:10-20/300", 0, 10, 20, 300},
      {"V:1.2.3b7", 0, 1, 2, 3},     {"V:255.255.65535", 0, 255, 255, 65535},
      {"V1.2.3", 1, 0, 0, 0},        {"V:1.2", 1, 0, 0, 0},
      {"V:1.2.", 1, 0, 0, 0},        {"V:256.1.1", 1, 0, 0, 0},
      {"V:1.256.1", 1, 0, 0, 0},     {"V:1.1.65536", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t a = 0, b = 0, d = 0;
    EXPECT_EQ(c.rc, ddd_ParseVersionText(c.text, &a, &b, &d)) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(ddd_MakeVersion(c.major, c.minor, c.build), ddd_MakeVersion(a, b, d)) << c.text;
    }
  }
  EXPECT_EQ(0x01020003u, ddd_MakeVersion(1, 2, 3));
}

// A file image of bare bytes, for the value and text readers.
struct Image {
  DDD_FILE f{};
  explicit Image(const Bytes& b) { ddd_LoadImage(b.data(), b.size(), &f, nullptr); }
  ~Image() { ddd_CloseFile(&f); }
};

TEST(DddRecords, TypedValuesConsumeTheirFixedWidth) {
  // Type 1 takes one value byte whatever length is stored, 1 + 2 + 1 = 4 in all, and type 10 takes
  // four, 7 in all. Type 10 with length 0 ends after its three head bytes. The 0xAA bytes catch a
  // reader that goes by the stored length.
  struct Case {
    Bytes stored;
    uint8_t type;
    uint32_t value;
    uint32_t consumed;
  } cases[] = {
      {{1, 3, 0, 7, 0xAA, 0xAA}, 1, 1, 4},
      {{1, 1, 0, 0}, 1, 0, 4},
      {{10, 9, 0, 1, 2, 3, 4, 0xAA}, 10, 0x04030201u, 7},
      {{10, 0, 0}, 10, 0, 3},
  };
  for (const Case& c : cases) {
    Image img(c.stored);
    DDD_VALUE v{};
    ASSERT_EQ(0, ddd_ReadValue(&img.f, &v));
    EXPECT_EQ(c.type, v.type);
    EXPECT_EQ(c.consumed, img.f.pos);
    if (v.data != nullptr) {
      EXPECT_EQ(4, v.length);
      EXPECT_EQ(c.value, *static_cast<uint32_t*>(v.data));
      GlobalFree(v.data);
    }
  }
  // Values kept in the image must lie inside it.
  Image shortValue({3, 9, 0, 1});
  DDD_VALUE v{};
  EXPECT_EQ(1, ddd_ReadValue(&shortValue.f, &v));
  // An inline value longer than four bytes cannot be held and is refused.
  Image longInline({5, 6, 0, 1, 2, 3, 4, 5, 6});
  DDD_ELEMENT e{};
  EXPECT_EQ(1, ddd_ReadValueInline(&longInline.f, &e));
}

TEST(DddTexts, PlainAndReferenceForms) {
  struct Case {
    Bytes stored;
    std::string text;
  } cases[] = {
      {{static_cast<uint8_t>(~'H'), static_cast<uint8_t>(~'i'), 0xFF}, "Hi"},
      {{static_cast<uint8_t>(~'A'), 0xFF, static_cast<uint8_t>(~'B')}, "A"},
      // No terminator: the text stops at its n bytes.
      {{static_cast<uint8_t>(~'N'), static_cast<uint8_t>(~'o')}, "No"},
      // References with d or e zero, or of at most five bytes, are plain.
      {{static_cast<uint8_t>(~'Z'), 0xFF, 0, 0, 5, 0, 0}, "Z"},
      {{static_cast<uint8_t>(~'Y'), 0xFF, 1, 0, 0, 0, 0}, "Y"},
      {{0xFF, 1, 0, 1, 0}, ""},
  };
  for (const Case& c : cases) {
    Image img(c.stored);
    char16_t* t = nullptr;
    // n goes in as the number of stored bytes and comes out as the text's size in bytes with its
    // terminator: "Hi" gives 2 * 2 + 2 = 6.
    uint32_t n = static_cast<uint32_t>(c.stored.size());
    ASSERT_EQ(0, ddd_ReadText(&img.f, &t, &n));
    EXPECT_EQ(c.text, DDD_Narrow(t));
    EXPECT_EQ(c.text.size() * 2 + 2, n);
    GlobalFree(t);
  }
  Image none({1});
  char16_t* t = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(1, ddd_ReadText(&none.f, &t, &n));
}

TEST(DddTexts, FailedModuleFallsBackOnceThenStaysPlain) {
  // Section 35 names a module that does not exist; the reference falls
  // back to the complemented bytes before the first stored 0xFF.
  std::map<int, Bytes> s;
  s[35] = W().u16(1).text("no-such-module.krs").b;
  std::vector<uint32_t> a(0), b(0);
  const Bytes m = File("R:1.0.0", 1280, "", s, {}, true, &a, b);
  Image img(m);
  // Counts as a reference: after the text come 1 and 9, both nonzero, and it is longer than five
  // bytes.
  const Bytes ref = {static_cast<uint8_t>(~'F'), 0xFF, 1, 0, 9, 0, 0};
  for (int round = 0; round < 2; ++round) {
    img.f.pos = static_cast<uint32_t>(m.size());
    Bytes copy = m;
    copy.insert(copy.end(), ref.begin(), ref.end());
    // f shares the strings object of img but reads from copy. It is not closed, so the vector
    // keeps its memory and img alone releases the strings.
    DDD_FILE f = img.f;
    f.data = copy.data();
    f.size = static_cast<uint32_t>(copy.size());
    char16_t* t = nullptr;
    uint32_t n = static_cast<uint32_t>(ref.size());
    ASSERT_EQ(0, ddd_ReadText(&f, &t, &n));
    EXPECT_EQ("F", DDD_Narrow(t));
    GlobalFree(t);
    // The failure is kept in the shared strings object, so the second round starts with the module
    // already given up.
    EXPECT_EQ(0u, img.f.strings->tryModule);
  }
}

TEST(DddTexts, FifthScratchBufferIsRefused) {
  Image img({static_cast<uint8_t>(~'x'), 0xFF});
  uint8_t* held[4];
  // Takes all four scratch buffers, so the read below finds none and fails with 4.
  for (uint8_t*& h : held) ASSERT_NE(nullptr, h = ddd_GetScratchBuffer(img.f.strings, 16));
  char16_t* t = nullptr;
  uint32_t n = 2;
  EXPECT_EQ(4, ddd_ReadText(&img.f, &t, &n));
  ddd_ReleaseScratchBuffer(img.f.strings, held[2]);
  n = 2;
  EXPECT_EQ(0, ddd_ReadText(&img.f, &t, &n));
  GlobalFree(t);
  for (uint8_t* h : held) ddd_ReleaseScratchBuffer(img.f.strings, h);
}

TEST(DddRecords, FontTextListWithZeroLengthFails) {
  // Kind 11 body: name, name2, aliases with a zero length, ...
  W body;
  body.u32(0).u16(1).text("F").u16(0).u16(2).u16(2).u16(0).u8(static_cast<uint8_t>(~'a')).u8(0xFF);
  body.u16(0).u16(0).u32(0).u16(0);
  Image img(body.b);
  DDD_RECORD* r = nullptr;
  // One image serves as all three files. The failed read must leave r null, with nothing for the
  // caller to free.
  EXPECT_EQ(1, ddd_ReadKindRecord(1, &img.f, &img.f, &img.f, 11, &r));
  EXPECT_EQ(nullptr, r);
}

TEST(DddRecords, BitmapSizesMustHoldTheFileHeader) {
  // 0 and 13 are below the 14 bytes of a bitmap file header, and 1000 is more than the 20 bytes
  // that follow.
  for (uint32_t s : {0u, 13u, 1000u}) {
    W body;
    body.u32(0).u16(1).u8(1).u16(2).u16(2).u16(0).u32(s);
    for (int i = 0; i < 20; ++i) body.u8(0);
    Image img(body.b);
    DDD_RECORD* r = nullptr;
    EXPECT_EQ(1, ddd_ReadKindRecord(1, &img.f, &img.f, &img.f, 12, &r)) << s;
    // Light reads never look at the bits.
    img.f.pos = 0;
    ASSERT_EQ(0, ddd_ReadKindRecord(0, &img.f, &img.f, &img.f, 12, &r));
    ddd_FreeRecord(&r, DDD_OWN_KIND);
  }
}

TEST(DddAccess, FeatureBits) {
  Pair p(1280, "");
  ASSERT_EQ(0, p.rc);
  // Section 12 holds 0x80000003, so bits 0, 1 and 31 are set. Counted from 4097 these are 4097,
  // 4098 and 4128, which expect 0, while 4099 is bit 2 and expects 1. The ids from 4129 to 4160
  // repeat the pattern, and 4096 and 4161 lie just outside both runs.
  struct Case {
    uint32_t id;
    uint16_t rc;
  } cases[] = {{4097, 0}, {4098, 0}, {4099, 1}, {4128, 0}, {4129, 0}, {4130, 0}, {4131, 1},
               {4160, 0}, {4161, 1}, {4368, 1}, {4096, 1}};
  for (const Case& c : cases) EXPECT_EQ(c.rc, ddd_IsFeatureBitClear(&p.mainFile, &p.linked, c.id)) << c.id;
}

}  // namespace
