// Paper resolution.  Model records and the printer's forms give sizes in
// tenths and thousandths of a millimetre; the geometry is kept in the
// driver's unit.
#include "gfx/pdev/PDEV_Paper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/job/JOB_Settings.h"
#include "gfx/lib/GFX_Lib.h"
#include "gfx/lib/GFX_Records.h"
#include "gfx/pdev/PDEV_Units.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"

namespace {

constexpr DDMID kIdFields = 6, kIdOrientation = 7, kIdPaperSize = 8, kIdPaperLength = 9, kIdPaperWidth = 10,
                kIdFormName = 19, kIdNoMargins = 383, kIdOutputPaper = 262;
// kFieldPaperSizes joins the length and width bits; the test against it requires both, so a lone
// length or width is ignored.
constexpr uint32_t kFieldOrientation = 0x1, kFieldPaperSize = 0x2, kFieldPaperSizes = 0xC, kFieldFormName = 0x10000;
constexpr int32_t kLandscape = 2;
constexpr uint16_t kPaperWordNone = 0xFFFF;
constexpr uint16_t kAlignmentSection = 10;

int32_t Setting(GFXPDEV* pdev, DDMID id) { return job_Setting(&pdev->devmode, pdev->settings, id); }

// Sizes in tenths of a millimetre while the paper is being worked out.
struct Tenths {
  // The last four are positions measured from the sheet's top left corner, not margin widths:
  // right is the width less the right margin.
  int32_t width, height, left, top, right, bottom;
};

// Sets only the geometry. Name, record, landscape and substitute keep their values, so callers
// look after those themselves.
void Store(PAPERGEOM* paper, const Tenths& t) {
  paper->width = len_FromTenths(t.width);
  paper->height = len_FromTenths(t.height);
  paper->left = len_FromTenths(t.left);
  paper->top = len_FromTenths(t.top);
  paper->right = len_FromTenths(t.right);
  paper->bottom = len_FromTenths(t.bottom);
}

// A null name leaves the field empty, and a long one is cut so that the terminator stays.
void SetName(PAPERGEOM* paper, const char16_t* name) {
  std::memset(paper->formName, 0, sizeof paper->formName);
  if (name == nullptr) return;
  for (size_t i = 0; i + 1 < kPaperFormNameChars && name[i] != 0; ++i) paper->formName[i] = name[i];
}

// A missing extent equals nothing, not even another missing one.
bool SameExtent(const DDD_EXTENT* a, const DDD_EXTENT* b) {
  return a != nullptr && b != nullptr && a->first == b->first && a->second == b->second;
}

// A record whose two extents coincide stands for one size. Where they differ it covers a range of
// sizes, which pdev_ResolveOutputPaper checks with these same two extents.
bool IsFixedSize(const DDD_RECORD* record) {
  return SameExtent(ddd_PaperSizeOf(record), ddd_PaperPrintableOf(record));
}

// The record's margins on a paper of w x h; none with the no-margin setting.
Tenths RecordGeometry(const DDD_RECORD* record, int32_t w, int32_t h, bool noMargins) {
  // Starts as the whole sheet, which also stands when the margins cannot be read. With margins of
  // 40 all round, 2100 x 2970 gives left 40, top 40, right 2060, bottom 2930.
  Tenths t{w, h, 0, 0, w, h};
  const DDD_EXTENT* a = nullptr;
  const DDD_EXTENT* b = nullptr;
  if (!noMargins && ddd_PaperMarginsOf(record, &a, &b) == DDD_OK) {
    t.left = a->first;
    t.top = a->second;
    t.right = w - b->first;
    t.bottom = h - b->second;
  }
  return t;
}

// A model paper record by key: 1 found, 0 not there, -1 failure.
int PaperByKey(GFXPDEV* pdev, uint16_t key, DDD_RECORD** out) {
  *out = nullptr;
  if (pdev->model == nullptr) return -1;
  void* found = nullptr;
  uint16_t kind = 0;
  // ddd_SoughtNumber takes the address of a 32-bit number, so the key is widened first.
  const uint32_t wide = key;
  const DDD_SOUGHT sought = ddd_SoughtNumber(&wide);
  const uint16_t rc = ddd_GetRecordByID(0, pdev->mainDataFile, pdev->linkedDataFile, kDddPaperRecord, &sought, &kind,
                                        &found);
  if (rc == DDD_NO_ENTRY) return 0;
  if (rc != DDD_OK || found == nullptr) return -1;
  // An entry of another kind under this key counts as not there, and its record is released here.
  // Kind 10 is also the one FindPaper walks.
  if (kind != 10) {
    ddd_ReleaseRecord(static_cast<DDD_RECORD*>(found));
    return 0;
  }
  *out = static_cast<DDD_RECORD*>(found);
  // The caller now owns the record and has to release it or hand it to a paper.
  return 1;
}

bool NameIs(const DDD_RECORD* record, const char16_t* name) {
  const DDD_TEXT* text = ddd_GetRecordName(record);
  if (text == nullptr || text->text == nullptr || name == nullptr) return false;
  size_t i = 0;
  for (; text->text[i] != 0 && name[i] != 0; ++i)
    if (text->text[i] != name[i]) return false;
  // The loop ends at the first terminator of either text. Both must end together, so "A4" does not
  // match "A4 Plus". Case matters.
  return text->text[i] == name[i];
}

// Walks the model's paper records in order; visit answers true to keep one.
template <typename F>
DDD_RECORD* FindPaper(GFXPDEV* pdev, F visit) {
  if (pdev->model == nullptr) return nullptr;
  // Records count from 1. The 16-bit counter wraps to 0 after 65535, which ends the loop.
  for (uint16_t n = 1; n != 0; ++n) {
    DDD_RECORD* record = nullptr;
    const uint16_t rc = ddd_ReadIndexedRecord(0, pdev->mainDataFile, pdev->linkedDataFile, 10, n, &record);
    // A read error ends the walk just as the end of the list does, so callers cannot tell it from
    // no match.
    if (rc != DDD_OK || record == nullptr) return nullptr;
    // A kept record passes to the caller; each refused one is released before the next is read.
    if (visit(record)) return record;
    ddd_ReleaseRecord(record);
  }
  return nullptr;
}

DDD_RECORD* PaperByName(GFXPDEV* pdev, const char16_t* name) {
  return FindPaper(pdev, [name](const DDD_RECORD* r) { return NameIs(r, name); });
}

// The record of a printer form: by its built-in index, else by its name.
int PaperOfForm(GFXPDEV* pdev, const char16_t* name, DDD_RECORD** out) {
  *out = nullptr;
  const int index = dmd_GetBuiltinFormIndex(pdev->printer, name);
  if (index > 0) {
    const int r = PaperByKey(pdev, static_cast<uint16_t>(index), out);
    // Both a hit and a failure end the search; only "not there" goes on to the name.
    if (r != 0) return r;
  }
  *out = PaperByName(pdev, name);
  return *out != nullptr ? 1 : 0;
}

// Returns 0 for success and -1 for failure, unlike the 1, 0 and -1 of PaperByKey and PaperOfForm.
int DefaultPaper(GFXPDEV* pdev, DDD_RECORD** out) {
  *out = nullptr;
  void* value = nullptr;
  uint8_t type = 0;
  uint16_t error = 0;
  if (ddd_GetTypedDefaultValue(kDddPaperFeature, pdev->model, &error, &value, &type) == 0) return -1;
  const DDD_SOUGHT sought = ddd_SoughtBlock(value, type);
  *out = ddd_GetLinkedRecordForValue(kDddPaperFeature, &sought, &error, pdev->model);
  // Freed only after the lookup, whose search value was built from it.
  ddd_FreeValueBlock(value);
  return *out != nullptr ? 0 : -1;
}

// Takes over the record: the paper holds it on success, and it is released here on failure. Either
// way the caller must not release it.
int FromRecord(GFXPDEV* pdev, PAPERGEOM* paper, DDD_RECORD* record, bool noMargins) {
  const DDD_EXTENT* size = ddd_PaperSizeOf(record);
  if (size == nullptr || size->first == 0 || size->second == 0) {
    ddd_ReleaseRecord(record);
    return -1;
  }
  Store(paper, RecordGeometry(record, size->first, size->second, noMargins));
  const DDD_TEXT* name = ddd_GetRecordName(record);
  SetName(paper, name != nullptr ? name->text : nullptr);
  // The paper's former record is given up only after the new one proved to have a size, so a
  // failure leaves the paper as it was.
  pdev_FreePaper(paper);
  paper->record = record;
  (void)pdev;
  return 0;
}

// A printer form by exact size (thousandths of a millimetre).
bool FormBySize(HANDLE printer, int32_t width, int32_t height, FORM_INFO_1W* out) {
  DWORD needed = 0, count = 0;
  // The first call has no buffer and only asks for the bytes needed; zero means there is nothing
  // to search.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) return false;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (forms[i].Size.cx == width && forms[i].Size.cy == height) {
      *out = forms[i];
      // The name points into the local buffer, which is gone after the return.
      out->pName = nullptr;
      return true;
    }
  return false;
}

