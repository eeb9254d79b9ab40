// Defaults of both fixture models checked by every validator, a failing
// default reported, the defaults run against a resolver double, the merge
// of an application's device mode and the consistency rules.
#include "settings/store/DMD_DefaultsConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Checks how a model's defaults fill a device mode and its settings block, how the defaults run
// repeats while items change, and how an application's device mode is merged and kept consistent.
// Tests build the defaults through DmdModelFixture, change fields by identifier and read the
// effect back. The defaults run calls a resolver double whose state is the global gDouble. It must
// be reset and installed before a run and taken out again afterwards, or later tests would meet
// it.
class Defaults : public DmdModelFixture, public ::testing::WithParamInterface<DmdFixtureModel> {};

TEST_P(Defaults, EveryDefaultPassesItsValidators) {
  OpenModel(GetParam());
  // The mono model has no paper feature, so the sizes of the user papers
  // have no default: left 0, and the defaults are still complete.
  const bool mono = GetParam().dataFile == kMonoModel.dataFile;
  ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  if (mono) {
    EXPECT_EQ(0u, Get(dm(), 5889));
  }
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
  EXPECT_EQ(u"Printer", std::u16string(reinterpret_cast<const char16_t*>(dm()->bytes)));
  EXPECT_EQ(0u, dm()->bytes[kDevmodeFullSize - 1]) << "zeroed before the defaults";
  // The checks a merge applies to an application's values, and those of
  // the private header, accept every default the model gives.
  for (DDMID id : {7, 11, 12, 13, 16, 17, 18, 23, 2, 4, 5, 258}) {
    uintptr_t value = 0;
    uint16_t type = 0, status = 0;
    const DMD_ITEM_DEF* def = dmd_FindItemDef(id);
    ASSERT_NE(nullptr, def);
    // Items without a default in this model are skipped. For the others only the existence of a
    // default matters, so the value is released at once; the handlers check what the build wrote
    // into dm() and ps().
    if (dmd_ResolveDefault(model_, ps(), u"Printer", def, &value, &type, &status) != 1) continue;
    dmd_FreeDefaultValue(def, value, type);
    EXPECT_NE(0, dmd_CallItemHandler(model_, id, dm(), ps(), kDmdReasonValidate)) << id;
    // Identifiers 7 to 23 must also pass the range check; 2, 4, 5 and 258 are only validated.
    if (id >= 7 && id <= 23) {
      EXPECT_NE(0, dmd_CallItemHandler(model_, id, dm(), ps(), kDmdReasonRange)) << id;
    }
  }
  // Without a device mode only the settings block is built.
  std::vector<BYTE> again(kPrinterSettingsSize, 0x55);
  EXPECT_EQ(1, dmd_BuildDefaults(model_, nullptr, reinterpret_cast<DRV_PRINTER_SETTINGS*>(again.data()), u"X"));
  EXPECT_EQ(ps_, again);
}

INSTANTIATE_TEST_SUITE_P(BothModels, Defaults, ::testing::Values(kColourModel, kMonoModel),
                         [](const ::testing::TestParamInfo<DmdFixtureModel>& i) {
                           // The first six characters of the data file's name become the test's
                           // suffix, so they must differ between the models and be valid in a test
                           // name.
                           return std::string(i.param.dataFile).substr(0, 6);
                         });

TEST(DefaultsAlloc, FormOneIsTheShortForm) {
  // Only form 1 gives the short block; 0 and 2 both give the full one, and either size has to
  // arrive zeroed.
  for (uint16_t form : {0, 1, 2}) {
    DRV_DEVMODE* dm = dmd_AllocDevmode(form);
    ASSERT_NE(nullptr, dm);
    const size_t size = form == 1 ? kDevmodeShortSize : kDevmodeFullSize;
    EXPECT_EQ(size, GlobalSize(dm));
    EXPECT_EQ(std::vector<BYTE>(size, 0), std::vector<BYTE>(dm->bytes, dm->bytes + size));
    GlobalFree(dm);
  }
}

class DefaultsModel : public DmdModelFixture {};

