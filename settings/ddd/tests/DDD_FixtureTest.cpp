// The committed model fixtures: the generator reproduces them from their
// descriptions, the reader gets the described values back, and damaged
// copies fail with result codes instead of reading out of bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/ddd/tests/DDD_Walk.h"

namespace {

// Checks the committed model files from three sides. The generator program is run on their
// descriptions and its output compared byte by byte, and it must refuse descriptions that the
// format cannot hold. The reader opens the files by name through a small owner that closes them
// again, and known values are looked up in them. Last, shortened and bit-flipped copies are loaded
// from memory and walked through, and the walk has to finish and report success.
const std::string kFixtures = DDD_FIXTURES;

int RunGenerator(const std::string& description, const std::string& outDir) {
  // Error messages are dropped because refusals are provoked on purpose; only the status is used,
  // and 0 is success.
  const std::string cmd = std::string(DDDGEN_PATH) + " " + description + " " + outDir + " 2>/dev/null";
  return std::system(cmd.c_str());
}

struct Model {
  DDD_FILE mainFile{};
  DDD_FILE linked{};
  uint16_t rc;
  // Opens a main file from the fixture directory; the linked file is found through the main one.
  // Tests check rc before use, and both files are closed at the end whatever it says.
  explicit Model(const std::string& name) {
    rc = ddd_OpenDataFile(DDD_Wide(kFixtures + "/" + name).c_str(), nullptr, &mainFile, &linked);
  }
  ~Model() { ddd_CloseFilePair(&mainFile, &linked); }
};

TEST(DddFixtures, GeneratorReproducesCommittedFiles) {
  DDD_TempDir dir;
  // Three descriptions give five files, since colour and sheet also write a linked one. A change
  // to the generator or a description that alters a byte means the committed files have to be made
  // again.
  ASSERT_EQ(0, RunGenerator(kFixtures + "/colour.txt", dir.path));
  ASSERT_EQ(0, RunGenerator(kFixtures + "/mono.txt", dir.path));
  ASSERT_EQ(0, RunGenerator(kFixtures + "/sheet.txt", dir.path));
  for (const char* name : {"VC5200.DDD", "VC5200L.DDD", "VM1000.DDD", "VS1000.DDD", "VS1000L.DDD"})
    EXPECT_EQ(DDD_ReadBytes(kFixtures + "/" + name), DDD_ReadBytes(dir.path + "/" + name)) << name;
}

TEST(DddFixtures, GeneratorRefusesWhatTheFormatCannotHold) {
  // The start that all the cases share. The first case adds a valid record and has to succeed,
  // which shows that the refusals come from the added line.
  const char* head = "output \"X.DDD\"\nheader version \"X:1.0.0\"\nheader level 1280\n";
  struct Case {
    const char* body;
    int ok;
  } cases[] = {
      {"record 17 1 main 1 1 2 3 4\n", 1},
      {"record 2 1 main 1 1\n", 0},                  // no such kind
      {"record 24 1 main 1 1\n", 0},
      {"record 17 70000 main 1 1 2 3 4\n", 0},       // key past 16 bits
      {"record 17 1 main 1 1 2 3 65536\n", 0},       // field past 16 bits
      {"record 17 1 main 1 1 2 3\n", 0},             // too few fields
      {"record 17 1 main 1 1 2 3 4 5\n", 0},         // too many
      {"record 17 1 linked 1 1 2 3 4\n", 0},         // no linked file
      {"section 4 70000\n", 0},
      {"section 50 1\n", 0},
      {"header level 4294967296\n", 0},
      // Pictures drawn from a spec: sizes, depths and key areas the art
      // cannot draw, and magenta outside the key areas.
      {"record 12 1 main 1 1 4 4 \"4x4 8 FFFFFF colours=4 key=0,0,2,2\"\n", 1},
      {"record 12 1 main 1 1 4 4 \"4x4 12 FFFFFF\"\n", 0},
      {"record 12 1 main 1 1 4 4 \"0x4 24 FFFFFF\"\n", 0},
      {"record 12 1 main 1 1 4 4 \"4x4 24 FFFFFF key=3,3,2,2\"\n", 0},
      {"record 12 1 main 1 1 4 4 \"4x4 24 FF00FF\"\n", 0},
      {"record 12 1 main 1 1 4 4 \"4x4 24 FFFFFF shade=1\"\n", 0},
  };
  for (const Case& c : cases) {
    DDD_TempDir dir;
    const std::string text = std::string(head) + c.body;
    const std::string desc = dir.Write("d.txt", std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(c.ok != 0, RunGenerator(desc, dir.path) == 0) << c.body;
  }
  // A list of more than 65535 entries.
  DDD_TempDir dir;
  std::string text = std::string(head) + "record 20 1 main 1 0 1 1 [";
  // 65536 entries are one more than a 16-bit count can hold.
  for (int i = 0; i < 65536; ++i) text += " 1";
  text += " ]\n";
  const std::string desc = dir.Write("d.txt", std::vector<uint8_t>(text.begin(), text.end()));
  EXPECT_NE(0, RunGenerator(desc, dir.path));
}

TEST(DddFixtures, ColourModelReadsAsDescribed) {
  Model m("VC5200.DDD");
  ASSERT_EQ(0, m.rc);
  EXPECT_TRUE(m.linked.isOpen);
  EXPECT_EQ(ddd_MakeVersion(2, 1, 40), m.mainFile.version);
  EXPECT_EQ(1280u, ddd_GetProcessFormatLevel());
  EXPECT_EQ(999u, ddd_GetSectionValue(&m.mainFile, 4, 2, 0));
  EXPECT_EQ(2u, ddd_GetSectionValue(&m.mainFile, 5, 1, 0));
  // Reads section 39 as four-byte elements; index 1 is the second of them.
  EXPECT_EQ(0x22u, ddd_GetSectionValue(&m.mainFile, 39, 4, 1));
  char16_t* t = nullptr;
  ASSERT_EQ(0, ddd_GetModelString(&m.mainFile, 2, &t));
  EXPECT_EQ("Colour laser", DDD_Narrow(t)) << "reference into the model's own module";
  ASSERT_EQ(0, ddd_GetSectionString(&m.mainFile, 38, 0, &t));
  EXPECT_EQ("About this printer", DDD_Narrow(t)) << "reference into the second module";
  ASSERT_EQ(0, ddd_GetModelString(&m.mainFile, 12, &t));
  EXPECT_EQ("vorrast.so", DDD_Narrow(t));
  // This text is a new block that the caller frees; the texts fetched before it are not freed
  // here.
  ASSERT_EQ(0, ddd_GetDriverKeyName(&m.mainFile, 1, &t));
  EXPECT_EQ("VorColour5200-B", DDD_Narrow(t));
  GlobalFree(t);

  DDD_RECORD* duplex = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 3, 4097, 0, &duplex));
  EXPECT_EQ("Two-sided", DDD_Narrow(duplex->name.text));
  EXPECT_EQ(3, duplex->optionKeys.count);
  ddd_FreeRecord(&duplex, DDD_OWN_KIND);

