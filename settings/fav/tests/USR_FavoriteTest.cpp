// Favourites of a printer of the colour model: slots and the index, the
// subkeys and values a favourite is stored in, reading through the
// conversion with the model check, the presets of the data file and the
// margins saved with a favourite.  What was stored is read back with the
// registry calls themselves, not with the readers under test.
#include "settings/fav/USR_Favorite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/store/Registry.h"
#include "settings/ddd/tests/DDD_TestFiles.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/PDB_Blob.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Store.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "settings/value/DMA_Wrap.h"

namespace {

// Checks the choice of slot numbers on plain arrays, then saves, reads and installs favourites in
// a printer's store that the fixture opens with a model and its default settings. Tests write
// through the functions under test or plant raw bytes, then inspect the keys through Raw, on which
// Text, Flag and StoredIndex rest. Derived fixtures take the presets out of the model or add
// margin tables, and reuse the same helpers.
TEST(FavoriteSlots, SmallestNumberMissingBeforeTheFirstZero) {
  // For {3, 1, 4, 5, 0} the numbers 1, 3, 4 and 5 are taken and 2 is passed over, which gives 6.
  // An index without a 0 has no free place and answers -1, even where a small number such as 1 is
  // unused, as in {5, 7}.
  struct Case {
    std::vector<uint16_t> index;
    int slot;
  } cases[] = {
      {{3, 1, 0, 0}, 4},  // 2 is the last-used settings' alone
      {{1, 3, 0, 0}, 4},
      {{1, 0, 0}, 3},
      {{1, 0}, 3},        // a free place always has a number
      {{3, 1, 4, 5, 0}, 6},
      {{1, 2, 3, 4}, -1},
      {{2, 0, 1, 0}, 1},  // what follows the first 0 is not in the list
      {{5, 7}, -1},       // full
      {{4, 3, 2, 1}, -1},
      {{}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.slot, usr_FindFreeFavoriteSlot(c.index.data(), static_cast<uint32_t>(c.index.size())))
        << c.index.size();
  // A null index answers like a full one, even with a capacity of 4 claimed for it.
  EXPECT_EQ(-1, usr_FindFreeFavoriteSlot(nullptr, 4));
}

// dm() serves the tests twice: as the current settings handed to a read and as the device mode
// that gets stored.
class FavoriteTest : public DmdModelFixture {
 protected:
  void SetUp() override {
    DmdModelFixture::SetUp();
    OpenModel(kColourModel);
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on dm_
    // holding complete defaults.
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), nullptr, u"Printer"));
  }
  // The raw value under "Favorite" or one of its subkeys.
  std::vector<BYTE> Raw(const std::u16string& subkey, const char16_t* name, DWORD* type = nullptr) {
    // An empty result stands for a missing key, a missing value and a value of no bytes alike.
    // When the key or value is missing, *type keeps what it held.
    std::vector<BYTE> out;
    HKEY favorites = 0, key = 0;
    if (usr_OpenUserKey(printer_, model_, u"Favorite", &favorites) != 1) return out;
    // An empty subkey becomes null, which opens "Favorite" itself once more. There are then two
    // handles to the same key, and each is closed on its own.
    if (RegOpenKeyExW(favorites, subkey.empty() ? nullptr : subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD bytes = 0, t = 0;
      // The first query passes no buffer and only learns the size; the second fills the vector
      // resized to it.
      if (RegQueryValueExW(key, name, nullptr, &t, nullptr, &bytes) == ERROR_SUCCESS) {
        out.resize(bytes);
        RegQueryValueExW(key, name, nullptr, &t, out.data(), &bytes);
        if (type != nullptr) *type = t;
      }
      RegCloseKey(key);
    }
    RegCloseKey(favorites);
    return out;
  }
  // Also false when "Favorite" itself cannot be opened, so a false alone does not tell which key
  // is absent.
  bool HasSubkey(const std::u16string& subkey) {
    HKEY favorites = 0, key = 0;
    if (usr_OpenUserKey(printer_, model_, u"Favorite", &favorites) != 1) return false;
    const bool found = RegOpenKeyExW(favorites, subkey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (found) RegCloseKey(key);
    RegCloseKey(favorites);
    return found;
  }
  static std::u16string Sel(int number) {
    const std::string s = (number < 10 ? "UserSel0" : "UserSel") + std::to_string(number);
    return DDD_Wide(s);
  }
  // A missing value and a stored empty text both come back as an empty string.
  std::u16string Text(int number, const char16_t* name) {
    const std::vector<BYTE> raw = Raw(Sel(number), name);
    std::u16string s;
    // Characters are put together from byte pairs, low byte first. The bound i + 1 drops an odd
    // last byte, and a value without a terminator simply ends with its bytes.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(raw[i] | (raw[i + 1] << 8));
      if (c == 0) break;
      s += c;
    }
    return s;
  }
  // A missing flag, or one that is not four bytes long, gives 0xFFFFFFFF, which cannot pass for
  // the 0 of a preset or the 1 of a user's favourite.
  DWORD Flag(int number) {
    const std::vector<BYTE> raw = Raw(Sel(number), u"Flag");
    if (raw.size() != 4) return 0xFFFFFFFFu;
    DWORD v = 0;
    std::memcpy(&v, raw.data(), 4);
    return v;
  }
  // The result is as long as the stored value, so comparing it with a vector checks the number of
  // words written as well as their contents.
  std::vector<uint16_t> StoredIndex() {
    const std::vector<BYTE> raw = Raw(u"", u"UserIndex");
    std::vector<uint16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
    return out;
  }
  // The stored device mode of a favourite as a block the value core reads.
  std::vector<BYTE> StoredDevmode(int number) { return Raw(Sel(number), u"DEVMODE"); }
  void SetText(DRV_DEVMODE* devmode, DDMID id, const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    // A text is handed over by the address of the pointer to it, and its size is in bytes with the
    // terminator: "Mine" counts 2 * 4 + 2 = 10.
    ASSERT_EQ(DMA_OK, dma_SetValueEx(id, devmode, nullptr, DMA_TYPE_STRING, static_cast<uint32_t>(2 * n + 2), &text));
  }
  // An item without a pointer yields "?", so that it differs from an item that holds an empty
  // text.
  std::u16string GetText(DRV_DEVMODE* devmode, DDMID id) {
    const auto* t = static_cast<const char16_t*>(dma_GetValuePointer(devmode, nullptr, id));
    return t != nullptr ? std::u16string(t) : u"?";
  }
  // A favourite whose device mode is the defaults with the model name given.
  void SaveFavorite(uint16_t number, const char16_t* modelName, const char16_t* name, DWORD flag) {
    // The model name is changed in a copy, because dm_ must stay the current settings of the right
    // model. The tests list the favourite in the index separately, with WriteIndex. A failed
    // ASSERT in a helper leaves only the helper, not the calling test.
    std::vector<BYTE> copy = dm_;
    auto* devmode = reinterpret_cast<DRV_DEVMODE*>(copy.data());
    SetText(devmode, 259, modelName);
    ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, number, devmode, name, u"", &flag));
  }
  // The length of the vector is the capacity that is written: four entries are stored as eight
  // bytes, zeros included.
  void WriteIndex(std::vector<uint16_t> index) {
    ASSERT_EQ(1, usr_WriteFavoriteIndex(printer_, model_, index.data(), static_cast<uint32_t>(index.size())));
  }
};

