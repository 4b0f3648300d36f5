// The uninstaller's list handling, running check and private copy, without windows,
// in a temporary root. Installations are made with the test payload.
#include "uninstall/uninstall_actions.h"

#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/setup/temp_root.h"

namespace {

using fw::uninstall::ListStatus;
using fw::uninstall::LoadList;
using fwtest::Exists;
using fwtest::ReadAll;
using fwtest::WriteAll;

class UninstallActions : public fwtest::TempRoot {
 protected:
  // A full installation into root/fw; returns its list.
  QStringList InstallFull() {
    fw::setup::InstallObserver quiet;
    QStringList list;
    EXPECT_EQ(fw::setup::Install(Request(Path(QStringLiteral("fw"))), quiet, &list),
              fw::setup::InstallResult::Installed);
    return list;
  }
  QString ListPath() const { return Path(QStringLiteral("fw/Uninstall.txt")); }
};

TEST(UninstallRole, ChosenByTheExactName) {
  using fw::uninstall::Role;
  struct Case { const char* name; Role role; } cases[] = {
      {"Uninstall", Role::Launcher}, {"uninstall", Role::Remover}, {"UNINSTALL", Role::Remover},
      {"TarrowUtemp", Role::Remover}, {"Uninstall.exe", Role::Remover}, {"Uninstall ", Role::Remover}};
  for (const Case& c : cases) {
    EXPECT_EQ(fw::uninstall::RoleForName(QString::fromLatin1(c.name)), c.role) << c.name;
  }
}

TEST_F(UninstallActions, RoundTripLeavesNothingListedBehind) {
  const QStringList list = InstallFull();
  ASSERT_EQ(list.size(), 11);
  ASSERT_TRUE(WriteAll(Path(QStringLiteral("fw/Setup.ini")), "[Setup]\r\n"));

  const auto loaded = LoadList(ListPath(), Allowed(Path(QStringLiteral("fw"))));
  ASSERT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  EXPECT_EQ(loaded.line_count, 11);
  EXPECT_EQ(loaded.paths, list.mid(1));
  for (const QString& path : loaded.paths) {
    EXPECT_TRUE(fw::uninstall::RemoveListedPath(path));
  }

  for (const QString& path : list.mid(1)) {

    EXPECT_FALSE(Exists(path)) << path.toStdString();

  }
  fw::uninstall::DeleteMenuGroupIfEmpty(applications);
  EXPECT_FALSE(Exists(applications + QStringLiteral("/Framewell")));
  EXPECT_TRUE(QDir(applications).exists());
  // Only what was listed goes: the installation folder itself stays, empty.
  EXPECT_TRUE(QDir(Path(QStringLiteral("fw"))).isEmpty());
}

TEST_F(UninstallActions, MenuGroupWithSomethingElseInItStays) {
  InstallFull();
  ASSERT_TRUE(WriteAll(applications + QStringLiteral("/Framewell/mine.desktop"), "x"));
  const auto loaded = LoadList(ListPath(), Allowed(Path(QStringLiteral("fw"))));
  for (const QString& path : loaded.paths) fw::uninstall::RemoveListedPath(path);
  fw::uninstall::DeleteMenuGroupIfEmpty(applications);
  EXPECT_TRUE(Exists(applications + QStringLiteral("/Framewell/mine.desktop")));
}

TEST_F(UninstallActions, RefusedListsDeleteNothing) {
  const QStringList installed = InstallFull();
  const QString fw = Path(QStringLiteral("fw"));
  ASSERT_TRUE(WriteAll(fw + QStringLiteral("/Setup.ini"), "[Setup]\r\n"));
  const QString outside = Path(QStringLiteral("outside"));
  ASSERT_TRUE(QDir().mkpath(outside));
  ASSERT_TRUE(WriteAll(outside + QStringLiteral("/keep.txt"), "keep"));
  ASSERT_TRUE(QDir().mkpath(fw + QStringLiteral("/sub")));
  ASSERT_TRUE(WriteAll(fw + QStringLiteral("/sub/inner.txt"), "inner"));
  // A folder inside the installation folder that leads outside it.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(fw + QStringLiteral("/escape")).constData()), 0);

  const QString marker = QStringLiteral("Tarrow Photo Editor Uninstall");
  const QString first = installed[1];
  struct Case { const char* what; QString text; ListStatus status; } cases[] = {
      {"marker with trailing spaces", marker + QStringLiteral("  \r\n") + first + QStringLiteral("\r\n"),
       ListStatus::NoMarker},
      {"marker in another case", QStringLiteral("tarrow photo editor uninstall\r\n") + first,
       ListStatus::NoMarker},
      {"empty file", QString(), ListStatus::NoMarker},
      {"path outside", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n") + outside +
                           QStringLiteral("/keep.txt\r\n"), ListStatus::Refused},
      {"system file", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n/etc/hostname\r\n"),
       ListStatus::Refused},
      {"folder line", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n") + fw +
                          QStringLiteral("/sub\r\n"), ListStatus::Refused},
      {"installation folder itself", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n") +
                                         fw + QStringLiteral("/\r\n"), ListStatus::Refused},
      {"dot-dot out", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n") + fw +
                          QStringLiteral("/../outside/keep.txt\r\n"), ListStatus::Refused},
      {"through a link", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\n") + fw +
                             QStringLiteral("/escape/keep.txt\r\n"), ListStatus::Refused},
      {"relative path", marker + QStringLiteral("\r\n") + first + QStringLiteral("\r\nfw/Framewell\r\n"),
       ListStatus::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(ListPath(), c.text.toUtf8()));
    const auto loaded = LoadList(ListPath(), Allowed(fw));
    EXPECT_EQ(loaded.status, c.status) << loaded.reason.toStdString();
    EXPECT_TRUE(loaded.paths.isEmpty());
  }
  // Nothing was touched by any of them.
  for (const QString& path : installed.mid(1)) {
    EXPECT_TRUE(Exists(path)) << path.toStdString();
  }
  EXPECT_EQ(ReadAll(outside + QStringLiteral("/keep.txt")), "keep");
  EXPECT_EQ(ReadAll(fw + QStringLiteral("/sub/inner.txt")), "inner");
}

TEST_F(UninstallActions, LinkIsRemovedNotWhatItPointsTo) {
  const QString fw = Path(QStringLiteral("fw"));
  ASSERT_TRUE(QDir().mkpath(fw));
  const QString target = Path(QStringLiteral("precious.txt"));
  ASSERT_TRUE(WriteAll(target, "precious"));
  const QString link = fw + QStringLiteral("/Framewell");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  ASSERT_TRUE(WriteAll(ListPath(), "Tarrow Photo Editor Uninstall\r\n" + link.toUtf8() + "\r\n"));

  const auto loaded = LoadList(ListPath(), Allowed(fw));
  ASSERT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  EXPECT_TRUE(fw::uninstall::RemoveListedPath(link));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadAll(target), "precious");
}

