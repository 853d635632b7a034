// The window's text on a Japanese desktop, where fontconfig's first choice
// for every script is a Japanese Gothic face that draws a backslash as a yen
// sign. Run in a program of its own: fontconfig reads the language once, at
// its first use.
#include "window/WindowFont.h"
#include "window/Unit1.h"

#include "TestSupport.h"
#include "window/RecordingDialogs.h"

#include <QApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace quillswap {
namespace {

// Ink of `glyph` drawn large, counted in the top quarter of its ink's box,
// in its left and right thirds. A backslash has ink at its top left only; a
// yen sign has both arms of its V there.
struct TopInk {
    int left = 0;
    int right = 0;
};

TopInk TopInkOf(const QString& glyph, QFont font) {
    font.setPixelSize(96);
    QImage image(160, 160, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, 160, 160), Qt::AlignCenter, glyph);
    }
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    TopInk ink;
    if (bottom < 0)
        return ink;
    const int width = right - left + 1, height = bottom - top + 1;
    for (int y = top; y < top + height / 4; ++y)
        for (int x = left; x <= right; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (x < left + width / 3)
                    ++ink.left;
                else if (x > right - width / 3)
                    ++ink.right;
            }
    return ink;
}

// The face that draws the first character of `text` in `font`.
QString FaceOf(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.front().rawFont().familyName();
}

TEST(WindowFontTest, TheShapeTestTellsABackslashFromAYenSign) {
    const TopInk backslash = TopInkOf(QStringLiteral("\\"), QFont(QStringLiteral("DejaVu Sans")));
    EXPECT_GT(backslash.left, 10 * backslash.right);
    const TopInk yen = TopInkOf(QStringLiteral("¥"), QFont(QStringLiteral("DejaVu Sans")));
    EXPECT_GT(yen.right, yen.left / 2);
}

TEST(WindowFontTest, EveryTextOfTheWindowDrawsABackslash) {
    test::TempDir state;
    test::RecordingDialogs dialogs;
    TForm1 form(state.path() + "/", &dialogs);
    UseWindowFont();
    const std::pair<const char*, QFont> fonts[] = {
        {"the window", form.font()},
        {"a rule box", form.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->font()},
        {"message boxes", QApplication::font()},
    };
    for (const auto& [where, font] : fonts) {
        const TopInk ink = TopInkOf(QStringLiteral("\\"), font);
        EXPECT_GT(ink.left, 10 * ink.right) << where << ": the backslash comes from "
                                            << FaceOf(QStringLiteral("\\"), font).toStdString();
        // Japanese still has a face of its own.
        QTextLayout layout(QStringLiteral("置換文字列の末尾"), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << where;
    }
}

} // namespace
} // namespace quillswap

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // A Japanese desktop: fontconfig then prefers Japanese faces for all text.
    qputenv("LC_ALL", "ja_JP.UTF-8");
    qputenv("LANG", "ja_JP.UTF-8");
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
