// Shell links as freedesktop desktop entries. A link to a program starts it, a
// link to a document opens it with the desktop's application for it, a link to a
// web address is an entry of Type=Link. The entry's file name, without its
// ".desktop", is the name shown for it.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace fw::platform {

// The extension every link file carries.
inline constexpr const char* kLinkExtension = ".desktop";

struct ShellLink {
  QString target;             // a program, a document or a web address
  QString arguments;          // passed to a program target, split on spaces
  QString working_directory;  // where a program target starts; empty: anywhere
  QString description;        // the entry's Comment; empty: none
  QString icon;               // the entry's Icon (a name of the theme or a full path); empty: none
  QString categories;         // the entry's Categories ("Graphics;..."); programs only; empty: none
};

// The text of the desktop entry for `link`, shown under `name`.
QString DesktopEntryText(const QString& name, const ShellLink& link);

// Writes the desktop entry for `link` to `link_path` (any name: the displayed name
// is the file name without a trailing ".desktop"), replacing an existing file.
// `executable` gives the file its run bits, which desktops ask of launchers on the
// desktop. Returns false when the file cannot be written.
bool SaveShellLink(const QString& link_path, const ShellLink& link, bool executable = false);

// Writes the desktop entry only when nothing of that name exists yet (no race with
// another writer: the final name is taken or the call fails). Returns false when
// the name is taken or the file cannot be written.
bool SaveNewShellLink(const QString& link_path, const ShellLink& link, bool executable = false);

// Quotes one argument for a desktop entry's Exec key.
QString QuoteExecArgument(const QString& argument);
// The arguments of an Exec value (after the file's own escapes are undone), with
// the quoting of QuoteExecArgument undone and field codes (%f, %U, ...) left out.
QStringList ParseExecArguments(const QString& exec);

// What a desktop entry file says, as far as its maker can be recognised.
struct DesktopEntryInfo {
  QString type;       // "Application", "Link", ...
  QStringList exec;   // the Exec arguments (ParseExecArguments)
  QString url;        // a Link's URL
};
// Reads the [Desktop Entry] group of the regular file at `path` (a link is not
// followed). Nothing when it is missing, not a regular file, larger than 64 KiB or
// has no such group.
std::optional<DesktopEntryInfo> ReadDesktopEntry(const QString& path);

}  // namespace fw::platform
