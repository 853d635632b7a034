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

// Between a window and one placed beside it.
constexpr int kBesideGap = 8;

// What the window manager adds around the window: known once the window has
// been shown, else a title bar's height is kept free for it.
QSize Decoration(const QWidget& window) {
    const QSize known = window.frameGeometry().size() - window.size();
    if (window.isVisible() && (known.width() > 0 || known.height() > 0))
        return known;
    return {0, kTitleHeight};
}

// The screen whose room `frame` should keep to: the one its title strip
// shows on, else the one under its middle, else the main one.
const QScreen* ScreenFor(const QRect& frame) {
    const QRect top(frame.left(), frame.top(), frame.width(), kTitleHeight);
    const QScreen* best = nullptr;
    int bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(top);
        if (shown.width() * shown.height() > bestArea) {
            bestArea = shown.width() * shown.height();
            best = screen;
        }
    }
    if (!best)
        best = QGuiApplication::screenAt(frame.center());
    return best ? best : QGuiApplication::primaryScreen();
}

// Within [low, high - length], or at low when the length does not fit.
int Clamp(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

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

QRect FitInto(const QRect& frame, const QSize& minimum, const QRect& available) {
    const QSize size =
        frame.size().boundedTo(available.size()).expandedTo(minimum).expandedTo(QSize(0, 0));
    const int left =
        Clamp(frame.left(), size.width(), available.left(), available.left() + available.width());
    const int top =
        Clamp(frame.top(), size.height(), available.top(), available.top() + available.height());
    return {QPoint(left, top), size};
}

void RestoreBounds(QWidget& window, const WindowBounds& bounds) {
    const QSize size = QSize(bounds.width, bounds.height).expandedTo(window.minimumSize());
    const QPoint place = ShowsOnAScreen(QRect(QPoint(bounds.left, bounds.top), size))
                             ? QPoint(bounds.left, bounds.top)
                             : window.pos();
    const QSize decoration = Decoration(window);
    const QScreen* screen = ScreenFor(QRect(place, size + decoration));
    if (!screen) {
        window.resize(size);
        window.move(place);
        return;
    }
    const QRect fitted = FitInto(QRect(place, size + decoration), window.minimumSize() + decoration,
                                 screen->availableGeometry());
    window.resize(fitted.size() - decoration);
    window.move(fitted.topLeft());
}

QRect BesideFrame(const QRect& window, const QSize& size, int narrowest, const QRect& available) {
    const int screenRight = available.left() + available.width();
    const int roomRight = screenRight - (window.left() + window.width() + kBesideGap);
    const int roomLeft = window.left() - kBesideGap - available.left();
    const int wanted = std::min(size.width(), available.width());
    const int enough = std::min(wanted, narrowest);
    int left = 0;
    int width = wanted;
    if (roomRight >= enough) {
        width = std::min(wanted, roomRight);
        left = window.left() + window.width() + kBesideGap;
    } else if (roomLeft >= enough) {
        width = std::min(wanted, roomLeft);
        left = window.left() - kBesideGap - width;
    } else {
        left = roomRight >= roomLeft ? screenRight - width : available.left();
    }
    const int height = std::min(size.height(), available.height());
    const int top =
        Clamp(window.top(), height, available.top(), available.top() + available.height());
    return {left, top, width, height};
}

void PlaceBeside(QWidget& dialog, const QWidget& window, int narrowest) {
    const QScreen* screen = window.screen();
    if (!screen)
        return;
    // The dialog's frame is not known before it shows; the window manager
    // gives it the window's, most likely.
    const QSize decoration = Decoration(window);
    const QRect frame = BesideFrame(window.frameGeometry(), dialog.size() + decoration,
                                    narrowest + decoration.width(), screen->availableGeometry());
    dialog.resize(frame.size() - decoration);
    dialog.move(frame.topLeft());
}

QSize FitToScreenOf(const QWidget& parent, const QSize& size) {
    const QScreen* screen = parent.screen();
    if (!screen)
        return size;
    return size.boundedTo(screen->availableGeometry().size() - QSize(0, kTitleHeight));
}

} // namespace quillswap
