// A main window's setting for a test: its state in a temporary folder, a
// temporary folder to work on, and its boxes and dialogs replaced by a
// recorder.
#pragma once

#include "TestSupport.h"
#include "window/RecordingDialogs.h"
#include "window/Unit1.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quillswap::test {

class WindowFixture : public ::testing::Test {
protected:
    // The state folder, ending in '/' as StateDirectory() does.
    std::string StateFolder() const { return state_.path() + "/"; }

    // A window on the state folder, not shown.
    std::unique_ptr<TForm1> OpenWindow() {
        return std::make_unique<TForm1>(StateFolder(), &dialogs_);
    }

    TempDir state_;
    TempDir work_;
    RecordingDialogs dialogs_;
};

} // namespace quillswap::test
