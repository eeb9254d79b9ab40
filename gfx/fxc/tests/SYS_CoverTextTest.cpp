// The fax cover page's texts, checked against the layout as a reader of the
// cover page expects it: positions, sizes, line breaks and which texts show.
#include "gfx/fxc/SYS_CoverText.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/resmod/ResModule.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"

namespace {

// Headings are "T" and their string number, so an item shows which one it is.
std::u16string Heading(UINT id) {
  // The id stays readable in every expected value: id 1774 gives "T1774", so a heading taken from
  // the wrong table shows up as a wrong number in the failure message.
  std::u16string s = u"T";
  for (char c : std::to_string(id)) s.push_back(static_cast<char16_t>(c));
  return s;
}

// A module directory of the test's own; with strings, its resource module
// holds strings 1770-1789.
class CoverModuleDir {
 public:
  // Without strings the directory stays empty, which is how a test gets a cover page with no
  // headings at all. The template is a local array because mkdtemp writes the chosen name into it.
  explicit CoverModuleDir(bool withStrings) {
    char tmpl[] = "/tmp/vor-fxc-XXXXXX";
    EXPECT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    if (!withStrings) return;
    std::vector<std::pair<UINT, std::u16string>> strings;
    for (UINT id = 1770; id <= 1789; ++id) strings.emplace_back(id, Heading(id));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(RSM_Build(strings, &bytes));
    FILE* f = std::fopen(File().c_str(), "wb");
    EXPECT_NE(nullptr, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The file goes first because rmdir only removes an empty directory. In a directory made without
  // strings there is no file to remove, and the failed remove is ignored.
  ~CoverModuleDir() {
    std::remove(File().c_str());
    rmdir(dir_.c_str());
  }
  const std::string& Path() const { return dir_; }

 private:
  std::string File() const { return dir_ + "/vorres.krs"; }
  std::string dir_;
};

// Switches the directory the headings come from. All references to the resource module are given
// back before the new directory is set, and the remembered directory is dropped after it, so that
// the next heading is looked up afresh instead of coming from the previous test's module.
void UseModuleDir(const std::string& dir) {
  while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
  SYSI_SetModuleDirectory(dir);
  sys_ForgetModuleDirectory();
}

// The destination record as the driver's list reader fills it.
struct Destination {
  // Zero-filled, so a text shorter than its field is followed by its terminator without any setter
  // writing one.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kGfxFaxDestinationSize, 0);
  // Stores the low byte first, at a byte offset and not at a unit index.
  void U16(size_t at, uint16_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Writes just the characters given, with no terminator and no clearing: a shorter text written
  // over a longer one keeps the longer one's tail. A text that fills its field ends where the next
  // field starts, for instance a number of 129 units from byte 2 ends at 260, where the line type
  // lies.
  void Text(size_t at, const std::u16string& t) {
    for (size_t i = 0; i < t.size(); ++i) U16(at + 2 * i, t[i]);
  }
  void Kind(uint16_t k) { U16(0, k); }
  void Number(const std::u16string& t) { Text(2, t); }
  void LineType(uint16_t t) { U16(260, t); }
  void Name(const std::u16string& t) { Text(262, t); }
  void Company(const std::u16string& t) { Text(344, t); }
  void Subject(const std::u16string& t) { Text(kGfxFaxSubjectAt, t); }
  void Comment(const std::u16string& t) { Text(kGfxFaxCommentAt, t); }
};

// Clears the field before copying, so a second Put leaves nothing of the first. A text of N or
// more units fills the field and leaves no terminator, which the option records allow.
template <size_t N>
void Put(char16_t (&field)[N], const std::u16string& text) {
  std::fill(field, field + N, u'\0');
  std::copy(text.begin(), text.begin() + static_cast<ptrdiff_t>(std::min(text.size(), N)), field);
}

struct Item {
  int x, y, size;
  std::u16string text;
  // The font kind is not compared here, since Build already expects 1 for every item of the page.
  bool operator==(const Item& o) const { return x == o.x && y == o.y && size == o.size && text == o.text; }
};

// Lets gtest print an item when a comparison fails; characters outside ASCII appear as a question
// mark, so two different Japanese texts print alike.
std::ostream& operator<<(std::ostream& os, const Item& i) {
  std::string t;
  for (char16_t c : i.text) t.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return os << "(" << i.x << ", " << i.y << ", " << i.size << ", \"" << t << "\")";
}

// Where right-aligned text starts: half an em a byte, in exact arithmetic
// (size/10 pt × 127/360 mm a point × 10).
int RightX(int x, int size, int bytes) { return x - size * 127 * bytes / 720; }
// The size that fits a number of bytes into 107 mm: 107/bytes × 2 × 72/2.54.
int FitSize(int bytes) { return 1540800 / (254 * bytes); }

// Each test starts from the same complete cover page, changes the fields it is about and compares
// the items built from it. The texts differ from field to field, so an item in the wrong place can
// be told by its text.
class CoverText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sys_CreateLocks(); }
  // The number prefix flag stays 0 here, so the default page shows the bare number. The two dial
  // prefixes begin with the line type that selects them: "2#" for type 2, "1#" for type 1.
  void SetUp() override {
    ASSERT_TRUE(CP_SetAnsiCodePage(1252));
    UseModuleDir(strings_.Path());
    Put(cover_.date, u"1217");
    cover_.firstSelector = 1;
    cover_.secondSelector = 2;
    Put(cover_.recipientName, u"Own");
    Put(cover_.senderName, u"Bob");
    Put(cover_.senderText, u"Hello");
    Put(cover_.senderFax, u"555");
    Put(cover_.senderPhone, u"666");
    Put(send_.firstDialPrefix, u"2#");
    Put(send_.secondDialPrefix, u"1#");
    dest_.LineType(1);
    dest_.Name(u"Ann");
    dest_.Company(u"Acme");
    dest_.Number(u"0123");
    dest_.Subject(u"Subj");
    dest_.Comment(u"Note");
  }
  // Runs before the members are destroyed, so the module is released while its directory still
  // exists. Resetting the code page keeps a test that switched to 932 from affecting the next one.
  void TearDown() override {
    UseModuleDir("");
    CP_SetAnsiCodePage(0);
  }

  std::vector<Item> Build() { return Build(dest_.bytes.data(), &cover_, &send_); }
  // Builds a page and reduces its items to what the tests compare. It also checks on every call
  // what must hold for any input: the return value, the count's limit, the font and the size of
  // the block.
  static std::vector<Item> Build(const uint8_t* dest, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send) {
    SYS_MARK_TEXT* items = nullptr;
    // Starts above the limit of 40, so a call that leaves the count unwritten fails the check
    // below.
    uint32_t count = 99;
    EXPECT_EQ(1, sys_BuildMarkTexts(dest, cover, send, &items, &count));
    EXPECT_NE(nullptr, items);
    EXPECT_LE(count, kSysMarkTextMax);
    std::vector<Item> out;
    for (uint32_t i = 0; i < count && items != nullptr; ++i) {
      EXPECT_EQ(1, items[i].fontKind);
      out.push_back({items[i].x, items[i].y, items[i].size, items[i].text});
    }
    // Room for every item, and the unused ones stay zero.
    if (items != nullptr) {
      // The block has its full size however few items are used: 40 items of 266 bytes, 10640 in
      // all.
      EXPECT_EQ(kSysMarkTextMax * sizeof(SYS_MARK_TEXT), GlobalSize(items));
      for (uint32_t i = count; i < kSysMarkTextMax; ++i) EXPECT_EQ(0, items[i].text[0]);
    }
    // The block belongs to the caller; the texts were copied into strings above, so nothing
    // returned refers to it.
    GlobalFree(items);
    return out;
  }
  // The texts of the recipient block: after the two heading items, up to the
  // sender's heading.
  std::vector<std::u16string> RecipientTexts() {
    std::vector<std::u16string> out;
    const std::vector<Item> items = Build();
    // Skipping two items relies on the page having both its top heading and a date, as SetUp
    // arranges. The sender's heading is T1780 or T1781, depending on the layout variant, and no
    // recipient heading (T1770 to T1779) starts with "T178".
    for (size_t i = 2; i < items.size() && items[i].text.rfind(u"T178", 0) != 0; ++i) out.push_back(items[i].text);
    return out;
  }

  CoverModuleDir strings_{true};
  Destination dest_;
  SYS_COVER_OPTIONS cover_{};
  SYS_SEND_OPTIONS send_{};
};

TEST_F(CoverText, BothLayoutVariantsPlaceEveryText) {
  // The items are in the order the page yields them, with y already moved up where an entry asks
  // for it. For the first one, five bytes at size 100 take 100 × 127 × 5 / 720 = 88 units, so the
  // text that ends at 1750 starts at 1662.
  const std::vector<Item> first = {
      {RightX(1750, 100, 5), 518, 100, u"T1774"}, {RightX(1397, 100, 4), 518, 100, u"1217"},
      {350, 680, 110, u"T1776"},                  {680, 669, 145, u"Ann"},
      {1708, 676, 120, u"T1770"},                 {680, 762, 90, u"Acme"},
      {RightX(1750, 90, 5), 762, 90, u"T1773"},   {350, 870, 90, u"T1778"},
      {680, 864, 120, u"0123"},                   {350, 1021, 110, u"T1780"},
      {680, 1010, 145, u"Bob"},                   {680, 1101, 90, u"Hello"},
      {350, 1335, 90, u"T1782"},                  {680, 1323, 140, u"555"},
      {350, 1418, 90, u"T1784"},                  {680, 1406, 140, u"666"},
      {350, 1650, 100, u"T1786"},                 {680, 1640, 130, u"Subj"},
      {350, 1744, 90, u"T1788"},                  {680, 1744, 110, u"Note"}};
  EXPECT_EQ(first, Build());
  // The second variant has no selector texts and its own headings.
  const std::vector<Item> second = {
      {RightX(1750, 100, 5), 518, 100, u"T1775"}, {RightX(1715, 100, 4), 518, 100, u"1217"},
      {350, 680, 110, u"T1777"},                  {680, 669, 145, u"Ann"},
      {680, 762, 90, u"Acme"},                    {350, 870, 90, u"T1779"},
      {680, 864, 120, u"0123"},                   {350, 1021, 110, u"T1781"},
      {680, 1010, 145, u"Bob"},                   {680, 1101, 90, u"Hello"},
      {350, 1335, 90, u"T1783"},                  {680, 1323, 140, u"555"},
      {350, 1418, 90, u"T1785"},                  {680, 1406, 140, u"666"},
      {350, 1650, 100, u"T1787"},                 {680, 1640, 130, u"Subj"},
      {350, 1744, 90, u"T1789"},                  {680, 1744, 110, u"Note"}};
  // Any value but 0 selects the second tables, so 3 serves as well as 1. The selectors are still 1
  // and 2 from SetUp, yet this variant shows neither text, and its date ends at 1715 instead of
  // 1397.
  cover_.layoutVariant = 3;
  EXPECT_EQ(second, Build());
}

TEST_F(CoverText, RecipientBlockFollowsTheOptionsAndTheDestination) {
  struct Case {
    const char* what;
    uint16_t own, kind, lineType, prefix, firstSelector, secondSelector;
    std::vector<std::u16string> want;
  } cases[] = {
      {"own recipient: heading and name only", 1, 0, 1, 1, 1, 1, {u"T1776", u"Own"}},
      {"flag values other than 1 are not own", 2, 0, 1, 0, 0, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"0123"}},
      {"kind 1: no number heading, no number", 0, 1, 1, 1, 2, 1,
       {u"T1776", u"Ann", u"T1771", u"Acme", u"T1772"}},
      {"selectors outside 1 and 2 show nothing", 0, 0, 1, 0, 3, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"0123"}},
      {"line type 1 takes the second prefix", 0, 0, 1, 1, 0, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"1#0123"}},
      {"line type 2 takes the first prefix", 0, 0, 2, 1, 0, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"2#0123"}},
      {"other line types have no prefix", 0, 0, 3, 1, 0, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"0123"}},
      {"prefix flag off", 0, 0, 1, 2, 0, 0, {u"T1776", u"Ann", u"Acme", u"T1778", u"0123"}},
  };
  // Every option is set in each round because the fixture keeps its values between cases. The
  // first selector gives T1770 or T1771 for 1 or 2, the second T1772 or T1773. An own recipient
  // suppresses them along with the company and the number.
  for (const Case& c : cases) {
    cover_.ownRecipient = c.own;
    dest_.Kind(c.kind);
    dest_.LineType(c.lineType);
    cover_.numberPrefix = c.prefix;
    cover_.firstSelector = c.firstSelector;
    cover_.secondSelector = c.secondSelector;
    EXPECT_EQ(c.want, RecipientTexts()) << c.what;
  }
}

