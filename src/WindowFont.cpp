#include "WindowFont.h"

#include <QApplication>
#include <QStringList>

namespace quillswap {

QFont WindowFont(QFont font) {
    // Qt takes each character from the first of these that has it; families
    // that are not installed are passed over. The last is the designed face,
    // which fontconfig maps to the installed Japanese Gothic.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("ＭＳ Ｐゴシック")});
    return font;
}

QFont WindowFont(int pixelSize) {
    QFont font = WindowFont(QFont());
    font.setPixelSize(pixelSize);
    return font;
}

void UseWindowFont() {
    QApplication::setFont(WindowFont(QApplication::font()));
}

} // namespace quillswap