TEST_F(FavoriteTest, IndexIsCapacityWordsAndReadsWithinTheArray) {
  uint16_t index[8];
  EXPECT_EQ(0, usr_ReadFavoriteIndex(printer_, model_, index, 8)) << "nothing stored yet";
  WriteIndex({3, 1, 0, 0});
  DWORD type = 0;
  EXPECT_EQ((std::vector<BYTE>{3, 0, 1, 0, 0, 0, 0, 0}), Raw(u"", u"UserIndex", &type));
  EXPECT_EQ(REG_BINARY, type);
  // Only four words are stored for an array of eight. The filler shows that the reader clears the
  // rest instead of leaving it as it was.
  std::fill(index, index + 8, 0xEEEE);
  ASSERT_EQ(1, usr_ReadFavoriteIndex(printer_, model_, index, 8));
  EXPECT_EQ((std::vector<uint16_t>{3, 1, 0, 0, 0, 0, 0, 0}), std::vector<uint16_t>(index, index + 8));
  std::fill(index, index + 8, 0xEEEE);
  ASSERT_EQ(1, usr_ReadFavoriteIndex(printer_, model_, index, 1));
  EXPECT_EQ(3, index[0]);
  EXPECT_EQ(0xEEEE, index[1]) << "a longer stored index stays outside a smaller array";
  // Null arrays answer 1 in both directions, so a result of 1 does not prove that any words were
  // moved.
  EXPECT_EQ(1, usr_ReadFavoriteIndex(printer_, model_, nullptr, 8));
  EXPECT_EQ(1, usr_WriteFavoriteIndex(printer_, model_, nullptr, 8));
}

