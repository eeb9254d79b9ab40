// Older user-setting records brought to the current layout.
#include "settings/store/USR_Upgrade.h"

#include <cstring>

namespace {

constexpr size_t kUpgradeItem5178At = 640;
constexpr uint16_t kUpgradeItem5178Choice = 7;

// Where layout 1 kept the fields that layout 3 holds elsewhere.
struct UpgradeMove {
  size_t from, size, to;
};
constexpr UpgradeMove kLayout1Moves[] = {{72, 66, 432}, {138, 26, 498}, {164, 50, 74},
                                         {214, 10, 124}, {224, 2, 134},  {226, 258, 136}};

uint16_t UpgradeU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

size_t usr_UserSettingInfoLayoutSize(uint16_t layout) {
  switch (layout) {
    case 1: return kUserSettingInfoLayout1Size;
    case 2: return kUserSettingInfoLayout2Size;
    case kUserSettingInfoLayout: return kUserSettingInfoSize;
    default: return 0;
  }
}

int usr_UpgradeUserSettingInfo(const uint8_t* stored, size_t size, uint8_t record[980], int flag) {
  if (stored == nullptr || record == nullptr || size < 2) return 0;
  const uint16_t layout = UpgradeU16(stored);
  const size_t needed = usr_UserSettingInfoLayoutSize(layout);
  // A record shorter than its layout is damaged: nothing is taken from it.
  if (needed == 0 || size < needed) return 0;
  switch (layout) {
    case 1:
      for (const UpgradeMove& m : kLayout1Moves) std::memcpy(record + m.to, stored + m.from, m.size);
      break;
    case 2: std::memcpy(record, stored, kUserSettingInfoLayout2Size); break;
    default: std::memcpy(record, stored, kUserSettingInfoSize); return 1;
  }
  if (flag != 0) {
    record[kUpgradeItem5178At] = static_cast<uint8_t>(kUpgradeItem5178Choice);
    record[kUpgradeItem5178At + 1] = 0;
  }
  return 1;
}
