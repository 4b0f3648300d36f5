// Runs the window tests inside the program's own application object, so an
// exception escaping a handler reaches the error box as it does in Framewell.
#include <gtest/gtest.h>

#include "app/shell/art.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  fw::platform::Application app(argc, argv);
  fw::shell::LoadArt();
  return RUN_ALL_TESTS();
}
