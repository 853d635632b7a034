#include "window/RuleChecks.h"

#include "platform/Errors.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace quillswap {
namespace {

// The mark of an active rule's tab: a small dot before the digit.
QIcon ActiveMark() {
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2e, 0x7d, 0x32));
    painter.drawEllipse(1, 1, 6, 6);
    return QIcon(pixmap);
}

// The position in `memo`'s document of code point `characters` of its text
// (its lines joined with LF, as the rule takes it).
int DocumentPosition(const QPlainTextEdit* memo, std::size_t characters) {
    QString text;
    // A block break takes up one position in the document, as the LF does in this string, so an
    // index into the string is also a document position.
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        if (block != memo->document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    int at = 0;
    // Qt counts UTF-16 units, and a character outside the basic plane takes two. For "a😀b", code
    // point 2 is position 3. A count past the end stops at the end.
    for (std::size_t n = 0; n < characters && at < text.size(); ++n)
        at += text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
    return at;
}

// A wavy red line under the character at `position`, or under the last one
// when the mistake is the text's end.
void Underline(QPlainTextEdit* memo, std::size_t position) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(memo->document());
    int at = DocumentPosition(memo, position);
    const int end = memo->document()->characterCount() - 1; // without the final separator
    // For "a(" with the mistake at 2, the end, the underline moves to position 1, under the
    // bracket. In an empty box the selection stays empty and nothing is drawn.
    if (at >= end)
        at = std::max(0, end - 1);
    selection.cursor.setPosition(at);
    selection.cursor.setPosition(std::min(end, at + 1), QTextCursor::KeepAnchor);
    // Qt gives a selected block break as U+2029, which has no width to underline.
    if (selection.cursor.selectedText() == QStringLiteral("\u2029") && at > 0) {
        // A line's end: the character before it.
        selection.cursor.setPosition(at - 1);
        selection.cursor.setPosition(at, QTextCursor::KeepAnchor);
    }
    selection.format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    selection.format.setUnderlineColor(Qt::red);
    selection.format.setBackground(QColor(255, 220, 220));
    memo->setExtraSelections({selection});
}

} // namespace

RuleChecks::RuleChecks(QTabWidget* tabs, std::array<QPlainTextEdit*, 2 * kRuleCount> memos,
                       QLabel* messageLine, std::function<RuleSettings()> settings, QObject* parent)
    : QObject(parent), tabs_(tabs), memos_(memos), messageLine_(messageLine),
      settings_(std::move(settings)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kPauseMs);
    connect(timer_, &QTimer::timeout, this, [this] { CheckNow(); });
    for (std::size_t i = 0; i < memos_.size(); ++i) {
        memos_[i]->setPlaceholderText(i % 2 == 0 ? QStringLiteral("検索する正規表現")
                                                 : QStringLiteral("置換後の文字列"));
        connect(memos_[i], &QPlainTextEdit::textChanged, this, [this] { CheckLater(); });
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { ShowMessage(); });
    messageLine_->setStyleSheet(QStringLiteral("color: #c62828;"));
    messageLine_->setWordWrap(true);
    messageLine_->hide();
}

void RuleChecks::CheckLater() {
    // Starting a running timer begins its interval afresh: changes at 0 and 200 ms lead to one
    // check at 500 ms.
    timer_->start();
}

void RuleChecks::CheckNow() {
    // A direct call also takes the place of a check still waiting.
    timer_->stop();
    const RuleSettings settings = settings_();
    for (int k = 1; k <= kRuleCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        // The rule set may hold fewer than kRuleCount rules; a missing one counts as inactive.
        active_[i] = i < settings.rules.size() && IsActive(settings.rules[i]);
        try {
            problems_[i] = CheckRule(settings.rules, k, settings.caseSensitive, settings.encoding);
        } catch (const Exception&) {
            // An encoding setting the run refuses: the run says so.
            problems_[i].reset();
        }
    }
    Show();
    if (checked_)
        checked_();
}

void RuleChecks::Show() {
    const QIcon mark = ActiveMark();
    for (int k = 1; k <= kRuleCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const std::optional<RuleProblem>& problem = problems_[i];
        QTabBar* bar = tabs_->tabBar();
        bar->setTabTextColor(k - 1, problem ? QColor(Qt::red) : QColor());
        // Without a problem, the tip that the tab's kind and switches give it.
        tabs_->setTabToolTip(k - 1, problem ? QString::fromStdString(problem->message)
                                            : bar->tabData(k - 1).toString());
        tabs_->setTabIcon(k - 1, active_[i] ? mark : QIcon());
        QPlainTextEdit* pattern = memos_[2 * i];
        QPlainTextEdit* replacement = memos_[2 * i + 1];
        pattern->setExtraSelections({});
        replacement->setExtraSelections({});
        if (problem)
            Underline(problem->box == RuleProblem::Box::Pattern ? pattern : replacement,
                      problem->position);
    }
    ShowMessage();
}

// The message of the rule shown, or else of the first rule with one.
void RuleChecks::ShowMessage() {
    const std::optional<RuleProblem>* shown = nullptr;
    const int current = tabs_->currentIndex();
    // With problems in rules 2 and 5, tab 5 shows the message of rule 5 and tab 3 that of rule 2.
    // The index is -1 when there is no tab.
    if (current >= 0 && current < kRuleCount && problems_[static_cast<std::size_t>(current)])
        shown = &problems_[static_cast<std::size_t>(current)];
    for (const auto& problem : problems_) {
        if (!shown && problem)
            shown = &problem;
    }
    messageLine_->setText(shown ? QString::fromStdString((*shown)->message) : QString());
    messageLine_->setVisible(shown != nullptr);
}

} // namespace quillswap
