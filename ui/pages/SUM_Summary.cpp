// Settings summaries.
#include "ui/pages/SUM_Summary.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Controls.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "platform/store/Registry.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Paper.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/model/DMD_PaperResolve.h"
#include "settings/store/USR_Stamp.h"
#include "settings/store/VST_Store.h"
#include "settings/store/USR_Margin.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "ui/CTL_Engine.h"
#include "ui/TXT_Items.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_File.h"
#include "ui/pages/FAV_Store.h"

namespace {

// A table entry: a heading (its resource string), or a setting line (its
// DDMID, with a label string in place of the setting's name when given),
// and the child table below it.
struct SUMENTRY {
  // 0 makes the entry a setting line read through id; another value is a heading's string. Code
  // that walks a table tests this field before it looks at id.
  int32_t stringId;  // kSumEnd ends a table
  DDMID id;
  // Null for a leaf. RunTimeChild may choose a different table for headings 5104, 5121 and 5317
  // and for settings 321, 334 and 36874, so go through it instead of reading this field directly.
  const SUMENTRY* child;
  // A label other than 0 also keeps Fill from treating an entry with children as a feature group.
  int32_t label;  // 0: none
};
// Tables carry no count, and the loops over them stop at this value. A table without End() would
// be read past its end.
constexpr int32_t kSumEnd = -3;
constexpr SUMENTRY End() { return SUMENTRY{kSumEnd, 0, nullptr, 0}; }
constexpr SUMENTRY L(DDMID id, const SUMENTRY* child = nullptr, int32_t label = 0) {
  return SUMENTRY{0, id, child, label};
}
// A heading keeps id 0 and so names no setting; comparisons of id must first check that stringId
// is 0.
constexpr SUMENTRY H(int32_t stringId, const SUMENTRY* child) { return SUMENTRY{stringId, 0, child, 0}; }

// The root table and its children.
constexpr SUMENTRY k36898[] = {L(388), L(438), End()};
constexpr SUMENTRY k36899[] = {L(453), End()};
// Also the fallback of RunTimeChild for group 36874 when the size unit mode is neither 1 nor 2.
constexpr SUMENTRY k36874Mode0[] = {L(332), L(333), L(388), End()};
constexpr SUMENTRY k36882[] = {L(1313), L(441), L(389), L(388), End()};
// A child table has to be defined above the table that takes its address. The 368xx entries are
// feature groups, which get their heading from the model rather than from a resource string.
constexpr SUMENTRY k5319[] = {L(8), L(265), L(36898, k36898), L(36899, k36899), L(36874, k36874Mode0),
                              L(36882, k36882), End()};
constexpr SUMENTRY k5147[] = {L(8), L(7), End()};
constexpr SUMENTRY k5148[] = {L(327), L(328), End()};
constexpr SUMENTRY k36868[] = {H(5147, k5147), H(5148, k5148), L(437), L(342), L(343), L(445), L(1329), End()};
// The variant for option classes other than 2 and 3. For class 0 it is chosen as well, but
// HeadingShown then hides the heading.
constexpr SUMENTRY k5317[] = {L(334), H(5319, k5319), L(16), L(320), L(18), L(341), L(445), L(36868, k36868),
                              L(444), L(331), L(270), L(12), End()};
constexpr SUMENTRY k5130[] = {L(274), L(282), L(278), End()};
constexpr SUMENTRY k5127[] = {L(275), L(283), L(279), End()};
constexpr SUMENTRY k5128[] = {L(276), L(284), L(280), End()};
constexpr SUMENTRY k5129[] = {L(277), L(285), L(281), End()};
constexpr SUMENTRY k5117[] = {L(1314), H(5130, k5130), H(5127, k5127), H(5128, k5128), H(5129, k5129), End()};
constexpr SUMENTRY k5123[] = {L(401), L(402), L(403), End()};
constexpr SUMENTRY k5124[] = {L(392), L(393), L(394), End()};
constexpr SUMENTRY k5125[] = {L(395), L(396), L(397), End()};
constexpr SUMENTRY k5126[] = {L(398), L(399), L(400), End()};
constexpr SUMENTRY k5118[] = {L(1315), H(5123, k5123), H(5124, k5124), H(5125, k5125), H(5126, k5126), End()};
constexpr SUMENTRY k5119[] = {L(286), L(287), L(288), L(1832), L(1833), End()};
constexpr SUMENTRY k5104[] = {L(270), L(1289), L(271), L(293), L(390), L(23), L(291), L(1346), H(5117, k5117),
                              H(5118, k5118), H(5119, k5119), End()};
constexpr SUMENTRY k36891[] = {L(321), L(437), L(294), L(1330), End()};
constexpr SUMENTRY k267[] = {L(267), L(1283), L(268), L(269), End()};
constexpr SUMENTRY k36881[] = {L(382), L(459), L(460), L(461), End()};
// Heading 5133 has no table below it: Fill hands its item to MarginTree, which inserts the papers
// and margins itself.
constexpr SUMENTRY k5110[] = {L(387), H(5133, nullptr), End()};
constexpr SUMENTRY k383[] = {L(383), End()};
constexpr SUMENTRY k36880[] = {L(267, k267), L(36881, k36881), H(5110, k5110), L(383, k383), End()};
constexpr SUMENTRY k5318[] = {L(7), L(295), L(264), L(1337), L(36891, k36891), L(262), L(1281), L(263),
                              L(36880, k36880), End()};
constexpr SUMENTRY k5132[] = {L(301), End()};
// Used while the text of setting 1857 is empty; otherwise k5121Bitmap takes its place under the
// same heading.
constexpr SUMENTRY k5121Text[] = {L(297), L(299), L(305, nullptr, 5131), L(306), L(307), L(308), L(300),
                                  H(5132, k5132), L(1287), L(302), L(303), L(1288), L(311), End()};
constexpr SUMENTRY k5121Bitmap[] = {L(297), L(1857), L(1287), L(303), L(1288), L(1856), End()};
constexpr SUMENTRY k5122[] = {L(1296), L(1297), L(1298), L(1299), L(1300), L(1301), L(351), L(352), L(353), L(354),
                              L(355), L(356), L(358, nullptr, 5131), L(359), L(360), L(361), L(373), End()};
constexpr SUMENTRY k36894[] = {H(5121, k5121Text), L(1286), L(336), L(339), L(1829), H(5122, k5122), End()};
constexpr SUMENTRY k5177[] = {L(457), L(1332), L(1324), L(11), L(1333), L(440), L(1321), L(1331), L(1336),
                              L(1344), L(1341), L(1350), L(1357), L(1371), L(1854), L(1318), L(1307), L(1310),
                              L(1316), L(454), L(455), L(1293), L(1294), L(1302), L(330), L(1319), L(443),
                              L(345), L(1325), L(386), L(1342), L(464), L(1343), L(1861), L(1348), L(1345),
                              L(1862), L(1351), L(1355), L(471), End()};
// 5147 is a setting here, while H(5147) in k36868 is a resource string. The two number ranges
// overlap, so L and H cannot be swapped for one another.
constexpr SUMENTRY k5120[] = {L(1334), L(1320), L(458), L(5146), L(5147), L(456), H(5177, k5177), End()};
constexpr SUMENTRY k36912[] = {L(1866), L(1867), L(1868), End()};
constexpr SUMENTRY k9400[] = {L(1803), L(1860), L(1859), L(36912, k36912), End()};
// 36894 is the one feature group at this level. When the model does not have that feature, Fill
// puts its children directly at the root.
constexpr SUMENTRY kRoot[] = {H(5317, k5317), H(5104, k5104), H(5318, k5318), L(36894, k36894),
                              H(5120, k5120), H(9400, k9400), End()};

// Children chosen by a value at run time.
constexpr SUMENTRY k321One[] = {L(296), L(1285), End()};
// The value of setting 321 picks the table: 1 gives k321One, 2 gives this one, and other values
// leave the line without children.
constexpr SUMENTRY k321Two[] = {L(322), L(446), L(323), L(1291), L(1292), L(324), L(1328), L(465), End()};
// The tables for values 1 to 4 of setting 334, in that order. The line of 334 itself is shown with
// its value, and these become its children.
constexpr SUMENTRY k334One[] = {L(5129), L(5130), L(335), L(1831), End()};
constexpr SUMENTRY k334Two[] = {L(5129), L(335), L(1831), End()};
constexpr SUMENTRY k334Three[] = {L(435), L(436), L(335), L(1831), End()};
constexpr SUMENTRY k334Four[] = {L(451), L(452), L(335), L(1831), End()};
constexpr SUMENTRY k5136[] = {L(410), L(414), L(412), End()};
constexpr SUMENTRY k5137[] = {L(411), L(447), L(413), End()};
// Modes 1 and 2 replace the two settings 332 and 333 of mode 0 by three pairs, 404 with 407, 405
// with 408 and 406 with 409, which SummaryLine also reads as label and option.
constexpr SUMENTRY k36874Mode1[] = {L(404), L(407), L(405), L(408), L(406), L(409), L(1834), H(5136, k5136),
                                    H(5137, k5137), End()};
constexpr SUMENTRY k36874Mode2[] = {L(404), L(1340), L(407), L(405), L(408), L(406), L(409), L(1834), End()};
constexpr SUMENTRY k5104Class2[] = {L(271), L(1314), L(1346), H(5130, k5130), H(5127, k5127), H(5128, k5128),
                                    H(5129, k5129), End()};
constexpr SUMENTRY k9447[] = {L(320), L(18), L(341), L(445), L(36868, k36868), L(448), L(449), L(450), End()};
constexpr SUMENTRY k5317Class2[] = {L(334), H(5319, k5319), L(16), H(9447, k9447), L(444), L(331), L(270), L(12),
                                    End()};
// Class 3 has no heading 5319 below it; 8, 265, 453 and 388 from that branch stand directly in
// this table.
constexpr SUMENTRY k5317Class3[] = {L(334), L(16), L(270), L(12), L(18), L(1349), L(8), L(265), L(453), L(388),
                                    End()};

// The order matters: PG_TextListText joins the values in this order and stops at the first 0 after
// a number. Its two callers here pass the count 20 as a literal, so a change of length has to
// reach them too.
constexpr DDMID kListIds[20] = {1834, 1835, 1836, 1837, 1838, 1839, 1840, 1841, 1842, 1843,
                                1844, 1845, 1846, 1847, 1848, 1849, 1850, 1851, 1852, 1853};
// With this capability MaskedLine takes the length of a secret from its stored, encoded
// counterpart instead of from the clear setting.
constexpr uint32_t kCapSecretsEncoded = 0x40000000;

// What the line builders share during one run, handed down by const reference. The pointers are
// borrowed from the caller, and nothing releases them through this struct.
struct SumFill {
  CTLCALLCTX* context;
  // 0 when page text is built instead of a tree; Insert and HasChildren need a real control here.
  HWND tree;
  UISESSION* session;
  CNFCONTEXT c;
  // Starts zeroed and must be filled by UTL_GetUnitsMode before lines are built, since names,
  // values and lengths are formatted with it.
  UNITSMODE units;
  // The number of the favorite whose stored margins MarginTree reads; with 0 it shows the default
  // margins.
  uint16_t number;
};

// 0 when it cannot be read.
uint32_t Number(const SumFill& f, DDMID id) {
  // A setting that holds 0 and one that cannot be read look the same here. SUM_DetailText has to
  // tell them apart and therefore calls FAV_NumberSetting itself.
  uint32_t v = 0;
  return FAV_NumberSetting(f.c.devmode, f.c.settings, id, &v) ? v : 0;
}

// Cuts at the first carriage return or line feed, so "Draft\r\nSaves toner" becomes "Draft". A
// null text gives an empty string.
std::u16string FirstLine(const char16_t* text) {
  std::u16string line(text != nullptr ? text : u"");
  const size_t cut = line.find_first_of(u"\r\n");
  if (cut != std::u16string::npos) line.resize(cut);
  return line;
}

// The buffer starts zeroed, so the result is empty when nothing is loaded; Fill relies on that to
// skip a heading without text. The text is limited to 255 characters.
std::u16string Res(int32_t id) {
  char16_t text[256] = {};
  sys_LoadString(static_cast<UINT>(id), text, 256);
  return text;
}

// The setting's name (its first line), or empty when the line is hidden.
bool Name(const SumFill& f, DDMID id, std::u16string* name) {
  char16_t text[kTxtNameChars] = {};
  // The null value asks for the setting's name; ValueText makes the same call with a value to get
  // the value's text.
  if (TXT_ValueText(0, CTX_ResModule(), &f.c, text, kTxtNameChars, id, nullptr, &f.units) == 0) return false;
  *name = FirstLine(text);
  // A leading "!" marks a name that is not to be shown. The empty test comes first, so the first
  // character is read only when there is one.
  return !name->empty() && (*name)[0] != u'!';
}

// The model's name of a feature that groups lines (most are no setting of
// their own), its first line, else the setting's name; false when there is
// none or it is hidden.
bool FeatureName(const SumFill& f, DDMID id, std::u16string* name) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  // Without a feature in the model the setting's own name decides, including whether it is hidden.
  if (ddd_GetFeature(f.c.model, id, &flags, &options, &title, &feature, &error) == 0) return Name(f, id, name);
  *name = FirstLine(title);
  // The title has been copied by now, so it need not outlive the record.
  ddd_ReleaseRecord(feature);
  return !name->empty() && (*name)[0] != u'!';
}