TEST_F(CoverText, LongNumbersAreSetSmallerToFit) {
  // The size changes at 52 bytes, prefix included: 49 digits and "1#" make 51 and keep size 120,
  // 50 digits make 52 and get 1540800 / (254 × 52) = 116. At 51 bytes the formula would already
  // give 118, so the limit is a rule of its own and not merely the smaller of two sizes.
  struct Case {
    size_t digits;
    uint16_t prefix;  // the number-prefix flag; the prefix "1#" is two bytes
    int wantSize;
  } cases[] = {{51, 0, 120}, {52, 0, FitSize(52)}, {60, 0, 101}, {49, 1, 120}, {50, 1, FitSize(52)},
               {129, 0, FitSize(129)}};
  for (const Case& c : cases) {
    // Blanks the whole field first, because Text writes no terminator: after the 60 digits of one
    // case, the 49 of the next would otherwise still read as 60.
    dest_.Number(std::u16string(129, u'\0'));
    dest_.Number(std::u16string(c.digits, u'7'));
    cover_.numberPrefix = c.prefix;
    const std::vector<Item> items = Build();
    // The number is the one item on this baseline, so y alone finds it; its heading lies at 870.
    const auto number = std::find_if(items.begin(), items.end(), [](const Item& i) { return i.y == 864; });
    ASSERT_NE(items.end(), number) << c.digits;
    EXPECT_EQ(c.wantSize, number->size) << c.digits << " digits, prefix " << c.prefix;
    // The item keeps as much of the text as its field holds.
    EXPECT_EQ(std::min<size_t>(c.digits + (c.prefix == 1 ? 2 : 0), kSysMarkTextChars - 1), number->text.size());
  }
  // Pins the helper to a value worked out by hand, 1540800 / 15240 = 101.1, so that an error in
  // FitSize cannot hide behind an equal error in the layout.
  EXPECT_EQ(101, FitSize(60));
}

