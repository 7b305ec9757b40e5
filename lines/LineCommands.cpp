#include "lines/LineCommands.h"

#include "shell/MessagePort.h"
#include "shell/data/RecordSet.h"

namespace vb::lines {

void LineCommands::N1Click()
{
    m_lines.insert();
}

void LineCommands::N2Click()
{
    if (!messages().ask(QStringLiteral("確定刪除該筆資料.  Exit now?")))
        return;
    m_lines.remove();   // a line never posted is cancelled instead
}

void LineCommands::N3Click()
{
    m_lines.cancel();
}

} // namespace vb::lines
