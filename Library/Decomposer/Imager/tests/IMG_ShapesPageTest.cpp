// A page drawn through the Imager's entries with the real terminator, page
// and page manager with its display-list generator: a hatch-filled
// ellipse, a small 8-bit image and a reduced image mask, read back from
// the display list by the independent reader when the page is shown.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/Decomposer/Imager/IMG_Imager.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/Imager/tests/ImagerTestKit.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"

namespace {

constexpr int32_t kTrue = 1, kFalse = 0;

TEST(ShapesPage, HatchedEllipseImageAndRefusedMaskPattern) {
  imgtest::JobFixture f;
  ASSERT_NE(f.job, nullptr);
  // The real page and terminator in place of the stand-ins.
  const IMG_JobComponents* real = IMG_JobComponents_Default();
  f.components.createPage = real->createPage;
  f.components.destroyPage = real->destroyPage;
  f.components.pageColorObject = real->pageColorObject;
  f.components.createTerminator = real->createTerminator;
  // Image masks that are reduced go to the page manager as patterns.
  ASSERT_EQ(0, IMG_Imager_SetRasterMode(f.job, 1, 0));
  ASSERT_EQ(0, f.StartPage(64, 48, 2));

  const int32_t origin[2] = {0, 0};
  const uint8_t fg[3] = {200, 0, 0}, bg[3] = {0, 0, 200};
  ASSERT_EQ(0, IMG_Imager_SetDrawMode(f.job, 2));  // fill
  ASSERT_EQ(0, IMG_Imager_SetHatchPattern(f.job, origin, 2, 4, 4, kTrue, fg, bg, 1, 3));
  ASSERT_EQ(0, IMG_Imager_DrawEllipseArc(f.job, 40, 24, 15, 10, 0, 360));

  // A 6 x 5 grey image drawn at its own size.
  std::vector<uint8_t> grey(30);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 8);
  ASSERT_EQ(0, IMG_Imager_DrawImage(f.job, 2, 3, 1, 0, 0, 1, 0, 0, 6, 5, kFalse, kFalse, 0, kTrue,
                                    3, 8, 0, 0, nullptr, 1, 8, 1, 30, nullptr, grey.data(),
                                    nullptr));

  // A mask reduced to half its size asks for a pattern start, which the
  // display list refuses: the draw still succeeds and leaves nothing.
  std::vector<uint8_t> mask(2 * 16, 0xFF);
  ASSERT_EQ(0, IMG_Imager_DrawImageMask(f.job, 2, 30, 2, 0, 0, 2, 0, 0, 16, 16, kTrue,
                                        static_cast<int32_t>(mask.size()), mask.data()));

  int32_t location[2] = {0, 0};
  RND_Parameter parameter{0, 4, 1, 0};
  ASSERT_EQ(0, IMG_Imager_ShowPage(f.job, location, &parameter));
  ASSERT_EQ(1u, f.renderer.renderings.size());
  const pmtest::DLPage& list = f.renderer.renderings.back().list;
  EXPECT_EQ(list.error, "");
  const pmtest::Bits painted = list.Pixels(64, 48);

  // The ellipse: every pixel whose centre lies well inside is painted,
  // every pixel well outside is not.
  int inside = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 16; x < 64; ++x) {
      const double dx = (x + 0.5 - 40) / 15, dy = (y + 0.5 - 24) / 10;
      const double e = dx * dx + dy * dy;
      if (e < 0.8) {
        EXPECT_TRUE(painted.Get(y, x)) << x << "," << y;
        ++inside;
      } else if (e > 1.25) {
        EXPECT_FALSE(painted.Get(y, x)) << x << "," << y;
      }
    }
  EXPECT_GT(inside, 300);
  // The image covers its 6 x 5 box exactly.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(painted.Get(y, x), x >= 2 && x < 8 && y >= 3 && y < 8) << x << "," << y;
  // Nothing of the mask (8 x 8 at 2, 30).
  for (int y = 30; y < 38; ++y)
    for (int x = 2; x < 10; ++x) EXPECT_FALSE(painted.Get(y, x)) << x << "," << y;
  ASSERT_EQ(0, IMG_Imager_EndPage(f.job));
}

}  // namespace