TEST_F(CoverText, EveryCodeEightEntryShrinksOnItsByteCount) {
  // The sender's telephone shares the number's code: 26 double-byte
  // characters are 52 bytes of the code page, 26 of the field.
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  Put(cover_.senderPhone, std::u16string(26, u'\u3042'));
  const std::vector<Item> items = Build();
  const auto phone = std::find_if(items.begin(), items.end(), [](const Item& i) { return i.y == 1406; });
  ASSERT_NE(items.end(), phone);
  // 52 bytes give size 116 in place of the entry's 140. Counting characters would give 26, well
  // below the limit, and leave the size alone.
  EXPECT_EQ(FitSize(52), phone->size);
}

TEST_F(CoverText, LongTextsBreakIntoLinesAtTheirEntrysSteps) {
  // 20 short lines of comment: 16 shown, 49 apart.
  std::u16string comment;
  // Each line ends in its own letter, from a to t, so the comparison shows which lines were kept
  // and not just how many: the sixteenth and last is "linep".
  for (int k = 0; k < 20; ++k) comment += u"line" + std::u16string(1, static_cast<char16_t>(u'a' + k)) + u"\r\n";
  dest_.Comment(comment);
  // A company of 50 bytes: 40 and 10.
  dest_.Company(std::u16string(40, u'c') + u"0123456789");
  const std::vector<Item> items = Build();
  std::vector<Item> comments, companies;
  for (const Item& i : items) {
    // The column separates texts from headings: the comment's heading shares the baseline 1744 but
    // stands at x 350, and the selector text on the company's line starts far to the right.
    if (i.x == 680 && i.y >= 1744) comments.push_back(i);
    if (i.x == 680 && (i.y == 762 || i.y == 802)) companies.push_back(i);
  }
  ASSERT_EQ(16u, comments.size());
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(1744 + 49 * k, comments[static_cast<size_t>(k)].y);
    EXPECT_EQ(u"line" + std::u16string(1, static_cast<char16_t>(u'a' + k)), comments[static_cast<size_t>(k)].text);
  }
  const std::vector<Item> wantCompany = {{680, 762, 90, std::u16string(40, u'c')}, {680, 802, 90, u"0123456789"}};
  EXPECT_EQ(wantCompany, companies);
}

