// The output-size group driven as a user drives the window: keys typed into the
// size boxes one at a time, the list and the lock box clicked.
#include "app/processing/output_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace fw::processing {
namespace {

// Types `digits` into `box` the way a user does after selecting its text: the text
// grows by one key at a time, and each key first switches the list to
// "User-defined".
void TypeKeys(OutputSettings& out, SpinValue& box, const std::string& digits) {
  QString text;
  for (char c : digits) {
    out.KeyInSizeBox();
    text += QLatin1Char(c);
    box.Type(text);
  }
}

struct LockCase {
  const char* name;
  int movie_w, movie_h;
  bool type_width;  // else the height box
  const char* keys;
  int width, height;        // values afterwards
  const char* width_text;   // what the boxes show afterwards
  const char* height_text;
};

TEST(OutputSettingsLock, TypedSideSetsTheOtherWithRoundingToEven) {
  const std::vector<LockCase> cases = {
      // ratio 2: 400.5 rounds to the even 400, 401.5 to 402
      {"2:1 width 801", 800, 400, true, "801", 801, 400, "801", "400"},
      {"2:1 width 803", 800, 400, true, "803", 803, 402, "803", "402"},
      // 1.375: 100 / 1.375 = 72.7 -> 73, and 73 x 1.375 = 100.4 -> 100 again
      {"550x400 width 100", 550, 400, true, "100", 100, 73, "100", "73"},
      // 1.33...: the lock holds 4:3 both ways
      {"4:3 width 640", 320, 240, true, "640", 640, 480, "640", "480"},
      {"4:3 height 100", 320, 240, false, "100", 133, 100, "133", "100"},
      {"4:3 width 1", 320, 240, true, "1", 1, 1, "1", "1"},
      // 10:1: 0.5 rounds to 0, 1.5 and 2.5 both to 2
      {"10:1 width 5", 1000, 100, true, "5", 5, 0, "5", "0"},
      {"10:1 width 15", 1000, 100, true, "15", 15, 2, "15", "2"},
      {"10:1 width 25", 1000, 100, true, "25", 25, 2, "25", "2"},
      {"10:1 height 3", 1000, 100, false, "3", 30, 3, "30", "3"},
      {"10:1 height 2000 clamps the width", 1000, 100, false, "2000", 10000, 2000, "10000", "2000"},
      // the clamp of the other box: 1:10 from a typed height of 5000
      {"1:10 width 5000", 100, 1000, true, "5000", 5000, 10000, "5000", "10000"},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutputSettings out;
    out.MovieOpened(c.movie_w, c.movie_h);
    TypeKeys(out, c.type_width ? out.width : out.height, c.keys);
    EXPECT_EQ(out.output_width, c.width);
    EXPECT_EQ(out.output_height, c.height);
    EXPECT_EQ(out.width.Text().toStdString(), c.width_text);
    EXPECT_EQ(out.height.Text().toStdString(), c.height_text);
    EXPECT_EQ(out.size_choice, 1);
  }
}

TEST(OutputSettingsLock, OpeningAMovieSetsBothSidesAndTheCaption) {
  struct Case {
    int w, h;
    QChar sep;
    const char* caption;
  };
  const std::vector<Case> cases = {
      {550, 400, QLatin1Char('.'), "  Constrain Proportion  1.38 : 1"},
      {320, 240, QLatin1Char('.'), "  Constrain Proportion  1.33 : 1"},
      {1000, 100, QLatin1Char('.'), "  Constrain Proportion  10 : 1"},
      {300, 400, QLatin1Char('.'), "  Constrain Proportion  .75 : 1"},
      {320, 240, QLatin1Char(','), "  Constrain Proportion  1,33 : 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    OutputSettings out;
    out.decimal_separator = c.sep;
    EXPECT_EQ(out.lock_caption.toStdString(), "Constrain Proportion");
    out.MovieOpened(c.w, c.h);
    EXPECT_EQ(out.output_width, c.w);
    EXPECT_EQ(out.output_height, c.h);
    EXPECT_EQ(out.lock_caption.toStdString(), c.caption);
    EXPECT_DOUBLE_EQ(out.proportion_ratio, static_cast<double>(c.w) / c.h);
  }
}

TEST(OutputSettingsLock, AnotherMovieUsesItsOwnRatioAtOnce) {
  OutputSettings out;
  out.MovieOpened(1000, 100);
  out.MovieOpened(320, 240);
  EXPECT_EQ(out.output_width, 320);
  EXPECT_EQ(out.output_height, 240);
  TypeKeys(out, out.width, "64");
  EXPECT_EQ(out.output_height, 48);
}

TEST(OutputSettingsLock, UncheckedBoxLeavesTheOtherSideAndRecheckTakesTheNewRatio) {
  OutputSettings out;
  out.MovieOpened(320, 240);
  out.lock_checked = false;
  out.LockClicked();
  EXPECT_FALSE(out.proportion_locked);
  EXPECT_EQ(out.lock_caption.toStdString(), "  Constrain Proportion");
  TypeKeys(out, out.width, "500");
  EXPECT_EQ(out.output_height, 240);

  out.lock_checked = true;
  out.LockClicked();
  EXPECT_EQ(out.lock_caption.toStdString(), "  Constrain Proportion  2.08 : 1");
  TypeKeys(out, out.height, "100");
  EXPECT_EQ(out.output_width, 208);  // 100 x 500/240 = 208.3
}

TEST(OutputSettingsLock, CheckingWithHeightZeroKeepsRatioAndCaption) {
  OutputSettings out;
  out.MovieOpened(320, 240);
  out.lock_checked = false;
  out.LockClicked();
  TypeKeys(out, out.height, "0");
  out.lock_checked = true;
  out.LockClicked();
  EXPECT_TRUE(out.proportion_locked);
  EXPECT_DOUBLE_EQ(out.proportion_ratio, 320.0 / 240.0);
  EXPECT_EQ(out.lock_caption.toStdString(), "  Constrain Proportion");
}

TEST(OutputSettingsLock, BeforeTheFirstMovieNeitherSideMovesTheOther) {
  OutputSettings out;
  TypeKeys(out, out.width, "300");
  EXPECT_EQ(out.output_height, 0);
  TypeKeys(out, out.height, "200");
  EXPECT_EQ(out.output_width, 300);
}

struct TypedCase {
  const char* text;
  int value;            // afterwards; the box started at 320
  const char* shown;    // the box's text afterwards
  int handler_runs;
};

TEST(OutputSettingsBox, TypedTextIsAcceptedClampedOrIgnored) {
  const std::vector<TypedCase> cases = {
      {"20000", 10000, "10000", 1},
      {"10000", 10000, "10000", 1},
      {"-5", 0, "0", 1},
      {"-0", 0, "-0", 1},
      {"007", 7, "007", 1},
      {"320", 320, "320", 0},  // the same value: nothing reported
      {"", 320, "", 0},
      {"-", 320, "-", 0},
      {"5-", 320, "5-", 0},
      {"+5", 320, "+5", 0},
      {"1e3", 320, "1e3", 0},
      {" 12", 320, " 12", 0},
      {"2147483647", 10000, "10000", 1},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.text);
    SpinValue box(0, 10000, 320);
    int runs = 0;
    box.on_change = [&runs] { ++runs; };
    box.Type(QString::fromLatin1(c.text));
    EXPECT_EQ(box.Value(), c.value);
    EXPECT_EQ(box.Text().toStdString(), c.shown);
    EXPECT_EQ(runs, c.handler_runs);
  }
}

TEST(OutputSettingsBox, KeyByKeyTheBoxFollowsTheClampNotTheValidator) {
  // What a user sees typing 20000 and -5: the last key clamps, none is refused.
  SpinValue box(0, 10000, 320);
  std::vector<int> seen;
  box.on_change = [&] { seen.push_back(box.Value()); };
  for (const char* t : {"2", "20", "200", "2000", "20000"}) box.Type(QString::fromLatin1(t));
  EXPECT_EQ(seen, (std::vector<int>{2, 20, 200, 2000, 10000}));
  EXPECT_EQ(box.Text().toStdString(), "10000");
  for (const char* t : {"-", "-5"}) box.Type(QString::fromLatin1(t));
  EXPECT_EQ(box.Value(), 0);
  EXPECT_EQ(box.Text().toStdString(), "0");
}

TEST(OutputSettingsBox, NumberBeyond32BitsIsAnErrorAndTheValueStays) {
  SpinValue box(0, 10000, 320);
  EXPECT_THROW(box.Type(QStringLiteral("99999999999")), SizeTextError);
  EXPECT_THROW(box.Type(QStringLiteral("-2147483649")), SizeTextError);
  EXPECT_EQ(box.Value(), 320);
  // Leaving the box shows the value again for any text that is no number.
  box.EditingFinished();
  EXPECT_EQ(box.Text().toStdString(), "320");
}

TEST(OutputSettingsBox, ProgramSetValueRunsTheHandlerEvenUnchanged) {
  SpinValue box(0, 10000, 320);
  int runs = 0;
  box.on_change = [&runs] { ++runs; };
  box.SetValue(320);
  box.SetValue(12345);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(box.Value(), 10000);
  box.Step(+1);  // the arrows: clamped, reported as a value set
  EXPECT_EQ(box.Value(), 10000);
  box.Step(-1);
  EXPECT_EQ(box.Value(), 9999);
  EXPECT_EQ(box.Text().toStdString(), "9999");
  EXPECT_EQ(runs, 4);
}

TEST(OutputSettingsBox, WritesDuringTheOwnHandlerAreShownButNotStored) {
  SpinValue box(0, 10000, 0);
  std::vector<QString> shown;
  box.on_show = [&](const QString& t) { shown.push_back(t); };
  int runs = 0;
  box.on_change = [&] {
    ++runs;
    box.SetText(QStringLiteral("77"));  // like the other box's rule writing back
    EXPECT_EQ(box.Value(), 5);
    EXPECT_EQ(box.Text().toStdString(), "77");
  };
  box.Type(QStringLiteral("5"));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(box.Value(), 5);
  // Afterwards the box shows the value the output uses again.
  EXPECT_EQ(box.Text().toStdString(), "5");
  EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("5"), QStringLiteral("77"), QStringLiteral("5")}));
}

