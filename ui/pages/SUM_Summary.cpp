// Settings summaries.
#include "ui/pages/SUM_Summary.h"

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Controls.h"
#include "settings/fav/USR_Favorite.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/pages/FAV_Store.h"

void SUM_ClearTree(HWND dialog, int treeId) {
  const HWND tree = GetDlgItem(dialog, treeId);
  if (tree != 0) SendMessageW(tree, TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT));
}

int SUM_ShowEntrySettings(CTLCALLCTX* context, HWND dialog, DDD_MODEL* model, DRV_DEVMODE* devmode, uint16_t number,
                          int treeId) {
  FAV_STATE* state = FAV_StateOfDlg(dialog);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (state == nullptr || session == nullptr || state->displayDevmode == nullptr || model == nullptr) return 0;
  if (devmode != nullptr) {
    std::memcpy(state->displayDevmode, devmode, kDevmodeFullSize);
  } else {
    DRV_DEVMODE* working = nullptr;
    DRV_PRINTER_SETTINGS* settings = nullptr;
    CTX_GetDevmodes(context, &working, &settings);
    if (usr_ReadFavorite(session->printer, model, working, settings, number, state->displayDevmode, nullptr, nullptr,
                         nullptr, state->entryLimit) != 1)
      return 0;
  }
  SUM_ClearTree(dialog, treeId);
  return 1;
}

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
  out[0] = 0;
  std::u16string text;
  bool started = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = dma_GetValueAsInt(devmode, nullptr, items[i], DMA_TYPE_USHORT);
    if (!started && value == 0) continue;
    if (value == 0) break;
    if (started) text += u',';
    const std::string digits = std::to_string(value);
    text.append(digits.begin(), digits.end());
    started = true;
  }
  if (text.size() + 1 > size) return 0;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return 1;
}