// Tells a feature the model lacks from one it hides. FeatureName returns false for both, but Fill
// treats them differently.
bool HasFeature(const SumFill& f, DDMID id) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  if (ddd_GetFeature(f.c.model, id, &flags, &options, &title, &feature, &error) == 0) return false;
  ddd_ReleaseRecord(feature);
  return true;
}

// Whether the setting differs from the value the model gives its feature.
bool Changed(const SumFill& f, DDMID id) {
  // Holds a pointer to text or the number itself in the pointer's bits, depending on type. It must
  // not be dereferenced before type has been checked.
  void* model = nullptr;
  uint8_t type = 0;
  uint16_t error = 0;
  // Without a value from the model there is nothing to compare with, so the setting counts as
  // unchanged.
  if (ddd_GetFeatureValueInfo(f.c.model, id, &model, &type, &error) == 0) return false;
  uint16_t itemType = 0;
  uint32_t size = 0;
  // Room for a number of up to eight bytes, aligned for it. Text settings are fetched separately
  // through FAV_TextSetting.
  alignas(8) BYTE raw[8] = {};
  bool changed = false;
  if (dma_GetValueEx(id, f.c.devmode, f.c.settings, &itemType, &size, raw) == DMA_OK) {
    if (itemType == DMA_TYPE_STRING) {
      // A text setting differs only from a model value that is text too; a number against a text,
      // in either direction, leaves changed false.
      changed = type == DMA_TYPE_STRING && model != nullptr &&
                FAV_TextSetting(f.c.devmode, f.c.settings, id) != std::u16string(static_cast<const char16_t*>(model));
    } else if (type != DMA_TYPE_STRING) {
      // A number comes as the value itself.
      const uint32_t wanted = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model));
      // The comparison uses the type of the setting, not that of the model value; a result of 1 is
      // taken as different.
      changed = ddd_CompareValues(itemType, raw, &wanted) == 1;
    }
  }
  // Has to come after the comparison, which may still read the model's text. The one return above
  // it is taken when no value was fetched.
  ddd_FreeTextValue(model, type);
  return changed;
}

