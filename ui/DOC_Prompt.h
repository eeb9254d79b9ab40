// The print-time prompt: texts a job asks of the user when printing starts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ole/Ole.h"
#include "platform/store/Printers.h"
#include "platform/window/Window.h"
#include "settings/value/DMA_Value.h"

struct DDD_FILE;
struct DDD_MODEL;

// Asks the job's texts when its settings want them: 1 to go on printing,
// -1 to cancel the job.  The answers go into the printer-settings block,
// the dialog's other changes into the device mode.
int DOC_ShowPrintPrompt(HANDLE printer, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL* model);

// The prompt component's interface (kSysCompanionInterface): after
// IUnknown's three, two methods the driver does not call, then the field
// descriptions and the question.  Texts are ANSI; a multi-string is texts
// each ended by a zero byte, then one more zero byte.
struct PPT_IPrompt : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  // field: the field's character specification, its missing-text message
  // and its bad-character message, as a multi-string.
  virtual HRESULT SetField(const char* name, const char* field) = 0;
  // names: the fields' names as a multi-string.  The answers: zero-ended
  // "name=value" entries within size bytes of answers.
  virtual HRESULT Ask(HWND owner, const char* names, char* answers, DWORD size) = 0;
};

constexpr DWORD kPptAnswerBytes = 1024;
// A range list or a character specification holds at most this many
// bytes, its terminator included.
constexpr size_t kPptSpecBytes = 260;

// The component's prompt: 1 when the three answers were stored, else -1.
int PPT_ShowComPrompt(HWND owner, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_FILE* mainFile);

// The character ranges of resource strings (a zero-ended list of ids) as
// the component reads them: "low-high" pairs of hexadecimal bounds joined
// by ",", a pair with equal ends as the single bound, a pair whose high end
// lies below its low end left out.  A range string is four hexadecimal
// bytes apart by single spaces (first high, first low, last high, last
// low); the first list (second 0) names single-byte characters, written as
// two digits, the second double-byte ones, four.  1, or 0 for a missing or
// malformed string or a list longer than kPptSpecBytes.
int PPT_RangeList(const UINT* list, int second, std::string* out);
// The same over the strings' texts.
int PPT_RangeListOfTexts(const std::vector<std::string>& texts, int second, std::string* out);
// Resource string 9266, then the range list of a, "," when both lists are
// not empty, then that of b.  1, or 0 as for PPT_RangeList.
int PPT_CharSpec(const UINT* a, const UINT* b, std::string* out);
// The answers of the component into 5174, 5176 and 5175 (in that order, the
// third encoded when the model asks for it), read within size bytes: 1 when
// all three were stored.  Reading stops at an entry without "=", one that
// runs to the buffer's end without its zero, or a failed store.
int PPT_ParseComResult(const char* answers, size_t size, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings,
                       DDD_FILE* mainFile);