TEST_F(FavoriteTest, NumbersNameSubkeysOfAtLeastTwoDigits) {
  const DWORD flag = 1;
  // One-digit numbers must be padded with a zero and a three-digit one must not be cut.
  for (uint16_t number : {1, 7, 123}) {
    ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, number, dm(), u"Mine", u"A comment", &flag));
    EXPECT_TRUE(HasSubkey(Sel(number))) << number;
  }
  // Sel builds its names by the same rule as the code under test, so the literal names here catch
  // a mistake that both would share.
  EXPECT_TRUE(HasSubkey(u"UserSel07"));
  EXPECT_FALSE(HasSubkey(u"UserSel7"));
  EXPECT_TRUE(HasSubkey(u"UserSel123"));
  DWORD type = 0;
  EXPECT_EQ(kDevmodeFullSize, Raw(u"UserSel07", u"DEVMODE", &type).size());
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(10u, Raw(u"UserSel07", u"Name", &type).size()) << "two bytes a character and the terminator";
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(4u, Raw(u"UserSel07", u"Flag", &type).size());
  EXPECT_EQ(REG_DWORD, type);
  // Only what is given is written.
  ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 9, nullptr, u"Named only", nullptr, nullptr));
  EXPECT_EQ(u"Named only", Text(9, u"Name"));
  EXPECT_TRUE(Raw(Sel(9), u"DEVMODE").empty());
  EXPECT_TRUE(Raw(Sel(9), u"Flag").empty());
}

TEST_F(FavoriteTest, ReadsBackWhatWasSaved) {
  Set(dm(), 12, 5);  // copies
  // Marks spread over part B make it differ from freshly built defaults, so a read that filled
  // part B anew instead of copying it would be noticed.
  for (size_t i = kDevmodePartBOffset; i < kDevmodeFullSize; i += 11) dm_[i] = 0x5A;
  const DWORD flag = 1;
  // Forty characters do not fit the reader's array: the name has to stop at kFavoriteNameChars - 1
  // characters and still end in a zero.
  const std::u16string longName(40, u'N');
  ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 4, dm(), longName.c_str(), u"Five copies", &flag));
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  char16_t name[kFavoriteNameChars], comment[kFavoriteCommentChars];
  DWORD got = 0;
  ASSERT_EQ(1, usr_ReadFavorite(printer_, model_, dm(), nullptr, 4, reinterpret_cast<DRV_DEVMODE*>(out.data()), name,
                                comment, &got, 8));
  EXPECT_EQ(dm_, out) << "a favourite of the current layout comes back byte for byte, part B included";
  EXPECT_EQ(longName.substr(0, kFavoriteNameChars - 1), std::u16string(name)) << "cut to the name's room";
  EXPECT_EQ(u"Five copies", std::u16string(comment));
  EXPECT_EQ(1u, got);
  // The current device mode is needed only to convert a stored one; name, comment and flag can be
  // read with null in both places.
  EXPECT_EQ(1, usr_ReadFavorite(printer_, model_, nullptr, nullptr, 4, nullptr, nullptr, nullptr, &got, 8))
      << "without a device mode asked for, no current one is needed";
  EXPECT_EQ(0, usr_ReadFavorite(printer_, model_, dm(), nullptr, 5, nullptr, name, nullptr, nullptr, 8))
      << "a favourite that does not exist";
}