// A custom size of w x h tenths: the printer's form of the name, index or
// size gives the margins when the trailer allows forms, else the model's
// custom-size record.
int CustomPaper(GFXPDEV* pdev, PAPERGEOM* paper, int32_t w, int32_t h, const char16_t* name, bool noMargins) {
  if (w <= 0 || h <= 0) return -1;
  // From here the paper's old record and name are lost even if -1 follows. The callers then try
  // DefaultGeometry, which sets both anew. On success the paper has no record, which makes
  // pdev_FillGdiInfo use the stored rectangle.
  pdev_FreePaper(paper);
  SetName(paper, name);
  if (pdev->trailer.formsAllowed != 0) {
    FORM_INFO_1W form{};
    FORM_INFO_1W* copy = nullptr;
    bool found = false;
    // Searched in order of precision: the trailer's form number, then the name, then an exact
    // match of the size.
    if (pdev->trailer.formId != 0 && dmd_GetFormByIndex(pdev->printer, pdev->trailer.formId, &copy) == 1) found = true;
    if (!found && name != nullptr && name[0] != 0 && dmd_GetFormByName(pdev->printer, name, &copy) == 1) found = true;
    if (found) {
      form = *copy;
      // The structure is copied before its block goes; only its printable rectangle is read
      // afterwards.
      GlobalFree(copy);
    } else {
      // Form sizes are in thousandths of a millimetre, so 2100 tenths are sought as 210000.
      found = FormBySize(pdev->printer, w * 100, h * 100, &form);
    }
    if (found) {
      // The size stays the one asked for; the form contributes only the printable area.
      paper->width = len_FromTenths(w);
      paper->height = len_FromTenths(h);
      if (noMargins) {
        paper->left = paper->top = 0;
        paper->right = paper->width;
        paper->bottom = paper->height;
      } else {
        const RECTL& area = form.ImageableArea;
        paper->left = len_FromMicrons(area.left);
        paper->right = len_FromMicrons(area.right);
        // The form's vertical edges may come in either order; the smaller becomes the top.
        paper->top = len_FromMicrons(std::min(area.top, area.bottom));
        paper->bottom = len_FromMicrons(std::max(area.top, area.bottom));
      }
      return 0;
    }
  }
  DDD_RECORD* limits = nullptr;
  if (PaperByKey(pdev, kPaperCustomRecord, &limits) != 1) return -1;
  Tenths t = RecordGeometry(limits, w, h, noMargins);
  const DDD_EXTENT* largest = ddd_PaperPhysicalOf(limits);
  if (!noMargins && largest != nullptr) {
    // The printable area cannot be wider than the printer prints: centre it.
    const int32_t pw = t.right - t.left, ph = t.bottom - t.top;
    if (largest->first > 0 && pw > largest->first) {
      const int32_t excess = pw - largest->first;
      t.left += excess / 2;
      // The right side takes the odd unit. An area 205 too wide moves its left edge in by 102 and
      // its right edge by 103, which leaves exactly the largest width.
      t.right -= excess - excess / 2;
    }
    if (largest->second > 0 && ph > largest->second) {
      const int32_t excess = ph - largest->second;
      t.top += excess / 2;
      t.bottom -= excess - excess / 2;
    }
    const uint32_t step = ddd_GetSectionValue(pdev->mainDataFile, kAlignmentSection, 2, 0);
    if (step > 1) {
      // Moves the left edge in by the remainder of the width: 2103 with a step of 10 adds 3. The
      // right edge stays, so the area shrinks by as much. The height does the same for the top.
      t.left += w % static_cast<int32_t>(step);
      t.top += h % static_cast<int32_t>(step);
    }
  }
  // Released only now, because the largest extent was read through it.
  ddd_ReleaseRecord(limits);
  Store(paper, t);
  return 0;
}

