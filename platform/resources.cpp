/*
 * Maps a type and a name to ":/type/name" in lower case in the Qt resource tree. A '/' in either
 * part is refused, so a lookup cannot reach past its own type folder. Registration hands rcc data
 * straight to QResource.
 */
#include "platform/resources.h"

#include <QFileInfo>
#include <QResource>

namespace fw::platform {

QString FindResource(const QString& name, const QString& type) {
  if (name.isEmpty() || type.isEmpty() || name.contains(QLatin1Char('/')) ||
      type.contains(QLatin1Char('/'))) {
    return {};
  }
  const QString path = QStringLiteral(":/%1/%2").arg(type.toLower(), name.toLower());
  const QFileInfo info(path);
  return info.exists() && info.isFile() ? path : QString();
}

bool RegisterResourceData(const unsigned char* rcc_data) {
  return QResource::registerResource(rcc_data);
}

bool UnregisterResourceData(const unsigned char* rcc_data) {
  return QResource::unregisterResource(rcc_data);
}

}  // namespace fw::platform
