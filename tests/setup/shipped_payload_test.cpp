// FramewellSetup's own payload: what it installs is this build's help page,
// Framewell and Uninstall, byte for byte, the programs with their run bits.
#include <QFileInfo>

#include "platform/resources.h"
#include "setup/install_actions.h"
#include "setup/payload_blob.h"
#include "tests/setup/temp_root.h"

namespace {

// Empty fixture that takes TempRoot's fresh HOME and XDG folders and its Request and Path helpers,
// so the install lands inside a temporary folder.
class ShippedPayload : public fwtest::TempRoot {};

TEST_F(ShippedPayload, InstallsThisBuildsFilesByteForByte) {
  // Registers the payload's resource data before Install and unregisters it at the end of the
  // test.
  ASSERT_TRUE(fw::platform::RegisterResourceData(fw_setup_payload_rcc));
  const QString dest = Path(QStringLiteral("Framewell"));
  fw::setup::InstallObserver quiet;
  ASSERT_EQ(fw::setup::Install(Request(dest), quiet), fw::setup::InstallResult::Installed);

  // Each row pairs an installed name with the build's own file and whether it must be executable,
  // so the help page is the one non-program.
  const struct { const char* installed; const char* built; bool program; } files[] = {
      {"Framewell HELP.html", FW_HELP_SOURCE, false},
      {"Framewell", FW_FRAMEWELL_FILE, true},
      {"Uninstall", FW_UNINSTALL_FILE, true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.installed);
    const QString installed = dest + QLatin1Char('/') + QString::fromUtf8(f.installed);
    const QByteArray built = fwtest::ReadAll(QString::fromUtf8(f.built));
    // ReadAll gives empty bytes when a file cannot be opened, so an empty build file would match a
    // missing installed one; it is ruled out first.
    ASSERT_FALSE(built.isEmpty());
    EXPECT_TRUE(fwtest::ReadAll(installed) == built);
    EXPECT_EQ(QFileInfo(installed).isExecutable(), f.program);
  }
  EXPECT_TRUE(fw::platform::UnregisterResourceData(fw_setup_payload_rcc));
}

}  // namespace
