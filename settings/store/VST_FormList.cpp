/*
 * Joins the papers a model knows with the forms the printer reports, and answers lookups on the
 * result by code, index, name or position. vst_BuildFormList makes the list and hangs it on the
 * model; the lookups only read it and return VST_ERR_INDEX while there is none. Model papers fill
 * the first modelCount records and the forms added from the printer follow them. Records hold
 * lengths in the printer's thousandths of a millimetre, a hundred times the unit of the model and
 * of the sizes handed out.
 */
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DDD_Paper.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Text.h"

namespace {

constexpr uint16_t kFormUserSize = 256;
// Printer forms that match no paper get codes from here on in the order they are added: 512, 513
// and so on.
constexpr uint16_t kFormFirstAdded = 512;
constexpr uint16_t kFormPaperKind = 10;
constexpr uint32_t kFormCapacitySection = 41;
constexpr uint16_t kFormLimitsKey = 262;

VST_FORM_LIST* VstFormListOf(DDD_MODEL* model) {
  return model != nullptr ? static_cast<VST_FORM_LIST*>(model->formList) : nullptr;
}

// Cuts a name that is too long for the field, so that the terminator always fits.
void VstFormSetName(VST_FORM* form, std::u16string_view name) {
  const size_t n = std::min(name.size(), std::size(form->name) - 1);
  std::memcpy(form->name, name.data(), n * sizeof(char16_t));
  form->name[n] = 0;
}

std::u16string_view VstFormName(const VST_FORM& form) {
  size_t n = 0;
  while (n < std::size(form.name) && form.name[n] != 0) ++n;
  return std::u16string_view(form.name, n);
}

std::u16string_view VstFormText(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text, CP_WideLength(text)) : std::u16string_view();
}

// Leaves the code to the caller. index is the form's place in the printer's list counted from 1,
// since 0 marks the user-size paper.
void VstFormFromPrinter(VST_FORM* record, const FORM_INFO_1W& form, uint16_t index) {
  record->index = index;
  VstFormSetName(record, VstFormText(form.pName));
  record->width = form.Size.cx;
  record->height = form.Size.cy;
  record->left = form.ImageableArea.left;
  record->top = form.ImageableArea.top;
  record->right = form.ImageableArea.right;
  record->bottom = form.ImageableArea.bottom;
}

void VstFreeFormList(VST_FORM_LIST* list) {
  if (list == nullptr) return;
  GlobalFree(list->records);
  GlobalFree(list);
}

// The sum fits 16 bits because the build refuses a capacity above 0xFFFF and stops adding forms at
// the capacity.
uint16_t VstFormCount(const VST_FORM_LIST& list) {
  return static_cast<uint16_t>(list.modelCount + list.printerCount);
}

// For a name, out receives a pointer into the list itself, valid only until the list is rebuilt or
// freed. A size is two 32-bit numbers: 210000 by 297000 goes out as 2100 by 2970.
int VstFormOut(const VST_FORM& form, int what, void* out) {
  switch (what) {
    case kVstWhatCode: std::memcpy(out, &form.code, 2); return VST_OK;
    case kVstWhatIndex: std::memcpy(out, &form.index, 2); return VST_OK;
    case kVstWhatName: {
      const char16_t* name = form.name;
      std::memcpy(out, &name, sizeof name);
      return VST_OK;
    }
    case kVstWhatSize: {
      const int32_t size[2] = {form.width / 100, form.height / 100};
      std::memcpy(out, size, sizeof size);
      return VST_OK;
    }
    default: return VST_ERR_BAD;
  }
}

}  // namespace

