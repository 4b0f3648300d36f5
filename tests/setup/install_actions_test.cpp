// The installation without windows, in a temporary root, with the test payload
// (tests/setup/payload) under the payload's resource types and names.
#include "setup/install_actions.h"

#include <QDirIterator>
#include <QFileInfo>
#include <stdexcept>
#include <vector>

#include "platform/resources.h"
#include "platform/shell_link.h"
#include "tests/setup/temp_root.h"

// Outside any namespace, as the resource macros require.
static void RemoveTestPayload() { Q_CLEANUP_RESOURCE(test_payload); }
static void RestoreTestPayload() { Q_INIT_RESOURCE(test_payload); }

namespace {

using fw::setup::Install;
using fw::setup::InstallResult;
using fwtest::Exists;
using fwtest::ReadAll;

class Recorder : public fw::setup::InstallObserver {
 public:
  void Started(const QString& d) override { events << QStringLiteral("started ") + d; }
  void PayloadWritten(int n, const QString& path) override {
    events << QStringLiteral("payload %1 %2").arg(n).arg(path);
  }
  void Beep() override { events << QStringLiteral("beep"); }
  void StartMenuFolderFailed() override { events << QStringLiteral("start menu failed"); }
  QStringList events;
};

QByteArray Payload(int n) {
  return ReadAll(fw::platform::FindResource(fw::setup::PayloadResourceName(n),
                                            fw::setup::PayloadResourceType(n)));
}

QStringList ListLines(const QString& list_path) {
  const QByteArray bytes = ReadAll(list_path);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
  QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
  lines.removeLast();
  return lines;
}

class InstallActions : public fwtest::TempRoot {};

TEST_F(InstallActions, FullInstallationListsElevenLinesAndWritesEveryFile) {
  const QString dest = Path(QStringLiteral("Program Files/Framewell"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(dest), rec, &list), InstallResult::Installed);

  const QString d = dest + QLatin1Char('/');
  const QString menu = applications + QStringLiteral("/Framewell/");
  const QStringList expected{
      QStringLiteral("Tarrow Photo Editor Uninstall"),
      d + QStringLiteral("Framewell HELP.html"),
      d + QStringLiteral("Framewell"),
      d + QStringLiteral("Uninstall"),
      d + QStringLiteral("Setup.ini"),
      desktop + QStringLiteral("/Framewell.desktop"),
      menu + QStringLiteral("Framewell.desktop"),
      menu + QStringLiteral("Framewell Help.desktop"),
      menu + QStringLiteral("Uninstall.desktop"),
      menu + QStringLiteral("Framewell on the Web.desktop"),
      d + QStringLiteral("Uninstall.txt"),
  };
  EXPECT_EQ(ListLines(d + QStringLiteral("Uninstall.txt")), expected);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started ") + dest,
                                     QStringLiteral("payload 1 ") + expected[1],
                                     QStringLiteral("payload 2 ") + expected[2],
                                     QStringLiteral("payload 3 ") + expected[3]}));

  // Every listed file is there but the settings file, which Framewell makes itself.
  for (const QString& path : expected.mid(1)) {
    EXPECT_EQ(Exists(path), path != expected[4]) << path.toStdString();
  }
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QFileInfo f(expected[n]);
    EXPECT_EQ(ReadAll(expected[n]), Payload(n));
    EXPECT_FALSE(Payload(n).isEmpty());
    EXPECT_EQ(f.isExecutable(), n != 1);
  }

  // The entries: the desktop one made executable, the web one a link entry.
  EXPECT_TRUE(QFileInfo(expected[5]).isExecutable());
  const QString program_entry = QString::fromUtf8(ReadAll(expected[6]));
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Type=Application\n")));
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Exec=\"") + d + QStringLiteral("Framewell\"\n")))
      << program_entry.toStdString();
  EXPECT_TRUE(program_entry.contains(QStringLiteral("Path=") + dest + QStringLiteral("\n")));
  EXPECT_TRUE(QString::fromUtf8(ReadAll(expected[7]))
                  .contains(QStringLiteral("Exec=xdg-open \"") + d + QStringLiteral("Framewell HELP.html\"")));
  const QString web = QString::fromUtf8(ReadAll(expected[9]));
  EXPECT_TRUE(web.contains(QStringLiteral("Type=Link\n")));
  EXPECT_TRUE(web.contains(QStringLiteral("URL=https://")));
  EXPECT_TRUE(web.contains(QStringLiteral("Name=Framewell on the Web\n")));
}

