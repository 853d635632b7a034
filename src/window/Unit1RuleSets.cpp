// The window's menu of rule-set files, and rule-set files dropped on it.
#include "window/Unit1.h"

#include "state/ShellRules.h"
#include "state/WindowRuleSet.h"
#include "window/StandardHandler.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <iostream>

namespace quillswap {
namespace {

// Used by both file dialogs. Dropped files do not pass through it; RuleSetFileOf tests their names
// itself.
const QString kRuleSetFilter = QStringLiteral("ルールセット (*.toml)");

// The local rule-set file that `data` carries: one file whose name ends in
// .toml.
std::optional<QString> RuleSetFileOf(const QMimeData* data) {
    // Two files dropped together are no rule set, even if both end in .toml, since a load replaces
    // the rules with those of one file.
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    const QUrl url = data->urls().front();
    // "Rules.TOML" is taken, a web link ending in .toml is not. Whether the file exists is not
    // asked here; that comes out when LoadRuleSet reads it.
    if (!url.isLocalFile() ||
        !url.toLocalFile().endsWith(QStringLiteral(".toml"), Qt::CaseInsensitive))
        return std::nullopt;
    return url.toLocalFile();
}

} // namespace

// Has to run once PageControl1 and the boxes in memos_ exist, and before CreateRuleChecks,
// CreateRuleChoiceControls, CreateTransliterationControls and CreateFind, which all add to the
// menu made here.
void TForm1::CreateRuleSetMenu() {
    RuleSetButton = new QToolButton(PageControl1);
    RuleSetButton->setObjectName(QStringLiteral("RuleSetButton"));
    RuleSetButton->setArrowType(Qt::DownArrow);
    RuleSetButton->setAutoRaise(true);
    RuleSetButton->setPopupMode(QToolButton::InstantPopup);
    RuleSetButton->setToolTip(QStringLiteral("ルールセットファイル"));
    auto* menu = new QMenu(RuleSetButton);
    LoadRulesAction = menu->addAction(QStringLiteral("ルールを読み込む…"));
    ExportRulesAction = menu->addAction(QStringLiteral("ルールを書き出す…"));
    menu->addSeparator();
    ClearRulesAction = menu->addAction(QStringLiteral("すべてのルールを消す"));
    RuleSetButton->setMenu(menu);
    PageControl1->setCornerWidget(RuleSetButton, Qt::TopRightCorner);

    connect(LoadRulesAction, &QAction::triggered, this,
            [this] { RunHandler(dialogs_, [this] { LoadRulesClick(); }); });
    connect(ExportRulesAction, &QAction::triggered, this,
            [this] { RunHandler(dialogs_, [this] { ExportRulesClick(); }); });
    connect(ClearRulesAction, &QAction::triggered, this,
            [this] { RunHandler(dialogs_, [this] { ClearRulesClick(); }); });
    // A text box handles drops on its own viewport, so a file dropped on a rule would not reach
    // the window's dropEvent. The filter lets the window see those events first.
    setAcceptDrops(true);
    for (QPlainTextEdit* memo : memos_)
        memo->viewport()->installEventFilter(this);
}

void TForm1::LoadRulesClick() {
    if (const std::optional<QString> path =
            dialogs_.ChooseFile(this, QStringLiteral("ルールを読み込む"), kRuleSetFilter, false))
        LoadRuleSet(*path);
}

void TForm1::ExportRulesClick() {
    std::optional<QString> path =
        dialogs_.ChooseFile(this, QStringLiteral("ルールを書き出す"), kRuleSetFilter, true);
    if (!path)
        return;
    // "rules" becomes "rules.toml", while "rules.txt" keeps the ending the user typed.
    if (QFileInfo(*path).suffix().isEmpty())
        *path += QStringLiteral(".toml");
    ExportRuleSet(*path);
}

// The question is asked only when there is text to lose. With all boxes empty, the kinds and
// choices of the tabs are still reset, without asking.
void TForm1::ClearRulesClick() {
    if (AnyRuleText() && !dialogs_.Confirm(QString::fromUtf8(kApplicationTitle),
                                           QStringLiteral("すべてのルールを消しますか?")))
        return;
    // Starts from what the controls hold now and blanks only the rules' parts, so the other
    // settings pass through ShowState with their present values.
    PersistedState state = ControlsState();
    state.texts = {};
    state.transliterations = {};
    state.choices = {};
    ShowState(state);
}

// Everything that can be wrong with the file is found before the question,
// so that a refused file costs no answer and changes nothing.
void TForm1::LoadRuleSet(const QString& path) {
    // Made absolute, the name is never "-", which would read standard input.
    const std::string name = QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    const RuleSetFile file = ReadRuleSetFile(name, std::cin);
    // Built from the controls' present state but kept in a local until ShowState, so an exception
    // or a refusal leaves the window as it was.
    const PersistedState state = WithRuleSet(ControlsState(), file, name);
    if (AnyRuleText() &&
        !dialogs_.Confirm(QString::fromUtf8(kApplicationTitle),
                          QStringLiteral("今のルールを %1 のルールで置き換えますか?").arg(path)))
        return;
    ShowState(state);
}

void TForm1::ExportRuleSet(const QString& path) const {
    // The qualified name picks the free function; a plain ExportRuleSet would find this member.
    // The path is made absolute for the same reason as in LoadRuleSet.
    quillswap::ExportRuleSet(ControlsState(),
                             QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString(),
                             std::cout);
}

// Blank text counts too: a single space or line break in one box is enough for the user to be
// asked.
bool TForm1::AnyRuleText() const {
    for (const QPlainTextEdit* memo : memos_)
        if (!memo->document()->isEmpty())
            return true;
    return false;
}

// Returns true when the event carried a rule set and has been dealt with, false when the caller
// should go on with it. Entering and moving are accepted as well, since Qt delivers a drop only
// where the drag was accepted.
bool TForm1::TakeRuleSetDrop(QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
        event->type() != QEvent::Drop)
        return false;
    // Valid for all three types let through above, as the drag enter and drag move events derive
    // from QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<QString> path = RuleSetFileOf(drop->mimeData());
    if (!path)
        return false;
    drop->acceptProposedAction();
    // Only the drop itself loads the file; the earlier events just show that it would be taken.
    if (event->type() == QEvent::Drop)
        RunHandler(dialogs_, [this, &path] { LoadRuleSet(*path); });
    return true;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!TakeDrop(event))
        QWidget::dragEnterEvent(event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!TakeDrop(event))
        QWidget::dropEvent(event);
}

} // namespace quillswap
