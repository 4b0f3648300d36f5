// Runs the window tests inside the program's own application object, so an
// exception escaping a handler reaches the error box as it does in Framewell.
#include <gtest/gtest.h>

#include "platform/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Window tests need no display; test discovery runs them without the tests'
  // environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  fw::platform::Application app(argc, argv);
  return RUN_ALL_TESTS();
}
