// The installation without windows, in a temporary root, with the test payload
// (tests/setup/payload) under the payload's resource types and names.
#include "setup/install_actions.h"

#include <QDirIterator>
#include <QFileInfo>
#include <functional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "platform/resources.h"
#include "platform/shell_link.h"
#include "tests/setup/temp_root.h"

// Outside any namespace, as the resource macros require.
static void RemoveTestPayload() { Q_CLEANUP_RESOURCE(test_payload); }
// Pairs with RemoveTestPayload. The missing-payload test unregisters the test payload for one
// Install call and then calls this, so later tests can still find payload resources through
// FindResource.
static void RestoreTestPayload() { Q_INIT_RESOURCE(test_payload); }

namespace {

using fw::setup::Install;
using fw::setup::InstallResult;
using fwtest::Exists;
using fwtest::ReadAll;

// Records each observer callback as one text line, in call order, so a test can compare the whole
// sequence or look for a single event. ReplaceForeignFile returns replace_answer, which is false
// unless a test sets it, so an unconfigured recorder declines every replacement it is asked about.
class Recorder : public fw::setup::InstallObserver {
 public:
  void Started(const QString& d) override { events << QStringLiteral("started ") + d; }
  // Produces lines such as "payload 2 <path>": the payload number followed by the file it was
  // written to.
  void PayloadWritten(int n, const QString& path) override {
    events << QStringLiteral("payload %1 %2").arg(n).arg(path);
  }
  void Beep() override { events << QStringLiteral("beep"); }
  void StartMenuFolderFailed() override { events << QStringLiteral("start menu failed"); }
  bool ReplaceForeignFile(const QString& path) override {
    events << QStringLiteral("asked ") + path;
    return replace_answer;
  }
  QStringList events;
  bool replace_answer = false;
};

// Reads payload n through the same resource type and name functions the installer uses. Comparing
// its result with an installed file therefore checks that the bytes were copied unchanged.
QByteArray Payload(int n) {
  return ReadAll(fw::platform::FindResource(fw::setup::PayloadResourceName(n),
                                            fw::setup::PayloadResourceType(n)));
}

// Splits an uninstall list into its lines. Every line, the last included, must end in CRLF, so
// split leaves one empty element after the final CRLF, and removeLast drops it. For example,
// "a\r\nb\r\n" splits into ["a", "b", ""] and returns ["a", "b"]. An empty file splits into [""]
// and returns an empty list.
QStringList ListLines(const QString& list_path) {
  const QByteArray bytes = ReadAll(list_path);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
  lines.removeLast();
  return lines;
}

// The fixture comes from TempRoot, which supplies Path(), Request(), root and the desktop and
// applications folders that these tests use.
class InstallActions : public fwtest::TempRoot {};

// There are twelve lines: a marker line that is not a path, five files in the destination, the
// desktop entry, four menu entries, and the list itself last.
TEST_F(InstallActions, FullInstallationListsTwelveLinesAndWritesEveryFile) {
  const QString dest = Path(QStringLiteral("Program Files/Framewell"));
  Recorder rec;
  QStringList list;
  // Passing &list also returns the lines that the installation wrote, so they can be checked
  // against the file on disk.
  ASSERT_EQ(Install(Request(dest), rec, &list), InstallResult::Installed);

  const QString d = dest + QLatin1Char('/');
  const QString menu = applications + QStringLiteral("/Framewell/");
  const QStringList expected{
      QStringLiteral("Tarrow Photo Editor Uninstall"),
      d + QStringLiteral("Framewell HELP.html"),
      d + QStringLiteral("Framewell"),
      d + QStringLiteral("Uninstall"),
      d + QStringLiteral("Setup.ini"),
      d + QStringLiteral("Framewell.svg"),
      desktop + QStringLiteral("/Framewell.desktop"),
      menu + QStringLiteral("Framewell.desktop"),
      menu + QStringLiteral("Framewell Help.desktop"),
      menu + QStringLiteral("Uninstall.desktop"),
      menu + QStringLiteral("Framewell on the Web.desktop"),
      d + QStringLiteral("Uninstall.txt"),
  };
  // The list file and the returned list must both match the expected order exactly, not just hold
  // the same set of lines.
  EXPECT_EQ(ListLines(d + QStringLiteral("Uninstall.txt")), expected);
  EXPECT_EQ(list, expected);
  // With nothing already in the way, the observer sees Started with the destination as typed, then
  // one PayloadWritten for each payload, numbered 1 to 3 in order. It sees no beep, no question
  // and no menu failure.
  EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started ") + dest,
                                     QStringLiteral("payload 1 ") + expected[1],
                                     QStringLiteral("payload 2 ") + expected[2],
                                     QStringLiteral("payload 3 ") + expected[3]}));

  // The installed size counts the three payload files and the icon only. It leaves out the
  // settings file, the entries and the list.
  EXPECT_EQ(fw::setup::InstalledBytes(),
            QFileInfo(expected[1]).size() + QFileInfo(expected[2]).size() +
                QFileInfo(expected[3]).size() + QFileInfo(expected[5]).size());

  // Every listed file is there but the settings file, which Framewell makes itself.
  for (const QString& path : expected.mid(1)) {
    // expected.mid(1) skips the marker line. Index 4 is the settings file, which must be listed
    // but not written, so Exists must be false only for it.
    EXPECT_EQ(Exists(path), path != expected[4]) << path.toStdString();
  }
  // Payloads 1 to 3 land at expected[1] to expected[3]. Only payload 1, the help page, must be
  // left non-executable.
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QFileInfo f(expected[n]);
    EXPECT_EQ(ReadAll(expected[n]), Payload(n));
    // Without this check, the byte comparison above would pass when both the resource and the file
    // were empty.
    EXPECT_FALSE(Payload(n).isEmpty());
    EXPECT_EQ(f.isExecutable(), n != 1);
  }

  // The entries: the desktop one made executable, the web one a link entry; the
  // programs' entries show the installed icon and say where menus file them.
  EXPECT_TRUE(ReadAll(expected[5]).startsWith("<"));
  // Only the desktop entry, index 6, is required to be executable. The menu entries are not
  // checked for this.
  EXPECT_TRUE(QFileInfo(expected[6]).isExecutable());
  for (const QString& entry : {expected[6], expected[7], expected[9]}) {
    const QString text = QString::fromUtf8(ReadAll(entry));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=") + expected[5] + QStringLiteral("\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nCategories=Graphics;2DGraphics;RasterGraphics;\n")))
        << text.toStdString();
  }
  EXPECT_TRUE(QString::fromUtf8(ReadAll(expected[8])).contains(QStringLiteral("\nIcon=help-browser\n")));
  const QString program_entry = QString::fromUtf8(ReadAll(expected[7]));
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Type=Application\n")));
  // The Exec path is quoted because the destination holds a space ("Program Files"). This matches
  // the quoting that ExecArgumentsAreQuotedForDesktopEntries requires.
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Exec=\"") + d + QStringLiteral("Framewell\"\n")))
      << program_entry.toStdString();
  // Path= carries the destination without the trailing slash that the listed file paths have.
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Path=") + dest + QStringLiteral("\n")));
  EXPECT_TRUE(QString::fromUtf8(ReadAll(expected[8]))
                  .contains(QStringLiteral("Exec=xdg-open \"") + d + QStringLiteral("Framewell HELP.html\"")));
  const QString web = QString::fromUtf8(ReadAll(expected[10]));
  EXPECT_TRUE(web.contains(QStringLiteral("Type=Link\n")));
  EXPECT_TRUE(web.contains(QStringLiteral("URL=https://")));
  EXPECT_TRUE(web.contains(QStringLiteral("Name=Framewell on the Web\n")));
}