// A default of the wrong kind (a text for a number) cannot be written: the
// build says so, and every other default is still there.
TEST_F(DefaultsModel, AFailingDefaultIsReportedAndTheRestWritten) {
  // Replaces the numeric default (3 2) with the text (6 "mm") in the model's data before it is
  // opened, which leaves one item with a default of the wrong kind.
  OpenModel(kColourModel, {{"\"Millimetres\"  0 0 0 [ ] [ ] (3 2) 0", "\"Millimetres\"  0 0 0 [ ] [ ] (6 \"mm\") 0"}});
  EXPECT_EQ(0, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  EXPECT_EQ(1, dmd_CheckPrintable(dm()));
  EXPECT_EQ(1u, Get(dm(), 4097)) << "the duplex feature's default (its second option), in a later group";
  // Applied singly, the spoilt item fails while a sound one succeeds, which ties the build's 0 to
  // item 327.
  EXPECT_EQ(0, dmd_ApplyItemDefault(model_, dm(), 327, ps()));
  EXPECT_EQ(1, dmd_ApplyItemDefault(model_, dm(), 4097, ps()));
}

// ---- the defaults run -------------------------------------------------------

struct ResolverDouble {
  CST_STATE state{};
  DDMID flipping = 0;  // the item that changes whenever it is resolved
  int calls = 0;
  bool fail = false;
};
ResolverDouble gDouble;

CST_STATE* DoubleAlloc() { return &gDouble.state; }
int DoubleFree(CST_STATE*) { return 1; }
void DoubleReset(CST_STATE*) {}
// Adopts the first identifier it is asked about as the flipping one, unless a test has chosen it,
// and reports that item as changed on every request. Other items get a null list and success. A
// list it returns passes to the caller, who has to free it.
uint16_t DoubleResolve(int, HANDLE, DDD_MODEL*, DRV_DEVMODE*, DRV_PRINTER_SETTINGS*, const uint16_t*, DDMID changed,
                       uint32_t, const void*, CST_STATE*, uint16_t** outList, int) {
  ++gDouble.calls;
  *outList = nullptr;
  if (gDouble.fail) return 1;
  if (gDouble.flipping == 0) gDouble.flipping = changed;
  if (changed != gDouble.flipping) return 0;
  // GPTR zeroes the two words, so the second one already ends the list after the identifier.
  auto* list = static_cast<uint16_t*>(GlobalAlloc(GPTR, 2 * sizeof(uint16_t)));
  list[0] = changed;
  *outList = list;
  return 0;
}
const DMD_RESOLVER_OPS kDoubleOps{DoubleAlloc, DoubleFree, DoubleReset, DoubleResolve};

class DefaultsRun : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    // The global keeps its call count, failure flag and chosen item between tests, so it is reset
    // before the table is installed.
    gDouble = ResolverDouble{};
    dmd_SetResolverOps(&kDoubleOps);
    OpenModel(kColourModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
  }
  void TearDown() override {
    dmd_SetResolverOps(nullptr);
    DmdModelFixture::TearDown();
  }
};

TEST_F(DefaultsRun, AnItemThatKeepsChangingEntersTheLoopRecordAndTheRunEnds) {
  uint16_t loop[kDmdLoopEntries] = {};
  DDMID last = 0;
  uint16_t* changed = nullptr;
  std::vector<int> results;
  // The result 2 asks for another call with the same list, loop record and last item. The limit of
  // ten keeps a run that never settles from hanging the test; the expected course is 2, 2 and then
  // 1, with the item noted in loop[0].
  for (int call = 0; call < 10; ++call) {
    const int r = dmd_SetDefaults(nullptr, u"Printer", model_, dm(), ps(), &changed, loop, &last);
    results.push_back(r);
    if (r != 2) break;
    ASSERT_NE(nullptr, changed);
    EXPECT_EQ(gDouble.flipping, changed[0]);
  }
  EXPECT_EQ((std::vector<int>{2, 2, 1}), results);
  ASSERT_NE(0, gDouble.flipping);
  EXPECT_EQ(gDouble.flipping, loop[0]);
  EXPECT_EQ(0, loop[1]);
  EXPECT_EQ(gDouble.flipping, last);
  GlobalFree(changed);
}

TEST_F(DefaultsRun, AResolverFailureOrNoStateIsAnError) {
  uint16_t loop[kDmdLoopEntries] = {};
  DDMID last = 0;
  uint16_t* changed = nullptr;
  gDouble.fail = true;
  EXPECT_EQ(-1, dmd_SetDefaults(nullptr, u"Printer", model_, dm(), ps(), &changed, loop, &last));
  // A single call shows that the run stops at the first failure instead of going on to further
  // items.
  EXPECT_EQ(1, gDouble.calls);
  const DMD_RESOLVER_OPS noState{[]() -> CST_STATE* { return nullptr; }, DoubleFree, DoubleReset, DoubleResolve};
  dmd_SetResolverOps(&noState);
  EXPECT_EQ(-1, dmd_SetDefaults(nullptr, u"Printer", model_, dm(), ps(), &changed, loop, &last));
  EXPECT_EQ(nullptr, changed);
}

