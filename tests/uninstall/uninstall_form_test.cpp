// The Uninstall window in both roles, on the offscreen platform, over installations
// of the test payload in a temporary root. Messages are answered by the test; the
// program start and the home page are recorded instead of done.
#include "uninstall/uninstall_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <unistd.h>

#include "platform/message_box.h"
#include "tests/setup/temp_root.h"

namespace {

using fw::uninstall::TForm1;

struct Message {
  QString text, caption;
  int type;
};

// Each test gets a fresh temporary root with the payload installed under "fw", and empty "proc"
// and "tmp" folders that the form's context points at.
class UninstallForm : public fwtest::TempRoot {
 protected:
  void SetUp() override {
    fwtest::TempRoot::SetUp();
    // The handler records every message and returns the fixture's answer, so a test sets answer
    // before the form asks anything.
    fw::platform::SetMessageBoxHandler([this](const QString& text, const QString& caption, int type) {
      messages.push_back({text, caption, type});
      return answer;
    });
    // Install fills installed with the paths it wrote; the tests index into it (installed[2],
    // installed.last()) and their loops skip its first entry.
    fw::setup::InstallObserver quiet;
    ASSERT_EQ(fw::setup::Install(Request(Path(QStringLiteral("fw"))), quiet, &installed),
              fw::setup::InstallResult::Installed);
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("proc"))));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("tmp"))));
  }
  void TearDown() override {
    // The handler captures this, so it is cleared before the fixture goes away; a later message
    // box then cannot call into a destroyed fixture.
    fw::platform::SetMessageBoxHandler({});
    fwtest::TempRoot::TearDown();
  }

  // start_program and open_page only record their argument and report success. allowed_folders
  // keeps the real rule for the executable's folder but puts the menu group under the root's
  // applications folder.
  fw::uninstall::UninstallContext Context(const QString& executable) {
    return {.executable = executable,
            .proc_root = Path(QStringLiteral("proc")),
            .temp_root = Path(QStringLiteral("tmp")),
            .start_program = [this](const QString& program, const QString&) {
              started << program;
              return true;
            },
            .home_page = QStringLiteral("https://www.example.org/framewell/"),
            .open_page = [this](const QString& address) {
              opened << address;
              return true;
            },
            .allowed_folders = [this](const QString& exe_dir) {
              auto a = fw::uninstall::AllowedFoldersFor(exe_dir);
              a.applications = applications;
              return a;
            }};
  }

  std::vector<Message> messages;
  int answer = fw::platform::IDYES;
  QStringList installed, started, opened;
};

// Started as "Uninstall" the form is the launcher. After the yes, it copies itself away and starts
// the copy, and FormCreate returns false so no window is shown.
TEST_F(UninstallForm, LauncherAsksCopiesAwayAndStartsTheCopy) {
  TForm1 form(Context(Path(QStringLiteral("fw/Uninstall"))));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Framewell Uninstall"));
  EXPECT_EQ(form.size(), QSize(496, 360));
  EXPECT_FALSE(form.FormCreate());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("Are you sure you want to completely remove Framewell "
                                             "Converter and all of it's components?"));
  EXPECT_EQ(messages[0].caption, QStringLiteral("Tip"));
  EXPECT_EQ(messages[0].type, fw::platform::MB_YESNO | fw::platform::MB_ICONQUESTION);
  ASSERT_EQ(started.size(), 1);
  // The copy sits in a new folder made from the Framewell-uninstall-XXXXXX pattern under tmp.
  EXPECT_TRUE(started[0].startsWith(Path(QStringLiteral("tmp/Framewell-uninstall-"))));
  EXPECT_TRUE(started[0].endsWith(QStringLiteral("/TarrowUtemp")));
  // Nothing is removed by the launcher.
  for (const QString& p : installed.mid(1)) {
    if (!p.endsWith(QStringLiteral("Setup.ini"))) {
      EXPECT_TRUE(fwtest::Exists(p)) << p.toStdString();
    }
  }
}

// On no, the form marks itself cancelled, makes no temporary folder and starts nothing.
TEST_F(UninstallForm, LauncherAnsweredNoDoesNothing) {
  answer = fw::platform::IDNO;
  TForm1 form(Context(Path(QStringLiteral("fw/Uninstall"))));
  EXPECT_FALSE(form.FormCreate());
  EXPECT_TRUE(form.cancelled());
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(QDir(Path(QStringLiteral("tmp"))).isEmpty());
}

// A proc entry whose comm contains "Framewell" counts as the program running. FormCreate notes it,
// but the message only comes at the first Timer1 tick, a second after show, hence the 3 s wait.
TEST_F(UninstallForm, RunningProgramIsReportedAtTheFirstTick) {
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("proc/4242"))));
  ASSERT_TRUE(fwtest::WriteAll(Path(QStringLiteral("proc/4242/comm")), "Framewell\n"));
  TForm1 form(Context(Path(QStringLiteral("fw/Uninstall"))));
  ASSERT_TRUE(form.FormCreate());
  EXPECT_TRUE(form.program_running());
  form.show();
  EXPECT_EQ(messages.size(), 1u);  // only the question so far
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1000);
  QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2u, 3000);
  EXPECT_EQ(messages[1].text, QStringLiteral("Framewell Converter Runing\uFF0C" "Can't Uninstall!"));
  EXPECT_EQ(messages[1].type, fw::platform::MB_OK | fw::platform::MB_ICONERROR);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(fwtest::Exists(installed[2]));
}