// The flag decides what a wrong model leads to. With 1 the read fails and changes nothing, since a
// user's settings cannot be made again; with 0, as in the next test, the presets are rebuilt from
// the data file.
TEST_F(FavoriteTest, UserFavouriteOfAnotherModelIsRefused) {
  SaveFavorite(1, u"Vor Mono 1000", u"Mono's", 1);
  SaveFavorite(2, u"VOR COLOUR 5200", u"Shouted", 1);
  WriteIndex({1, 2, 0, 0});
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  auto* outDm = reinterpret_cast<DRV_DEVMODE*>(out.data());
  char16_t name[kFavoriteNameChars];
  EXPECT_EQ(0, usr_ReadFavorite(printer_, model_, dm(), nullptr, 1, outDm, name, nullptr, nullptr, 4));
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 0, 0}), StoredIndex()) << "the index is left alone";
  EXPECT_EQ(1, usr_ReadFavorite(printer_, model_, dm(), nullptr, 2, outDm, name, nullptr, nullptr, 4))
      << "model names compare as the conversion compares them, without case";
  // The model name sits in the stored device mode, so the check applies only when a device mode is
  // asked for. This is the same favourite 1 that was refused above.
  EXPECT_EQ(1, usr_ReadFavorite(printer_, model_, dm(), nullptr, 1, nullptr, name, nullptr, nullptr, 4))
      << "its name and comment can still be listed";
}

TEST_F(FavoriteTest, PresetOfAnotherModelRebuildsThePresetsAndKeepsTheUsersEntries) {
  SaveFavorite(6, u"Vor Colour 5200", u"Mine", 1);
  SaveFavorite(9, u"Vor Mono 1000", u"Old preset", 0);
  SaveFavorite(2, u"Vor Mono 1000", u"Another old preset", 0);
  // Favourites 9 and 2 are presets of the wrong model around the user's 6. The rebuild drops both
  // and appends the three presets of this model, so the list becomes 6, three preset numbers and
  // zeros.
  WriteIndex({9, 6, 2, 0, 0, 0, 0, 0});
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  auto* outDm = reinterpret_cast<DRV_DEVMODE*>(out.data());
  char16_t name[kFavoriteNameChars];
  // 7 is neither kind of flag, so a read that left it untouched would show.
  DWORD flag = 7;
  ASSERT_EQ(1, usr_ReadFavorite(printer_, model_, dm(), nullptr, 9, outDm, name, nullptr, &flag, 8));
  // The caller still gets the name that was stored under 9, although the rebuild has replaced the
  // old presets in the index.
  EXPECT_EQ(u"Old preset", std::u16string(name));
  EXPECT_EQ(0u, flag);
  EXPECT_EQ(u"Vor Colour 5200", GetText(outDm, 259)) << "the stored device mode was rebuilt for this model";
  const std::vector<uint16_t> index = StoredIndex();
  ASSERT_EQ(8u, index.size());
  EXPECT_EQ(6, index[0]) << "the user's own favourite stays first";
  // The test does not fix the presets' numbers; it takes them from the index and recognises each
  // by its stored name, in the order of the data file.
  const char16_t* presets[] = {u"Booklet", u"Draft", u"Two up"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(presets[i], Text(index[1 + i], u"Name")) << i;
    EXPECT_EQ(0u, Flag(index[1 + i])) << i;
  }
  // One favourite of the user and three presets fill four places, so neither old preset has kept
  // an entry of its own.
  EXPECT_EQ(0, index[4]);
  EXPECT_EQ(u"Mine", Text(6, u"Name"));
  EXPECT_EQ(1u, Flag(6));
}

