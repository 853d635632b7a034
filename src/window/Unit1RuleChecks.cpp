// The window's side of the live checks of the rules and of the rule tester.
#include "regex/BRegExp.h"
#include "substitution/FileTransform.h"
#include "window/RuleChecks.h"
#include "window/RuleTester.h"
#include "window/Unit1.h"
#include "window/WindowGeometry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QToolButton>

namespace quillswap {
namespace {

// Narrower than this, the tester's boxes would wrap most lines; it then
// rather covers part of the window.
constexpr int kTesterNarrowest = 360;

} // namespace

void TForm1::CreateRuleChecks() {
    RuleMessage = new QLabel(this);
    RuleMessage->setObjectName(QStringLiteral("RuleMessage"));
    RuleMessage->setContentsMargins(6, 2, 6, 2);
    std::array<QPlainTextEdit*, 2 * kRuleCount> memos{};
    std::copy(memos_.begin(), memos_.begin() + memos.size(), memos.begin());
    // The rules as 実行 takes them.
    auto settings = [this] {
        const RunRequest run = ControlsRun();
        return RuleSettings{run.rules, run.options.caseSensitive, run.options.encoding};
    };
    ruleChecks = new RuleChecks(PageControl1, memos, RuleMessage, settings, this);
    connect(CheckBox2, &QCheckBox::toggled, ruleChecks, [this] { ruleChecks->CheckLater(); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, ruleChecks,
            [this] { ruleChecks->CheckLater(); });
    ruleChecks->OnChecked([this] {
        if (ruleTester)
            ruleTester->RefreshNow();
    });

    RuleSetButton->menu()->addSeparator();
    TestRulesAction = RuleSetButton->menu()->addAction(QStringLiteral("ルールを試す(&T)"));
    connect(TestRulesAction, &QAction::triggered, this, [this] { TestRulesClick(); });
}

// Checked again now: the pause after the last keystroke may not be over. A
// rule that does not compile is left to the run, which says so as it always
// has, after its summary.
void TForm1::RefuseRulesInError() {
    const RunRequest run = ControlsRun();
    try {
        FileTransformer compiled(run.rules, run.options.caseSensitive, run.options.encoding);
    } catch (const Exception&) {
        return;
    }
    ruleChecks->CheckNow();
    for (int k = 1; k <= kRuleCount; ++k) {
        if (const std::optional<RuleProblem>& problem = ruleChecks->Problem(k))
            throw EBRegExpError(problem->message);
    }
}

void TForm1::TestRulesClick() {
    if (!ruleTester) {
        ruleTester = new RuleTester(
            [this] {
                const RunRequest run = ControlsRun();
                return RuleSettings{run.rules, run.options.caseSensitive, run.options.encoding};
            },
            [this] { return ControlsRun().options; }, Memo1->font(), this);
        ruleTester->setAttribute(Qt::WA_DeleteOnClose);
        ruleTester->setWindowFlag(Qt::Window);
        // Beside the window, where it leaves the rules in view.
        PlaceBeside(*ruleTester, *this, kTesterNarrowest);
    }
    ruleTester->show();
    ruleTester->raise();
    ruleTester->activateWindow();
    ruleTester->RefreshNow();
}

} // namespace quillswap
