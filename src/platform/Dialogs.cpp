#include "platform/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quillswap {

// Both boxes have no parent: Qt then centres them on the screen and makes
// them modal to the whole application.
void QtDialogs::ShowError(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void QtDialogs::ShowSummary(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
}

std::optional<QString> QtDialogs::ChooseFolder(QWidget* parent, const QString& title) {
    // No start folder on purpose: the dialog does not open on the folder field's path.
    QString folder =
        QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

} // namespace quillswap
