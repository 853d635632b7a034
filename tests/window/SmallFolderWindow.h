// The main window on a small folder of files, offscreen, with its state in a
// temporary folder and its boxes replaced by a recorder; and the modal dialog
// that one of its commands opens, driven while it shows.
#pragma once

#include "TestSupport.h"
#include "window/RecordingDialogs.h"
#include "window/Unit1.h"
#include "window/WindowFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace quillswap::test {

// a.txt and sub/c.txt match the rules ShowOnSmallFolder enters, b.txt does
// not, sjis.txt holds `shiftJis`, d.txt is binary and e.md is outside the mask.
inline void MakeSmallFolder(const std::string& folder, const std::string& shiftJis) {
    WriteBytes(folder + "/a.txt", "Colour\nsame\ncolour colour\n");
    WriteBytes(folder + "/b.txt", "nothing here\n");
    WriteBytes(folder + "/d.txt", std::string("\x00\x01\x02 colour", 10));
    WriteBytes(folder + "/sjis.txt", shiftJis);
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    WriteBytes(folder + "/sub/c.txt", "colour");
    WriteBytes(folder + "/e.md", "colour");
}

// Shows `form` on `folder`, mask *.txt, with rule 1 "colou?r" → "色" and
// rule 2 "晴れ" → "雨". Its run clock stands still: the progress dialog never
// shows, so nothing runs the event loop before the command's own dialog.
inline void ShowOnSmallFolder(TForm1& form, const std::string& folder) {
    form.SetRunClock([] { return std::chrono::steady_clock::time_point{}; });
    form.show();
    form.Edit1->setText(QString::fromStdString(folder));
    form.Edit2->setText("*.txt");
    form.CheckBox2->setChecked(false);
    form.CheckBox3->setChecked(true);
    form.Memo1->setPlainText("colou?r");
    form.Memo2->setPlainText("色");
    form.Memo3->setPlainText("晴れ");
    form.Memo4->setPlainText("雨");
}

// Runs `command`, and `inDialog` in the modal dialog named `name` that it
// opens, once the dialog shows; the dialog is closed after it unless it
// closed it. Answers whether the dialog showed.
template <class Dialog>
bool WhileShown(TForm1& form, const QString& name, const std::function<void()>& command,
                const std::function<void(Dialog&)>& inDialog) {
    bool shown = false;
    QMetaObject::invokeMethod(
        &form,
        [&] {
            auto* dialog = dynamic_cast<Dialog*>(form.findChild<QDialog*>(name));
            if (!dialog)
                return;
            shown = true;
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->isModal());
            inDialog(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        },
        Qt::QueuedConnection);
    command();
    // Takes the check out of the queue when no dialog ran it.
    QCoreApplication::processEvents();
    return shown;
}

class SmallFolderWindowTest : public WindowFixture {
protected:
    // A window shown on `folder` by ShowOnSmallFolder.
    std::unique_ptr<TForm1> OpenWindow(const std::string& folder) {
        auto form = WindowFixture::OpenWindow();
        ShowOnSmallFolder(*form, folder);
        return form;
    }
};

} // namespace quillswap::test
