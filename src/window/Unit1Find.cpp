// 検索: the rules' matches in the files a run would take, listed with each
// matching line, which opens in the user's editor.
#include "window/EditorLaunch.h"
#include "window/FindDialog.h"
#include "window/StandardHandler.h"
#include "window/Unit1.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

namespace quillswap {

// In the tab bar's menu beside ルールを試す, which also writes nothing: the
// row of buttons under the settings has no room for a fourth caption
// within the designed width. Ctrl+F works anywhere in the window, since
// the action is the window's too.
void TForm1::CreateFind() {
    FindAction = new QAction(QStringLiteral("検索(&F)…"), this);
    FindAction->setObjectName(QStringLiteral("FindAction"));
    FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    FindAction->setShortcutContext(Qt::WindowShortcut);
    FindAction->setToolTip(QStringLiteral("置換せずに、ルールのパターンに一致する行を一覧します"));
    RuleSetButton->menu()->insertAction(TestRulesAction, FindAction);
    addAction(FindAction);
    connect(FindAction, &QAction::triggered, this,
            [this] { RunHandler(dialogs_, [this] { FindClick(); }); });
    if (!openAtLine)
        openAtLine = [](const std::string& path, std::size_t line) {
            OpenAtLine(QFile::decodeName(QByteArray::fromStdString(path)), line);
        };
}

// As the preview: the same settings and rules, saved first, the same
// progress and cancel; a cancelled find opens no dialog.
void TForm1::FindClick() {
    SaveControlsState();
    const RunRequest run = ControlsRun();
    FindProgress progress(this, runClock_);
    const FindSummary summary = RunFind(run.options, run.rules, progress);
    if (summary.remaining > 0)
        return;
    FindDialog dialog(progress.Finish(summary), openAtLine, Memo1->font(), this);
    // The list is the preview's, and keeps its size.
    if (previewSize_.isValid())
        dialog.resize(previewSize_);
    dialog.exec();
    if (dialog.size() != previewSize_) {
        previewSize_ = dialog.size();
        SaveControlsState();
    }
}

} // namespace quillswap
