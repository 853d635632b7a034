// The application's standard handler. Every event handler of the window runs
// through RunHandler, so that no exception ever crosses Qt's event loop: the
// failure is shown in the error box and the application goes on.
#pragma once

#include "window/Dialogs.h"

#include <utility>

namespace quillswap {

// Shows the exception being handled in the error box, titled with the
// application's title, its message passed through ErrorBoxText. Call it only
// from inside a catch block.
void ShowCurrentException(Dialogs& dialogs) noexcept;

// Runs `handler`; an exception leaving it is shown by ShowCurrentException.
template <class Handler> void RunHandler(Dialogs& dialogs, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowCurrentException(dialogs);
    }
}

} // namespace quillswap
