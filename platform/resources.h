// Resources carried inside the running program, looked up as the executable
// resources they stand for: by type and name, ignoring case. They live in the Qt
// resource system under ":/<type>/<name>", both in lower case.
#pragma once

#include <QString>

namespace fw::platform {

// The resource path of resource `name` of type `type`, or an empty string when the
// program carries no such resource.
QString FindResource(const QString& name, const QString& type);

// Makes the resources of a compiled resource file (rcc --binary) linked into the
// program available to FindResource. False when the data is not such a file.
bool RegisterResourceData(const unsigned char* rcc_data);
// Takes them away again (and frees their record).
bool UnregisterResourceData(const unsigned char* rcc_data);

}  // namespace fw::platform
