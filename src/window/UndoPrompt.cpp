#include "window/UndoPrompt.h"

#include "platform/ShownPath.h"
#include "undo/RunLock.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>

namespace quillswap {

namespace {

// The folders a question names before it only counts the rest.
constexpr std::size_t kNamedFolders = 3;

// A folder as the question names it: without its closing '/', unless it is
// the root.
QString FolderName(std::string folder) {
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return QString::fromUtf8(ShownPath(folder));
}

} // namespace

QString UndoQuestion(const UndoRecordInfo& record) {
    const QString time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(record.time))
                             .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    QStringList named;
    for (std::size_t i = 0; i < std::min(record.folders.size(), kNamedFolders); ++i)
        named << FolderName(record.folders[i]);
    QString where = named.join(QStringLiteral("、"));
    if (record.folders.size() > kNamedFolders)
        where += QStringLiteral(" ほか %1 個").arg(record.folders.size() - kNamedFolders);
    if (!where.isEmpty())
        where = QStringLiteral("フォルダ %1 での").arg(where);
    return QStringLiteral("%1 の%2実行で置換した %3 個のファイルを元に戻しますか？")
        .arg(time, where, QString::number(record.files));
}

void UndoAfterConfirmation(Dialogs& dialogs, const std::string& undoFolder) {
    const std::optional<UndoRecordInfo> record = FindUndoRecord(undoFolder);
    const QString title = QString::fromUtf8(kApplicationTitle);
    if (!record || !dialogs.Confirm(title, UndoQuestion(*record)))
        return;
    // The undo is of the very record the question named: one that another
    // run put in its place meanwhile is not what the user agreed to undo.
    const std::optional<RunLock> lock = RunLock::Take(undoFolder, false, RunLock::Busy::Refuse);
    const UndoOutcome outcome = UndoLastRun(undoFolder, record->name, lock ? lock->folder() : -1);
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