// The first installation is changed in three places, and a second run over the same destination
// must restore each of them.
TEST_F(InstallActions, InstallingTwiceReplacesFilesEntriesAndList) {
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  ASSERT_EQ(Install(Request(dest), rec), InstallResult::Installed);
  const QString program = dest + QStringLiteral("/Framewell");
  const QString entry = desktop + QStringLiteral("/Framewell.desktop");
  const QString list = dest + QStringLiteral("/Uninstall.txt");
  const QByteArray first_list = ReadAll(list);
  ASSERT_TRUE(fwtest::WriteAll(program, "changed"));
  // The earlier entry, changed but still the installation's own (its program is here).
  ASSERT_TRUE(fwtest::WriteAll(entry, ReadAll(entry) + "# changed\n"));
  ASSERT_TRUE(fwtest::WriteAll(list, "changed"));

  ASSERT_EQ(Install(Request(dest), rec), InstallResult::Installed);
  EXPECT_EQ(ReadAll(program), Payload(2));
  EXPECT_TRUE(QFileInfo(program).isExecutable());
  EXPECT_TRUE(ReadAll(entry).startsWith("[Desktop Entry]"));
  EXPECT_FALSE(ReadAll(entry).contains("# changed"));
  // The list is rewritten byte for byte as the first run wrote it, not appended to and not left as
  // "changed".
  EXPECT_EQ(ReadAll(list), first_list);
  // Nothing left over from writing beside the files.
  for (const QString& folder : {dest, desktop}) {
    // QDir::Hidden is needed because a name starting with a dot is hidden on Linux, and entryList
    // would otherwise leave such files out.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
      EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
    }
  }
  // The desktop gets only the .desktop entry, never a file under the bare program name.
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell")));
}

