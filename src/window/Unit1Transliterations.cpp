// A tab's kind: a substitution, as every tab is at first, or a
// transliteration (文字の置き換え, Perl's tr///), whose lists take the tab's
// two boxes and whose flags a row of check boxes under them gives. The kind
// is chosen from the rule menu for the tab shown, so that a tab of the
// default kind looks as it always has.
#include "window/RuleChecks.h"
#include "window/Unit1.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolButton>

namespace quillswap {
namespace {

// The flags a tab has a box for, with the box's caption.
constexpr struct {
    char flag;
    const char* caption;
} kFlagBoxes[] = {
    {'c', "c 以外の文字"},
    {'d', "d 削除"},
    {'s', "s 連続を1つに"},
};

} // namespace

void TForm1::CreateTransliterationControls() {
    for (int k = 1; k <= kRuleCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        auto* row = new QWidget(TabSheet(k));
        row->setObjectName(QStringLiteral("TrFlags%1").arg(k));
        row->setAccessibleName(QStringLiteral("ルール %1 の文字の置き換えのフラグ").arg(k));
        int left = 4;
        for (std::size_t f = 0; f < std::size(kFlagBoxes); ++f) {
            auto* box = new QCheckBox(QString::fromUtf8(kFlagBoxes[f].caption), row);
            box->setObjectName(QStringLiteral("TrFlag%1%2").arg(k).arg(QChar(kFlagBoxes[f].flag)));
            box->setAccessibleName(QStringLiteral("ルール %1 の %2")
                                       .arg(k)
                                       .arg(QString::fromUtf8(kFlagBoxes[f].caption)));
            box->adjustSize();
            box->move(left, (kTransliterationRowHeight - box->height()) / 2);
            left += box->width() + 8;
            connect(box, &QCheckBox::toggled, this, [this] { ruleChecks->CheckLater(); });
            trFlags_[i][f] = box;
        }
        row->hide();
        trRows_[i] = row;
    }
    QMenu* menu = RuleSetButton->menu();
    menu->addSeparator();
    auto* kinds = new QActionGroup(this);
    SubstituteAction = menu->addAction(QStringLiteral("このタブ: 置換"));
    TransliterateAction = menu->addAction(QStringLiteral("このタブ: 文字の置き換え (tr)"));
    for (QAction* action : {SubstituteAction, TransliterateAction}) {
        action->setCheckable(true);
        kinds->addAction(action);
    }
    SubstituteAction->setChecked(true);
    connect(SubstituteAction, &QAction::triggered, this,
            [this] { SetTransliteration(PageControl1->currentIndex() + 1, std::nullopt); });
    connect(TransliterateAction, &QAction::triggered, this, [this] {
        const int k = PageControl1->currentIndex() + 1;
        if (!Transliteration(k))
            SetTransliteration(k, std::string());
    });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        (Transliteration(index + 1) ? TransliterateAction : SubstituteAction)->setChecked(true);
    });
}

std::optional<std::string> TForm1::Transliteration(int k) const {
    const auto i = static_cast<std::size_t>(k - 1);
    if (trRows_[i]->isHidden())
        return std::nullopt;
    std::string flags;
    for (std::size_t f = 0; f < std::size(kFlagBoxes); ++f)
        if (trFlags_[i][f]->isChecked())
            flags += kFlagBoxes[f].flag;
    return flags;
}

void TForm1::SetTransliteration(int k, const std::optional<std::string>& flags) {
    const auto i = static_cast<std::size_t>(k - 1);
    trRows_[i]->setHidden(!flags);
    for (std::size_t f = 0; f < std::size(kFlagBoxes); ++f)
        trFlags_[i][f]->setChecked(flags && flags->find(kFlagBoxes[f].flag) != std::string::npos);
    ShowTabCaption(k);
    Memo(2 * k - 1)->setAccessibleName(flags
                                           ? QStringLiteral("ルール %1 の置き換える文字").arg(k)
                                           : QStringLiteral("ルール %1 の検索する正規表現").arg(k));
    Memo(2 * k)->setAccessibleName(flags ? QStringLiteral("ルール %1 の置き換え後の文字").arg(k)
                                         : QStringLiteral("ルール %1 の置換後の文字列").arg(k));
    if (PageControl1->currentIndex() == k - 1)
        (flags ? TransliterateAction : SubstituteAction)->setChecked(true);
    FormResize();
    ruleChecks->CheckLater();
}

} // namespace quillswap
