// The window's size and place, as saved between starts.
#pragma once

#include "state/State.h"

class QWidget;
class QRect;

namespace quillswap {

// Where `window` stands and how large it is.
WindowBounds BoundsOf(const QWidget& window);

// Whether enough of a window at `frame` shows on some screen to be taken
// hold of: a strip along its top, where the title bar is.
bool ShowsOnAScreen(const QRect& frame);

// Gives `window` the saved size (no smaller than its minimum), and the saved
// place when that is on a screen; else it keeps the place it has.
void RestoreBounds(QWidget& window, const WindowBounds& bounds);

} // namespace quillswap
