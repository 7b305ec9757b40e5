#pragma once

#include <QString>

namespace vb {

// The folder of the host program's executable: settings files, the rights file and the sibling
// programs live there. Tests point it elsewhere.
QString hostFolder();
void setHostFolderOverride(const QString &folder);   // empty: back to the executable's folder

} // namespace vb