TEST_F(InstallActions, InstallingTwiceReplacesFilesEntriesAndList) {
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  ASSERT_EQ(Install(Request(dest), rec), InstallResult::Installed);
  const QString program = dest + QStringLiteral("/Framewell");
  const QString entry = desktop + QStringLiteral("/Framewell.desktop");
  const QString list = dest + QStringLiteral("/Uninstall.txt");
  const QByteArray first_list = ReadAll(list);
  ASSERT_TRUE(fwtest::WriteAll(program, "changed"));
  ASSERT_TRUE(fwtest::WriteAll(entry, "changed"));
  ASSERT_TRUE(fwtest::WriteAll(list, "changed"));

  ASSERT_EQ(Install(Request(dest), rec), InstallResult::Installed);
  EXPECT_EQ(ReadAll(program), Payload(2));
  EXPECT_TRUE(QFileInfo(program).isExecutable());
  EXPECT_TRUE(ReadAll(entry).startsWith("[Desktop Entry]"));
  EXPECT_EQ(ReadAll(list), first_list);
  // Nothing left over from writing beside the files.
  for (const QString& folder : {dest, desktop}) {
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
      EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
    }
  }
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell")));
}

TEST_F(InstallActions, UncheckedDesktopIconLeavesNoDesktopLine) {
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(dest, /*desktop_icon=*/false), rec, &list), InstallResult::Installed);
  EXPECT_EQ(list.size(), 10);
  for (const QString& line : list) {
    EXPECT_FALSE(line.startsWith(desktop)) << line.toStdString();
  }
  EXPECT_EQ(list.last(), dest + QStringLiteral("/Uninstall.txt"));
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell.desktop")));
}

TEST_F(InstallActions, DestinationGetsExactlyOneTrailingSlash) {
  struct Case { const char* typed; const char* folder; } cases[] = {
      {"with/", "with/"}, {"without", "without/"}, {"deep/er/", "deep/er/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Recorder rec;
    QStringList list;
    ASSERT_EQ(Install(Request(Path(QString::fromLatin1(c.typed))), rec, &list),
              InstallResult::Installed);
    EXPECT_EQ(list[1], Path(QString::fromLatin1(c.folder)) + QStringLiteral("Framewell HELP.html"));
    EXPECT_EQ(list.last(), Path(QString::fromLatin1(c.folder)) + QStringLiteral("Uninstall.txt"));
  }
}

TEST_F(InstallActions, DestinationThatCannotBeMadeWritesNothing) {
  ASSERT_TRUE(fwtest::WriteAll(Path(QStringLiteral("a file")), "x"));
  const QString cases[] = {QString(), QStringLiteral("relative/Framewell"),
                           Path(QStringLiteral("a file/Framewell")), Path(QStringLiteral("a file"))};
  for (const QString& dest : cases) {
    SCOPED_TRACE(dest.toStdString());
    Recorder rec;
    EXPECT_EQ(Install(Request(dest), rec), InstallResult::FolderFailed);
    EXPECT_TRUE(rec.events.isEmpty());
  }
  EXPECT_FALSE(Exists(desktop + QStringLiteral("/Framewell.desktop")));
  EXPECT_FALSE(Exists(applications));
}

TEST_F(InstallActions, MenuFolderThatCannotBeMadeIsReportedAndLeftOut) {
  ASSERT_TRUE(fwtest::WriteAll(applications, "not a folder"));
  const QString dest = Path(QStringLiteral("fw"));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(dest), rec, &list), InstallResult::Installed);
  EXPECT_TRUE(rec.events.contains(QStringLiteral("start menu failed")));
  EXPECT_EQ(list.size(), 7);  // marker, payload, settings, desktop entry, list
  EXPECT_EQ(list.last(), dest + QStringLiteral("/Uninstall.txt"));
}

TEST_F(InstallActions, DesktopEntryThatCannotBeMovedBeepsAndIsStillListed) {
  // A folder in the way of the entry's final name.
  ASSERT_TRUE(QDir().mkpath(desktop + QStringLiteral("/Framewell.desktop/x")));
  Recorder rec;
  QStringList list;
  ASSERT_EQ(Install(Request(Path(QStringLiteral("fw"))), rec, &list), InstallResult::Installed);
  EXPECT_TRUE(rec.events.contains(QStringLiteral("beep")));
  EXPECT_TRUE(list.contains(desktop + QStringLiteral("/Framewell.desktop")));
}

TEST_F(InstallActions, MissingPayloadIsDamageAndWritesNoList) {
  RemoveTestPayload();
  Recorder rec;
  const QString dest = Path(QStringLiteral("fw"));
  const InstallResult result = Install(Request(dest), rec);
  RestoreTestPayload();
  EXPECT_EQ(result, InstallResult::PayloadDamaged);
  EXPECT_FALSE(Exists(dest + QStringLiteral("/Uninstall.txt")));
}

TEST_F(InstallActions, RecommendedDestinationIsInTheDocumentsFolder) {
  EXPECT_EQ(fw::setup::RecommendedDestination(), root + QStringLiteral("/home/Documents/Framewell"));
  const auto r = fw::setup::RequestFor(QStringLiteral("/x"), true);
  EXPECT_EQ(r.desktop_folder, desktop);
  EXPECT_TRUE(r.home_page.startsWith(QStringLiteral("https://")));
}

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
  EXPECT_TRUE(text.contains(QStringLiteral("Exec=xdg-open \"/x/a\\\\\\\\b\"\n"))) << text.toStdString();
}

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