// "*" for a change, the name, " : " and the value text.
std::u16string Line(bool changed, const std::u16string& name, const std::u16string& value) {
  // The star must stay the first character, because Fill looks for it there to decide whether a
  // line is marked. Line(true, "Copies", "2") gives "*Copies : 2".
  std::u16string line = changed ? u"*" : u"";
  line += name + u" : " + value;
  // Breaks become spaces here so that words stay apart; Insert would drop them and join the words.
  for (char16_t& ch : line)
    if (ch == u'\r' || ch == u'\n') ch = u' ';
  return line;
}

// Adds the text as the last child of parent and returns the new item, or 0 when the control
// refuses it. Since items are appended, the order of the tables is the order on screen.
HTREEITEM Insert(const SumFill& f, HTREEITEM parent, const std::u16string& text) {
  TVINSERTSTRUCTW in{};
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT;
  // Must live until SendMessageW returns, as the control reads pszText during the call. The
  // control keeps its own copy of the text, so a local string is enough.
  std::u16string joined;
  for (char16_t ch : text)
    if (ch != u'\n' && ch != u'\r') joined += ch;
  in.item.pszText = const_cast<LPWSTR>(joined.c_str());
  return static_cast<HTREEITEM>(SendMessageW(f.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

bool HasChildren(const SumFill& f, HTREEITEM item) {
  return SendMessageW(f.tree, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LPARAM>(item)) != 0;
}

// The value text of a generic line; false hides the line.
bool ValueText(const SumFill& f, DDMID id, std::u16string* value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, f.c.devmode, f.c.settings, &type, &size, raw) != DMA_OK) return false;
  const void* at = raw;
  const char16_t* text = nullptr;
  std::u16string copy;
  // For text the pointer goes to copy instead of raw, and copy is declared outside this block so
  // that it still exists when TXT_ValueText reads it.
  if (type == DMA_TYPE_STRING) {
    copy = FAV_TextSetting(f.c.devmode, f.c.settings, id);
    text = copy.c_str();
    at = text;
  }
  char16_t shown[kTxtNameChars] = {};
  if (TXT_ValueText(0, CTX_ResModule(), &f.c, shown, kTxtNameChars, id, at, &f.units) == 0) return false;
  *value = shown;
  return true;
}

// The name of a list's option, up to its last carriage return (the rest
// tells more of it).
std::u16string OptionName(const DDD_OPTION_ENTRY* option) {
  // A null option or a null name gives an empty string, which the callers show as an empty value.
  std::u16string name(option != nullptr && option->name != nullptr ? option->name : u"");
  // Searching from the end keeps earlier breaks: "A\rB\rC" becomes "A\rB", which Line then shows
  // as "A B". FirstLine would leave just "A".
  const size_t cut = name.rfind(u'\r');
  if (cut != std::u16string::npos) name.resize(cut);
  return name;
}

// A number with the setting's decimals; a length (length true) in the
// display unit, converted from tenths of a millimetre in inch display.
bool DisplayNumber(const SumFill& f, DDMID id, int32_t v, bool signedValue, bool length, std::u16string* value) {
  uint32_t decimals = 0;
  // The number of decimals depends on the unit as well as on the setting. When it is not known,
  // the number is shown whole.
  if (UTL_DecimalsOf(id, static_cast<int>(f.units.inches), &decimals) == 0) decimals = 0;
  // In millimetre display the value stays in tenths of a millimetre, and the decimals alone place
  // the point.
  if (length && f.units.inches != 0) v = UTL_ClampAdjust(v, id);
  // Tenths without a unit.
  if (id == 385) decimals = 1;
  char16_t* text = nullptr;
  // The call allocates the text, which is copied and then released with GlobalFree. On failure the
  // function returns without a value and the line is left out.
  if (UTL_FixedPointText(&text, decimals, signedValue ? 1 : 0, kUtlFixedText, v) == 0) return false;
  *value = text;
  GlobalFree(text);
  return true;
}

// A number as the page shows it: scaled for display, with its decimals,
// and the shifts and offsets in the display unit.
bool NumberText(const SumFill& f, DDMID id, uint16_t type, const BYTE* raw, std::u16string* value) {
  // Text and font records have no integer form, so they are refused before ddd_VariantToInt sees
  // the bytes.
  if (type == DMA_TYPE_STRING || type == DMA_TYPE_LOGFONT) return false;
  // The stored number is widened by its own type first and then scaled to what the page shows; the
  // signed test below needs the original type too.
  const int32_t v = CTL_ScaleValue(kCtlScaleToShown, id, type, ddd_VariantToInt(type, raw));
  const bool signedType = type == DMA_TYPE_SHORT || type == DMA_TYPE_LONG || type == DMA_TYPE_FONTLONG;
  // The settings converted as lengths. MarginTree calls DisplayNumber directly and passes its own
  // flags, so its margins are not listed here.
  const bool length = id == 268 || id == 269 || id == 324 || id == 460 || id == 461;
  return DisplayNumber(f, id, v, signedType, length, value);
}

// The value text of a tree line by the kind of the setting's list: the
// option of the value (1, 2), the one option (3), a number (4, and always
// for 306, 359 and 385), the text itself (6); other kinds hide the line.
// A setting without a list shows its item text.
bool TreeValue(const SumFill& f, DDMID id, std::u16string* value) {
  uint16_t type = 0;
  uint32_t size = 0;
  alignas(8) BYTE raw[8] = {};
  if (dma_GetValueEx(id, f.c.devmode, f.c.settings, &type, &size, raw) != DMA_OK) return false;
  // Decided before the list is built, so that these three show as numbers whatever list the model
  // has for them.
  if (id == 306 || id == 359 || id == 385) return NumberText(f, id, type, raw, value);
  const DDD_LIST_CONTEXT context{f.c.devmode, f.c.settings, nullptr, UTL_MeasureUnits(f.units)};
  // The list belongs to this function. The cases below leave through break rather than return, so
  // that ddd_ListFree is reached.
  DDD_OPTION_LIST* list = ddd_BuildOptionList(CTX_ResModule(), f.c.model, id, &context);
  if (list == nullptr) return ValueText(f, id, value);
  bool shown = true;
  switch (CTL_ListKind(list)) {
    case 1:
    case 2: {
      // Kept in a local string because sought may point into it until CTX_FindOption has returned.
      const std::u16string text = type == DMA_TYPE_STRING ? FAV_TextSetting(f.c.devmode, f.c.settings, id) : u"";
      const void* sought = type == DMA_TYPE_STRING ? static_cast<const void*>(text.c_str()) : raw;
      // Text is compared as text, while a number is looked up by the type of the list's values. A
      // value that is not in the list gives n below 0 and an empty text; the line still appears,
      // with its name and nothing after the colon.
      const int32_t n = CTX_FindOption(list, sought, type == DMA_TYPE_STRING ? type : list->valueType);
      *value = n >= 0 ? OptionName(ddd_ListGetEntryPtr(list, n)) : std::u16string();
      break;
    }
    case 3: *value = OptionName(ddd_ListGetEntryPtr(list, 0)); break;
    case 4: shown = NumberText(f, id, type, raw, value); break;
    case 6:
      // A three-valued list of numbers shares the kind.
      if (type == DMA_TYPE_STRING) *value = FAV_TextSetting(f.c.devmode, f.c.settings, id);
      else shown = ValueText(f, id, value);
      break;
    default: shown = false; break;
  }
  ddd_ListFree(list);
  return shown;
}

// The name of a line: its label string, else the setting's name.
bool LineName(const SumFill& f, DDMID id, int32_t label, std::u16string* name) {
  // With a label the setting's own name is not asked for, so a name hidden by "!" does not hide
  // such a line.
  if (label == 0) return Name(f, id, name);
  *name = Res(label);
  return true;
}

// Joins name, value and change mark for settings without special treatment. Both name and value
// must be available, otherwise line stays untouched and the setting is hidden.
bool GenericLine(const SumFill& f, DDMID id, int32_t label, std::u16string* line) {
  std::u16string name, value;
  if (!LineName(f, id, label, &name) || !TreeValue(f, id, &value)) return false;
  *line = Line(Changed(f, id), name, value);
  return true;
}

// A paper: with a paper store (8 only) the store's entry for the code, a
// user paper by its name and size in the display unit, else the generic
// line.
bool PaperLine(const SumFill& f, DDMID id, std::u16string* line) {
  const uint32_t code = Number(f, id);
  std::u16string name;
  // With a store, a paper it does not know hides the line; the generic text is not tried instead.
  if (id == 8 && f.c.model->valueStore != nullptr) {
    const auto paper = static_cast<uint16_t>(code);
    const char16_t* stored = nullptr;
    if (!Name(f, id, &name) || vst_FindEntry(f.c.model, kVstByCode, &paper, kVstWhatName, &stored) != 1 ||
        stored == nullptr)
      return false;
    *line = Line(Changed(f, id), name, stored);
    return true;
  }
  // The range is checked before the cast: 0x10101 cut to 16 bits would become 0x0101 and could
  // pass for a different paper.
  if (code <= 0xFFFF && dma_IsIndexedID(static_cast<uint16_t>(code)) != 0) {
    const auto paper = static_cast<uint16_t>(code);
    DMD_PAPER_SPEC spec{};
    char16_t paperName[kDmdUserNameBytes / 2] = {};
    if (!Name(f, id, &name) ||
        dmd_GetCustomPaper(f.c.devmode, f.c.settings, &paper, DMA_TYPE_USHORT, &spec, paperName) == 0)
      return false;
    // The spec just points at the local buffer, so paperName has to stay in scope until
    // dmd_FormatMeasure has returned.
    spec.name = paperName;
    const DMD_MEASURE_UNITS units = UTL_MeasureUnits(f.units);
    char16_t* measured = dmd_FormatMeasure(CTX_ResModule(), f.c.devmode, f.c.settings, &spec, &units);
    if (measured == nullptr) return false;
    *line = Line(Changed(f, id), name, measured);
    // Line has already copied the measured text; the allocation is released here because
    // dmd_FormatMeasure leaves it to the caller.
    GlobalFree(measured);
    return true;
  }
  return GenericLine(f, id, 0, line);
}

// A stamp's text, marked when it is not the default stamp's.
bool StampTextLine(const SumFill& f, DDMID id, std::u16string* line) {
  // Compares with the text of the stamp built from template 0 instead of calling Changed. The name
  // is a fixed string, so this line is not hidden by the setting's name.
  const std::u16string text = FAV_TextSetting(f.c.devmode, f.c.settings, id);
  STAMP_RECORD stamp{};
  usr_BuildStampFromTemplate(&stamp, 0);
  STAMP_FIELDS fields{};
  usr_StampToFields(&stamp, &fields);
  *line = Line(text != fields.text, Res(5131), text);
  return true;
}

// 1832 and 1833 tell the state of the switches beside them: the marks and
// names are the switches', the text is the default's, none, or the
// setting's own.
bool SwitchTextLine(const SumFill& f, DDMID id, std::u16string* line) {
  std::u16string name, value;
  if (id == 1832) {
    if (!Name(f, 1303, &name)) return false;
    // Switch 1303 off shows string 79 in place of the text, even when 1832 still holds one.
    value = Number(f, 1303) != 0 ? FAV_TextSetting(f.c.devmode, f.c.settings, 1832) : Res(79);
    *line = Line(Changed(f, 1303), name, value);
    return true;
  }
  if (!Name(f, 1304, &name)) return false;
  // The order decides: 1305 wins over 1304, so with 1305 on string 80 is shown even if 1304 is
  // off. The name comes from 1304, but the change mark from 1305.
  if (Number(f, 1305) != 0) value = Res(80);
  else if (Number(f, 1304) == 0) value = Res(79);
  else value = FAV_TextSetting(f.c.devmode, f.c.settings, 1833);
  *line = Line(Changed(f, 1305), name, value);
  return true;
}

// A password-type setting: every character shown as "*"; with the
// encoded form the length is that of the decoded text.
bool MaskedLine(const SumFill& f, DDMID id, std::u16string* line) {
  std::u16string name;
  if (!Name(f, id, &name)) return false;
  std::u16string value = FAV_TextSetting(f.c.devmode, f.c.settings, id);
  const DMA_MASKED_TEXT* masked = nullptr;
  // Looks for the pair in which this setting is the clear form. Without a pair, the length of the
  // setting's own text is used.
  for (const DMA_MASKED_TEXT& m : kDmaMaskedTexts)
    if (m.clear == id) masked = &m;
  if (masked != nullptr && UTL_HasCap(f.session, kCapSecretsEncoded) != 0) {
    const std::u16string stored = FAV_TextSetting(f.c.devmode, f.c.settings, masked->stored);
    char16_t* decoded = nullptr;
    // Emptied before decoding, so that a failed or missing stored form gives no stars instead of
    // the length of the clear setting.
    value.clear();
    if (!stored.empty() && sys_EncodeText(2, stored.c_str(), &decoded) != 0 && decoded != nullptr) value = decoded;
    // decoded starts as null and is released on both paths. Past this point just the length of
    // value is used, so no character of the text reaches the line.
    GlobalFree(decoded);
  }
  *line = Line(Changed(f, id), name, std::u16string(value.size(), u'*'));
  return true;
}

// Picks the table below an entry for the current settings and device. Null means a leaf. Fill asks
// this before it builds the line, because having a child decides how the entry is treated.
const SUMENTRY* RunTimeChild(const SumFill& f, const SUMENTRY& e) {
  if (e.stringId == 5121) return FAV_TextSetting(f.c.devmode, f.c.settings, 1857).empty() ? k5121Text : k5121Bitmap;
  if (e.stringId == 5104) return UTL_ModelClass(f.c.model) == 2 ? k5104Class2 : k5104;
  if (e.stringId == 5317) {
    // HeadingShown asks for the same class and hides heading 5317 when it is 0, so the fallback to
    // k5317 matters for the other values.
    const int cls = UTL_DeviceOptionClass(f.session, ddd_IsDeviceClass3or4(f.c.model), f.c.devmode, f.c.settings);
    return cls == 2 ? k5317Class2 : cls == 3 ? k5317Class3 : k5317;
  }
  // Headings without a run-time choice end here; below this point the entry is a setting and its
  // id is valid.
  if (e.stringId != 0) return e.child;
  switch (e.id) {
    case 321: {
      const uint32_t v = Number(f, 321);
      return v == 1 ? k321One : v == 2 ? k321Two : nullptr;
    }
    case 334: {
      const uint32_t v = Number(f, 334);
      return v == 1 ? k334One : v == 2 ? k334Two : v == 3 ? k334Three : v == 4 ? k334Four : nullptr;
    }
    case 36874: {
      // Stays 0, and so selects the mode 0 table, if the call does not set it.
      uint16_t mode = 0;
      UTL_GetSizeUnitMode(f.session, &mode);
      return mode == 1 ? k36874Mode1 : mode == 2 ? k36874Mode2 : k36874Mode0;
    }
    default: return e.child;
  }
}

// Conditions that hide a heading together with what is below it. A heading that passes can still
// be removed by Fill when nothing was inserted under it.
bool HeadingShown(const SumFill& f, int32_t id) {
  if (id == 5121) return !FAV_TextSetting(f.c.devmode, f.c.settings, 297).empty();
  if (id == 5317)
    return UTL_DeviceOptionClass(f.session, ddd_IsDeviceClass3or4(f.c.model), f.c.devmode, f.c.settings) != 0;
  if (id == 9400) return ddd_GetDeviceClass(f.c.model) == 4;
  return true;
}

void Fill(const SumFill& f, const SUMENTRY* table, HTREEITEM parent, bool* marked);

// The paper-margin subtree: each paper with the entry's four margins.
void MarginTree(const SumFill& f, HTREEITEM parent, bool* marked) {
  // The value of setting 7 selects which margins of a paper are read, both from the stored record
  // and from the defaults.
  const int layout = static_cast<int>(Number(f, 7));
  uint16_t flags = 0, error = 0;
  uint32_t papers = 0;
  const char16_t* title = nullptr;
  DDD_RECORD* feature = nullptr;
  // The feature is fetched for its option count alone, which bounds the loop over papers below.
  if (ddd_GetFeature(f.c.model, 8, &flags, &papers, &title, &feature, &error) != 1) return;
  ddd_ReleaseRecord(feature);
  HKEY key = 0;
  // The key is opened only when a favorite is given and its margin flag is set. Otherwise key
  // stays 0 and the defaults are shown for each paper.
  const bool stored = f.number != 0 && usr_ReadFavoriteMarginFlag(f.session->printer, f.c.model, f.number) != 0 &&
                      usr_OpenFavoriteMargins(f.session->printer, f.c.model, &key, f.number) == 1;
  // Options are numbered from 1, so the last one is papers itself. An option that cannot be read
  // is skipped without ending the loop.
  for (uint32_t n = 1; n <= papers; ++n) {
    DDD_OPTION_RECORD* option = nullptr;
    if (ddd_GetOptionRecord(f.c.model, 8, static_cast<uint16_t>(n), &option, &error) == 0 || option == nullptr) continue;
    uint32_t paper = 0;
    // At most two bytes go into the zeroed number, fewer if the block is smaller. With the
    // platform's little-endian order the bytes 09 00 give paper code 9.
    if (option->value != nullptr) std::memcpy(&paper, option->value, std::min<size_t>(GlobalSize(option->value), 2));
    const std::u16string paperName = FirstLine(option->name);
    // Code and name have been copied out before this, since the record is not available
    // afterwards.
    ddd_FreeOptionRecord(&option);
    uint32_t record[4];  // top, bottom, right, left
    // The margins are stored under the paper code written in decimal, for example "9" for code 9.
    const std::string digits = std::to_string(paper);
    const std::u16string valueName(digits.begin(), digits.end());
    // Falls back paper by paper: a favorite may hold margins for some papers and show the defaults
    // for the rest.
    if (!stored || usr_ReadMarginValue(key, valueName.c_str(), layout, record) != 1)
      usr_DefaultMarginRecord(record, layout);
    const HTREEITEM item = Insert(f, parent, paperName);
    bool paperMarked = false;
    // Puts the record, kept as top, bottom, right, left, into display order: left, right, top,
    // bottom. The indexes 3, 2, 0, 1 must follow the layout of record.
    const struct {
      DDMID id;
      uint32_t value;
    } margins[] = {{1825, record[3]}, {1826, record[2]}, {1827, record[0]}, {1828, record[1]}};
    for (const auto& m : margins) {
      std::u16string name, shown;
      if (!Name(f, m.id, &name) ||
          !DisplayNumber(f, m.id, static_cast<int32_t>(m.value), true, true, &shown))
        continue;
      shown += u" " + Res(f.units.inches != 0 ? kUtlUnitInch : kUtlUnitMm);
      void* model = nullptr;
      uint8_t type = 0;
      bool changed = false;
      if (ddd_GetFeatureValueInfo(f.c.model, m.id, &model, &type, &error) != 0) {
        // The margin comes from the record and not from the devmode that Changed reads, so it is
        // compared with the model's number here, in stored units and before any conversion for
        // display.
        if (type != DMA_TYPE_STRING) changed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model)) != m.value;
        ddd_FreeTextValue(model, type);
      }
      paperMarked = paperMarked || changed;
      Insert(f, item, Line(changed, name, shown));
    }
    if (paperMarked) {
      // Sent after the margins have been inserted, because an item without children has nothing to
      // expand. Papers without a changed margin stay closed.
      SendMessageW(f.tree, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(item));
      *marked = true;
    }
  }
  if (key != 0) RegCloseKey(key);
}

