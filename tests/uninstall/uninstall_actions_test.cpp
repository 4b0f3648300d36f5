// The uninstaller's list handling, running check and private copy, without windows,
// in a temporary root. Installations are made with the test payload.
#include "uninstall/uninstall_actions.h"

#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/setup/temp_root.h"

namespace {

using fw::uninstall::ListStatus;
using fw::uninstall::LoadList;
using fwtest::Exists;
using fwtest::ReadAll;
using fwtest::WriteAll;

// Fixture on the temporary root: InstallFull makes a real installation under root/fw, and ListPath
// names the list that installation writes, which the tests load, overwrite with their own text or
// hand to CopyToPrivateFolder.
class UninstallActions : public fwtest::TempRoot {
 protected:
  // A full installation into root/fw; returns its list.
  QStringList InstallFull() {
    fw::setup::InstallObserver quiet;
    QStringList list;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value; on failure the caller still gets whatever list was filled, and its own size
    // or status checks then fail.
    EXPECT_EQ(fw::setup::Install(Request(Path(QStringLiteral("fw"))), quiet, &list),
              fw::setup::InstallResult::Installed);
    return list;
  }
  QString ListPath() const { return Path(QStringLiteral("fw/Uninstall.txt")); }
};

// Only the exact name "Uninstall" selects the launcher; a change of case, a suffix, a trailing
// space or the name the private copy is given all select the remover.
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
  // Twelve entries, of which LoadList returns all but the first as paths, so the tests compare
  // against list.mid(1).
  ASSERT_EQ(list.size(), 12);
  // The installation folder must end up empty below, so this file can only be one of the paths the
  // list names.
  ASSERT_TRUE(WriteAll(Path(QStringLiteral("fw/Setup.ini")), "[Setup]\r\n"));

  const auto loaded = LoadList(ListPath(), Allowed(Path(QStringLiteral("fw"))));
  ASSERT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  EXPECT_EQ(loaded.line_count, 12);
  // Same paths in the same order as Install reported them.
  EXPECT_EQ(loaded.paths, list.mid(1));
  for (const QString& path : loaded.paths) {
    EXPECT_TRUE(fw::uninstall::RemoveListedPath(path));
  }

  // Every listed path is gone, so removal did not stop after a failure or skip entries.
  for (const QString& path : list.mid(1)) {

    EXPECT_FALSE(Exists(path)) << path.toStdString();

  }
  // Removes the program's menu group folder once empty, but never the applications folder that
  // holds it.
  fw::uninstall::DeleteMenuGroupIfEmpty(applications);
  EXPECT_FALSE(Exists(applications + QStringLiteral("/Framewell")));
  EXPECT_TRUE(QDir(applications).exists());
  // Only what was listed goes: the installation folder itself stays, empty.
  EXPECT_TRUE(QDir(Path(QStringLiteral("fw"))).isEmpty());
}

// A file the user put into the menu group keeps the group folder alive.
TEST_F(UninstallActions, MenuGroupWithSomethingElseInItStays) {
  InstallFull();
  ASSERT_TRUE(WriteAll(applications + QStringLiteral("/Framewell/mine.desktop"), "x"));
  const auto loaded = LoadList(ListPath(), Allowed(Path(QStringLiteral("fw"))));
  // Return values are ignored here; only the group's survival is checked.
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

  // The marker must be this exact first line; the first three cases differ from it only in
  // trailing spaces, case or absence.
  const QString marker = QStringLiteral("Tarrow Photo Editor Uninstall");
  // A genuine installed path, so each refused case fails only through the one bad line added after
  // it, and an empty paths list shows that LoadList drops the whole list, not just that line.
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
    // A refused or marker-less list yields no paths at all, never the good lines before the bad
    // one.
    EXPECT_TRUE(loaded.paths.isEmpty());
  }
  // Nothing was touched by any of them.
  for (const QString& path : installed.mid(1)) {
    // Loading alone touches nothing; every installed path and both planted files survive all ten
    // cases.
    EXPECT_TRUE(Exists(path)) << path.toStdString();
  }
  EXPECT_EQ(ReadAll(outside + QStringLiteral("/keep.txt")), "keep");
  EXPECT_EQ(ReadAll(fw + QStringLiteral("/sub/inner.txt")), "inner");
}