TEST_F(FavoriteTest, DamagedStoredDevmodesAreRefused) {
  std::vector<BYTE> claimsMore = dm_;
  // Offset 70 of a DEVMODEW is the low byte of dmDriverExtra; the two bytes make 0x7FFF, or 32767
  // bytes of driver data.
  claimsMore[70] = 0xFF;  // dmDriverExtra past the stored bytes
  claimsMore[71] = 0x7F;
  // The public header takes 220 bytes, and with 4 of driver data that makes exactly the 224
  // stored. The sizes agree, so only the place of the model name can cause the refusal.
  std::vector<BYTE> nameOutside(dm_.begin(), dm_.begin() + 224);
  nameOutside[70] = 4;  // part A ends before the model name
  nameOutside[71] = 0;
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    DWORD type;
  } cases[] = {
      {"shorter than the public header", std::vector<BYTE>(dm_.begin(), dm_.begin() + 40), REG_BINARY},
      {"header claims more than is stored", claimsMore, REG_BINARY},
      {"model name outside part A", nameOutside, REG_BINARY},
      {"not binary", dm_, REG_SZ},
  };
  const DWORD flag = 1;
  std::vector<BYTE> out(kDevmodeFullSize, 0);
  for (const Case& c : cases) {
    // Passing no device mode still creates the key with its name and flag. The read then fails
    // because of the bytes planted next and not because the favourite is missing.
    ASSERT_EQ(1, usr_WriteFavorite(printer_, model_, 3, nullptr, u"Broken", u"", &flag));
    // The bytes go in through the general setter, which takes a type and a length of its own. The
    // last case stores a good device mode, so its type alone is wrong.
    ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.type,
                                       u"Favorite\\UserSel03", u"DEVMODE"));
    EXPECT_EQ(0, usr_ReadFavorite(printer_, model_, dm(), nullptr, 3, reinterpret_cast<DRV_DEVMODE*>(out.data()),
                                  nullptr, nullptr, nullptr, 4))
        << c.what;
  }
  // The short form alone is read within its bytes.
  ASSERT_EQ(1, usr_WriteSettingValue(printer_, model_, dm_.data(), kDevmodeShortSize, REG_BINARY,
                                     u"Favorite\\UserSel03", u"DEVMODE"));
  ASSERT_EQ(1, usr_ReadFavorite(printer_, model_, dm(), nullptr, 3, reinterpret_cast<DRV_DEVMODE*>(out.data()),
                                nullptr, nullptr, nullptr, 4));
  // Only the short form's bytes are compared; the test promises nothing about what follows them in
  // the output.
  EXPECT_TRUE(std::equal(dm_.begin(), dm_.begin() + kDevmodeShortSize, out.begin()));
}

