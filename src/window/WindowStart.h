// What the program does at start before its event loop: it takes the state
// folder for itself, warns when the rules and settings could not be saved
// there, and opens the window on it.
#pragma once

#include "window/Dialogs.h"
#include "window/StateFolderLock.h"
#include "window/Unit1.h"
#include "window/WindowHandover.h"

#include <memory>
#include <string>

namespace quillswap {

class WindowStart {
public:
    // Opens the window on `stateDirectory` (ending in '/'), not yet shown,
    // and listens for the handovers of later starts (WindowHandover.h).
    // When another window has that folder, opens none, without reading or
    // writing the state: given a folder, hands it and the mask to that
    // window, which comes to the front; without one, or when that window does
    // not answer, shows a box saying it is open. `dialogs` must outlive this.
    // A non-empty `folderArgument` replaces the saved folder in the folder field, for
    // this run: like a folder typed there, it is saved when the window closes.
    // A non-empty `maskArgument` does the same for the mask.
    WindowStart(const std::string& stateDirectory, Dialogs& dialogs,
                const std::string& folderArgument = {}, const std::string& maskArgument = {});
    ~WindowStart();
    WindowStart(const WindowStart&) = delete;
    WindowStart& operator=(const WindowStart&) = delete;

    // The window, or null when another window has the state folder.
    TForm1* window() const { return window_.get(); }
    // Whether the folder went to the window already open.
    bool handedOver() const { return handedOver_; }

private:
    // Declared first: the window saves at close, before the lock goes.
    StateFolderLock lock_;
    std::unique_ptr<TForm1> window_;
    // Declared after the window, so that it stops listening before the
    // window goes.
    std::unique_ptr<HandoverServer> handover_;
    bool handedOver_ = false;
};

} // namespace quillswap