// The fullest page comes to exactly 40: 24 items before the comment, among them two company lines
// and five lines of sender text, then 16 comment lines. Another table entry, or a higher line
// limit in one, would exceed kSysMarkTextMax and lose the end of the comment.
TEST_F(CoverText, FullRecordsYieldExactlyTheArraysRoom) {
  std::u16string comment;
  for (int k = 0; k < 30; ++k) comment += u"x\r\n";
  dest_.Comment(comment);
  dest_.Company(std::u16string(83, u'c'));
  Put(cover_.senderText, std::u16string(208, u's'));
  const std::vector<Item> items = Build();
  ASSERT_EQ(kSysMarkTextMax, items.size());
  EXPECT_EQ((Item{680, 1744 + 49 * 15, 110, u"x"}), items.back());

  // An entry that would run past the array adds only what fits.
  auto* array = static_cast<SYS_MARK_TEXT*>(GlobalAlloc(GPTR, kSysMarkTextMax * sizeof(SYS_MARK_TEXT)));
  ASSERT_NE(nullptr, array);
  // At four bytes a line the 16-byte text makes four lines, within the entry's limit of five, but
  // only two slots are left. The first two lines are stored and the call still returns 1.
  const SYS_LAYOUT_ENTRY entry = {4, 0, 1, 0, 0, 90, 680, 1101, 4, 5, 40};
  uint32_t count = kSysMarkTextMax - 2;
  EXPECT_EQ(1, sys_LayoutTextItem(&entry, u"aaaabbbbccccdddd", array, &count));
  EXPECT_EQ(kSysMarkTextMax, count);
  EXPECT_EQ(std::u16string(u"aaaa"), array[38].text);
  EXPECT_EQ(std::u16string(u"bbbb"), array[39].text);
  // With the array already full the call still succeeds and the count stays at 40.
  EXPECT_EQ(1, sys_LayoutTextItem(&entry, u"eeee", array, &count));
  EXPECT_EQ(kSysMarkTextMax, count);
  GlobalFree(array);
}

