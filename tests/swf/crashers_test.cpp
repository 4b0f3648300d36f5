// Inputs the fuzzer found troublesome (crashes, hangs, runaway memory), kept as
// regression cases: each must load or be refused, then play and draw in bounded time.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "tests/swf/swf_test_util.h"

namespace fwtest {
namespace {

TEST(SwfCrashers, EveryKeptInputIsHarmless) {
  QDir dir(QString(FW_SOURCE_DIR) + "/tests/swf/crashers");
  const QStringList files = dir.entryList(QDir::Files);
  ASSERT_FALSE(files.isEmpty());
  for (const QString& name : files) {
    SCOPED_TRACE(name.toStdString());
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray raw = f.readAll();
    Bytes bytes(raw.begin(), raw.end());
    QElapsedTimer clock;
    clock.start();
    std::string error;
    auto movie = fw::swf::Movie::FromBytes(bytes, &error);
    if (!movie) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    fw::swf::Player p(movie);
    p.GotoFrame(p.TotalFrames() - 1);
    RenderPlayer(p, 48, 36);
    p.GotoFrame(p.TotalFrames() / 2);
    p.BeginPlay();
    for (int i = 0; i < 4; ++i) p.Tick();
    RenderPlayer(p, 48, 36);
    // Generous for sanitizer builds on a slow machine; a hang takes far longer.
    EXPECT_LT(clock.elapsed(), 60000);
  }
}

}  // namespace
}  // namespace fwtest