int vst_BuildFormList(HANDLE printer, DDD_MODEL* model, DRV_PRINTER_SETTINGS* settings) {
  if (model == nullptr) return VST_ERR_NULL;
  // When the form database value is 0 the call succeeds without making a list, and a list already
  // on the model stays.
  if (vst_GetFormDbValue(model, settings) == 0) return VST_OK;
  const uint32_t capacity = ddd_GetSectionValue(model->mainDataFile, kFormCapacitySection, 2, 0);
  const uint16_t papers = ddd_GetRecordCount(model->mainDataFile, kFormPaperKind);
  // The capacity must hold at least the model's papers; the upper bound keeps the 16-bit counts
  // from wrapping.
  if (capacity < papers || capacity == 0 || capacity > 0xFFFF) return VST_ERR_BAD;

  FORM_INFO_1W* forms = nullptr;
  DWORD needed = 0, formCount = 0;
  if (dmd_EnumForms(printer, &forms, &needed, &formCount) != 1) return VST_ERR_BAD;
  auto* list = static_cast<VST_FORM_LIST*>(GlobalAlloc(GPTR, sizeof(VST_FORM_LIST)));
  if (list != nullptr) list->records = static_cast<VST_FORM*>(GlobalAlloc(GPTR, capacity * sizeof(VST_FORM)));
  if (list == nullptr || list->records == nullptr) {
    VstFreeFormList(list);
    GlobalFree(forms);
    return VST_ERR_MEMORY;
  }
  bool ok = true;
  std::vector<std::u16string> paperNames;
  for (uint16_t i = 1; ok && i <= papers; ++i) {
    DDD_RECORD* paper = nullptr;
    if (ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, kFormPaperKind, i, &paper) != DDD_OK ||
        paper == nullptr) {
      ok = false;
      break;
    }
    VST_FORM& record = list->records[list->modelCount];
    record.code = paper->value1;
    // This view points into the paper record, which is freed at the end of the pass, so the later
    // comparison needs the copy in paperNames.
    const std::u16string_view paperName = VstFormText(paper->name.text);
    paperNames.emplace_back(paperName);
    // The user-size paper is not looked up among the printer's forms: its extents and margins come
    // from the model.
    if (paper->value1 == kFormUserSize) {
      uint16_t width = 0, height = 0, error = 0;
      ok = ddd_GetDefaultPaperExtents(model, 8, &width, &height, &error) != 0;
      record.index = 0;
      VstFormSetName(&record, paperName);
      record.width = width * 100;
      record.height = height * 100;
      record.left = paper->marginExtentA.first * 100;
      record.top = paper->marginExtentA.second * 100;
      // The far margin is taken off the full width: 2100 with a margin of 50 gives 210000 - 5000 =
      // 205000.
      record.right = record.width - paper->marginExtentB.first * 100;
      record.bottom = record.height - paper->marginExtentB.second * 100;
    } else {
      int found = -1;
      // For a built-in form the paper code is its number in the printer's list, so code 9 is
      // forms[8]; other papers are matched by exact name. A paper that finds no form fails the
      // whole build.
      if (paper->value1 >= 1 && paper->value1 <= formCount && dmd_IsBuiltinForm(printer, paper->value1) == 1) {
        found = paper->value1 - 1;
      } else {
        for (DWORD f = 0; f < formCount && found < 0; ++f)
          if (VstFormText(forms[f].pName) == paperName) found = static_cast<int>(f);
      }
      if (found < 0) ok = false;
      else VstFormFromPrinter(&record, forms[found], static_cast<uint16_t>(found + 1));
      // The model's own paper name replaces the one just copied from the form.
      VstFormSetName(&record, paperName);
    }
    ddd_FreeRecord(&paper, kFormPaperKind);
    if (ok) ++list->modelCount;
  }
  uint16_t minW = 0, minH = 0, maxW = 0, maxH = 0;
  // Without size limits from the model no printer form is added, but the list of papers still
  // stands.
  if (ok && list->modelCount < capacity &&
      dmd_GetPaperExtentsWithMargins(model, model, kFormLimitsKey, &minW, &minH, &maxW, &maxH) != 0) {
    for (DWORD f = 0; f < formCount && VstFormCount(*list) < capacity; ++f) {
      const FORM_INFO_1W& form = forms[f];
      const std::u16string_view name = VstFormText(form.pName);
      bool taken = false;
      // Neither a paper of the model nor a form a paper already uses.
      for (const std::u16string& paperName : paperNames) taken = taken || paperName == name;
      for (uint16_t m = 0; m < list->modelCount && !taken; ++m)
        taken = list->records[m].index == f + 1;
      // Both limits are inclusive and are scaled by 100 to the printer's unit before they are
      // compared.
      if (taken || form.Size.cx < minW * 100 || form.Size.cx > maxW * 100 || form.Size.cy < minH * 100 ||
          form.Size.cy > maxH * 100)
        continue;
      VST_FORM& record = list->records[VstFormCount(*list)];
      VstFormFromPrinter(&record, form, static_cast<uint16_t>(f + 1));
      record.code = static_cast<uint16_t>(kFormFirstAdded + list->printerCount);
      ++list->printerCount;
    }
  }
  GlobalFree(forms);
  if (!ok) {
    VstFreeFormList(list);
    return VST_ERR_BAD;
  }
  // The old list goes only now, when the new one is complete, so a failed build leaves the model
  // as it was.
  VstFreeFormList(VstFormListOf(model));
  model->formList = list;
  return VST_OK;
}

int ddd_HasFormList(DDD_MODEL* model) { return VstFormListOf(model) != nullptr ? 1 : 0; }

int vst_CountEntries(DDD_MODEL* model, uint16_t* count, int kind) {
  if (model == nullptr || count == nullptr) return VST_ERR_NULL;
  const VST_FORM_LIST* list = VstFormListOf(model);
  if (list == nullptr) return VST_ERR_INDEX;
  switch (kind) {
    case kVstCountModel: *count = list->modelCount; return VST_OK;
    case kVstCountPrinter: *count = list->printerCount; return VST_OK;
    case kVstCountBoth: *count = VstFormCount(*list); return VST_OK;
    case kVstCountBothLessUser: {
      bool user = false;
      for (uint16_t i = 0; i < list->modelCount; ++i) user = user || list->records[i].index == 0;
      *count = static_cast<uint16_t>(VstFormCount(*list) - (user ? 1 : 0));
      return VST_OK;
    }
    default: return VST_ERR_BAD;
  }
}