  EXPECT_EQ(6, ddd_GetRecordCount(&m.mainFile, 10));
  DDD_RECORD* custom = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 10, 104, 0, &custom));
  EXPECT_EQ(860, custom->imageableExtent.first);
  EXPECT_EQ(3048, custom->physicalExtent.first);
  EXPECT_EQ(10, custom->extraExtentB.second);
  ddd_FreeRecord(&custom, DDD_OWN_KIND);
  DDD_RECORD* user = nullptr;
  // Reads by position in the index, counted from 1, instead of by key.
  ASSERT_EQ(0, ddd_ReadIndexedRecord(1, &m.mainFile, &m.linked, 10, 5, &user));
  EXPECT_EQ("User paper 1", DDD_Narrow(user->name.text));
  EXPECT_EQ(1, user->selector);
  EXPECT_EQ(1000, ddd_PaperSizeOf(user)->first) << "extents from the linked file";
  ddd_FreeRecord(&user, DDD_OWN_KIND);

  DDD_RECORD* font = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 11, 601, 0, &font));
  const DDD_TEXT* alias = nullptr;
  // Aliases count from 1, so 3 is past the last one and gives 2.
  ASSERT_EQ(0, ddd_GetFontAlias(font, 2, &alias));
  EXPECT_EQ("Mono", DDD_Narrow(alias->text));
  EXPECT_EQ(2, ddd_GetFontAlias(font, 3, &alias));
  ASSERT_NE(nullptr, ddd_GetKind11Data(font));
  EXPECT_EQ(0x0D, ddd_GetKind11Data(font)[3]);
  uint16_t length = 0;
  uint8_t type = 0;
  const void* value = nullptr;
  ASSERT_EQ(0, ddd_GetRecordEntry(font, 2, &length, &type, &value));
  EXPECT_EQ("fixed", DDD_Narrow(static_cast<const char16_t*>(value)));
  ddd_FreeRecord(&font, DDD_OWN_KIND);

  DDD_RECORD* keyed = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 21, 1, 0, &keyed));
  uint16_t count = 0, key = 0;
  ASSERT_EQ(0, ddd_GetKeyedValueCount(keyed, &count));
  EXPECT_EQ(2, count);
  // Entries count from 1 here too: 2 is the last of two.
  ASSERT_EQ(0, ddd_GetKeyedValue(keyed, 2, &key, &length, &type, &value));
  EXPECT_EQ(4098, key);
  EXPECT_EQ(1u, *static_cast<const uint32_t*>(value));
  EXPECT_EQ(2, ddd_GetKeyedValue(keyed, 3, &key, &length, &type, &value));
  ddd_FreeRecord(&keyed, DDD_OWN_KIND);

  DDD_RECORD* command = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 15, 1, 0, &command));
  EXPECT_EQ("@PJL SET DUPLEX=ON", DDD_Narrow(ddd_GetCommandTextA(command)->text));
  uint16_t v2 = 0;
  ASSERT_EQ(0, ddd_GetVersionedField(command, &v2));
  EXPECT_EQ(3, v2);
  ddd_FreeRecord(&command, DDD_OWN_KIND);

  uint16_t w = 0, h = 0;
  uint8_t* bits = ddd_GetSectionBitmap(&m.mainFile, &m.linked, 1, &w, &h);
  ASSERT_NE(nullptr, bits);
  EXPECT_EQ(2, w);
  // The information header begins with its own size, 40. The file header that comes before it in a
  // bitmap file has been left out.
  EXPECT_EQ(40, bits[0]) << "the bits start at the bitmap information header";
  GlobalFree(bits);

  // A greyscale option whose value names kind-20 array 2 (type 10).
  DDD_RECORD* grey = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 14, 52, 0, &grey));
  DDD_ELEMENT e{};
  // Copies the value's fields, not its data. A type 128 value points into the file image and is
  // not owned by grey, so the expansion can give e an array of its own, and e and grey are freed
  // separately.
  e.operand = grey->optionValue;
  ASSERT_EQ(0, ddd_ExpandValueArray(&m.mainFile, &e));
  EXPECT_EQ(10, e.operand.type);
  ASSERT_EQ(2, e.operandCount);
  EXPECT_EQ(200u, static_cast<uint32_t*>(e.operand.data)[1]);
  ddd_FreeValue(&e);
  ddd_FreeRecord(&grey, DDD_OWN_KIND);
}