TEST_F(InstallActions, UncheckedDesktopIconLeavesNoDesktopLine) {
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(dest, /*desktop_icon=*/false), rec, &list), InstallResult::Installed);
  // This is the twelve lines of the full installation minus the desktop entry.
  EXPECT_EQ(list.size(), 11);
  for (const QString& line : list) {
    EXPECT_FALSE(line.startsWith(desktop)) << line.toStdString();
  }
  // The list file stays last even when a line is left out before it.
  EXPECT_EQ(list.last(), dest + QStringLiteral("/Uninstall.txt"));
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell.desktop")));
}

// Each typed destination must end in exactly one slash in the listed paths. "deep/er/" also needs
// a nested folder to be created.
TEST_F(InstallActions, DestinationGetsExactlyOneTrailingSlash) {
  struct Case { const char* typed; const char* folder; } cases[] = {
      {"with/", "with/"}, {"without", "without/"}, {"deep/er/", "deep/er/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Recorder rec;
    QStringList list;
    ASSERT_EQ(Install(Request(Path(QString::fromLatin1(c.typed))), rec, &list),
              InstallResult::Installed);
    // list[1] is the help page, because index 0 is the marker line.
    EXPECT_EQ(list[1], Path(QString::fromLatin1(c.folder)) + QStringLiteral("Framewell HELP.html"));
    EXPECT_EQ(list.last(), Path(QString::fromLatin1(c.folder)) + QStringLiteral("Uninstall.txt"));
  }
}

// The four cases are an empty destination, a relative one, a path under a regular file, and the
// regular file itself. None of these can become a folder.
TEST_F(InstallActions, DestinationThatCannotBeMadeWritesNothing) {
  ASSERT_TRUE(fwtest::WriteAll(Path(QStringLiteral("a file")), "x"));
  const QString cases[] = {QString(), QStringLiteral("relative/Framewell"),
                           Path(QStringLiteral("a file/Framewell")), Path(QStringLiteral("a file"))};
  for (const QString& dest : cases) {
    SCOPED_TRACE(dest.toStdString());
    Recorder rec;
    // FolderFailed is returned before Started is reported, so the observer gets no events at all.
    EXPECT_EQ(Install(Request(dest), rec), InstallResult::FolderFailed);
    EXPECT_TRUE(rec.events.isEmpty());
  }
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell.desktop")));
  // Not even the applications folder is created, so nothing outside the destination is written
  // either.
  EXPECT_FALSE(Exists(applications));
}

TEST_F(InstallActions, MenuFolderThatCannotBeMadeIsReportedAndLeftOut) {
  // A regular file takes the place of the applications folder, so the menu folder below it cannot
  // be made.
  ASSERT_TRUE(fwtest::WriteAll(applications, "not a folder"));
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(dest), rec, &list), InstallResult::Installed);
  EXPECT_TRUE(rec.events.contains(QStringLiteral("start menu failed")));
  // The count is the twelve lines of the full installation minus the four menu entries.
  EXPECT_EQ(list.size(), 8);  // marker, payload, settings, icon, desktop entry, list
  EXPECT_EQ(list.last(), dest + QStringLiteral("/Uninstall.txt"));
}

