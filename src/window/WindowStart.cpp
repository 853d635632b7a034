#include "window/WindowStart.h"

#include "platform/ShownPath.h"
#include "state/StateFolder.h"

#include <QApplication>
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
    const std::optional<QString> socket = HandoverSocket(stateDirectory);
    if (lock_.TryLock() == StateFolderLock::Result::HeldByAnother) {
        if (!folderArgument.empty() && socket &&
            HandOver(*socket, {QString::fromStdString(folderArgument),
                               QString::fromStdString(maskArgument)})) {
            handedOver_ = true;
            return;
        }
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
    if (socket) {
        // Held by no one else: a socket left there by a window that ended
        // without closing it is in the way of this one.
        QLocalServer::removeServer(*socket);
        handover_ = std::make_unique<HandoverServer>(
            *socket, [window = window_.get()](const Handover& handover) {
                if (!handover.folder.isEmpty())
                    window->Edit1->setText(handover.folder);
                if (!handover.mask.isEmpty())
                    window->Edit2->setText(handover.mask);
                window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
                window->show();
                window->raise();
                window->activateWindow();
                // A dialog the window is waiting for stays in front of it.
                if (QWidget* modal = QApplication::activeModalWidget()) {
                    modal->raise();
                    modal->activateWindow();
                }
            });
    }
}

WindowStart::~WindowStart() = default;

} // namespace quillswap
