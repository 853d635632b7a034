// The faces of the window's text. A rule is full of backslashes, and the
// Japanese Gothic faces that fontconfig picks on a Japanese desktop (IPAGothic,
// and the MS Gothic family of the window's design) draw U+005C as a yen sign:
// the rule box would show `\d` while a message about it said `¥d`.
#pragma once

#include <QFont>

namespace quillswap {

// `font` with its families set so that ASCII, the backslash included, comes
// from a Latin face that draws it as ASCII (DejaVu Sans, else Liberation
// Sans), and Japanese from the designed face's stand-in. Size and style stay.
QFont WindowFont(QFont font);

// The window's font at `pixelSize`, as the designer sized it.
QFont WindowFont(int pixelSize);

// Makes WindowFont the application's font, which message boxes and dialogs use.
void UseWindowFont();

} // namespace quillswap