// The default paper; the last resort of every step.
int DefaultGeometry(GFXPDEV* pdev, PAPERGEOM* paper, bool noMargins) {
  DDD_RECORD* record = nullptr;
  if (DefaultPaper(pdev, &record) != 0) return -1;
  return FromRecord(pdev, paper, record, noMargins);
}

// Answers null when the setting has no text. A text may still be empty, so the caller also tests
// the first character.
const char16_t* FormNameSetting(GFXPDEV* pdev, char16_t name[kPaperFormNameChars]) {
  std::memset(name, 0, kPaperFormNameChars * sizeof(char16_t));
  const auto* text = static_cast<const char16_t*>(pdev_GetSettingPtr(pdev, kIdFormName));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i + 1 < kPaperFormNameChars && text[i] != 0; ++i) name[i] = text[i];
  return name;
}

void CopyPaper(GFXPDEV* pdev, const PAPERGEOM* from, PAPERGEOM* to) {
  pdev_FreePaper(to);
  *to = *from;
  // Both papers release their record in pdev_FreePaper, so sharing one pointer would release it
  // twice. The copy looks up a record of its own by key; if that fails, it keeps the geometry
  // without a record. The two papers must be different objects, as the target's record is released
  // first.
  to->record = nullptr;
  if (from->record != nullptr) {
    DDD_RECORD* again = nullptr;
    if (PaperByKey(pdev, from->record->id, &again) == 1) to->record = again;
  }
}

}  // namespace