TEST(DddFixtures, SheetModelReadsAsDescribed) {
  Model m("VS1000.DDD");
  ASSERT_EQ(0, m.rc);
  EXPECT_TRUE(m.linked.isOpen);
  EXPECT_EQ(ddd_MakeVersion(1, 4, 2), m.mainFile.version);
  char16_t* t = ddd_GetSectionStringAlloc(&m.mainFile, 17, 0);
  EXPECT_EQ("Vor Sheet 1000", DDD_Narrow(t));
  GlobalFree(t);
  // A picture of the linked file, drawn from its spec: 32-bit rows of 20
  // pixels under the header, the bits offset past the header alone.
  DDD_RECORD* picture = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 12, 9132, 0, &picture));
  // 40 header bytes and 12 rows of 20 pixels at 4 bytes each: 1000 in all.
  ASSERT_EQ(40u + 20 * 4 * 12, picture->bitsSize);
  // Offset 14 of the information header is the number of bits per pixel.
  EXPECT_EQ(32, picture->bits[14]);
  ddd_FreeRecord(&picture, DDD_OWN_KIND);
  // An 8-bit picture keeps its 256 colours between the header and the bits.
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 12, 9108, 0, &picture));
  // 40 + 1024 + 240 = 1304. A row of 20 one-byte pixels is already a multiple of 4 and needs no
  // padding.
  EXPECT_EQ(40u + 256 * 4 + 20 * 12, picture->bitsSize);
  ddd_FreeRecord(&picture, DDD_OWN_KIND);
}

