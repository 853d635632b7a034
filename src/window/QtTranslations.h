// Qt's own texts in Japanese: the buttons of every box and the folder dialog,
// so that they speak the same language as the rest of the window.
#pragma once

#include <memory>

class QTranslator;

namespace quillswap {

// Qt's Japanese translation as installed with Qt (qtbase_ja), ready for
// QCoreApplication::installTranslator; null when it is not installed.
std::unique_ptr<QTranslator> LoadQtJapanese();

} // namespace quillswap