// A loop record with no room left cannot take the item: an error, not an
// endless run.
TEST_F(DefaultsRun, AFullLoopRecordIsAnError) {
  uint16_t loop[kDmdLoopEntries];
  // A 0 marks a free entry, so the record is filled with distinct nonzero numbers from 60000 on,
  // none of them the changing item. The first call still returns 2; only the second fails for want
  // of room.
  for (uint32_t i = 0; i < kDmdLoopEntries; ++i) loop[i] = static_cast<uint16_t>(60000 + i);
  DDMID last = 0;
  uint16_t* changed = nullptr;
  ASSERT_EQ(2, dmd_SetDefaults(nullptr, u"Printer", model_, dm(), ps(), &changed, loop, &last));
  EXPECT_EQ(-1, dmd_SetDefaults(nullptr, u"Printer", model_, dm(), ps(), &changed, loop, &last));
  GlobalFree(changed);
}

// ---- merge -------------------------------------------------------------------

class Merge : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    OpenModel(kColourModel);
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), ps(), u"Printer"));
    ASSERT_EQ(1, dmd_BuildDefaults(model_, in(), nullptr, u"Printer"));
    // The application asks for five copies and marks its own part A.
    Set(in(), 12, 5);
    // The 77 in part A shows later whether the private part was taken over. The copies are also
    // declared in dmFields, where 0x100 is DM_COPIES.
    Set(in(), 390, 77);
    Set(in(), 6, Get(in(), 6) | 0x100);
  }
};

TEST_F(Merge, ShortInputsAreLeftOutOrMergedInPart) {
  const std::vector<BYTE> before = dm_;
  Set(in(), 4, 156);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(before, dm_) << "dmSize 156: nothing merged";

  // dmSize 200: public fields up to dmCollate, but not the media type.
  Set(in(), 4, 200);
  Set(in(), 24, 9);
  // 0x2000000 is DM_MEDIATYPE, so the media type is declared and only dmSize can hold it back.
  // Raising dmSize to 220 below is enough to let the 9 through.
  Set(in(), 6, Get(in(), 6) | 0x2000000);
  const uint32_t media = Get(dm(), 24);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(media, Get(dm(), 24));
  EXPECT_EQ(5u, Get(dm(), 12));
  EXPECT_NE(77u, Get(dm(), 390)) << "a dmSize of 200 is no valid private header";

  Set(in(), 4, 220);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(9u, Get(dm(), 24));
}

TEST_F(Merge, AnInvalidPrivateHeaderKeepsTheOutputsPartA) {
  // Only the content version is off, 0x1002 instead of 0x1003, so the private part is refused as a
  // whole while the five copies still arrive.
  Set(in(), 258, 0x1002);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_NE(77u, Get(dm(), 390));
  EXPECT_EQ(0x1003u, Get(dm(), 258));
  EXPECT_EQ(5u, Get(dm(), 12)) << "public fields are still merged";

  Set(in(), 258, 0x1003);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(77u, Get(dm(), 390));
}

TEST_F(Merge, ScaleNeedsItsPrivateSwitch) {
  Set(in(), 11, 50);
  Set(in(), 6, Get(in(), 6) | 0x10);
  // The scale of 50 is declared through DM_SCALE, 0x10, but with 1324 at 0 it is dropped, and the
  // output loses that bit too.
  Set(in(), 1324, 0);
  const uint32_t scale = Get(dm(), 11);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(scale, Get(dm(), 11));
  EXPECT_EQ(0u, Get(dm(), 6) & 0x10);
}

TEST_F(Merge, ResolutionByValueAloneSetsBothFields) {
  // Only the print quality is given and declared with 0x400. The merge copies the 600 to the
  // vertical resolution and sets its bit 0x2000 too, hence 0x2400.
  Set(in(), 20, 600);
  Set(in(), 6, Get(in(), 6) | 0x400);
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), in(), ps(), u"Printer", 16, 0));
  EXPECT_EQ(600u, Get(dm(), 20));
  EXPECT_EQ(600u, Get(dm(), 21));
  EXPECT_EQ(0x2400u, Get(dm(), 6) & 0x2400);
}

TEST_F(Merge, MissingArguments) {
  EXPECT_EQ(0, dmd_MergeDevmode(model_, nullptr, in(), ps(), u"Printer", 2, 0));
  EXPECT_EQ(0, dmd_MergeDevmode(model_, dm(), in(), nullptr, u"Printer", 2, 0));
  // A missing input is no error, there is just nothing to merge; a missing output or settings
  // block gives 0.
  EXPECT_EQ(1, dmd_MergeDevmode(model_, dm(), nullptr, ps(), u"Printer", 2, 0));
  EXPECT_EQ(1, dmd_MergeDevmodeTraced(model_, dm(), in(), ps(), u"Printer", 2));
  EXPECT_EQ(5u, Get(dm(), 12));
}

