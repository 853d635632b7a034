// 検索: the rules' matches in the files a run would take, listed with each
// matching line, which opens in the user's editor.
#include "window/EditorLaunch.h"
#include "window/FindDialog.h"
#include "window/StandardHandler.h"
#include "window/Unit1.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

namespace quillswap {

void TForm1::CreateFindButton() {
    // The added buttons right of 実行 make room for it between プレビュー
    // and 元に戻す, within the panel's designed width.
    Button3->setGeometry(104, Button3->y(), 82, Button3->height());
    Button5 = new QPushButton(QStringLiteral("検索(&F)"), Button3->parentWidget());
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setGeometry(189, Button3->y(), 62, Button3->height());
    Button5->setAccessibleName(QStringLiteral("検索"));
    Button5->setToolTip(QStringLiteral("置換せずに、ルールのパターンに一致する行を一覧します"));
    Button4->setGeometry(254, Button4->y(), 75, Button4->height());
    setTabOrder(Button3, Button5);
    setTabOrder(Button5, Button4);
    connect(Button5, &QPushButton::clicked, this,
            [this] { RunHandler(dialogs_, [this] { Button5Click(); }); });
    if (!openAtLine)
        openAtLine = [](const std::string& path, std::size_t line) {
            OpenAtLine(QFile::decodeName(QByteArray::fromStdString(path)), line);
        };
}

// As the preview: the same settings and rules, saved first, the same
// progress and cancel; a cancelled find opens no dialog.
void TForm1::Button5Click() {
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