// Each preset's settings, read from the stored device mode by the value
// core, against the data file's description.
TEST_F(FavoriteTest, InstallsEveryPresetTheLastIncluded) {
  std::vector<uint16_t> index(8, 0);
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 8));
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4, 0, 0, 0, 0, 0}), index) << "2 is left to the last-used settings";
  EXPECT_EQ(index, StoredIndex());
  EXPECT_FALSE(HasSubkey(Sel(2)));
  // A literal is what the preset sets, while Get(dm(), ...) or a null item299 is what it must
  // leave at the default. Booklet, for instance, stores 2 copies and 600 in item 296 but keeps the
  // default of item 7.
  struct Expect {
    const char16_t* name;
    const char16_t* comment;
    uint32_t copies, orientation, item296;
    const char16_t* item299;
  } expected[] = {
      {u"Booklet", u"Folded and stapled", 2, Get(dm(), 7), 600, nullptr},
      {u"Draft", u"Landscape, marked as a draft", Get(dm(), 12), 2, Get(dm(), 296), u"Draft copy"},
      {u"Two up", u"", 3, Get(dm(), 7), 300, nullptr},
  };
  const std::u16string default299 = GetText(dm(), 299);
  for (int i = 0; i < 3; ++i) {
    const Expect& e = expected[i];
    // The index lists the presets in the order of the data file, so Booklet is stored under 1,
    // Draft under 3 and Two up under 4.
    const int number = index[i];
    EXPECT_EQ(e.name, Text(number, u"Name"));
    EXPECT_EQ(e.comment, Text(number, u"Comment"));
    EXPECT_EQ(0u, Flag(number));
    std::vector<BYTE> stored = StoredDevmode(number);
    ASSERT_EQ(kDevmodeFullSize, stored.size());
    auto* p = reinterpret_cast<DRV_DEVMODE*>(stored.data());
    EXPECT_EQ(e.copies, Get(p, 12)) << i;
    EXPECT_EQ(e.orientation, Get(p, 7)) << i;
    EXPECT_EQ(e.item296, Get(p, 296)) << i;
    EXPECT_EQ(e.item299 != nullptr ? std::u16string(e.item299) : default299, GetText(p, 299)) << i;
    EXPECT_EQ(u"Printer", GetText(p, 1)) << "the device name given";
  }
}

// The preset names are the option texts before their first CR, compared
// exactly; the last option is a preset too.
TEST_F(FavoriteTest, PresetOptionsAreFoundByTheirExactName) {
  // The near misses show the limits of the match: "booklet" fails on case alone, unlike a model
  // name, and the full option text fails because the name ends before the CR.
  struct Case {
    const char16_t* name;
    int found;
    uint16_t option;
  } cases[] = {{u"Booklet", 1, 1}, {u"Draft", 1, 2},  {u"Two up", 1, 3},
               {u"booklet", 0, 0}, {u"Booklet\rFolded and stapled", 0, 0}, {u"", 0, 0}};
  for (const Case& c : cases) {
    // A miss is expected to leave 0 here, which cannot be confused with a hit because the three
    // presets are options 1 to 3.
    uint16_t option = 0;
    EXPECT_EQ(c.found, usr_FindPresetOption(model_, c.name, &option)) << std::string(c.name, c.name + 1);
    EXPECT_EQ(c.option, option);
  }
  uint16_t option = 0;
  EXPECT_EQ(0, usr_FindPresetOption(nullptr, u"Draft", &option));
}

TEST_F(FavoriteTest, InstallingAgainReusesThePresetsNumbers) {
  std::vector<uint16_t> index(8, 0);
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 8));
  // The user reordered them and saved one of their own named like a preset.
  SaveFavorite(5, u"Vor Colour 5200", u"Booklet", 1);
  // The user's Booklet, number 5, stands before the preset Booklet, number 1. A search by name
  // that ignored the flag would meet 5 first and overwrite it.
  index = {4, 5, 1, 3, 0, 0, 0, 0};
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 8));
  EXPECT_EQ((std::vector<uint16_t>{4, 5, 1, 3, 0, 0, 0, 0}), index) << "found by name among the presets only";
  EXPECT_EQ(index, StoredIndex());
  // With 1, 3, 4 and 5 taken, 6 is the number a newly added preset would have received.
  EXPECT_FALSE(HasSubkey(Sel(6)));
  EXPECT_EQ(1u, Flag(5)) << "the user's favourite of the same name is left alone";
}

