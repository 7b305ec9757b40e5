// Must not compile in a core layer: QtWidgets is not on its include path.
#include <QMessageBox>

int probe() { return 0; }