bool pdev_IsCustomPaperKey(uint16_t key) {
  return key == kPaperUserDefined || (key >= 262 && key <= 266) || (key >= 287 && key <= 301);
}

// Clears the pointer, so a repeated call does nothing. Geometry and name stay.
void pdev_FreePaper(PAPERGEOM* paper) {
  if (paper == nullptr || paper->record == nullptr) return;
  ddd_ReleaseRecord(paper->record);
  paper->record = nullptr;
}

// Tries the form name, then width and length, then the paper size code, and takes the default
// last. A form name the printer does not know, or one without a positive size, falls through to
// the next step. Once a known form or a pair of sizes is taken up, the later steps are skipped and
// a failure goes straight to the default paper.
int pdev_ResolveRequestedPaper(GFXPDEV* pdev, PAPERGEOM* paper) {
  if (pdev == nullptr || paper == nullptr) return -1;
  const uint32_t fields = static_cast<uint32_t>(Setting(pdev, kIdFields));
  const bool noMargins = Setting(pdev, kIdNoMargins) == 1;

  if ((fields & kFieldFormName) != 0) {
    char16_t name[kPaperFormNameChars];
    int32_t form[6] = {};
    if (FormNameSetting(pdev, name) != nullptr && name[0] != 0 && dmd_GetFormExtents(pdev->printer, name, 0, form) == 1 &&
        form[0] > 0 && form[1] > 0) {
      DDD_RECORD* record = nullptr;
      const int found = PaperOfForm(pdev, name, &record);
      if (found < 0) return -1;
      // A record that covers a range has no single size to offer, so the form's size is treated as
      // a custom one.
      if (found == 0 || !IsFixedSize(record)) {
        if (record != nullptr) ddd_ReleaseRecord(record);
        if (CustomPaper(pdev, paper, form[0], form[1], name, noMargins) == 0) return 0;
        return DefaultGeometry(pdev, paper, noMargins);
      }
      pdev_FreePaper(paper);
      // The size comes from the printer's form and the margins from the model record, which the
      // paper then owns.
      Store(paper, RecordGeometry(record, form[0], form[1], noMargins));
      SetName(paper, name);
      paper->record = record;
      return 0;
    }
  }

  if ((fields & kFieldPaperSizes) == kFieldPaperSizes) {
    const int32_t w = Setting(pdev, kIdPaperWidth), h = Setting(pdev, kIdPaperLength);
    // The first record within the tolerance in both directions wins. Records with custom paper
    // keys are passed over even if their size matches.
    DDD_RECORD* record = FindPaper(pdev, [w, h](const DDD_RECORD* r) {
      const DDD_EXTENT* size = ddd_PaperSizeOf(r);
      return size != nullptr && !pdev_IsCustomPaperKey(r->id) && std::abs(size->first - w) <= kPaperMatchTenths &&
             std::abs(size->second - h) <= kPaperMatchTenths;
    });
    // The paper takes the record's own size, so a request slightly off ends up on the exact model
    // size.
    if (record != nullptr && IsFixedSize(record)) return FromRecord(pdev, paper, record, noMargins);
    if (record != nullptr) ddd_ReleaseRecord(record);
    if (CustomPaper(pdev, paper, w, h, nullptr, noMargins) == 0) return 0;
    return DefaultGeometry(pdev, paper, noMargins);
  }

  if ((fields & kFieldPaperSize) != 0) {
    const int32_t code = Setting(pdev, kIdPaperSize);
    DDD_RECORD* record = nullptr;
    // The range is checked before the cast; otherwise 65537 would wrap to key 1 and find an
    // unrelated paper.
    const int found = code > 0 && code <= 0xFFFF ? PaperByKey(pdev, static_cast<uint16_t>(code), &record) : 0;
    if (found < 0) return -1;
    if (found == 1 && IsFixedSize(record)) return FromRecord(pdev, paper, record, noMargins);
    if (record != nullptr) ddd_ReleaseRecord(record);
    int32_t form[6] = {};
    // Reached when the code has no fixed-size record; the printer may still know a form for it,
    // whose size is then handled as custom.
    if (code > 0 && dmd_GetFormExtents(pdev->printer, nullptr, static_cast<uint32_t>(code), form) == 1) {
      if (CustomPaper(pdev, paper, form[0], form[1], nullptr, noMargins) == 0) return 0;
      return DefaultGeometry(pdev, paper, noMargins);
    }
  }
  return DefaultGeometry(pdev, paper, noMargins);
}