TEST(OutputSettingsList, ChoicesResetBothSidesToTheMovie) {
  struct Case {
    int index;
    bool lock_checked;
  };
  for (const Case& c : std::vector<Case>{{0, true}, {1, true}, {0, false}, {1, false}}) {
    SCOPED_TRACE(c.index * 10 + c.lock_checked);
    OutputSettings out;
    out.MovieOpened(550, 400);
    out.lock_checked = c.lock_checked;
    out.LockClicked();
    TypeKeys(out, out.width, "123");
    TypeKeys(out, out.height, "77");
    out.PickSizeChoice(c.index);
    EXPECT_EQ(out.size_choice, c.index);
    EXPECT_EQ(out.output_width, 550);
    EXPECT_EQ(out.output_height, 400);
    EXPECT_EQ(out.width.Text().toStdString(), "550");
    EXPECT_EQ(out.height.Text().toStdString(), "400");
    EXPECT_EQ(out.proportion_locked, c.lock_checked);
    if (c.lock_checked) {
      EXPECT_DOUBLE_EQ(out.proportion_ratio, 1.375);
      EXPECT_EQ(out.lock_caption.toStdString(), "  Constrain Proportion  1.38 : 1");
    }
  }
}

TEST(OutputSettingsList, AKeyShowsUserDefinedAndChangesNoSize) {
  OutputSettings out;
  out.MovieOpened(550, 400);
  int shown = 0;
  out.on_size_choice_shown = [&shown] { ++shown; };
  out.KeyInSizeBox();
  EXPECT_EQ(out.size_choice, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(out.output_width, 550);
  EXPECT_EQ(out.output_height, 400);
}

TEST(OutputSettingsList, BeforeAnyMovieBothSidesAreZero) {
  OutputSettings out;
  out.PickSizeChoice(1);
  EXPECT_EQ(out.output_width, 0);
  EXPECT_EQ(out.output_height, 0);
  EXPECT_EQ(out.lock_caption.toStdString(), "Constrain Proportion");
}

// The one "#.##" writer of the aspect label and the lock caption.
TEST(FormatHashDotHash, Table) {
  struct Case {
    double v;
    const char* separator;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1.375, ".", "1.38"},      // 550 / 400: a half hundredth rounds up
      {4.0 / 3.0, ".", "1.33"},
      {2.0, ".", "2"},           // no separator with nothing after it
      {0.75, ".", ".75"},        // no digit before the separator
      {10.0, ".", "10"},
      {0.5, ".", ".5"},          // no trailing zero
      {1.1, ".", "1.1"},
      {1.5, ".", "1.5"},
      {1.999, ".", "2"},
      {0.999, ".", "1"},
      {0.125, ".", ".13"},
      {0.004, ".", "0"},
      {0.0001, ".", "0"},
      {0.0, ".", "0"},
      {10000.0, ".", "10000"},
      // Decided on the decimal digits, not on the double just below them:
      {1.005, ".", "1.01"},
      {2.005, ".", "2.01"},
      {3.0 / 40.0, ".", ".08"},
      {1.375, ",", "1,38"},      // the user's separator
      {-0.75, ".", "-.75"},
      {std::numeric_limits<double>::infinity(), ".", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(FormatHashDotHash(c.v, c.separator), c.text);
  }
}

}  // namespace
}  // namespace fw::processing
