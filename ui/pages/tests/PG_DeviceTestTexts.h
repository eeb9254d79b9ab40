// What the device sheet's tests compare shown messages with: the boxes
// shown since the last look (forgotten as they are read) and the resource
// module's strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"
#include "settings/lib/SYS_Lib.h"

inline std::vector<std::u16string> PG_TakeShownBoxes() {
  std::vector<std::u16string> texts;
  for (const auto& b : MSGB_Shown()) texts.push_back(b.text);
  MSGB_Clear();
  return texts;
}

inline std::u16string PG_ResString(UINT id) {
  char16_t text[256] = {};
  EXPECT_GT(sys_LoadString(id, text, 256), 0) << id;
  return text;
}
