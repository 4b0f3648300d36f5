// The splash: 19 ticks of fade-in, the 2000 ms hold, 26 ticks of fade-out, and a
// click in each phase. Ticks are run by hand so the counts do not hang on timing.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/logo_flash.h"
#include "tests/shell/shell_test_util.h"

namespace {

struct SplashFixture : ::testing::Test {
  void SetUp() override {
    splash.show();  // FormShow starts the fade-in
    // The ticks are run by hand: keep the timers from firing on their own while a
    // simulated click lets pending events run.
    splash.Timer1->setInterval(3600 * 1000);
    splash.Timer2->setInterval(3600 * 1000);
  }

  // Runs Timer1 ticks while it is running; returns the opacities applied.
  std::vector<int> RunTimer1(int limit = 100) {
    std::vector<int> seen;
    int n = 0;
    while (splash.Timer1->isActive() && n++ < limit) {
      splash.Timer1Timer();
      seen.push_back(splash.AppliedAlpha());
    }
    return seen;
  }
  void Click() {
    fwtest::Press(splash.Image1, Qt::LeftButton);
    fwtest::Release(splash.Image1, Qt::LeftButton);
  }

  Tlogo_flash splash;
};

TEST(Splash, StartsInvisibleAndFading) {
  Tlogo_flash splash;
  splash.show();
  EXPECT_EQ(splash.size(), QSize(430, 239));
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash.AppliedAlpha(), 0);
  EXPECT_EQ(splash.Timer1->interval(), 30);
  EXPECT_EQ(splash.Timer2->interval(), 2000);
  EXPECT_TRUE(splash.Timer1->isActive());
  EXPECT_FALSE(splash.Timer2->isActive());
}

TEST_F(SplashFixture, WithoutClicksFadesInHoldsAndFadesOut) {
  const std::vector<int> in = RunTimer1();
  ASSERT_EQ(in.size(), 19u);  // the 19th tick starts the hold
  for (size_t i = 0; i < 18; ++i) EXPECT_EQ(in[i], static_cast<int>(15 * i)) << i;
  EXPECT_EQ(in.back(), 255);
  EXPECT_TRUE(splash.Timer2->isActive());
  EXPECT_FALSE(splash.splash_fading_out);

  splash.Timer2Timer();
  EXPECT_FALSE(splash.Timer2->isActive());
  EXPECT_TRUE(splash.splash_fading_out);
  const std::vector<int> out = RunTimer1();
  ASSERT_EQ(out.size(), 26u);
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], 255 - 10 * static_cast<int>(i)) << i;
  EXPECT_EQ(out.back(), 5);
  EXPECT_FALSE(splash.isVisible());
  EXPECT_LT(splash.splash_alpha, 0);
}

TEST_F(SplashFixture, PressDuringFadeInJumpsToTheHoldAndReleaseStartsTheFadeOut) {
  splash.Timer1Timer();
  splash.Timer1Timer();
  fwtest::Press(splash.Image1, Qt::LeftButton);
  EXPECT_EQ(splash.AppliedAlpha(), 255);
  EXPECT_EQ(splash.splash_alpha, 255);
  EXPECT_FALSE(splash.Timer1->isActive());
  EXPECT_TRUE(splash.Timer2->isActive());
  fwtest::Release(splash.Image1, Qt::LeftButton);
  EXPECT_TRUE(splash.splash_fading_out);
  EXPECT_FALSE(splash.Timer2->isActive());
  EXPECT_TRUE(splash.Timer1->isActive());
  EXPECT_EQ(RunTimer1().size(), 26u);
}

TEST_F(SplashFixture, ClickDuringTheHoldStartsTheFadeOut) {
  RunTimer1();
  ASSERT_TRUE(splash.Timer2->isActive());
  fwtest::Press(splash.Image1, Qt::RightButton);  // any button
  EXPECT_TRUE(splash.splash_fading_out);
  EXPECT_TRUE(splash.Timer1->isActive());
  EXPECT_FALSE(splash.Timer2->isActive());
  fwtest::Release(splash.Image1, Qt::RightButton);  // now in the fade-out: nothing
  EXPECT_TRUE(splash.Timer1->isActive());
  EXPECT_EQ(splash.splash_alpha, 255);
}

TEST_F(SplashFixture, ClicksDuringTheFadeOutChangeNothing) {
  RunTimer1();
  splash.Timer2Timer();
  splash.Timer1Timer();
  splash.Timer1Timer();
  const int alpha = splash.splash_alpha;
  Click();
  Click();
  EXPECT_EQ(splash.splash_alpha, alpha);
  EXPECT_TRUE(splash.splash_fading_out);
  EXPECT_TRUE(splash.Timer1->isActive());
  EXPECT_FALSE(splash.Timer2->isActive());
  EXPECT_EQ(RunTimer1().size(), 24u);
}

}  // namespace