TEST_F(FavoriteTest, PresetsThatFindNoSlotFailButStayListed) {
  // An index of two has no place for the third preset.
  std::vector<uint16_t> index(2, 0);
  // Booklet takes 1 and Draft takes 3, which fills both places. Two up has nowhere to go, so the
  // call answers 0, yet the index is stored.
  EXPECT_EQ(0, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 2));
  EXPECT_EQ((std::vector<uint16_t>{1, 3}), StoredIndex()) << "the presets written are in the index";
  EXPECT_FALSE(HasSubkey(Sel(2)));
  // 4 would have been the third preset's number; without a place in the index its key is not
  // created, so no unlisted favourite is left behind.
  EXPECT_FALSE(HasSubkey(Sel(4)));
  // Three fill an index of three, 2 left out.
  index = {1, 3, 0};
  // The first two presets are found again under 1 and 3, and only Two up needs the free place,
  // where it gets 4.
  EXPECT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 3));
  EXPECT_EQ((std::vector<uint16_t>{1, 3, 4}), StoredIndex());
  EXPECT_FALSE(HasSubkey(Sel(2)));
}

// The colour model with its presets' item taken out.
class FavoriteNoPresetTest : public FavoriteTest {
 protected:
  // FavoriteTest::SetUp is passed over on purpose, because it would open the unaltered model. Its
  // remaining step, building the defaults, is therefore repeated here.
  void SetUp() override {
    DmdModelFixture::SetUp();
    // The record is matched by its text and replaced with nothing, so this string has to follow
    // any change to that record in the data file.
    OpenModel(kColourModel, {{"record 4 36888 main 36888 \"Favourites\" 0 1 36888 [ 91 92 93 ] [ ] [ ] 0 \"\"", ""}});
    ASSERT_EQ(1, dmd_BuildDefaults(model_, dm(), nullptr, u"Printer"));
  }
};

TEST_F(FavoriteNoPresetTest, ModelWithoutPresetsKeepsTheIndex) {
  SaveFavorite(5, u"Vor Colour 5200", u"Mine", 1);
  std::vector<uint16_t> index{5, 0, 0, 0};
  // Having no presets counts as success. The test never stores the index itself, so the check
  // below shows that the call writes the list out even when it adds nothing.
  ASSERT_EQ(1, usr_InstallPresetFavorites(printer_, model_, u"Printer", index.data(), 4));
  EXPECT_EQ((std::vector<uint16_t>{5, 0, 0, 0}), StoredIndex());
}

// ---- margins ----------------------------------------------------------------

class FavoriteMarginTest : public FavoriteTest {
 protected:
  // Every value of the favourite's margin key, by name.
  std::vector<std::pair<std::u16string, std::vector<BYTE>>> MarginValues(uint16_t number) {
    std::vector<std::pair<std::u16string, std::vector<BYTE>>> out;
    HKEY key = 0;
    if (usr_OpenFavoriteMargins(printer_, model_, &key, number) != 1) return out;
    for (DWORD i = 0;; ++i) {
      char16_t name[64];
      // RegEnumValueW overwrites both lengths with what it found, so they must be set to the full
      // room again for each value.
      DWORD chars = 64, type = 0;
      BYTE data[32];
      DWORD size = sizeof data;
      // Any failure ends the list, including a name or data too long for the buffers. The margin
      // values checked here have 4 or 16 bytes, well within 32.
      if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
      out.emplace_back(name, std::vector<BYTE>(data, data + size));
    }
    RegCloseKey(key);
    return out;
  }
  // Lays numbers out as they are stored, low byte first: 10 becomes 10, 0, 0, 0.
  static std::vector<BYTE> Bytes(std::initializer_list<uint32_t> values) {
    std::vector<BYTE> out;
    for (uint32_t v : values)
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<BYTE>(v >> (8 * b)));
    return out;
  }
  // The loaded table is written back before it is freed, because usr_SaveFavoriteMargins is handed
  // no table and has to find the margins in the store.
  void SetTableMargin(uint32_t paperKey, const uint32_t margins[4], int layout) {
    USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(kMarginOk, usr_SetMarginEntry(printer_, paperKey, margins, table, layout));
    ASSERT_EQ(kMarginOk, usr_WriteIndexedData(printer_, table));
    usr_FreePaperMarginTable(table);
  }
};