// The line of one setting entry; false hides it.
bool SettingLine(const SumFill& f, const SUMENTRY& e, std::u16string* line, std::vector<std::u16string>* more) {
  const DDMID id = e.id;
  switch (id) {
    case 11:
      // With 1324 at 0 the line depends on the model giving a value for feature 11. The value is
      // fetched merely to test that and is freed at once.
      if (Number(f, 1324) == 0) {
        void* value = nullptr;
        uint8_t type = 0;
        uint16_t error = 0;
        if (ddd_GetFeatureValueInfo(f.c.model, 11, &value, &type, &error) == 0) return false;
        ddd_FreeTextValue(value, type);
      }
      return GenericLine(f, id, e.label, line);
    case 23: {
      uint16_t level = 0;
      // The call's result decides whether the line is shown; level is required by the call and not
      // used.
      return sys_CheckOSLevel(&level) == 1 && GenericLine(f, id, e.label, line);
    }
    case 301: {
      std::u16string name;
      // The line holds the name alone, and the three colour parts go to more, which Fill inserts
      // as children. Red is the low byte: 0x336699 gives R : 153, G : 102, B : 51.
      const uint32_t colour = Number(f, 301);
      if (!Name(f, id, &name)) return false;
      *line = name;
      const char16_t* parts[3] = {u"R", u"G", u"B"};
      for (int i = 0; i < 3; ++i) {
        const std::string digits = std::to_string((colour >> (8 * i)) & 0xFF);
        more->push_back(std::u16string(parts[i]) + u" : " + std::u16string(digits.begin(), digits.end()));
      }
      return true;
    }
    case 8:
    case 262:
      return PaperLine(f, id, line);
    case 303:
      // 303 is shown while 1288 is 0 and hidden otherwise.
      return Number(f, 1288) == 0 && GenericLine(f, id, e.label, line);
    case 305:
    case 358:
      return StampTextLine(f, id, line);
    case 1832:
    case 1833:
      return SwitchTextLine(f, id, line);
    case 436:
    case 5130:
      return MaskedLine(f, id, line);
    // One line stands for the whole list of twenty settings, with its numbers joined by commas. It
    // carries no change mark. An empty list still shows the name.
    case 1834: {
      std::u16string name;
      char16_t text[128] = {};
      if (!Name(f, id, &name) || PG_TextListText(text, 128, 0, f.c.devmode, kListIds, 20) != 1) return false;
      *line = Line(false, name, text);
      return true;
    }
    // Shown by its name alone, without a value or a change mark.
    case 1854: {
      std::u16string name;
      if (!Name(f, id, &name)) return false;
      *line = name;
      return true;
    }
    default:
      // Any other secret the tree may come to show is masked as well.
      return dma_IsSecretID(id) != 0 ? MaskedLine(f, id, line) : GenericLine(f, id, e.label, line);
  }
}