// ---- consistency rules ------------------------------------------------------

TEST_F(Merge, ConsistencyRules) {
  // changed names the side that was just set, and the other side is derived from it. Setting 17 to
  // 1 makes 292 become 1; setting 292 to 2 makes 17 become 3. With 17 at 2, a private 5 becomes 2
  // but a 0 stays.
  struct TT {
    uint32_t option, priv;
    DDMID changed;
    DDMID out;
    uint32_t expected;
  } tt[] = {{1, 0, 17, 292, 1}, {2, 5, 17, 292, 2}, {2, 0, 17, 292, 0}, {0, 1, 292, 17, 1}, {0, 2, 292, 17, 3}};
  for (const TT& c : tt) {
    Set(dm(), 17, c.option);
    Set(dm(), 292, c.priv);
    EXPECT_EQ(1, dmd_CheckTTOption(dm(), ps(), c.changed));
    EXPECT_EQ(c.expected, Get(dm(), c.out)) << c.option << " " << c.priv << " " << c.changed;
  }
  for (uint32_t icm : {3u, 1u}) {
    Set(dm(), 293, icm);
    EXPECT_EQ(1, dmd_CheckICMMethod(dm(), ps()));
    EXPECT_EQ(icm == 3 ? 2u : 1u, Get(dm(), 22));
    EXPECT_NE(0u, Get(dm(), 6) & 0x800000);
  }
  // With 5202 set, mode 2 is forced back to 1 and the colour field follows. Without it the mode is
  // kept, and the colour is 2 as soon as either the mode or 345 is 2.
  struct Colour {
    uint32_t force, mode, item, mode2, colour;
  } colours[] = {{0, 1, 1, 1, 1}, {0, 2, 1, 2, 2}, {1, 2, 1, 1, 1}, {0, 1, 2, 1, 2}};
  for (const Colour& c : colours) {
    Set(dm(), 5202, c.force);
    Set(dm(), 270, c.mode);
    Set(dm(), 345, c.item);
    EXPECT_EQ(1, dmd_CheckItem345(dm(), ps()));
    EXPECT_EQ(c.mode2, Get(dm(), 270));
    EXPECT_EQ(c.colour, Get(dm(), 15));
  }
  for (uint32_t on : {1u, 0u}) {
    Set(dm(), 1324, on);
    Set(dm(), 1331, on);
    EXPECT_EQ(1, dmd_SyncFieldsBit1324(dm()));
    EXPECT_EQ(1, dmd_SyncFieldsBit1331(dm()));
    // 0x1C joins the scale bit 0x10 with the paper length 0x4 and width 0x8. Switching off must
    // clear the bits, not just leave them unset.
    EXPECT_EQ(on != 0 ? 0x1Cu : 0u, Get(dm(), 6) & 0x1C);
  }
  Set(dm(), 1314, 1);
  // Clearing the whole range first leaves 274 and 279 as the only contributors. With 1314 set only
  // 274 counts and 273 becomes 1; with it clear, 279 counts as well and the result is 7.
  for (DDMID id = 274; id <= 285; ++id) Set(dm(), id, 0);
  Set(dm(), 279, 3);
  Set(dm(), 274, 1);
  EXPECT_EQ(1, dmd_CheckItemGroup(dm(), ps()));
  EXPECT_EQ(1u, Get(dm(), 273)) << "only the first three groups count with 1314 set";
  Set(dm(), 1314, 0);
  EXPECT_EQ(1, dmd_CheckItemGroup(dm(), ps()));
  EXPECT_EQ(7u, Get(dm(), 273));
  // The paper source follows the private source unless the model decides.
  Set(dm(), 457, 1);
  Set(dm(), 265, 4);
  EXPECT_EQ(1, dmd_SyncSourceFromPrivate(ps(), dm()));
  EXPECT_EQ(4u, Get(dm(), 13));
  // The public source 15 is not carried over, so 265 keeps its 4, whereas an ordinary source such
  // as 2 replaces it.
  Set(dm(), 13, 15);
  EXPECT_EQ(1, dmd_SyncSourceToPrivate(ps(), dm()));
  EXPECT_EQ(4u, Get(dm(), 265));
  Set(dm(), 13, 2);
  EXPECT_EQ(1, dmd_SyncSourceToPrivate(ps(), dm()));
  EXPECT_EQ(2u, Get(dm(), 265));
}

}  // namespace
