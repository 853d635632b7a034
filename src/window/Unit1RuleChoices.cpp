// A substitution tab's choices: its texts as plain text (文字どおり), its
// pattern as whole words (単語単位), the case of each match kept in the
// replacement (大文字小文字を保つ). They are chosen from the rule menu for
// the tab shown, as its kind is, and each one set shows as a mark after the
// tab's number, so that a tab shows at a glance what its rule does.
#include "window/RuleChecks.h"
#include "window/Unit1.h"

#include <QAction>
#include <QMenu>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace quillswap {
namespace {

constexpr struct {
    bool TabChoices::*choice;
    const char* mark;    // on the tab
    const char* caption; // in the menu and the tab's tip
} kChoices[] = {
    {&TabChoices::fixed, "字", "文字どおり (正規表現を使わない)"},
    {&TabChoices::word, "語", "単語単位"},
    {&TabChoices::keepCase, "Aa", "大文字小文字を保つ"},
};

} // namespace

void TForm1::CreateRuleChoiceControls() {
    QMenu* menu = RuleSetButton->menu();
    menu->addSeparator();
    for (std::size_t c = 0; c < std::size(kChoices); ++c) {
        QAction* action =
            menu->addAction(QStringLiteral("このタブ: ") + QString::fromUtf8(kChoices[c].caption));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, c](bool checked) {
            const int k = PageControl1->currentIndex() + 1;
            TabChoices choices = Choices(k);
            choices.*kChoices[c].choice = checked;
            SetChoices(k, choices);
        });
        choiceActions_[c] = action;
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { ShowChoiceActions(); });
    connect(menu, &QMenu::aboutToShow, this, [this] { ShowChoiceActions(); });
    ShowChoiceActions();
}

TabChoices TForm1::Choices(int k) const {
    return tabChoices_[static_cast<std::size_t>(k - 1)];
}

void TForm1::SetChoices(int k, const TabChoices& choices) {
    tabChoices_[static_cast<std::size_t>(k - 1)] = choices;
    ShowTabCaption(k);
    if (PageControl1->currentIndex() == k - 1)
        ShowChoiceActions();
    ruleChecks->CheckLater();
}

void TForm1::ShowChoiceActions() {
    const int k = PageControl1->currentIndex() + 1;
    if (k < 1)
        return;
    // A transliteration has none of them; what its tab held before stays
    // for when it is a substitution again.
    const bool substitution = !Transliteration(k);
    for (std::size_t c = 0; c < std::size(kChoices); ++c) {
        choiceActions_[c]->setEnabled(substitution);
        choiceActions_[c]->setChecked(substitution && Choices(k).*kChoices[c].choice);
    }
}

void TForm1::ShowTabCaption(int k) {
    QString caption = QString::number(k);
    QStringList tips;
    if (Transliteration(k)) {
        caption += QStringLiteral(" tr");
        tips << QStringLiteral("文字の置き換え (tr)");
    } else {
        // One space and the marks close together, for seven tabs to fit the
        // window's width as long as they can.
        QString marks;
        for (const auto& shown : kChoices) {
            if (Choices(k).*shown.choice) {
                marks += QString::fromUtf8(shown.mark);
                tips << QString::fromUtf8(shown.caption);
            }
        }
        if (!marks.isEmpty())
            caption += QLatin1Char(' ') + marks;
    }
    PageControl1->setTabText(k - 1, caption);
    const QString tip =
        tips.isEmpty()
            ? QString()
            : QStringLiteral("ルール %1: %2").arg(k).arg(tips.join(QStringLiteral("、")));
    // The tip of a rule in error is its message, until the check finds none.
    PageControl1->tabBar()->setTabData(k - 1, tip);
    if (!ruleChecks || !ruleChecks->Problem(k))
        PageControl1->setTabToolTip(k - 1, tip);
}

} // namespace quillswap