// Tries the paper chosen for output, then the record of the requested form, then a copy of the
// requested size where the model has a custom record. The default paper comes last and is marked
// as a substitute. The requested paper must be resolved and not yet turned, because its width and
// height are compared with upright record sizes.
int pdev_ResolveOutputPaper(GFXPDEV* pdev, const PAPERGEOM* requested, PAPERGEOM* paper) {
  if (pdev == nullptr || requested == nullptr || paper == nullptr) return -1;
  const bool noMargins = Setting(pdev, kIdNoMargins) == 1;
  const int32_t key = Setting(pdev, kIdOutputPaper);
  if (key != kOutputAsRequested) {
    DDD_RECORD* record = nullptr;
    const int found = key > 0 && key <= 0xFFFF ? PaperByKey(pdev, static_cast<uint16_t>(key), &record) : 0;
    if (found < 0) return -1;
    if (found == 1) {
      int32_t form[6] = {};
      FORM_INFO_1W* numbered = nullptr;
      bool haveForm = false;
      // The key is first taken as a form number; if the printer has no such form, the record's
      // name is looked up instead.
      if (dmd_GetFormByIndex(pdev->printer, static_cast<uint32_t>(key), &numbered) == 1) {
        haveForm = dmd_GetFormExtents(pdev->printer, numbered->pName, 0, form) == 1;
      } else {
        const DDD_TEXT* name = ddd_GetRecordName(record);
        haveForm = name != nullptr && name->text != nullptr &&
                   dmd_GetFormExtents(pdev->printer, name->text, 0, form) == 1;
      }
      if (haveForm && form[0] > 0 && form[1] > 0) {
        pdev_FreePaper(paper);
        Store(paper, RecordGeometry(record, form[0], form[1], noMargins));
        const DDD_TEXT* name = ddd_GetRecordName(record);
        // Copies the name before the block that supplied it is freed.
        SetName(paper, numbered != nullptr ? numbered->pName : (name != nullptr ? name->text : nullptr));
        if (numbered != nullptr) GlobalFree(numbered);
        paper->record = record;
        return 0;
      }
      if (numbered != nullptr) GlobalFree(numbered);
      // Without a usable form, a fixed-size record still serves with its own size. A range record
      // is given up, and the search goes on with the requested form.
      if (IsFixedSize(record)) return FromRecord(pdev, paper, record, noMargins);
      ddd_ReleaseRecord(record);
    }
  }

  if (requested->formName[0] != 0) {
    DDD_RECORD* record = nullptr;
    const int found = PaperOfForm(pdev, requested->formName, &record);
    if (found < 0) return -1;
    if (found == 1) {
      uint16_t word = 0;
      ddd_GetPaperWord(record, &word);
      if (word == kPaperWordNone) {
        ddd_ReleaseRecord(record);
        DDD_RECORD* fallback = nullptr;
        if (DefaultPaper(pdev, &fallback) != 0) return -1;
        const DDD_EXTENT* size = ddd_PaperSizeOf(fallback);
        // Worked out before FromRecord, which takes over the record and may release it.
        const bool fits = size != nullptr && requested->width <= len_FromTenths(size->first) &&
                          requested->height <= len_FromTenths(size->second);
        // The default paper's geometry in both cases: readers of the output
        // paper never see a zero size.
        if (FromRecord(pdev, paper, fallback, noMargins) != 0) return -1;
        // Set only when the requested sheet fits on the default paper in both directions, without
        // considering a turn.
        paper->substitute = fits ? 1 : 0;
        return 0;
      }
      const DDD_EXTENT* low = ddd_PaperSizeOf(record);
      const DDD_EXTENT* high = ddd_PaperPrintableOf(record);
      // For a range record the requested size must lie between both extents, limits included. With
      // 1000 x 1480 and 2970 x 4320, a sheet of 2100 x 2970 passes and one of 900 x 2000 does not.
      const bool within = low != nullptr && high != nullptr && requested->width >= len_FromTenths(low->first) &&
                          requested->height >= len_FromTenths(low->second) &&
                          requested->width <= len_FromTenths(high->first) &&
                          requested->height <= len_FromTenths(high->second);
      const bool fixed = IsFixedSize(record);
      ddd_ReleaseRecord(record);
      // A fixed-size record is accepted without comparing sizes; the requested geometry is copied
      // as it stands.
      if (fixed || within) {
        CopyPaper(pdev, requested, paper);
        return 0;
      }
    }
  }

  DDD_RECORD* limits = nullptr;
  const bool customRecord = PaperByKey(pdev, kPaperCustomRecord, &limits) == 1;
  // Only the record's presence matters here, so it is released at once.
  if (limits != nullptr) ddd_ReleaseRecord(limits);
  // The model must have the custom record, and either the user-defined paper is selected or the
  // trailer allows forms.
  if (customRecord && (Setting(pdev, kIdPaperSize) == kPaperUserDefined || pdev->trailer.formsAllowed != 0)) {
    CopyPaper(pdev, requested, paper);
    return 0;
  }
  if (DefaultGeometry(pdev, paper, noMargins) != 0) return -1;
  paper->substitute = 1;
  return 0;
}