// A paper's first two extents are its size when they are equal, and its
// smallest and largest size when they differ (the user paper dialog and
// the driver read them so): none may run the other way.
TEST(DddFixtures, TheSheetModelsPaperRangesRunFromSmallestToLargest) {
  Model m("VS1000.DDD");
  ASSERT_EQ(0, m.rc);
  int ranges = 0;
  for (uint16_t i = 1; i <= ddd_GetRecordCount(&m.mainFile, 10); ++i) {
    DDD_RECORD* paper = nullptr;
    ASSERT_EQ(0, ddd_ReadIndexedRecord(1, &m.mainFile, &m.linked, 10, i, &paper));
    // For a range these two fields hold the lower and the upper bound, whatever their names say.
    const DDD_EXTENT low = paper->sizeExtent, high = paper->printableExtent;
    if (low.first != high.first || low.second != high.second) {
      ++ranges;
      EXPECT_LE(low.first, high.first) << DDD_Narrow(paper->name.text);
      EXPECT_LE(low.second, high.second) << DDD_Narrow(paper->name.text);
    }
    ddd_FreeRecord(&paper, DDD_OWN_KIND);
  }
  // Without a single real range the loop would have compared nothing.
  EXPECT_GT(ranges, 0);
}

TEST(DddFixtures, MonoModelHasNoLinkedFileAndPlainTexts) {
  Model m("VM1000.DDD");
  ASSERT_EQ(0, m.rc);
  EXPECT_FALSE(m.linked.isOpen);
  EXPECT_EQ(256u, m.mainFile.formatLevel);
  EXPECT_EQ(1u, ddd_GetSectionValue(&m.mainFile, 5, 1, 0));
  char16_t* t = ddd_GetSectionStringAlloc(&m.mainFile, 17, 0);
  EXPECT_EQ("Vor Mono 1000", DDD_Narrow(t));
  GlobalFree(t);
  DDD_RECORD* paper = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 10, 101, 0, &paper));
  EXPECT_EQ(0, paper->keyD) << "below level 512 a paper has no fourth extent";
  uint16_t v = 0;
  // The accessor reports 1 for a field that the level does not have, so a caller can tell it from
  // a stored 0.
  EXPECT_EQ(1, ddd_GetVersionedField(paper, &v));
  ddd_FreeRecord(&paper, DDD_OWN_KIND);
}

TEST(DddFixtures, DefaultOptionValueMatchesFullReads) {
  for (const char* name : {"VC5200.DDD", "VM1000.DDD", "VS1000.DDD"}) {
    Model m(name);
    ASSERT_EQ(0, m.rc);
    int features = 0;
    for (uint16_t kind : {3, 4}) {
      for (uint16_t i = 1; i <= ddd_GetRecordCount(&m.mainFile, kind); ++i) {
        DDD_RECORD* f = nullptr;
        ASSERT_EQ(0, ddd_ReadIndexedRecord(1, &m.mainFile, &m.linked, kind, i, &f));
        DDD_RECORD* o = nullptr;
        uint16_t ok = 0;
        // The value to compare with: the feature's default option, read in full. The two shorter
        // ways below, by kind and key and by setting identifier, must give the same type and
        // bytes.
        ASSERT_EQ(0, ddd_GetNthOption(1, 1, &m.mainFile, &m.linked, f, 0, &ok, &o));
        void* value = nullptr;
        uint8_t type = 0;
        uint16_t length = 0;
        // Feature keys are their setting identifiers.
        ASSERT_EQ(0, ddd_ReadDefaultOptionValueOf(kind, f->id, &m.mainFile, &m.linked, &value, &type, &length));
        void* byId = nullptr;
        uint8_t typeById = 0;
        ASSERT_EQ(0, ddd_ReadDefaultOptionValue(f->id, &m.mainFile, &m.linked, &byId, &typeById)) << f->id;
        EXPECT_EQ(type, typeById);
        // The call by identifier returns no length, so the one from the call by kind and key
        // serves for both.
        EXPECT_EQ(0, std::memcmp(byId, value, length));
        GlobalFree(byId);
        EXPECT_EQ(o->optionValue.type, type) << name << " " << f->id;
        ASSERT_EQ(o->optionValue.length, length) << name << " " << f->id;
        EXPECT_EQ(0, std::memcmp(o->optionValue.data, value, length)) << name << " " << f->id;
        GlobalFree(value);
        ddd_FreeRecord(&o, DDD_OWN_KIND);
        ddd_FreeRecord(&f, DDD_OWN_KIND);
        ++features;
      }
    }
    // Guards against a model with hardly any features, where the loops would pass without checking
    // much.
    EXPECT_GT(features, 1) << name;
  }
}

