/*
 * Loads Qt's Japanese texts from the folder Qt itself reports, giving null rather than an empty
 * translator on failure.
 */
#include "window/QtTranslations.h"

#include <QLibraryInfo>
#include <QTranslator>

namespace quillswap {

std::unique_ptr<QTranslator> LoadQtJapanese() {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

} // namespace quillswap