int pdev_ResolveDefaultPaper(GFXPDEV* pdev, PAPERGEOM* paper) {
  if (pdev == nullptr || paper == nullptr) return -1;
  if (DefaultGeometry(pdev, paper, Setting(pdev, kIdNoMargins) == 1) != 0) return -1;
  // Unlike the default reached through DefaultGeometry alone, this one is always marked as a
  // substitute.
  paper->substitute = 1;
  return 0;
}

void pdev_TurnPaper(PAPERGEOM* paper) {
  // The copy is needed because the fields are overwritten while their old values are still read. A
  // sheet of 2100 x 2970 with left 50, top 60, right 2030 and bottom 2900 becomes 2970 x 2100 with
  // left 60, top 70, right 2900 and bottom 2050. A second call would turn the sheet again instead
  // of restoring it.
  const PAPERGEOM old = *paper;
  paper->left = old.top;
  paper->top = old.width - old.right;
  paper->right = old.bottom;
  paper->bottom = old.width - old.left;
  paper->width = old.height;
  paper->height = old.width;
  paper->landscape = 1;
}

int pdev_ResolvePapers(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  if (pdev_ResolveRequestedPaper(pdev, &pdev->requested) != 0) return -1;
  // Must come before the turn, since the output paper is chosen by comparing or copying the
  // upright requested one. Only the requested paper is turned afterwards; the output paper stays
  // upright.
  if (pdev_ResolveOutputPaper(pdev, &pdev->requested, &pdev->output) != 0) return -1;
  const uint32_t fields = static_cast<uint32_t>(Setting(pdev, kIdFields));
  if ((fields & kFieldOrientation) != 0 && Setting(pdev, kIdOrientation) == kLandscape) pdev_TurnPaper(&pdev->requested);
  return 0;
}