TEST_F(CoverText, EmptyRecordsShowOnlyHeadingsAndNothingWithoutStrings) {
  const Destination empty;
  const SYS_COVER_OPTIONS noCover{};
  const SYS_SEND_OPTIONS noSend{};
  std::vector<std::u16string> texts;
  for (const Item& i : Build(empty.bytes.data(), &noCover, &noSend)) texts.push_back(i.text);
  // The even numbers are the first layout variant's headings. Empty texts yield no item, and
  // selectors of 0 add none, so eight headings are all that remains.
  EXPECT_EQ((std::vector<std::u16string>{u"T1774", u"T1776", u"T1778", u"T1780", u"T1782", u"T1784", u"T1786",
                                         u"T1788"}),
            texts);

  CoverModuleDir bare(false);
  UseModuleDir(bare.Path());
  EXPECT_TRUE(Build(empty.bytes.data(), &noCover, &noSend).empty());
}

TEST_F(CoverText, TextsTheCodePageCannotHoldAreLeftOut) {
  dest_.Name(u"\u3042");
  // One character outside the code page drops the whole text, the representable "Hi " included;
  // the other entries are not affected.
  Put(cover_.senderText, u"Hi \u3042");
  std::vector<std::u16string> texts;
  for (const Item& i : Build()) texts.push_back(i.text);
  EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), u"\u3042"));
  EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), u"Hi \u3042"));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"Acme"));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), u"Bob"));
}