// Walks a table and inserts what applies below parent, calling itself for child tables. It sets
// *marked when a line inserted here or deeper is changed, but does not clear it, so the caller
// starts with false.
void Fill(const SumFill& f, const SUMENTRY* table, HTREEITEM parent, bool* marked) {
  for (const SUMENTRY* e = table; e != nullptr && e->stringId != kSumEnd; ++e) {
    const SUMENTRY* child = RunTimeChild(f, *e);
    HTREEITEM item = 0;
    bool lineMarked = false;
    if (e->stringId != 0) {
      const std::u16string heading = Res(e->stringId);
      if (heading.empty() || !HeadingShown(f, e->stringId)) continue;
      item = Insert(f, parent, heading);
      if (item == 0) continue;
      // MarginTree reports through lineMarked, which is why heading 5133 has its own test when
      // items are expanded below.
      if (e->stringId == 5133) MarginTree(f, item, &lineMarked);
    } else if (child != nullptr && e->label == 0 && e->id != 321 && e->id != 334) {
      std::u16string name;
      if (!FeatureName(f, e->id, &name)) {
        // A group the model does not have leaves its settings to the group
        // above, so that none the model has is lost with it; a group the
        // model hides takes them along.
        if (!HasFeature(f, e->id)) {
          // A setting the group above shows itself is not shown twice.
          std::vector<SUMENTRY> kept;
          // Copies the group's entries except plain settings that the current table lists too.
          // Headings and entries with a child are kept, because the comparison covers leaves
          // alone.
          for (const SUMENTRY* c = child; c->stringId != kSumEnd; ++c) {
            bool twice = false;
            for (const SUMENTRY* t = table; c->stringId == 0 && c->child == nullptr && t->stringId != kSumEnd; ++t)
              twice = twice || (t->stringId == 0 && t->id == c->id);
            if (!twice) kept.push_back(*c);
          }
          // The copy needs its own end entry for the walk. It lives for this one call, which is
          // long enough because the nested Fill keeps no pointer to it.
          kept.push_back(End());
          bool below = false;
          // The same parent is passed on, so the settings appear in the place where the group
          // would have stood.
          Fill(f, kept.data(), parent, &below);
          *marked = *marked || below;
        }
        // Reached both for a missing group, whose settings were just inserted, and for a hidden
        // one, whose settings are left out.
        continue;
      }
      item = Insert(f, parent, name);
    } else {
      std::u16string line;
      std::vector<std::u16string> more;
      // A hidden 321 or 334 takes its run-time children with it, as they are inserted further
      // down.
      if (!SettingLine(f, *e, &line, &more)) continue;
      item = Insert(f, parent, line);
      if (item == 0) continue;
      for (const std::u16string& m : more) Insert(f, item, m);
      // Reads back the star that Line puts in front of a changed setting.
      lineMarked = !line.empty() && line[0] == u'*';
    }
    if (item == 0) continue;
    bool below = false;
    // Children go in before the item is judged: the test for an empty group and the expansion both
    // depend on what was inserted.
    if (child != nullptr) Fill(f, child, item, &below);
    // A heading or feature with nothing shown below it goes again.
    const bool grouping = e->stringId != 0 || (child != nullptr && e->label == 0 && e->id != 321 && e->id != 334);
    // The group's item is created first because children need a parent to be inserted under, and
    // is taken out again if none came. The condition in grouping must match the one that chose the
    // feature branch above.
    if (grouping && !HasChildren(f, item)) {
      SendMessageW(f.tree, TVM_DELETEITEM, 0, static_cast<LPARAM>(item));
      continue;
    }
    // Opens the way down to a changed line. An item that is itself changed but has no change below
    // it stays closed.
    if (below || (e->stringId == 5133 && lineMarked)) SendMessageW(f.tree, TVM_EXPAND, TVE_EXPAND, static_cast<LPARAM>(item));
    if (below || lineMarked) *marked = true;
  }
}

