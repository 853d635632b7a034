// The modal windows of the tool besides its main window: the boxes of the
// standard handler and of a run's summary, and the folder and file dialogs. The window
// opens them only through Dialogs, so that tests put a recorder in their place.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace quillswap {

// The application's title: the caption of the main window and of every box.
inline constexpr char kApplicationTitle[] = "Quillswap";

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box with an error icon and one OK button.
    virtual void ShowError(const QString& title, const QString& text) = 0;
    // A modal box centred on the screen, without an icon, with one OK button.
    virtual void ShowSummary(const QString& title, const QString& text) = 0;
    // A modal box with a warning icon and one OK button: something the user
    // should know that did not stop what was asked.
    virtual void ShowWarning(const QString& title, const QString& text) = 0;
    // ShowWarning with `items` below `text`, in a list that scrolls however
    // long it is. Here, all in the box's text, one item a line.
    virtual void ShowWarningList(const QString& title, const QString& text,
                                 const QStringList& items);
    // A modal box with a question icon and the buttons Yes and No; true for Yes.
    virtual bool Confirm(const QString& title, const QString& text) = 0;
    // The modal folder dialog: folders only, showing the folder `start` with
    // no folder selected. Answers the chosen folder's full path, or nothing
    // when the user cancelled.
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& title,
                                                const QString& start) = 0;
    // The modal file dialog, to open a file (`forSaving` false) or to name
    // one to write, offering the files of `filter` ("Name (*.ext)").
    // Answers the chosen file's full path, or nothing when the user
    // cancelled.
    virtual std::optional<QString> ChooseFile(QWidget* parent, const QString& title,
                                              const QString& filter, bool forSaving) = 0;
};

// The real boxes and dialog, on Qt's widgets.
class QtDialogs final : public Dialogs {
public:
    void ShowError(const QString& title, const QString& text) override;
    void ShowSummary(const QString& title, const QString& text) override;
    void ShowWarning(const QString& title, const QString& text) override;
    void ShowWarningList(const QString& title, const QString& text,
                         const QStringList& items) override;
    bool Confirm(const QString& title, const QString& text) override;
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& title,
                                        const QString& start) override;
    std::optional<QString> ChooseFile(QWidget* parent, const QString& title, const QString& filter,
                                      bool forSaving) override;
};

// Where the folder dialog opens for the folder field's text: that folder, or
// its nearest existing parent. A relative text is taken from the working
// folder, as a run takes it. An empty text, or one with no existing parent,
// gives the home folder.
QString FolderDialogStart(const QString& field);

} // namespace quillswap
