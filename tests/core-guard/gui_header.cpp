// Must not compile in a core layer: no GUI types (colours, fonts, clipboard) below the screens.
#include <QtGui/QColor>

int probe() { return 0; }
