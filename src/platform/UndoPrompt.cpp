#include "platform/UndoPrompt.h"

#include "platform/ShownPath.h"
#include "undo/RunLock.h"

#include <QDateTime>
#include <QStringList>

namespace quillswap {

QString UndoQuestion(const UndoRecordInfo& record) {
    const QString time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(record.time))
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    return QStringLiteral("%1 の実行で置換した %2 個のファイルを元に戻しますか？")
        .arg(time)
        .arg(record.files);
}

void UndoAfterConfirmation(Dialogs& dialogs, const std::string& undoFolder) {
    const std::optional<UndoRecordInfo> record = FindUndoRecord(undoFolder);
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (!record || !dialogs.Confirm(title, UndoQuestion(*record)))
        return;
    // The undo is of the very record the question named: one that another
    // run put in its place meanwhile is not what the user agreed to undo.
    const std::optional<RunLock> lock = RunLock::Take(undoFolder, false, RunLock::Busy::Refuse);
    const UndoOutcome outcome = UndoLastRun(undoFolder, record->name);
    dialogs.ShowSummary(title, QString::fromUtf8(UndoSummaryText(outcome.restored)));
    if (outcome.leftAlone.empty())
        return;
    // In the form of the box of the files a run left alone.
    QStringList lines;
    for (const auto& [path, reason] : outcome.leftAlone)
        lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(ShownPath(path)),
                                              QString::fromUtf8(reason));
    dialogs.ShowWarningList(title, QStringLiteral("次のファイルは元に戻しませんでした:"), lines);
}

} // namespace quillswap
