#include "platform/UndoPrompt.h"

#include "platform/RunProgress.h"
#include "platform/ShownPath.h"
#include "undo/RunLock.h"

#include <QDateTime>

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
    // As long as the box of the files a run left alone, and in its form.
    constexpr std::size_t kShown = RunProgress::kMaxSkippedShown;
    QString list = QStringLiteral("次のファイルは元に戻しませんでした:");
    for (std::size_t i = 0; i < outcome.leftAlone.size() && i < kShown; ++i)
        list += QStringLiteral("\n%1: %2")
                    .arg(QString::fromUtf8(ShownPath(outcome.leftAlone[i].first)),
                         QString::fromUtf8(outcome.leftAlone[i].second));
    if (outcome.leftAlone.size() > kShown)
        list += QStringLiteral("\nほか %1 個").arg(outcome.leftAlone.size() - kShown);
    dialogs.ShowWarning(title, list);
}

} // namespace quillswap