// The records are heap blocks of their own, so reading past the last field, such as the sender's
// telephone, leaves the allocation, where a memory checker can notice it. Inside a record, a text
// running on would pick up the neighbouring field and fail the comparison.
TEST_F(CoverText, RecordTextsEndAtTheirFieldsWithoutTerminators) {
  // Every text field filled to its last unit; the words behind the prefixes
  // and the number hold characters a text running on would show.
  auto dest = std::make_unique<Destination>();
  dest->Number(std::u16string(129, u'n'));
  dest->LineType(1);
  dest->Name(std::u16string(41, u'm'));
  dest->Company(std::u16string(83, u'c'));
  dest->Subject(std::u16string(41, u's'));
  dest->Comment(std::u16string(671, u't'));
  auto cover = std::make_unique<SYS_COVER_OPTIONS>();
  std::memset(cover.get(), 0, sizeof *cover);
  std::fill(std::begin(cover->date), std::end(cover->date), u'9');
  std::fill(std::begin(cover->senderName), std::end(cover->senderName), u'N');
  std::fill(std::begin(cover->senderText), std::end(cover->senderText), u'X');
  std::fill(std::begin(cover->senderFax), std::end(cover->senderFax), u'F');
  std::fill(std::begin(cover->senderPhone), std::end(cover->senderPhone), u'P');
  cover->numberPrefix = 1;
  auto send = std::make_unique<SYS_SEND_OPTIONS>();
  std::fill(std::begin(send->secondDialPrefix), std::end(send->secondDialPrefix), u'1');
  // This word directly follows the six prefix characters, so a prefix read too far would put a Z
  // between the ones and the number.
  send->secondPrefixWord = u'Z';
  send->prefixFlags = u'Z';

  const std::vector<Item> items = Build(dest->bytes.data(), cover.get(), send.get());
  // Finds an item by its position. A text that is absent compares as "(none)", which reads better
  // in a failure than an empty string.
  auto text = [&](int x, int y) {
    for (const Item& i : items)
      if (i.x == x && i.y == y) return i.text;
    return std::u16string(u"(none)");
  };
  EXPECT_EQ(u"99999", text(RightX(1397, 100, 5), 518));
  EXPECT_EQ(std::u16string(41, u'm'), text(680, 669));
  EXPECT_EQ(std::u16string(40, u'c'), text(680, 762));
  EXPECT_EQ(std::u16string(40, u'c'), text(680, 802));
  // Six prefix characters leave room for 122 of the number's 129 before the item's 128 are used
  // up.
  EXPECT_EQ(std::u16string(6, u'1') + std::u16string(122, u'n'), text(680, 864));
  EXPECT_EQ(std::u16string(41, u'N'), text(680, 1010));
  EXPECT_EQ(std::u16string(31, u'F'), text(680, 1323));
  EXPECT_EQ(std::u16string(31, u'P'), text(680, 1406));
  EXPECT_EQ(std::u16string(41, u's'), text(680, 1640));
  // The 671 characters would need 17 lines of 40; the sixteenth is the last one shown and is still
  // full.
  EXPECT_EQ(std::u16string(40, u't'), text(680, 1744 + 49 * 15));
  EXPECT_EQ(std::u16string(40, u'X'), text(680, 1101 + 40 * 4));
}