// What is already on the desktop under the entry's names, and what the
// installation does with it: nothing of the user's is moved, replaced or listed
// unless the user agreed.
TEST_F(InstallActions, UsersOwnThingsOnTheDesktopAreNeverMovedOrReplaced) {
  const QString entry = desktop + QStringLiteral("/Framewell.desktop");
  const QString bare = desktop + QStringLiteral("/Framewell");
  const QString dest = Path(QStringLiteral("fw"));
  // kMade means the installation's own entry ends up at the entry path and is listed. kKept means
  // it is not listed.
  enum Outcome { kMade, kKept };
  // Across the cases, a file or folder under the bare name is not in the way. A folder under the
  // entry's name is refused with a beep and no question, even with answer true. The user's own
  // entry or link is asked about and kept when declined. An entry whose program sits in another
  // installation that still lists it, or in this destination, is replaced without asking.
  struct Case {
    const char* what;
    std::function<void()> make;  // the user's thing
    QString kept;                // a file of it whose bytes must stay
    bool answer;                 // to "replace?", when asked
    bool asked;
    bool beep;
    Outcome outcome;
  } cases[] = {
      {"folder named Framewell holding the user's files",
       [&] { ASSERT_TRUE(QDir().mkpath(bare)); ASSERT_TRUE(fwtest::WriteAll(bare + "/thesis.odt", "mine")); },
       bare + "/thesis.odt", false, false, false, kMade},
      {"file named Framewell", [&] { ASSERT_TRUE(fwtest::WriteAll(bare, "mine")); }, bare, false, false,
       false, kMade},
      {"folder named Framewell.desktop",
       [&] { ASSERT_TRUE(QDir().mkpath(entry)); ASSERT_TRUE(fwtest::WriteAll(entry + "/x", "mine")); },
       entry + "/x", true, false, true, kKept},
      {"the user's own entry, declined",
       [&] { ASSERT_TRUE(fwtest::WriteAll(entry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/mine\n")); },
       entry, false, true, false, kKept},
      {"a link to the user's file, declined",
       [&] {
         ASSERT_TRUE(fwtest::WriteAll(Path("target.txt"), "mine"));
         ASSERT_EQ(::symlink(QFile::encodeName(Path("target.txt")).constData(),
                             QFile::encodeName(entry).constData()), 0);
       },
       Path("target.txt"), false, true, false, kKept},
      {"the user's own entry, replace agreed",
       [&] { ASSERT_TRUE(fwtest::WriteAll(entry, "[Desktop Entry]\nExec=/usr/bin/mine\n")); }, QString(),
       true, true, false, kMade},
      {"another installation's entry, still in its list",
       [&] {
         // The other installation's list names the entry, and the entry runs the program in that
         // installation's folder.
         ASSERT_TRUE(QDir().mkpath(Path("other")));
         ASSERT_TRUE(fwtest::WriteAll(Path("other/Uninstall.txt"),
                                      "Tarrow Photo Editor Uninstall\r\n" + entry.toUtf8() + "\r\n"));
         ASSERT_TRUE(fwtest::WriteAll(entry, "[Desktop Entry]\nType=Application\nExec=\"" +
                                                 Path("other").toUtf8() + "/Framewell\"\n"));
       },
       QString(), false, false, false, kMade},
      {"another installation's entry it no longer lists",
       [&] {
         ASSERT_TRUE(fwtest::WriteAll(Path("other/Uninstall.txt"), "Tarrow Photo Editor Uninstall\r\n"));
         ASSERT_TRUE(fwtest::WriteAll(entry, "[Desktop Entry]\nType=Application\nExec=\"" +
                                                 Path("other").toUtf8() + "/Framewell\"\n"));
       },
       entry, false, true, false, kKept},
      {"an earlier installation's entry",
       [&] { ASSERT_TRUE(fwtest::WriteAll(entry, "[Desktop Entry]\nType=Application\nExec=\"" +
                                                     dest.toUtf8() + "/Framewell\"\n")); },
       QString(), false, false, false, kMade},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(desktop).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(desktop));
    c.make();
    // The kept file's bytes are read before Install so that any change to them is detected
    // afterward.
    const QByteArray kept_bytes = c.kept.isEmpty() ? QByteArray() : ReadAll(c.kept);
    Recorder rec;
    rec.replace_answer = c.answer;
    QStringList list;
    // Every case still returns Installed. A refused or declined entry does not fail the
    // installation.
    ASSERT_EQ(Install(Request(dest), rec, &list), InstallResult::Installed);

    EXPECT_EQ(rec.events.contains(QStringLiteral("asked ") + entry), c.asked);
    EXPECT_EQ(rec.events.contains(QStringLiteral("beep")), c.beep);
    // The entry is listed exactly when the installation made it, so uninstalling never removes
    // something the user kept.
    EXPECT_EQ(list.contains(entry), c.outcome == kMade);
    if (c.outcome == kMade) {
      EXPECT_TRUE(fw::setup::EntryIsOurs(entry, dest, fw::setup::HomePage()));
      EXPECT_TRUE(QFileInfo(entry).isFile() && !QFileInfo(entry).isSymLink());
    }
    if (!c.kept.isEmpty()) {
      EXPECT_EQ(ReadAll(c.kept), kept_bytes) << c.kept.toStdString();
    }
    // Nothing of the installation's own is left beside the entry.
    for (const QString& name : QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
    }
  }
}

// The recorder's default answer declines, so the user's help entry must be asked about, kept byte
// for byte and left off the list. The other three menu entries are still made and listed.
TEST_F(InstallActions, UsersOwnMenuEntryIsKeptAndTheOthersAreMade) {
  const QString menu = applications + QStringLiteral("/Framewell/");
  ASSERT_TRUE(QDir().mkpath(menu));
  ASSERT_TRUE(fwtest::WriteAll(menu + "Framewell Help.desktop", "[Desktop Entry]\nExec=/usr/bin/myhelp\n"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(Path(QStringLiteral("fw"))), rec, &list), InstallResult::Installed);
  EXPECT_TRUE(rec.events.contains(QStringLiteral("asked ") + menu + "Framewell Help.desktop"));
  EXPECT_EQ(ReadAll(menu + "Framewell Help.desktop"), "[Desktop Entry]\nExec=/usr/bin/myhelp\n");
  EXPECT_FALSE(list.contains(menu + "Framewell Help.desktop"));
  for (const char* name : {"Framewell.desktop", "Uninstall.desktop", "Framewell on the Web.desktop"}) {
    EXPECT_TRUE(list.contains(menu + QLatin1String(name))) << name;
  }
}

// The destination is given with a trailing slash. "folder's namesake" shares the text "/opt/fw"
// without that slash and must not match. Also not ours are a ".." that leaves the folder, a
// relative Exec, xdg-open with more than one argument, a link to another page, a group other than
// [Desktop Entry], and text that is not an entry.
TEST(EntryIsOurs, RecognisesWhatAnInstallationWrote) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/e.desktop");
  const QString home = QStringLiteral("https://www.example.org/framewell/");
  struct Case { const char* what; QByteArray text; bool ours; } cases[] = {
      {"program inside", "[Desktop Entry]\nType=Application\nExec=/opt/fw/Framewell\n", true},
      {"quoted, with a space", "[Desktop Entry]\nType=Application\nExec=\"/opt/fw/sub dir/Framewell\"\n", true},
      {"document opened inside", "[Desktop Entry]\nType=Application\nExec=xdg-open \"/opt/fw/Framewell HELP.html\"\n", true},
      {"web page", "[Desktop Entry]\nType=Link\nURL=https://www.example.org/framewell/\n", true},
      {"other web page", "[Desktop Entry]\nType=Link\nURL=https://www.example.org/other/\n", false},
      {"program elsewhere", "[Desktop Entry]\nType=Application\nExec=/usr/bin/Framewell\n", false},
      {"folder's namesake", "[Desktop Entry]\nType=Application\nExec=/opt/fwx/Framewell\n", false},
      {"dot-dot out", "[Desktop Entry]\nType=Application\nExec=/opt/fw/../x/Framewell\n", false},
      {"relative", "[Desktop Entry]\nType=Application\nExec=Framewell\n", false},
      {"xdg-open with more", "[Desktop Entry]\nType=Application\nExec=xdg-open /opt/fw/a /etc/x\n", false},
      {"another group", "[Other]\nType=Application\nExec=/opt/fw/Framewell\n", false},
      {"not an entry", "hello", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fwtest::WriteAll(path, c.text));
    EXPECT_EQ(fw::setup::EntryIsOurs(path, QStringLiteral("/opt/fw/"), home), c.ours) << c.what;
  }
  // A file that does not exist is never ours, here with the destination given without the trailing
  // slash.
  EXPECT_FALSE(fw::setup::EntryIsOurs(dir.path() + QStringLiteral("/none"), QStringLiteral("/opt/fw"), home));
}

TEST_F(InstallActions, MissingPayloadIsDamageAndWritesNoList) {
  // The payload is unregistered only around the Install call and restored before the expectations,
  // so later tests find it again even when an expectation fails.
  RemoveTestPayload();
  Recorder rec;
  const QString dest = Path(QStringLiteral("fw"));
  const InstallResult result = Install(Request(dest), rec);
  RestoreTestPayload();
  EXPECT_EQ(result, InstallResult::PayloadDamaged);
  EXPECT_FALSE(Exists(dest + QStringLiteral("/Uninstall.txt")));
}

TEST_F(InstallActions, RecommendedDestinationIsInTheDocumentsFolder) {
  // The expected documents folder lies under the temporary root, at root/home/Documents.
  EXPECT_EQ(fw::setup::RecommendedDestination(), root + QStringLiteral("/home/Documents/Framewell"));
  // RequestFor fills in the same desktop folder the fixture uses and an https home page for the
  // web entry.
  const auto r = fw::setup::RequestFor(QStringLiteral("/x"), true);
  EXPECT_EQ(r.desktop_folder, desktop);
  EXPECT_TRUE(r.home_page.startsWith(QStringLiteral("https://")));
}

// A ".desktop" suffix in any letter case is accepted. Any other name, including "f.desktop.bak",
// throws runtime_error with a fixed message and creates nothing.
TEST(Shortcut, ExtensionMustBeDesktopInAnyCase) {
  QTemporaryDir dir;
  const QString target = dir.path() + QStringLiteral("/target");
  struct Case { const char* name; bool ok; } cases[] = {
      {"a.desktop", true}, {"b.DESKTOP", true}, {"c.Desktop", true},
      {"d.lnk", false}, {"e", false}, {"f.desktop.bak", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString link = dir.path() + QLatin1Char('/') + QLatin1String(c.name);
    if (c.ok) {
      EXPECT_NO_THROW(fw::setup::CreateShortcut(target, link));
      EXPECT_TRUE(QFileInfo::exists(link));
    } else {
      try {
        fw::setup::CreateShortcut(target, link);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "EXT name only is 'LNK'!");
      }
      EXPECT_FALSE(QFileInfo::exists(link));
    }
  }
}

TEST(Shortcut, ExecArgumentsAreQuotedForDesktopEntries) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"/opt/Framewell/Framewell", "/opt/Framewell/Framewell"},
      {"/home/a b/Framewell", "\"/home/a b/Framewell\""},
      {"/x/$HOME/a\"b`c\\d", "\"/x/\\$HOME/a\\\"b\\`c\\\\d\""},
      {"/x/100%", "/x/100%%"},
      {"/x/it's", "\"/x/it's\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::platform::QuoteExecArgument(QString::fromUtf8(c.in)).toStdString(), c.out);
  }
  // In the entry itself the backslashes of the quoting are escaped once more.
  const QString text = fw::platform::DesktopEntryText(
      QStringLiteral("n"), {.target = QStringLiteral("/x/a\\b"), .working_directory = {}});
  // For the target /x/a\b, quoting turns the one backslash into two, and the entry text escapes
  // each of those again. The file therefore holds four backslashes, which the C++ literal spells
  // as eight.
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=xdg-open \"/x/a\\\\\\\\b\"\n"))) << text.toStdString();
}

// Payload n has file name files[n - 1], resource type "<n>a" and resource name "a<n>". For n = 2
// these are "Framewell", "2a" and "a2".
TEST(PayloadNames, TypesNamesAndFilesInOrder) {
  const char* files[] = {"Framewell HELP.html", "Framewell", "Uninstall"};
  for (int n = 1; n <= fw::setup::kPayloadCount; ++n) {
    EXPECT_EQ(fw::setup::PayloadFileName(n).toStdString(), files[n - 1]);
    EXPECT_EQ(fw::setup::PayloadResourceType(n), QStringLiteral("%1a").arg(n));
    EXPECT_EQ(fw::setup::PayloadResourceName(n), QStringLiteral("a%1").arg(n));
  }
  // Lookup ignores case, as the executable resources did.
  EXPECT_FALSE(fw::platform::FindResource(QStringLiteral("A2"), QStringLiteral("2A")).isEmpty());
  EXPECT_TRUE(fw::platform::FindResource(QStringLiteral("a4"), QStringLiteral("4a")).isEmpty());
  EXPECT_TRUE(fw::platform::FindResource(QStringLiteral("../2a/a2"), QStringLiteral("1a")).isEmpty());
}

}  // namespace
