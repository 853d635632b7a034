// The window's undo: asks first, naming the run, then reports like a run
// does, the summary and then the files left alone.
#pragma once

#include "undo/Undo.h"
#include "window/Dialogs.h"

#include <string>

namespace quillswap {

// "<time> のフォルダ <folder> での実行で置換した <files> 個のファイルを元に
// 戻しますか？", the time in local time; a run in several folders names the
// first three, then "ほか <n> 個" for the rest.
QString UndoQuestion(const UndoRecordInfo& record);

// Undoes the run recorded in `undoFolder` once the user confirms it; does
// nothing when there is no record. Failures of the undo as a whole throw, as
// UndoLastRun does; so does a record replaced by another run's while the
// question was open (ERecordReplaced), and another run or undo still going
// (ERunBusy), which undo nothing.
void UndoAfterConfirmation(Dialogs& dialogs, const std::string& undoFolder);

} // namespace quillswap