// The launcher runs in its own scope and is destroyed before a form is built on the copy's
// recorded path. That copy takes the list and origin file beside it.
TEST_F(UninstallForm, CopyRemovesEverythingListedAndOpensTheHomePage) {
  // The launcher's copy, then the copy itself.
  {
    TForm1 launcher(Context(Path(QStringLiteral("fw/Uninstall"))));
    ASSERT_FALSE(launcher.FormCreate());
  }
  ASSERT_EQ(started.size(), 1);
  messages.clear();
  TForm1 form(Context(started[0]));
  ASSERT_TRUE(form.FormCreate());
  form.show();
  // Called directly, so the removal runs without waiting a second for the timer.
  form.Timer1Timer();

  for (const QString& p : installed.mid(1)) {

    EXPECT_FALSE(fwtest::Exists(p)) << p.toStdString();

  }
  EXPECT_FALSE(fwtest::Exists(applications + QStringLiteral("/Framewell")));
  EXPECT_EQ(form.ProgressBar1->value(), 11);
  // After the removal the label shows the last listed path.
  EXPECT_EQ(form.Label_file->text(), installed.last());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("Framewell was successfully removed from your computer."));
  EXPECT_EQ(messages[0].caption, QStringLiteral("Tip"));
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://www.example.org/framewell/")});
  EXPECT_FALSE(form.isVisible());
}

// Three lists: one whose first line is another header, one with an extra path outside every
// allowed folder, and one naming the installation folder itself. Each is refused whole by
// LoadList, so FormCreate gives one error and removes nothing.
TEST_F(UninstallForm, CopyRefusesABadListBeforeRemovingAnything) {
  const QString fw = Path(QStringLiteral("fw"));
  const QByteArray good = fwtest::ReadAll(fw + QStringLiteral("/Uninstall.txt"));
  const QByteArray bad[] = {
      QByteArray("Tarrow Photo Editor Uninstall \r\n") + good.mid(good.indexOf('\n') + 1),
      good + "/etc/hostname\r\n",
      good + fw.toUtf8() + "\r\n",
  };
  for (const QByteArray& list : bad) {
    messages.clear();
    ASSERT_TRUE(fwtest::WriteAll(fw + QStringLiteral("/Uninstall.txt"), list));
    // Started in place under another name, it works from the list beside itself.
    TForm1 form(Context(fw + QStringLiteral("/uninstall")));
    EXPECT_FALSE(form.FormCreate());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Uninstall error!"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Framewell Uninstall"));
  }
  for (const QString& p : installed.mid(1)) {
    if (!p.endsWith(QStringLiteral("Setup.ini"))) {
      EXPECT_TRUE(fwtest::Exists(p)) << p.toStdString();
    }
  }
}

TEST_F(UninstallForm, ListLargerThanSetupWritesIsRefusedWithItsReason) {
  const QString list = Path(QStringLiteral("fw/Uninstall.txt"));
  // Grows the list past kMaxListBytes. CheckListFile judges it by its stat size alone, so both
  // roles refuse it without reading it.
  ASSERT_EQ(::truncate(QFile::encodeName(list).constData(), 300'000'000), 0);
  const QString reason = QStringLiteral(
      "Uninstall error!\rUninstall.txt is larger than any list Setup writes; nothing was removed.");
  // The launcher refuses before copying anything away.
  {
    TForm1 launcher(Context(Path(QStringLiteral("fw/Uninstall"))));
    EXPECT_FALSE(launcher.FormCreate());
    // The first message is the yes/no question; the refusal is the second.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, reason);
    EXPECT_EQ(messages[1].caption, QStringLiteral("Framewell Uninstall"));
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(QDir(Path(QStringLiteral("tmp"))).isEmpty());
  }
  // So does a copy started in place under another name.
  messages.clear();
  TForm1 form(Context(Path(QStringLiteral("fw/uninstall"))));
  EXPECT_FALSE(form.FormCreate());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, reason);
  for (const QString& p : installed.mid(1)) {
    if (!p.endsWith(QStringLiteral("Setup.ini"))) {
      EXPECT_TRUE(fwtest::Exists(p)) << p.toStdString();
    }
  }
}

// With applications cleared, menu entries fall outside every allowed folder and would make
// LoadList refuse the list. The list is therefore rewritten without them, and the removal reports
// that the program item could not be deleted and opens no page.
TEST_F(UninstallForm, WithoutAnApplicationsFolderNothingIsRemoved) {
  auto context = Context(Path(QStringLiteral("fw/uninstall")));
  context.allowed_folders = [this](const QString& exe_dir) {
    auto a = fw::uninstall::AllowedFoldersFor(exe_dir);
    a.applications.clear();
    return a;
  };
  // The menu entries are then outside every allowed folder; list without them.
  QStringList kept;
  for (const QString& p : installed) {
    if (!p.startsWith(applications)) kept << p;
  }
  ASSERT_TRUE(fwtest::WriteAll(Path(QStringLiteral("fw/Uninstall.txt")), fw::setup::ListFileBytes(kept)));
  TForm1 form(context);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  form.Timer1Timer();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, QStringLiteral("Can not delete program item,Uninstall not be complete."));
  EXPECT_TRUE(fwtest::Exists(installed[2]));
  EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
