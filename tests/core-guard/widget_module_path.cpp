// Must not compile in a core layer: reached through Qt's common include folder, the header still
// meets the guard.
#include <QtWidgets/QMessageBox>

int probe() { return 0; }