// The listed path is itself a link pointing outside the installation folder.
TEST_F(UninstallActions, LinkIsRemovedNotWhatItPointsTo) {
  const QString fw = Path(QStringLiteral("fw"));
  ASSERT_TRUE(QDir().mkpath(fw));
  const QString target = Path(QStringLiteral("precious.txt"));
  ASSERT_TRUE(WriteAll(target, "precious"));
  const QString link = fw + QStringLiteral("/Framewell");
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
  ASSERT_TRUE(WriteAll(ListPath(), "Tarrow Photo Editor Uninstall\r\n" + link.toUtf8() + "\r\n"));

  // Accepted because the link's own location lies in the folder; a link in a folder part of the
  // path, as in the escape case of the refusal test, is refused.
  const auto loaded = LoadList(ListPath(), Allowed(fw));
  ASSERT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  // Removing the link deletes the link itself; the file it points to keeps its contents.
  EXPECT_TRUE(fw::uninstall::RemoveListedPath(link));
  EXPECT_FALSE(Exists(link));
  EXPECT_EQ(ReadAll(target), "precious");
}

TEST_F(UninstallActions, ListFormsThatAreAccepted) {
  const QString fw = Path(QStringLiteral("fw"));
  ASSERT_TRUE(QDir().mkpath(fw));
  // Neither path is created, so every case also shows that listed paths need not exist to be
  // accepted.
  const QByteArray a = (fw + QStringLiteral("/Framewell")).toUtf8();
  const QByteArray b = (desktop + QStringLiteral("/Framewell.desktop")).toUtf8();
  // Accepted variations: CR LF or bare LF endings, a missing last line end and blank lines, which
  // are skipped and not counted as paths (three lines with one blank still give 2).
  struct Case { const char* what; QByteArray bytes; int paths; } cases[] = {
      {"marker only", "Tarrow Photo Editor Uninstall\r\n", 0},
      {"marker without line end", "Tarrow Photo Editor Uninstall", 0},
      {"CR LF", "Tarrow Photo Editor Uninstall\r\n" + a + "\r\n" + b + "\r\n", 2},
      {"LF and no last line end", "Tarrow Photo Editor Uninstall\n" + a + "\n" + b, 2},
      {"blank line between", "Tarrow Photo Editor Uninstall\r\n" + a + "\r\n\r\n" + b + "\r\n", 2},
      {"paths not there (any more)", "Tarrow Photo Editor Uninstall\r\n" + a + "\r\n" + b + "\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(ListPath(), c.bytes));
    const auto loaded = LoadList(ListPath(), Allowed(fw));
    EXPECT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
    EXPECT_EQ(loaded.paths.size(), c.paths);
  }
  // A missing list file is Unreadable, distinct from NoMarker for an empty one.
  EXPECT_EQ(LoadList(Path(QStringLiteral("none.txt")), Allowed(fw)).status, ListStatus::Unreadable);
}

// Lines a list may not hold although they lie in the desktop, menu or installation
// folder: only the exact files and entries an installation makes may be named.
TEST_F(UninstallActions, OnlyTheInstallationsOwnFilesAndEntriesMayBeListed) {
  const QStringList installed = InstallFull();
  const QString fw = Path(QStringLiteral("fw"));
  const QString home = Path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(desktop + QStringLiteral("/mine")));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.ssh")));
  ASSERT_TRUE(QDir().mkpath(applications + QStringLiteral("/Framewell")));
  // Each file lies inside the desktop, menu or installation folder, or the home folder, yet none
  // is something an installation makes.
  const QString files[] = {
      desktop + QStringLiteral("/mine/thesis.odt"), home + QStringLiteral("/.ssh/authorized_keys"),
      fw + QStringLiteral("/notes.txt"), applications + QStringLiteral("/other.desktop"),
      applications + QStringLiteral("/Framewell/mine.desktop"), desktop + QStringLiteral("/Other.desktop")};
  for (const QString& f : files) ASSERT_TRUE(WriteAll(f, "mine"));

  // The desktop folder is the home folder when user-dirs.dirs says so.
  fw::uninstall::AllowedFolders home_desktop = Allowed(fw);
  // Desktop set to the home folder, so the home files must be refused by name and not merely by
  // lying outside the desktop.
  home_desktop.desktop = home;
  for (const QString& f : files) {
    for (const auto& allowed : {Allowed(fw), home_desktop}) {
      SCOPED_TRACE(f.toStdString() + " desktop " + allowed.desktop.toStdString());
      // The marker line and the first installed path, followed by the foreign file.
      ASSERT_TRUE(WriteAll(ListPath(), fw::setup::ListFileBytes(installed.mid(0, 2) << f)));
      const auto loaded = LoadList(ListPath(), allowed);
      EXPECT_EQ(loaded.status, ListStatus::Refused) << loaded.reason.toStdString();
      // RemoveInstalledPath applies the same rule to a single path, so a path reaching it by
      // another route is still refused.
      EXPECT_FALSE(fw::uninstall::RemoveInstalledPath(f, allowed));
    }
  }
  for (const QString& f : files) EXPECT_EQ(ReadAll(f), "mine") << f.toStdString();
}

