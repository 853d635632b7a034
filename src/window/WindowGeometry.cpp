/*
 * Turns a window's position and size into a WindowBounds and applies such a record again.
 * RestoreBounds settles the size first. ShowsOnAScreen then judges the frame with that size, and
 * the move happens if it agrees.
 */
#include "window/WindowGeometry.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quillswap {
namespace {

// How much of the top strip must show: enough to grab and drag.
constexpr int kGrabWidth = 48;
constexpr int kGrabHeight = 8;
constexpr int kTitleHeight = 24;

} // namespace

WindowBounds BoundsOf(const QWidget& window) {
    return {window.x(), window.y(), window.width(), window.height()};
}

bool ShowsOnAScreen(const QRect& frame) {
    const QRect top(frame.left(), frame.top(), frame.width(), kTitleHeight);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(top);
        // A window narrower than 48 pixels passes when its whole width shows; a wider one needs 48
        // pixels on one screen.
        if (shown.width() >= std::min(kGrabWidth, frame.width()) && shown.height() >= kGrabHeight)
            return true;
    }
    return false;
}

void RestoreBounds(QWidget& window, const WindowBounds& bounds) {
    const QSize size = QSize(bounds.width, bounds.height).expandedTo(window.minimumSize());
    window.resize(size);
    if (ShowsOnAScreen(QRect(QPoint(bounds.left, bounds.top), size)))
        window.move(bounds.left, bounds.top);
}

} // namespace quillswap