TEST_F(UninstallActions, ListFormsThatAreAccepted) {
  const QString fw = Path(QStringLiteral("fw"));
  ASSERT_TRUE(QDir().mkpath(fw));
  const QByteArray a = (fw + QStringLiteral("/a")).toUtf8();
  const QByteArray b = (desktop + QStringLiteral("/b.desktop")).toUtf8();
  struct Case { const char* what; QByteArray bytes; int paths; } cases[] = {
      {"marker only", "Tarrow Photo Editor Uninstall\r\n", 0},
      {"marker without line end", "Tarrow Photo Editor Uninstall", 0},
      {"CR LF", "Tarrow Photo Editor Uninstall\r\n" + a + "\r\n" + b + "\r\n", 2},
      {"LF and no last line end", "Tarrow Photo Editor Uninstall\n" + a + "\n" + b, 2},
      {"blank line between", "Tarrow Photo Editor Uninstall\r\n" + a + "\r\n\r\n" + b + "\r\n", 2},
      {"paths not there (any more)", "Tarrow Photo Editor Uninstall\r\n" + a + "/gone/x\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(ListPath(), c.bytes));
    const auto loaded = LoadList(ListPath(), Allowed(fw));
    EXPECT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
    EXPECT_EQ(loaded.paths.size(), c.paths);
  }
  EXPECT_EQ(LoadList(Path(QStringLiteral("none.txt")), Allowed(fw)).status, ListStatus::Unreadable);
}

TEST_F(UninstallActions, RunningCheckLooksForFramewellInOtherProcesses) {
  // A made-up /proc: pid -> executable name (through an exe link or comm).
  struct Proc { qint64 pid; const char* exe; const char* comm; const char* stat = nullptr; };
  struct Case { const char* what; std::vector<Proc> procs; bool running; } cases[] = {
      {"nothing of ours", {{1, "/sbin/init", nullptr}, {7, nullptr, "bash"}}, false},
      {"Framewell", {{1, "/sbin/init", nullptr}, {42, "/opt/Framewell/Framewell", nullptr}}, true},
      {"replaced while running", {{42, "/opt/Framewell/Framewell (deleted)", nullptr}}, true},
      {"other user's, by comm", {{42, nullptr, "Framewell"}}, true},
      {"the installer", {{42, "/tmp/FramewellSetup", nullptr}}, false},
      {"lower case", {{42, "/usr/bin/framewell-cli", nullptr}}, false},
      {"this process", {{99, "/x/MyFramewellTool", nullptr}}, false},
      {"ended, not yet collected", {{42, nullptr, "Framewell", "42 (Framewell) Z 1 42"}}, false},
      {"sleeping", {{42, nullptr, "Framewell", "42 (Frame) well) S 1 42"}}, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString proc = Path(QStringLiteral("proc%1").arg(round++));
    for (const Proc& p : c.procs) {
      const QString d = proc + QStringLiteral("/%1").arg(p.pid);
      ASSERT_TRUE(QDir().mkpath(d));
      if (p.exe) {
        const int linked = ::symlink(p.exe, QFile::encodeName(d + QStringLiteral("/exe")).constData());
        ASSERT_EQ(linked, 0);
      }
      if (p.stat) {
        ASSERT_TRUE(WriteAll(d + QStringLiteral("/stat"), QByteArray(p.stat) + "\n"));
      }
      if (p.comm) {
        ASSERT_TRUE(WriteAll(d + QStringLiteral("/comm"), QByteArray(p.comm) + "\n"));
      }
    }
    ASSERT_TRUE(QDir().mkpath(proc + QStringLiteral("/self")));  // not a process
    EXPECT_EQ(fw::uninstall::MainProgramRunning(99, proc), c.running);
  }
}

TEST_F(UninstallActions, CopyGoesIntoAPrivateFolderAndRemembersTheInstallation) {
  InstallFull();
  const QString fw = Path(QStringLiteral("fw"));
  const QString temp = Path(QStringLiteral("tmp"));
  ASSERT_TRUE(QDir().mkpath(temp));
  const auto first = fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/Uninstall"), ListPath(),
                                                        fw + QLatin1Char('/'), temp);
  const auto second = fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/Uninstall"), ListPath(),
                                                         fw + QLatin1Char('/'), temp);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  const QFileInfo copy(*first);
  EXPECT_EQ(copy.fileName(), QStringLiteral("TarrowUtemp"));
  EXPECT_TRUE(copy.isExecutable());
  EXPECT_EQ(ReadAll(*first), ReadAll(fw + QStringLiteral("/Uninstall")));
  const QString folder = copy.absolutePath();
  EXPECT_EQ(QFileInfo(folder).dir().absolutePath(), temp);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/Uninstall.txt")), ReadAll(ListPath()));

  // The copy works from its own list, inside the installation it came from.
  const auto allowed = fw::uninstall::AllowedFoldersFor(folder + QLatin1Char('/'));
  EXPECT_EQ(allowed.installation, fw + QLatin1Char('/'));
  EXPECT_EQ(allowed.desktop, desktop);
  const auto loaded = LoadList(folder + QStringLiteral("/Uninstall.txt"), Allowed(allowed.installation));
  EXPECT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  // Started in place under another name, the installation is its own folder.
  EXPECT_EQ(fw::uninstall::AllowedFoldersFor(fw + QLatin1Char('/')).installation, fw + QLatin1Char('/'));

  EXPECT_FALSE(fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/missing"), ListPath(),
                                                  fw, temp));
  EXPECT_FALSE(fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/Uninstall"), ListPath(),
                                                  fw, Path(QStringLiteral("no such folder"))));
}

}  // namespace