TEST_F(FavoriteMarginTest, DefaultMarginsSaveNoPaper) {
  EXPECT_EQ(0u, usr_ReadFavoriteMarginFlag(printer_, model_, 2)) << "never saved";
  // The last three arguments are whether the user's own margins count, the favourite's number and
  // the layout.
  ASSERT_EQ(1, usr_SaveFavoriteMargins(printer_, model_, 1, 2, 2));
  const auto values = MarginValues(2);
  // "Num" is written even when no paper differs from its defaults, and it then holds 0.
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(u"Num", values[0].first);
  EXPECT_EQ(Bytes({0}), values[0].second);
  // The flag reads 0 both before any save and after a save without papers, so it cannot tell the
  // two apart.
  EXPECT_EQ(0u, usr_ReadFavoriteMarginFlag(printer_, model_, 2));
}

// The store's order of layout 1 is a, b, d, c of the caller's.
TEST_F(FavoriteMarginTest, ChangedMarginsAreSavedInTheStoresOrder) {
  const uint32_t table[4] = {10, 20, 30, 40};
  SetTableMargin(102, table, 1);
  const uint32_t user[4] = {1, 2, 3, 4};
  // Paper 103 goes to the user's own margins and paper 102 to the printer's table, so the flag of
  // each save shows which source was read.
  ASSERT_EQ(kMarginOk, usr_WriteMarginRecord(printer_, model_, nullptr, 103, user, 1));

  ASSERT_EQ(1, usr_SaveFavoriteMargins(printer_, model_, 0, 3, 1));
  auto values = MarginValues(3);
  ASSERT_EQ(2u, values.size());
  EXPECT_EQ(u"102", values[0].first) << "the user's key is not asked without the flag";
  EXPECT_EQ(Bytes({10, 20, 40, 30}), values[0].second);
  // The margin flag is the number of papers saved: 1 from the table alone, then 2 once the user's
  // margins are included.
  EXPECT_EQ(1u, usr_ReadFavoriteMarginFlag(printer_, model_, 3));

  ASSERT_EQ(1, usr_SaveFavoriteMargins(printer_, model_, 1, 3, 1));
  EXPECT_EQ(2u, usr_ReadFavoriteMarginFlag(printer_, model_, 3));
  HKEY key = 0;
  ASSERT_EQ(1, usr_OpenFavoriteMargins(printer_, model_, &key, 3));
  uint32_t back[4] = {};
  // usr_ReadMarginValue undoes the store's order, so the caller's own order comes back.
  EXPECT_EQ(1, usr_ReadMarginValue(key, u"103", 1, back));
  EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), std::vector<uint32_t>(back, back + 4));
  EXPECT_EQ(1, usr_ReadMarginValue(key, u"102", 1, back));
  EXPECT_EQ((std::vector<uint32_t>{10, 20, 30, 40}), std::vector<uint32_t>(back, back + 4));
  RegCloseKey(key);

  // Back at the defaults, the papers saved before leave the favourite.
  const uint32_t plain[4] = {46, 46, 46, 46};
  SetTableMargin(102, plain, 1);
  ASSERT_EQ(1, usr_SaveFavoriteMargins(printer_, model_, 0, 3, 1));
  values = MarginValues(3);
  // Paper 103 is still changed in the user's margins but leaves too, because this save has the
  // flag at 0. A save replaces the earlier set of papers instead of adding to it.
  ASSERT_EQ(1u, values.size());
  EXPECT_EQ(u"Num", values[0].first);
  EXPECT_EQ(0, usr_SaveFavoriteMargins(printer_, model_, 0, 3, 3)) << "no such layout";
}

}  // namespace
