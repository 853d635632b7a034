// The rules checked as they are typed: a rule that does not compile turns
// its tab's caption red, with the engine's message in the tab's tooltip and
// in a line under the boxes, and its mistake underlined in the box; an
// active rule's tab carries a mark. A tab without a problem shows the tip
// held in its tab data (QTabBar::tabData).
#pragma once

#include "substitution/RuleCheck.h"

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTimer;

namespace quillswap {

// The rules and the settings that a run compiles them with.
struct RuleSettings {
    RuleSet rules;
    bool caseSensitive = true;
    std::string encoding = "auto";
};

class RuleChecks : public QObject {
public:
    // The check waits this long after the last change.
    static constexpr int kPauseMs = 300;

    // Rule k's boxes are `memos`[2k - 2] (pattern) and [2k - 1]
    // (replacement), on tab k - 1 of `tabs`; `messageLine` shows the
    // message. `settings` gives the rules as a run would take them.
    RuleChecks(QTabWidget* tabs, std::array<QPlainTextEdit*, 2 * kRuleCount> memos,
               QLabel* messageLine, std::function<RuleSettings()> settings, QObject* parent);

    // Checks every rule now, and shows what it finds.
    void CheckNow();
    // Checks after the pause, which a later change starts again.
    void CheckLater();

    // Called after each check, when the rules may have changed.
    void OnChecked(std::function<void()> checked) { checked_ = std::move(checked); }

    // What the last check found of rule k (1-based).
    const std::optional<RuleProblem>& Problem(int k) const {
        return problems_[static_cast<std::size_t>(k - 1)];
    }

private:
    void Show();
    void ShowMessage();

    QTabWidget* tabs_;
    std::array<QPlainTextEdit*, 2 * kRuleCount> memos_;
    QLabel* messageLine_;
    std::function<RuleSettings()> settings_;
    std::function<void()> checked_;
    QTimer* timer_;
    std::array<std::optional<RuleProblem>, kRuleCount> problems_{};
    std::array<bool, kRuleCount> active_{};
};

} // namespace quillswap
