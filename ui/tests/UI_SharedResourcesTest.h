// The sheet model with a resource module of the package's texts and the
// shared-callback tests' own templates, bitmaps and strings
// (ui/tests/shared_res.txt), built once per test suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/tests/DMD_ModelFixture.h"
#include "ui/tests/UI_TestResources.h"

class UI_SharedResourcesTest : public DmdModelFixture {
 protected:
  static void SetUpTestSuite() {
    Folder() = UI_BuildTestResources(UI_ReadText(VORRES_SOURCE) + UI_ReadText(SHARED_RES_SOURCE), KRSBUILD_PATH);
    ASSERT_FALSE(Folder().empty());
  }
  static void TearDownTestSuite() { UI_RemoveTestResources(Folder()); }
  void SetUp() override {
    DmdModelFixture::SetUp();
    SYSI_SetModuleDirectory(Folder());
    sys_ForgetModuleDirectory();
  }
  void TearDown() override {
    while (sys_ResourceReferences() > 0) sys_ReleaseResourceModule();
    SYSI_SetModuleDirectory("");
    sys_ForgetModuleDirectory();
    DmdModelFixture::TearDown();
  }
  static std::string& Folder() {
    static std::string folder;
    return folder;
  }
};