// ---- page 1's description ----------------------------------------------------------

constexpr int kSumSummaryControl = 3854;
// Counts the terminator: a part of 127 characters is accepted, one of 128 is not.
constexpr size_t kSumPartChars = 128;
// With it the description may add a line for each of the kinds 2, 3 and 4; without it there is at
// most one further line, of kind 5.
constexpr uint32_t kCapTrayLines = 0x8000000;

// The text of a setting's current value, its first line; empty when the
// model has none.
std::u16string OptionText(const SumFill& f, DDMID id) {
  std::u16string value;
  // Uses ValueText rather than TreeValue, so the text comes from the item texts and not from the
  // option list.
  return ValueText(f, id, &value) ? FirstLine(value.c_str()) : std::u16string();
}

// UTL_TrimLabel works in place on a terminated buffer, so the text is copied into a writable one.
// The result is read up to the first null, wherever trimming left it.
std::u16string Trimmed(std::u16string text, int mode) {
  std::vector<char16_t> buffer(text.begin(), text.end());
  buffer.push_back(0);
  UTL_TrimLabel(buffer.data(), mode);
  return buffer.data();
}

// A detail: the option name of a setting the model lists (a setting it
// does not describe tells nothing).
std::u16string Detail(const SumFill& f, DDMID id, int mode) {
  std::u16string name;
  // The name is fetched as a test alone; its text is not used.
  return Name(f, id, &name) ? Trimmed(OptionText(f, id), mode) : std::u16string();
}

// The names that tell more of an option: the output tray of a finishing,
// the job handling, the user size unit, or the tray table's row.
std::u16string Details(const SumFill& f, DDMID id) {
  // The option's value decides which settings tell more: 4 leads to 388, 7 to 453 unless that is
  // 48, and 264 to 447 unless that is 0. Other values are looked up in the tray table.
  const uint32_t v = Number(f, id);
  std::vector<std::u16string> names;
  if (v == 4) {
    names.push_back(Detail(f, 388, 2));
  } else if (v == 7) {
    if (Number(f, 453) != 48) names.push_back(Detail(f, 453, 2));
  } else if (v == 264) {
    if (Number(f, 447) != 0) names.push_back(Detail(f, 447, 2));
  } else {
    uint16_t row[5] = {};
    // The range check keeps a larger value from being cut to 16 bits and matching a wrong row. The
    // row holds setting IDs, of which the first and third are used here, unless they hold 273 and
    // 28.
    if (v <= 0xFFFF && dmd_LookupTrayIDs(static_cast<uint16_t>(v), row) == 1) {
      if (Number(f, row[0]) != 273) names.push_back(Detail(f, row[0], 1));
      if (Number(f, row[2]) != 28) names.push_back(Detail(f, row[2], 2));
    }
  }
  std::u16string joined;
  for (const std::u16string& n : names) {
    // A detail that is too long is dropped and the rest is kept, while SummaryLine gives up the
    // whole line for a part of that length.
    if (n.empty() || n.size() >= kSumPartChars) continue;
    if (!joined.empty()) joined += u", ";
    joined += n;
  }
  // The details "Tray 2" and "Stapled" give "(Tray 2, Stapled)"; without details there are no
  // brackets.
  return joined.empty() ? joined : u"(" + joined + u")";
}

