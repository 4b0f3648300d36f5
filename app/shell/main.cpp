// Framewell: SWF movies into animated GIFs and still pictures.
#include "app/shell/startup.h"
#include "platform/application.h"

int main(int argc, char** argv) {
  fw::platform::Application app(argc, argv);
  return fw::shell::RunFramewell(app);
}