TEST(DddFixtures, DefaultOutsideTheOptionListIsRefused) {
  Model m("VM1000.DDD");
  ASSERT_EQ(0, m.rc);
  DDD_RECORD* f = nullptr;
  ASSERT_EQ(0, ddd_LoadRecord(1, &m.mainFile, &m.linked, 3, 4097, 0, &f));
  DDD_RECORD* o = nullptr;
  for (uint16_t d : {0, 3, 500}) {
    // Changes the loaded record only, not the file. Options count from 1 and this feature has
    // fewer than three, so 0, 3 and 500 all lie outside the list.
    f->defaultOption = d;
    EXPECT_EQ(2, ddd_GetNthOption(1, 1, &m.mainFile, &m.linked, f, 0, nullptr, &o)) << d;
    EXPECT_EQ(nullptr, o);
  }
  // With the second argument 0, number 0 no longer stands for the default option and is refused
  // with 1.
  EXPECT_EQ(1, ddd_GetNthOption(1, 0, &m.mainFile, &m.linked, f, 0, nullptr, &o));
  ddd_FreeRecord(&f, DDD_OWN_KIND);
}

// Damaged images: every prefix, and random byte flips, of each file.
void Sweep(const std::vector<uint8_t>& mainBytes, const std::vector<uint8_t>& linkedBytes, bool damageLinked,
           const std::vector<uint8_t>& damaged) {
  // Loads a pair from memory in which damaged takes the place of either the main or the linked
  // file, then walks through it. A main image that does not load, or whose header is refused, ends
  // the run without failing the test, because a refusal is a valid answer to damage.
  DDD_FILE mainFile{}, linked{};
  const std::vector<uint8_t>& m = damageLinked ? mainBytes : damaged;
  if (damaged.empty() && !damageLinked) return;
  if (ddd_LoadImage(m.data(), m.size(), &mainFile, nullptr) != 0) return;
  if (ddd_ReadHeaderVersion(&mainFile) == 0) {
    const std::vector<uint8_t>& l = damageLinked ? damaged : linkedBytes;
    // An empty vector means no linked file; linked then stays zeroed, as for a model without one.
    if (!l.empty()) {
      ddd_LoadImage(l.data(), l.size(), &linked, &mainFile);
      // The linked header is not read on this path, so the level has to be copied from the main
      // file.
      linked.formatLevel = mainFile.formatLevel;
    }
    EXPECT_TRUE(DDD_WalkAll(&mainFile, &linked));
  }
  ddd_CloseFilePair(&mainFile, &linked);
}

TEST(DddFixtures, TruncatedAndFlippedFilesFailWithCodes) {
  const auto colour = DDD_ReadBytes(kFixtures + "/VC5200.DDD");
  const auto colourLinked = DDD_ReadBytes(kFixtures + "/VC5200L.DDD");
  const auto mono = DDD_ReadBytes(kFixtures + "/VM1000.DDD");
  const auto sheet = DDD_ReadBytes(kFixtures + "/VS1000.DDD");
  const auto sheetLinked = DDD_ReadBytes(kFixtures + "/VS1000L.DDD");
  // step: every step-th prefix (the sheet model is too large for all).
  struct Pairing {
    const std::vector<uint8_t>* mainBytes;
    const std::vector<uint8_t>* linkedBytes;
    bool damageLinked;
    size_t step;
  } pairings[] = {{&colour, &colourLinked, false, 1}, {&colour, &colourLinked, true, 1}, {&mono, &mono, false, 1},
                  {&sheet, &sheetLinked, false, 37}, {&sheet, &sheetLinked, true, 1}};
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 rng(33);
  for (const Pairing& p : pairings) {
    const std::vector<uint8_t>& target = p.damageLinked ? *p.linkedBytes : *p.mainBytes;
    const std::vector<uint8_t> noLinked;
    // The mono row names mono twice only to fill the field; an empty vector takes its place here,
    // since that model has no linked file.
    const std::vector<uint8_t>& linkedBytes = p.mainBytes == &mono ? noLinked : *p.linkedBytes;
    // Runs from one byte to less than the full length, so each image really is cut short.
    for (size_t n = 1; n < target.size(); n += p.step)
      Sweep(*p.mainBytes, linkedBytes, p.damageLinked, std::vector<uint8_t>(target.begin(), target.begin() + n));
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> d = target;
      const int flips = 1 + static_cast<int>(rng() % 4);
      // Flips fall after the first DDD_HEADER_SIZE bytes, so that the damage goes into what the
      // walk reads. The same bit can be hit twice, which restores it.
      for (int i = 0; i < flips; ++i) d[DDD_HEADER_SIZE + rng() % (d.size() - DDD_HEADER_SIZE)] ^= 1u << (rng() % 8);
      Sweep(*p.mainBytes, linkedBytes, p.damageLinked, d);
    }
  }
}

}  // namespace