// One line of the description; false when a part is too long.
bool SummaryLine(const SumFill& f, int kind, bool further, std::u16string* line) {
  // Both arrays are indexed by kind - 1, for kinds 1 to 5. The 0 for kind 1 is not read, because
  // that kind takes no label from a setting.
  static constexpr DDMID kLabels[] = {0, 404, 405, 406, 332};
  static constexpr DDMID kOptions[] = {265, 407, 408, 409, 333};
  std::vector<std::u16string> parts;
  std::u16string label;
  if (kind >= 2) {
    label = OptionText(f, kLabels[kind - 1]);
    if (label.size() >= kSumPartChars) return false;
    label += u": ";
  } else if (further) {
    // Reached by kind 1 when other lines follow, so the first line gets a lead-in only if it is
    // not alone.
    label = Res(5321);
  }
  if (kind == 1) {
    std::u16string paper = OptionText(f, 8);
    // The text is trimmed only without a paper store; with one it is used as it is.
    if (f.c.model->valueStore == nullptr) paper = Trimmed(paper, 1);
    parts.push_back(paper);
  }
  // With 334 at 5 the option is left out, so a line of kind 1 holds just the paper.
  if (Number(f, 334) != 5) {
    if ((kind == 2 && Number(f, 1340) != 0) || (kind == 5 && Number(f, 332) == 1)) parts.push_back(Res(5320));
    std::u16string option = OptionText(f, kOptions[kind - 1]);
    const std::u16string more = Details(f, kOptions[kind - 1]);
    if (!more.empty()) option += u" " + more;
    parts.push_back(option);
  }
  if (kind == 4) {
    // A list that does not fit this buffer makes the call fail and is left out. One of 126 or 127
    // characters fits, but the two brackets bring it to the limit and the whole line fails below.
    char16_t list[kSumPartChars] = {};
    if (PG_TextListText(list, kSumPartChars, 0, f.c.devmode, kListIds, 20) == 1 && list[0] != 0)
      parts.push_back(u"(" + std::u16string(list) + u")");
  }
  std::u16string joined;
  for (const std::u16string& part : parts) {
    // The length is tested before empty parts are skipped, and one part that is too long gives up
    // the line.
    if (part.size() >= kSumPartChars) return false;
    if (part.empty()) continue;
    if (!joined.empty()) joined += u", ";
    joined += part;
  }
  *line = label + joined;
  return true;
}

// ---- page 1's detail text ---------------------------------------------------------

// The text built within the caller's room, counted in bytes of two a
// character: a piece that would leave none fails the whole text.
struct Bounded {
  std::u16string text;
  // Bytes still free. Add keeps it above 0, which with an even start leaves two bytes for the
  // terminator: from 10, a piece of four characters leaves 2, while one of five would leave 0 and
  // fails.
  int32_t remaining;
  // Once set it stays set, so a shorter piece cannot be added after one that was refused and leave
  // a gap in the text.
  bool failed = false;
  void Add(const std::u16string& piece) {
    if (failed) return;
    // Computed in 64 bits so that a long piece cannot overflow the subtraction.
    const int64_t left = static_cast<int64_t>(remaining) - 2 * static_cast<int64_t>(piece.size());
    if (left <= 0) {
      failed = true;
      return;
    }
    remaining = static_cast<int32_t>(left);
    text += piece;
  }
};

// The first side of the size of the paper a paper setting names; false
// when the model has no record of it.
bool PaperFirstSide(DDD_MODEL* model, uint32_t value, uint32_t* side) {
  const uint32_t key = value;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&key);
  uint16_t error = 0;
  DDD_RECORD* record = ddd_GetLinkedRecordForValue(8, &sought, &error, model);
  if (record == nullptr) return false;
  const DDD_EXTENT* extent = ddd_PaperSizeOf(record);
  // The side is copied while the record is still held. Without an extent *side is not written, so
  // callers must go by the result.
  if (extent != nullptr) *side = extent->first;
  ddd_ReleaseRecord(record);
  return extent != nullptr;
}

// "Poster (2 x 2)" gives "(2 x 2)"; a text without a bracket comes back whole.
std::u16string FromLastBracket(const std::u16string& text) {
  const size_t at = text.rfind(u'(');
  return at == std::u16string::npos ? text : text.substr(at);
}

}  // namespace

// Writes the text to out and lowers *remaining by the bytes used, not counting the terminator. It
// returns 1 on success; on 0 neither has been changed.
int SUM_DetailText(CTLCALLCTX* context, char16_t* out, int32_t* remaining) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  if (out == nullptr || remaining == nullptr || session == nullptr || session->model == nullptr ||
      devmode == nullptr || settings == nullptr)
    return 0;
  // No tree and no favorite number: the helpers used from here on only read settings and texts.
  SumFill f{context, 0, session, CNFCONTEXT{session->model, devmode, settings}, UNITSMODE{}, 0};
  UTL_GetUnitsMode(session, &f.units);
  // The settings the text tells, read once; any that cannot be read gives
  // no text.
  enum { kCollate, kPages, kBinding, kPaper, kOrientation, kSecondPaper, kSecondOrientation, kFinishing, kTwoSizes };
  // Must keep the order of the enum above, as v is indexed by those names, and the count 9 in the
  // array and the loop must follow it.
  static constexpr DDMID kRead[] = {18, 320, 341, 8, 7, 327, 328, 448, 1329};
  uint32_t v[9] = {};
  for (int i = 0; i < 9; ++i)
    if (!FAV_NumberSetting(devmode, settings, kRead[i], &v[i])) return 0;
  Bounded b{std::u16string(), *remaining};
  b.Add(Res(v[kCollate] != 0 ? 9433 : 9432));
  // The layout check keeps the two codes even where the model offers no
  // list of them: a code without a name tells nothing.
  std::u16string count = v[kPages] != 0 ? OptionText(f, 320) : std::u16string();
  if (!count.empty()) {
    // The last comma inside the name is removed, because commas separate the pieces of this text:
    // "2 pages, Z" becomes "2 pages Z".
    const size_t comma = count.rfind(u',');
    if (comma != std::u16string::npos) count.erase(comma, 1);
    b.Add(u", " + count);
  }
  const std::u16string poster = v[kBinding] != 0 ? OptionText(f, 341) : std::u16string();
  // A code without a name counts as 0 from here on, so it also does not bring in the lines for the
  // two papers below.
  const uint32_t binding = poster.empty() ? 0 : v[kBinding];
  if (binding != 0) {
    // The state is needed just to learn how setting 445 resolves. The outcome is copied out before
    // it is freed, and the free comes before the test of rc so that a failure releases it too.
    CST_STATE* state = cst_AllocState();
    if (state == nullptr) return 0;
    const uint16_t rc = cst_Resolve(0, session->printer, session->model, devmode, settings, nullptr, 445, 0, nullptr,
                                    state, nullptr, 0);
    const uint16_t outcome = state->outcome;
    cst_FreeState(state);
    if (rc != 0) return 0;
    // Outcome 6 shows a fixed string in place of the current value of 445.
    const std::u16string side = outcome == 6 ? Res(9446) : OptionText(f, 445);
    b.Add(u", " + side + u" " + (binding == 5 ? FromLastBracket(poster) : poster));
  }
  // The two papers are told for the layouts that print onto a second
  // paper (those that open the poster dialog): a paper code alone would
  // add the line to every A4 job.
  const uint32_t pages = count.empty() ? 0 : v[kPages], paper = v[kPaper];
  if (pages == 9 || pages == 10 || binding == 5) {
    // With two sizes the smaller paper is marked: 327 only when it is
    // strictly smaller, and a paper the model has no record of is never.
    bool firstSmaller = false, secondSmaller = false;
    if (v[kTwoSizes] != 0) {
      uint32_t a = 0, c = 0;
      const bool haveA = PaperFirstSide(session->model, paper, &a);
      const bool haveC = PaperFirstSide(session->model, v[kSecondPaper], &c);
      // Without a size for either paper the two cannot be compared, and no text is given at all.
      if (!haveA && !haveC) return 0;
      // With first sides of 2100 and 1480 the second paper is marked. With equal sides c < a is
      // false and the first is marked. If just one size is known, that paper gets the mark.
      secondSmaller = haveC && (!haveA || c < a);
      firstSmaller = !secondSmaller;
    }
    auto name = [&](DDMID id) {
      const std::u16string text = OptionText(f, id);
      return session->model->valueStore == nullptr ? Trimmed(text, 1) : text;
    };
    b.Add(u"\r\n" + Res(9434) + name(8) + u" " + name(7) + (secondSmaller ? Res(9435) : std::u16string()));
    b.Add(u", " + name(327) + u" " + name(328) + (firstSmaller ? Res(9435) : std::u16string()));
  }
  // 0 adds no line. Value 1 is followed by the text of 449, values 2 to 4 by that of 450, and
  // others stand alone.
  const uint32_t finishing = v[kFinishing];
  if (finishing != 0) {
    std::u16string line = u"\r\n" + OptionText(f, 448);
    if (finishing == 1) line += u" (" + OptionText(f, 449) + u")";
    if (finishing >= 2 && finishing <= 4) line += u" (" + OptionText(f, 450) + u")";
    b.Add(line);
  }
  // Tested once at the end, since Add ignores further pieces after a failure. Nothing is copied to
  // out before this.
  if (b.failed) return 0;
  std::memcpy(out, b.text.c_str(), (b.text.size() + 1) * sizeof(char16_t));
  *remaining = b.remaining;
  return 1;
}

