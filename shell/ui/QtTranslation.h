#pragma once

namespace vb::ui {

// Qt's own texts (standard buttons "是", "否", "確定", the print dialog) in Traditional Chinese.
// Installs once per application; a missing catalogue leaves them in English.
void installQtTranslation();

} // namespace vb::ui
