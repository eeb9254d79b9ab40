// The font options explanation.  Each append is counted with its line
// feed and the terminator against the text's room, so the text never
// outgrows what control 1315 is given.
#include "ui/pages/FNT_Fonts.h"

#include <cstring>

#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"

namespace {

size_t Length(const char16_t* text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

// A line feed and part appended when the result and its terminator fit.
bool AppendLine(char16_t* out, size_t* used, const char16_t* part, size_t partChars) {
  if (*used + 1 + partChars + 1 > kFntTextChars) return false;
  out[(*used)++] = u'\n';
  std::memcpy(out + *used, part, partChars * sizeof(char16_t));
  *used += partChars;
  out[*used] = 0;
  return true;
}

}  // namespace

void FNT_FontOptionsText(const char16_t* lead, const char16_t* second, const char16_t* third, char16_t* out) {
  if (out == nullptr) return;
  size_t used = Length(lead);
  if (used > kFntTextChars - 1) used = kFntTextChars - 1;
  if (used != 0) std::memcpy(out, lead, used * sizeof(char16_t));
  out[used] = 0;
  const size_t a = used, b = Length(second), c = Length(third);
  if (a + b < kFntTextChars) AppendLine(out, &used, second, b);
  // The second string counts against the third whether or not it went in.
  if (a + b + c < kFntTextChars) AppendLine(out, &used, third, c);
}

INT_PTR FNT_InitFontDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (message != WM_INITDIALOG) return 1;
  const INT_PTR answer = DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
  char16_t lead[kFntTextChars] = {}, second[kFntPartChars + 1] = {}, third[kFntPartChars + 1] = {};
  sys_LoadString(kFntStrLead, lead, static_cast<int>(kFntTextChars));
  sys_LoadString(kFntStrSecond, second, static_cast<int>(kFntPartChars + 1));
  sys_LoadString(kFntStrThird, third, static_cast<int>(kFntPartChars + 1));
  char16_t text[kFntTextChars] = {};
  FNT_FontOptionsText(lead, second, third, text);
  SetDlgItemTextW(dialog, kFntExplanation, text);
  return answer;
}