TEST_F(UninstallActions, EntriesTheUserReplacedAreKeptTheRestIsRemoved) {
  const QStringList installed = InstallFull();
  const QString fw = Path(QStringLiteral("fw"));
  const QString users_entry = desktop + QStringLiteral("/Framewell.desktop");
  const QString users_help = applications + QStringLiteral("/Framewell/Framewell Help.desktop");
  // Contents differing from what the installation wrote for these two entries.
  const QByteArray mine = "[Desktop Entry]\nType=Application\nExec=/usr/bin/mine\n";
  ASSERT_TRUE(WriteAll(users_entry, mine));
  ASSERT_TRUE(WriteAll(users_help, mine));

  const auto loaded = LoadList(ListPath(), Allowed(fw));
  ASSERT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  // RemoveInstalledPath keeps the two entries rewritten with the user's contents and removes every
  // other listed path.
  for (const QString& path : loaded.paths) fw::uninstall::RemoveInstalledPath(path, Allowed(fw));
  for (const QString& path : installed.mid(1)) {
    if (path == users_entry || path == users_help) {
      EXPECT_EQ(ReadAll(path), mine);
    } else {
      EXPECT_FALSE(Exists(path)) << path.toStdString();
    }
  }
}

// Lists larger than any Setup writes are refused without being read whole.
TEST_F(UninstallActions, UnboundedListsAreRefusedUnread) {
  const QStringList installed = InstallFull();
  const QString fw = Path(QStringLiteral("fw"));
  // The valid twelve-line list the installation wrote, used as the start of each oversized case.
  const QByteArray good = ReadAll(ListPath());
  const QByteArray one = installed[1].toUtf8() + "\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    ListStatus status;
    // Whether CopyToPrivateFolder still carries the list along; the size and file-type cases are
    // stopped there, the line-bound cases only when the copy loads the list itself.
    bool copied;  // by the launcher, for the copy to judge it
  } cases[] = {
      {"300 MB without a line end (sparse)",
       [&] {
         ASSERT_TRUE(WriteAll(ListPath(), good));
         // Extends the file to 300,000,000 bytes without writing them, so the refusal has to come
         // from the file's size and not from reading it.
         ASSERT_EQ(::truncate(QFile::encodeName(ListPath()).constData(), 300'000'000), 0);
       },
       ListStatus::TooLarge, false},
      {"one byte over the size bound",
       [&] { ASSERT_TRUE(WriteAll(ListPath(), good + QByteArray(fw::uninstall::kMaxListBytes - good.size() + 1, '\n'))); },
       ListStatus::TooLarge, false},
      {"a line over the line bound",
       [&] { ASSERT_TRUE(WriteAll(ListPath(), good + fw.toUtf8() + "/" + QByteArray(4096, 'a') + "\r\n")); },
       ListStatus::TooLarge, true},
      {"more lines than the bound",
       [&] { ASSERT_TRUE(WriteAll(ListPath(), good + one.repeated(fw::uninstall::kMaxListLines))); },
       ListStatus::TooLarge, true},
      {"as many lines as the bound",
       [&] { ASSERT_TRUE(WriteAll(ListPath(), good + one.repeated(fw::uninstall::kMaxListLines - 12))); },
       ListStatus::Ok, true},
      {"a pipe", [&] {
         QFile::remove(ListPath());
         // Opening a FIFO for reading blocks until a writer appears, so this case only finishes if
         // the file is turned away as not a regular file before it is read.
         ASSERT_EQ(::mkfifo(QFile::encodeName(ListPath()).constData(), 0600), 0);
       },
       ListStatus::Unreadable, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(ListPath());
    c.make();
    const auto loaded = LoadList(ListPath(), Allowed(fw));
    EXPECT_EQ(loaded.status, c.status);
    if (c.status != ListStatus::Ok) {
      EXPECT_TRUE(loaded.paths.isEmpty());
    }
    // Nor does the launcher carry such a list into its private folder.
    const auto copy = fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/Uninstall"), ListPath(),
                                                         fw + QLatin1Char('/'), Path(QStringLiteral("home")));
    // The copy is made in every case; only whether the list travels with it depends on the case.
    ASSERT_TRUE(copy);
    EXPECT_EQ(Exists(QFileInfo(*copy).absolutePath() + QStringLiteral("/Uninstall.txt")), c.copied);
  }
  // None of the refused lists removed anything.
  for (const QString& path : installed.mid(1, 3)) EXPECT_TRUE(Exists(path)) << path.toStdString();
}