TEST_F(CoverText, RightAlignedTextEndsAtItsX) {
  // The byte count is given separately because it differs from the character count in 932: two
  // kana are four bytes, and "a" with one kana is three.
  struct Case {
    UINT codePage;
    uint16_t size;
    std::u16string text;
    int bytes;  // its length in the code page
  } cases[] = {{1252, 100, u"T", 1},          {1252, 100, u"Facsimile", 9}, {1252, 90, u"0123456789ab", 12},
               {1252, 145, u"\u00e9t\u00e9", 3}, {932, 100, u"\u3042\u3044", 4}, {932, 120, u"a\u3042", 3}};
  for (const Case& c : cases) {
    ASSERT_TRUE(CP_SetAnsiCodePage(c.codePage));
    // With maxLines at 1 the text is never split, so a width of 0 does no harm here.
    const SYS_LAYOUT_ENTRY entry = {1, 0, 1, kSysRightAligned, 0, c.size, 1750, 518, 0, 1, 0};
    SYS_MARK_TEXT items[kSysMarkTextMax] = {};
    uint32_t count = 0;
    ASSERT_EQ(1, sys_LayoutTextItem(&entry, c.text.c_str(), items, &count));
    ASSERT_EQ(1u, count);
    // For "Facsimile" at size 100, 100 × 127 × 9 / 720 is 158.75, cut to 158, so the text starts
    // at 1592.
    EXPECT_EQ(RightX(1750, c.size, c.bytes), items[0].x) << c.bytes << " bytes at size " << c.size;
    EXPECT_EQ(518, items[0].y);
  }
  // Baseline-adjusted entries move up by 0.86 em.
  const SYS_LAYOUT_ENTRY raised = {1, 0, 2, 0, kSysBaselineAdjusted, 100, 350, 518, 0, 1, 0};
  SYS_MARK_TEXT items[kSysMarkTextMax] = {};
  uint32_t count = 0;
  ASSERT_EQ(1, sys_LayoutTextItem(&raised, u"x", items, &count));
  // An em at size 100 is 100 × 254 / 720 = 35.3 units, and 0.86 of it is 30 after cutting.
  EXPECT_EQ(518 - 30, items[0].y);
  EXPECT_EQ(2, items[0].fontKind);
}

struct SplitCase {
  const char* what;
  UINT codePage;
  std::u16string text;
  uint32_t width, maxLines;
  std::vector<std::u16string> want;
};

TEST_F(CoverText, SplittingCountsBytesAndKeepsDoubleBytePairsWhole) {
  const std::u16string a = u"\u3042";  // two bytes in 932
  std::u16string twenty;
  for (int k = 0; k < 20; ++k) twenty += u"L\r\n";
  // In the boundary case 39 single bytes and a pair would make 41, so the pair opens the second
  // line. In the 127-byte cases the line of 200 bytes is used up as a whole: what the cut removes
  // is lost and does not move to a second line. A width of 1 still places each pair on a line of
  // its own, after an empty first line.
  const SplitCase cases[] = {
      {"50 bytes at 40", 1252, std::u16string(50, u'a'), 40, 2, {std::u16string(40, u'a'), std::u16string(10, u'a')}},
      {"an exact fit is one line", 1252, std::u16string(40, u'a'), 40, 2, {std::u16string(40, u'a')}},
      {"the rest past the last line is dropped", 1252, std::u16string(100, u'a'), 40, 2,
       {std::u16string(40, u'a'), std::u16string(40, u'a')}},
      {"CR LF ends lines, empty ones too", 1252, u"a\r\n\r\nb", 40, 5, {u"a", u"", u"b"}},
      {"a lone CR or LF is text", 1252, u"a\rb\nc", 40, 5, {u"a\rb\nc"}},
      {"a trailing CR LF adds no line", 1252, u"a\r\n", 40, 5, {u"a"}},
      {"20 lines, 16 kept", 1252, twenty, 40, 16, std::vector<std::u16string>(16, u"L")},
      {"a lead byte at the boundary moves on", 932, std::u16string(39, u'a') + a + u"b", 40, 2,
       {std::u16string(39, u'a'), a + u"b"}},
      {"pairs fill a line exactly", 932, std::u16string(21, a[0]), 40, 2,
       {std::u16string(20, a[0]), a}},
      {"200 bytes are cut at 127", 1252, std::u16string(200, u'z'), 200, 2, {std::u16string(127, u'z')}},
      {"a cut never halves a pair", 932, std::u16string(100, a[0]), 200, 2, {std::u16string(63, a[0])}},
      {"a width too small for a pair", 932, a + a, 1, 3, {u"", a, a}},
  };
  for (const SplitCase& c : cases) {
    ASSERT_TRUE(CP_SetAnsiCodePage(c.codePage));
    // Exactly maxLines long, as the splitter's contract asks, so one line too many would be
    // written outside the vector.
    std::vector<SYS_TEXT_LINE> lines(c.maxLines);
    uint32_t count = 99;
    ASSERT_EQ(1, sys_SplitTextLines(c.text.c_str(), c.width, c.maxLines, lines.data(), &count)) << c.what;
    std::vector<std::u16string> got;
    for (uint32_t k = 0; k < count; ++k) got.emplace_back(lines[k].text);
    EXPECT_EQ(c.want, got) << c.what;
  }
}

