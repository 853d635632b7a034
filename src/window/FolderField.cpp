#include "window/FolderField.h"

#include "state/State.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStringListModel>

namespace quillswap {
namespace {

constexpr qsizetype kMostFolders = 5000;

// A small downward triangle, as on a combo box, drawn sharp at twice the
// size for scaled screens.
QIcon DropDownIcon(const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(12, 6), QPointF(8, 11)}));
    return QIcon(pixmap);
}

} // namespace

FolderField::FolderField(QLineEdit* field)
    : QObject(field), field_(field), pathCompleter_(new QCompleter(this)),
      historyCompleter_(new QCompleter(this)), history_(new QStringListModel(this)),
      historyAction_(new QAction(this)), paths_(new QStringListModel(this)) {
    // Folders only: a file's name would not be a folder to run in. The
    // folders of the folder being typed in are read as the path reaches it,
    // at once rather than on a thread, so that what is offered always
    // matches what was typed.
    pathCompleter_->setModel(paths_);
    pathCompleter_->setCompletionMode(QCompleter::PopupCompletion);
    pathCompleter_->setCaseSensitivity(Qt::CaseSensitive);
    field_->setCompleter(pathCompleter_);
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) { Complete(text); });

    // Not the field's completer, which filters by the text typed: the list
    // shows every folder run, whatever the field holds.
    historyCompleter_->setModel(history_);
    historyCompleter_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    historyCompleter_->setWidget(field_);
    connect(historyCompleter_, qOverload<const QString&>(&QCompleter::activated), field_,
            [this](const QString& folder) { field_->setText(folder); });

    historyAction_->setIcon(DropDownIcon(field_->palette().color(QPalette::Text)));
    historyAction_->setText(QStringLiteral("最近のフォルダ"));
    historyAction_->setToolTip(QStringLiteral("最近実行したフォルダ (↓)"));
    field_->addAction(historyAction_, QLineEdit::TrailingPosition);
    connect(historyAction_, &QAction::triggered, this, [this] { ShowHistory(); });
    field_->installEventFilter(this);
}

void FolderField::Complete(const QString& text) {
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return;
    const QString parent = text.left(slash + 1);
    if (parent != listedFolder_) {
        listedFolder_ = parent;
        QStringList folders;
        QDirIterator entries(parent, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        // A folder of many thousands would be no help to scroll through.
        while (entries.hasNext() && folders.size() < kMostFolders)
            folders.push_back(parent + QFileInfo(entries.next()).fileName());
        folders.sort();
        paths_->setStringList(folders);
    }
    pathCompleter_->setCompletionPrefix(text);
    if (pathCompleter_->completionCount() > 0 && field_->hasFocus())
        pathCompleter_->complete();
}

QStringList FolderField::History() const {
    return history_->stringList();
}

void FolderField::SetHistory(const QStringList& folders) {
    QStringList kept;
    for (const QString& folder : folders)
        if (!folder.isEmpty() && !kept.contains(folder) &&
            kept.size() < static_cast<qsizetype>(kRecentFolderCount))
            kept.push_back(folder);
    history_->setStringList(kept);
}

void FolderField::Remember(const QString& folder) {
    QStringList folders = History();
    folders.removeAll(folder);
    folders.prepend(folder);
    SetHistory(folders);
}

void FolderField::ShowHistory() {
    if (history_->rowCount() == 0)
        return;
    historyCompleter_->setCompletionPrefix(QString());
    historyCompleter_->complete(field_->rect());
    historyCompleter_->popup()->setCurrentIndex(QModelIndex());
}

// Down in the field, while no completion is showing, drops the list down, as
// it does in a combo box.
bool FolderField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool down = key->key() == Qt::Key_Down &&
                          (key->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == 0;
        if (down && !pathCompleter_->popup()->isVisible()) {
            ShowHistory();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quillswap
