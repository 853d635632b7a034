// The window's size and place, as saved between starts.
#pragma once

#include "state/State.h"

class QWidget;
class QRect;
class QSize;

namespace quillswap {

// Where `window` stands and how large it is.
WindowBounds BoundsOf(const QWidget& window);

// Whether enough of a window at `frame` shows on some screen to be taken
// hold of: a strip along its top, where the title bar is.
bool ShowsOnAScreen(const QRect& frame);

// `frame` moved, and shrunk where it must, to lie wholly in `available`;
// never smaller than `minimum`, which wins over a screen smaller still, the
// top left corner then kept on the screen.
QRect FitInto(const QRect& frame, const QSize& minimum, const QRect& available);

// Gives `window` the saved size (no smaller than its minimum), and the saved
// place when that is on a screen; else it keeps the place it has. Either is
// then moved and shrunk to fit that screen, title bar and all, so that a
// size saved at another scale or on a larger screen leaves no control off it.
void RestoreBounds(QWidget& window, const WindowBounds& bounds);

// `size` shrunk to fit the screen of `parent`, as a dialog opened over it
// at that size would need.
QSize FitToScreenOf(const QWidget& parent, const QSize& size);

// Where a frame of `size` goes beside the frame `window`: right of it where
// the screen `available` has room, else left of it, narrowed to the room
// down to `narrowest`; where neither side has that much, against the
// screen's edge on the roomier side. Level with the window's top, and
// wholly on the screen.
QRect BesideFrame(const QRect& window, const QSize& size, int narrowest, const QRect& available);

// `dialog` moved beside `window` (BesideFrame), so that it does not cover it.
void PlaceBeside(QWidget& dialog, const QWidget& window, int narrowest);

} // namespace quillswap