TEST_F(UninstallActions, RunningCheckLooksForFramewellInOtherProcesses) {
  // A made-up /proc: pid -> executable name (through an exe link or comm).
  struct Proc { qint64 pid; const char* exe; const char* comm; const char* stat = nullptr; };
  // MainProgramRunning takes the name from the exe link's file name, accepting the " (deleted)"
  // suffix, or from comm when no link can be read; the name must match exactly, pid 99 is the
  // caller itself, and a process whose state in stat is Z counts as ended.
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
    // A fresh proc folder for each case, so processes from earlier cases cannot change the result.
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
    // Non-numeric entries such as self are not processes and are skipped.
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
  // Each call makes its own folder, so two copies never share a path.
  EXPECT_NE(*first, *second);
  const QFileInfo copy(*first);
  EXPECT_EQ(copy.fileName(), QStringLiteral("TarrowUtemp"));
  EXPECT_TRUE(copy.isExecutable());
  EXPECT_EQ(ReadAll(*first), ReadAll(fw + QStringLiteral("/Uninstall")));
  const QString folder = copy.absolutePath();
  // The private folder is created directly inside the given temporary folder, with mode 0700 and
  // the list copied next to the program.
  EXPECT_EQ(QFileInfo(folder).dir().absolutePath(), temp);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadAll(folder + QStringLiteral("/Uninstall.txt")), ReadAll(ListPath()));

  // The copy works from its own list, inside the installation it came from.
  const auto allowed = fw::uninstall::AllowedFoldersFor(folder + QLatin1Char('/'));
  // From the copy's folder the installation it came from is recovered, so the copy judges its list
  // against the original installation folder.
  EXPECT_EQ(allowed.installation, fw + QLatin1Char('/'));
  EXPECT_EQ(allowed.desktop, desktop);
  const auto loaded = LoadList(folder + QStringLiteral("/Uninstall.txt"), Allowed(allowed.installation));
  EXPECT_EQ(loaded.status, ListStatus::Ok) << loaded.reason.toStdString();
  // Started in place under another name, the installation is its own folder.
  EXPECT_EQ(fw::uninstall::AllowedFoldersFor(fw + QLatin1Char('/')).installation, fw + QLatin1Char('/'));

  // Without a program to copy, or without an existing temporary folder, no copy is returned.
  EXPECT_FALSE(fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/missing"), ListPath(),
                                                  fw, temp));
  EXPECT_FALSE(fw::uninstall::CopyToPrivateFolder(fw + QStringLiteral("/Uninstall"), ListPath(),
                                                  fw, Path(QStringLiteral("no such folder"))));
}

}  // namespace
