#include "window/WindowStart.h"

#include "platform/ShownPath.h"
#include "state/StateFolder.h"

#include <QDir>
#include <QLineEdit>

namespace quillswap {

WindowStart::WindowStart(const std::string& stateDirectory, Dialogs& dialogs,
                         const std::string& folderArgument, const std::string& maskArgument)
    : lock_(stateDirectory) {
    const QString title = QString::fromUtf8(kApplicationTitle);
    const QString folder = QString::fromUtf8(ShownPath(stateDirectory));
    // A per-user state folder does not exist before the first save; the lock
    // file needs it now. Where it cannot be made, the warning below says so.
    QDir().mkpath(QString::fromUtf8(stateDirectory));
    if (lock_.TryLock() == StateFolderLock::Result::HeldByAnother) {
        dialogs.ShowWarning(
            title,
            QStringLiteral("Quillswap はすでに開いています（状態フォルダ %1）。").arg(folder));
        return;
    }
    // Said once here rather than left to the error box at close, which would
    // come after the user had spent the session editing rules.
    if (!CanWriteFolder(stateDirectory))
        dialogs.ShowWarning(
            title,
            QStringLiteral("状態フォルダ %1 に書き込めません。ルールと設定は保存されません。")
                .arg(folder));
    window_ = std::make_unique<TForm1>(stateDirectory, &dialogs);
    if (!folderArgument.empty())
        window_->Edit1->setText(QString::fromStdString(folderArgument));
    if (!maskArgument.empty())
        window_->Edit2->setText(QString::fromStdString(maskArgument));
}

WindowStart::~WindowStart() = default;

} // namespace quillswap
