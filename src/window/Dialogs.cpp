#include "window/Dialogs.h"

#include "platform/PhraseBreaks.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStyle>

namespace quillswap {
namespace {

// A box's text as it wraps: between phrases only (see JoinPhrases).
QString Wrapped(const QString& text) {
    return QString::fromStdString(JoinPhrases(text.toStdString()));
}

} // namespace

void Dialogs::ShowWarningList(const QString& title, const QString& text, const QStringList& items) {
    ShowWarning(title, text + QLatin1Char('\n') + items.join(QLatin1Char('\n')));
}

// The boxes have no parent: Qt then centres them on the screen and makes
// them modal to the whole application.
void QtDialogs::ShowError(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, Wrapped(text), QMessageBox::Ok);
    box.exec();
}

void QtDialogs::ShowSummary(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, Wrapped(text), QMessageBox::Ok);
    box.exec();
}

void QtDialogs::ShowWarning(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, Wrapped(text), QMessageBox::Ok);
    box.exec();
}

// A box of its own: a message box would hide the list behind a button.
void QtDialogs::ShowWarningList(const QString& title, const QString& text,
                                const QStringList& items) {
    QDialog box;
    box.setWindowTitle(title);
    auto* icon = new QLabel;
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    auto* label = new QLabel(Wrapped(text));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Read-only text rather than a list of items, so that the names can be
    // selected and copied all at once.
    auto* list = new QPlainTextEdit;
    list->setReadOnly(true);
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    list->setPlainText(items.join(QLatin1Char('\n')));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    auto* layout = new QGridLayout(&box);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(label, 0, 1);
    layout->addWidget(list, 1, 0, 1, 2);
    layout->addWidget(buttons, 2, 0, 1, 2);
    layout->setRowStretch(1, 1);
    box.resize(560, 360);
    box.exec();
}

// No is the default: a stray Enter answers nothing that changes files.
bool QtDialogs::Confirm(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, Wrapped(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::ChooseFolder(QWidget* parent, const QString& title,
                                               const QString& start) {
    QString folder =
        QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::ChooseFile(QWidget* parent, const QString& title,
                                             const QString& filter, bool forSaving) {
    const QString file = forSaving ? QFileDialog::getSaveFileName(parent, title, QString(), filter)
                                   : QFileDialog::getOpenFileName(parent, title, QString(), filter);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

QString FolderDialogStart(const QString& field) {
    if (field.isEmpty())
        return QDir::homePath();
    // Without "." and ".." the walk up below ends at the root.
    QString path = QDir::cleanPath(QDir::current().absoluteFilePath(field));
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return QDir::homePath();
        path = parent;
    }
    return path;
}

} // namespace quillswap