int vst_FindEntry(DDD_MODEL* model, int by, const void* key, int what, void* out) {
  if (model == nullptr) return VST_ERR_NULL;
  const VST_FORM_LIST* list = VstFormListOf(model);
  if (list == nullptr) return VST_ERR_INDEX;
  if (key == nullptr || out == nullptr || by < kVstByCode || by > kVstByName || what < kVstWhatCode ||
      what > kVstWhatSize)
    return VST_ERR_BAD;
  uint16_t number = 0;
  // Codes and indexes are read from key as 16-bit numbers, a name as a zero-ended wide string. The
  // first matching record wins, and -3 means that none matched.
  if (by != kVstByName) std::memcpy(&number, key, 2);
  for (uint16_t i = 0; i < VstFormCount(*list); ++i) {
    const VST_FORM& form = list->records[i];
    const bool match = by == kVstByCode    ? form.code == number
                       : by == kVstByIndex ? form.index == number
                                           : VstFormName(form) == VstFormText(static_cast<const char16_t*>(key));
    if (match) return VstFormOut(form, what, out);
  }
  return -3;
}

int vst_GetEntryByPosition(DDD_MODEL* model, uint16_t position, int what, void* out) {
  if (model == nullptr) return VST_ERR_NULL;
  const VST_FORM_LIST* list = VstFormListOf(model);
  if (list == nullptr) return VST_ERR_INDEX;
  if (out == nullptr) return VST_ERR_BAD;
  if (position >= VstFormCount(*list)) return -3;
  return VstFormOut(list->records[position], what, out);
}

// Packs one property of the records into a block that the caller frees with GlobalFree. The
// user-size paper is left out when includeUser is 0; otherwise *userPosition gets its row in the
// block, and stays -1 if there is none.
int vst_GetColumn(DDD_MODEL* model, int what, void** array, uint32_t* bytes, int includeUser, int32_t* userPosition) {
  if (model == nullptr) return VST_ERR_NULL;
  const VST_FORM_LIST* list = VstFormListOf(model);
  if (list == nullptr) return VST_ERR_INDEX;
  if (array == nullptr || bytes == nullptr || what < kVstWhatCode || what > kVstWhatSize) return VST_ERR_BAD;
  *array = nullptr;
  *bytes = 0;
  if (userPosition != nullptr) *userPosition = -1;
  const uint32_t width = what == kVstWhatName ? 64 * sizeof(char16_t) : what == kVstWhatSize ? 8 : 2;
  std::vector<uint8_t> column;
  uint32_t position = 0;
  for (uint16_t i = 0; i < VstFormCount(*list); ++i) {
    const VST_FORM& form = list->records[i];
    if (form.index == 0 && includeUser == 0) continue;
    if (form.index == 0 && userPosition != nullptr) *userPosition = static_cast<int32_t>(position);
    uint8_t cell[128] = {};
    // The characters themselves are copied, where VstFormOut would give a pointer, so the column
    // outlives the list.
    if (what == kVstWhatName) std::memcpy(cell, form.name, sizeof form.name);
    else VstFormOut(form, what, cell);
    column.insert(column.end(), cell, cell + width);
    ++position;
  }
  if (column.empty()) return -3;
  *array = GlobalAlloc(GPTR, column.size());
  if (*array == nullptr) return VST_ERR_MEMORY;
  std::memcpy(*array, column.data(), column.size());
  *bytes = static_cast<uint32_t>(column.size());
  return VST_OK;
}

// Gives the margins as distances from the paper's edges. With width 210000, left 5000 and right
// 205000 the printable width is 2000, and the left and right margins are 50 each.
int vst_GetEntryInfo(DDD_MODEL* model, uint16_t code, SIZEL* size, SIZEL* printable, SIZEL* leftBottom,
                     SIZEL* rightTop) {
  if (model == nullptr) return VST_ERR_NULL;
  const VST_FORM_LIST* list = VstFormListOf(model);
  if (list == nullptr) return VST_ERR_INDEX;
  if (size == nullptr || printable == nullptr || leftBottom == nullptr || rightTop == nullptr) return VST_ERR_BAD;
  for (uint16_t i = 0; i < VstFormCount(*list); ++i) {
    const VST_FORM& f = list->records[i];
    if (f.code != code) continue;
    *size = SIZEL{f.width / 100, f.height / 100};
    *printable = SIZEL{(f.right - f.left) / 100, (f.bottom - f.top) / 100};
    *leftBottom = SIZEL{f.left / 100, (f.height - f.bottom) / 100};
    *rightTop = SIZEL{(f.width - f.right) / 100, f.top / 100};
    return VST_OK;
  }
  return -3;
}

int vst_FreeStore(DDD_MODEL* model) {
  if (model == nullptr) return VST_ERR_NULL;
  VstFreeFormList(VstFormListOf(model));
  // Cleared so that a second call or a later lookup finds no list instead of the freed one.
  model->formList = nullptr;
  return VST_OK;
}
