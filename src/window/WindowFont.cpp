#include "window/WindowFont.h"

#include <QApplication>
#include <QStringList>

namespace quillswap {

QFont WindowFont(QFont font) {
    // Qt takes each character from the first of these that has it; families
    // that are not installed are passed over. ASCII comes from a Latin face,
    // whose backslash is a backslash; Japanese from the designed face, which
    // fontconfig maps to the installed Japanese Gothic. The controls' designed
    // sizes fit those metrics, and not the taller lines of a CJK face such as
    // Noto Sans CJK, which is not named for that reason.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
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
