// Shell links as freedesktop desktop entries. A link to a program starts it, a
// link to a document opens it with the desktop's application for it, a link to a
// web address is an entry of Type=Link. The entry's file name, without its
// ".desktop", is the name shown for it.
#pragma once

#include <QString>

namespace fw::platform {

// The extension every link file carries.
inline constexpr const char* kLinkExtension = ".desktop";

struct ShellLink {
  QString target;             // a program, a document or a web address
  QString arguments;          // passed to a program target, split on spaces
  QString working_directory;  // where a program target starts; empty: anywhere
  QString description;        // the entry's Comment; empty: none
};

// The text of the desktop entry for `link`, shown under `name`.
QString DesktopEntryText(const QString& name, const ShellLink& link);

// Writes the desktop entry for `link` to `link_path` (any name: the displayed name
// is the file name without a trailing ".desktop"), replacing an existing file.
// `executable` gives the file its run bits, which desktops ask of launchers on the
// desktop. Returns false when the file cannot be written.
bool SaveShellLink(const QString& link_path, const ShellLink& link, bool executable = false);

// Quotes one argument for a desktop entry's Exec key.
QString QuoteExecArgument(const QString& argument);

}  // namespace fw::platform