TEST_F(CoverText, SplittingAndStoringRefuseWhatTheyCannotHold) {
  SYS_TEXT_LINE lines[2] = {};
  uint32_t count = 99;
  EXPECT_EQ(0, sys_SplitTextLines(u"abc", 40, 0, lines, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, sys_SplitTextLines(nullptr, 40, 2, lines, &count));
  EXPECT_EQ(0, sys_SplitTextLines(u"abc", 40, 2, nullptr, &count));
  // The split fails as a whole; no substitute character is stored.
  EXPECT_EQ(0, sys_SplitTextLines(u"\u3042", 40, 2, lines, &count)) << "not a character of 1252";
  EXPECT_EQ(0u, count);

  count = 2;
  EXPECT_EQ(0, sys_StoreTextLine("ab", 2, lines, 2, &count)) << "no slot left";
  count = 0;
  ASSERT_TRUE(CP_SetAnsiCodePage(932));
  // 0x82 is a lead byte in 932 and means nothing without its second byte.
  EXPECT_EQ(0, sys_StoreTextLine("\x82", 1, lines, 2, &count)) << "half a character";
  EXPECT_EQ(0u, count);
  // A line cut at 127 bytes whose last pair starts at byte 126 ends before it.
  const std::string line = std::string(126, 'a') + "\x82\xa0";
  ASSERT_EQ(1, sys_StoreTextLine(line.data(), line.size(), lines, 2, &count));
  EXPECT_EQ(std::u16string(126, u'a'), lines[0].text);

  // A pointer that is neither null nor valid, so the check for null below proves the failed call
  // cleared it. It is only compared, never read through.
  SYS_MARK_TEXT* items = reinterpret_cast<SYS_MARK_TEXT*>(1);
  uint32_t n = 5;
  EXPECT_EQ(0, sys_BuildMarkTexts(nullptr, &cover_, &send_, &items, &n));
  EXPECT_EQ(nullptr, items);
  EXPECT_EQ(0u, n);
  EXPECT_EQ(0, sys_BuildMarkTexts(dest_.bytes.data(), nullptr, &send_, &items, &n));
  EXPECT_EQ(0, sys_BuildMarkTexts(dest_.bytes.data(), &cover_, nullptr, &items, &n));
  EXPECT_EQ(0, sys_BuildMarkTexts(dest_.bytes.data(), &cover_, &send_, nullptr, &n));
  SYS_MARK_TEXT one[kSysMarkTextMax] = {};
  const SYS_LAYOUT_ENTRY entry = {1, 0, 1, 0, 0, 100, 350, 518, 0, 1, 0};
  n = 0;
  EXPECT_EQ(0, sys_LayoutTextItem(nullptr, u"a", one, &n));
  EXPECT_EQ(0, sys_LayoutTextItem(&entry, nullptr, one, &n));
  EXPECT_EQ(0, sys_LayoutTextItem(&entry, u"a", nullptr, &n));
  // Still 0 after three refused calls: a call that fails on a missing pointer does not advance the
  // count.
  EXPECT_EQ(0u, n);
}

}  // namespace
