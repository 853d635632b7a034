// The folder field's helps: it completes folder paths as they are typed, and
// offers the folders run before, newest first, from a list that drops down
// (the arrow at the field's right end, or the Down key).
#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QCompleter;
class QLineEdit;
class QStringListModel;

namespace quillswap {

class FolderField : public QObject {
public:
    // Takes over `field`'s completion; lives as long as the field.
    explicit FolderField(QLineEdit* field);

    // The folders run, newest first, at most kRecentFolderCount.
    QStringList History() const;
    void SetHistory(const QStringList& folders);
    // Puts `folder` first, once, dropping the oldest past the limit. Empty
    // folders are not kept.
    void Remember(const QString& folder);

    // The completion of typed paths, and the list of folders run.
    QCompleter* PathCompleter() const { return pathCompleter_; }
    QCompleter* HistoryCompleter() const { return historyCompleter_; }
    QAction* HistoryAction() const { return historyAction_; }
    // Drops the list of folders run down below the field.
    void ShowHistory();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Offers the folders that start with `text`, a path as typed.
    void Complete(const QString& text);

    QLineEdit* field_;
    QCompleter* pathCompleter_;
    QCompleter* historyCompleter_;
    QStringListModel* history_;
    QAction* historyAction_;
    // The folders of listedFolder_, as full paths.
    QStringListModel* paths_;
    QString listedFolder_;
};

} // namespace quillswap