// Rebuilds the description shown in control 3854 from the current settings. A line that cannot be
// built returns 0 before the control is touched, so its old text stays.
int SUM_UpdatePageSummary(CTLCALLCTX* context) {
  const HWND dialog = CTX_GetDlg(context);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_GetDevmodes(context, &devmode, &settings);
  if (session == nullptr || session->model == nullptr || devmode == nullptr || settings == nullptr) return 0;
  SumFill f{context, 0, session, CNFCONTEXT{session->model, devmode, settings}, UNITSMODE{}, 0};
  UTL_GetUnitsMode(session, &f.units);
  // Kind 1 is the basic line and comes first; the kinds after it depend on the device and on
  // setting 334.
  std::vector<int> kinds{1};
  if (Number(f, 334) != 5) {
    if (UTL_HasCap(session, kCapTrayLines) != 0) {
      // 402 + k gives settings 404, 405 and 406 for the kinds 2, 3 and 4. A line is added where
      // the setting is exactly 1.
      for (int k = 2; k <= 4; ++k)
        if (Number(f, static_cast<DDMID>(402 + k)) == 1) kinds.push_back(k);
    } else if (Number(f, 332) != 0) {
      kinds.push_back(5);
    }
  }
  std::u16string text;
  for (size_t i = 0; i < kinds.size(); ++i) {
    std::u16string line;
    // The first line needs to know whether others follow, so the kinds are collected completely
    // before the text is built.
    if (!SummaryLine(f, kinds[i], kinds.size() > 1, &line)) return 0;
    if (i != 0) text += u"\r\n";
    text += line;
  }
  return SetDlgItemTextW(dialog, kSumSummaryControl, text.c_str()) != 0 ? 1 : 0;
}

// Adds the summary below parent without clearing the tree first; a caller that wants a fresh one
// calls SUM_ClearTree before. The result is 1 even if nothing was inserted.
int SUM_FillTree(CTLCALLCTX* context, HWND dialog, DDD_MODEL* model, DRV_DEVMODE* devmode, HTREEITEM parent,
                 int treeId, uint16_t number, bool* marked) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  const HWND tree = GetDlgItem(dialog, treeId);
  DRV_DEVMODE* working = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  // Only the printer settings are taken from the context. The lines show the devmode passed in, so
  // the one in working is not used.
  CTX_GetDevmodes(context, &working, &settings);
  if (session == nullptr || tree == 0 || model == nullptr || devmode == nullptr || settings == nullptr) return 0;
  SumFill f{context, tree, session, CNFCONTEXT{model, devmode, settings}, UNITSMODE{}, number};
  UTL_GetUnitsMode(session, &f.units);
  bool any = false;
  Fill(f, kRoot, parent, &any);
  if (marked != nullptr) *marked = any;
  // Expanding items can scroll the control, so the first root item is brought back to the top.
  // TVGN_FIRSTVISIBLE scrolls without changing the selection.
  const LRESULT first = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
  if (first != 0) SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, first);
  return 1;
}

void SUM_ClearTree(HWND dialog, int treeId) {
  const HWND tree = GetDlgItem(dialog, treeId);
  if (tree != 0) SendMessageW(tree, TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT));
}

// Shows either the given devmode or, when it is null, the favorite with this number. Both end up
// in the dialog's displayDevmode, which the tree is then filled from.
int SUM_ShowEntrySettings(CTLCALLCTX* context, HWND dialog, DDD_MODEL* model, DRV_DEVMODE* devmode, uint16_t number,
                          int treeId) {
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (state == nullptr || session == nullptr || state->displayDevmode == nullptr || model == nullptr) return 0;
  if (devmode != nullptr) {
    // Copies the full fixed size, so the caller's devmode must be at least kDevmodeFullSize bytes
    // long.
    std::memcpy(state->displayDevmode, devmode, kDevmodeFullSize);
  } else {
    DRV_DEVMODE* working = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    CTX_GetDevmodes(context, &working, &settings);
    if (usr_ReadFavorite(session->printer, model, working, settings, number, state->displayDevmode, nullptr, nullptr,
                         nullptr, state->entryLimit) != 1)
      return 0;
  }
  // Done after the entry has been read, so a failed read leaves the previous summary in place.
  SUM_ClearTree(dialog, treeId);
  bool marked = false;
  return SUM_FillTree(context, dialog, model, state->displayDevmode, TVI_ROOT, treeId, number, &marked);
}

// Appends one number to the terminated text, with a comma in front unless it is the first. size
// counts characters including the terminator: adding 5 to "1,3" needs 6. If there is no room, the
// text stays as it was.
void PG_TextListJoin(char16_t* text, uint32_t size, uint32_t value, bool first) {
  std::u16string piece = first ? u"" : u",";
  const std::string digits = std::to_string(value);
  piece.append(digits.begin(), digits.end());
  const size_t have = std::char_traits<char16_t>::length(text);
  if (have + piece.size() + 1 > size) return;
  std::memcpy(text + have, piece.c_str(), (piece.size() + 1) * sizeof(char16_t));
}

int PG_TextListText(char16_t* out, uint32_t size, HWND, DRV_DEVMODE* devmode, const DDMID* items, uint32_t count) {
  if (out == nullptr || size == 0 || items == nullptr) return 0;
  // Leaves an empty text for the caller in case the list turns out not to fit.
  out[0] = 0;
  std::u16string text;
  bool started = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = dma_GetValueAsInt(devmode, nullptr, items[i], DMA_TYPE_USHORT);
    // Zeros before the first number are skipped, and the first zero after one ends the list: 0, 0,
    // 3, 5, 0, 7 gives "3,5".
    if (!started && value == 0) continue;
    if (value == 0) break;
    if (started) text += u',';
    const std::string digits = std::to_string(value);
    text.append(digits.begin(), digits.end());
    started = true;
  }
  // The list is written whole or not at all. A list of zeros fits and returns 1 with an empty
  // text, so a caller that needs numbers has to look at the text too.
  if (text.size() + 1 > size) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return 1;
}
