// The window's comforts: the folder field's completion and list of folders
// run, folders and files dropped on the window, the keys that switch tabs,
// the names a screen reader says, and the size and place kept between starts.
#include "window/Unit1.h"

#include "substitution/FileMask.h"
#include "window/FolderField.h"
#include "window/WindowGeometry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

namespace quillswap {
namespace {

// Smallest size at which the panel's controls all show and each box keeps a
// few lines.
constexpr QSize kMinimumSize(353, 400);
// Between the folder button's right edge and the panel's.
constexpr int kFolderButtonMargin = 24;

// The one local file or folder that `data` carries.
std::optional<QFileInfo> DroppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 ||
        !data->urls().front().isLocalFile())
        return std::nullopt;
    const QFileInfo path(QDir::cleanPath(data->urls().front().toLocalFile()));
    if (!path.exists())
        return std::nullopt;
    return path;
}

// The panel's designed width, the window's, at which the mask field has its
// designed width.
constexpr int kDesignedPanelWidth = 353;

// Keeps the folder field as wide as the panel allows, with the folder button
// at its right end, as the window grows or shrinks; the mask field takes the
// width the panel has beyond the designed one, the box right of it moving
// along.
class FolderRowAnchor : public QObject {
public:
    FolderRowAnchor(QWidget* panel, QLineEdit* field, QPushButton* button, QLineEdit* mask,
                    QWidget* besideMask)
        : QObject(panel), panel_(panel), field_(field), button_(button), mask_(mask),
          besideMask_(besideMask), maskWidth_(mask->width()), besideLeft_(besideMask->x()) {
        panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::Resize) {
            const int buttonLeft = std::max(
                panel_->width() - kFolderButtonMargin - button_->width(), field_->x() + 40);
            button_->move(buttonLeft, button_->y());
            // The field runs under the button's left pixel, as designed.
            field_->resize(buttonLeft + 1 - field_->x(), field_->height());
            const int added = std::max(0, panel_->width() - kDesignedPanelWidth);
            mask_->resize(maskWidth_ + added, mask_->height());
            besideMask_->move(besideLeft_ + added, besideMask_->y());
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* panel_;
    QLineEdit* field_;
    QPushButton* button_;
    QLineEdit* mask_;
    QWidget* besideMask_;
    int maskWidth_;
    int besideLeft_;
};

} // namespace

void TForm1::CreateComforts() {
    folderField_ = new FolderField(Edit1);
    setMinimumSize(kMinimumSize);
    new FolderRowAnchor(Panel1, Edit1, Button1, Edit2, CheckBox3);
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);

    // The other buttons carry theirs in their captions; this one's caption
    // has no room for one.
    Button1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    Button1->setToolTip(QStringLiteral("フォルダを選択 (Alt+B)"));
    RuleSetButton->setShortcut(QKeySequence(Qt::ALT | Qt::Key_M));
    // Nor has the encoding's label, right-aligned over its box beside the
    // check boxes: the key takes the focus to the box, as a label's would.
    auto* encoding = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_E), this);
    connect(encoding, &QShortcut::activated, this,
            [this] { ComboBox1->setFocus(Qt::ShortcutFocusReason); });
    ComboBox1->setToolTip(QStringLiteral("文字コード (Alt+E)"));
    RuleSetButton->setToolTip(RuleSetButton->toolTip() + QStringLiteral(" (Alt+M)"));

    // Window-wide, so that they work in the boxes too: a box takes Ctrl+Tab
    // for the tab switch, never as a character.
    auto* next = new QShortcut(this);
    next->setKeys(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    connect(next, &QShortcut::activated, this, [this] {
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + 1) % kRuleCount);
    });
    auto* previous = new QShortcut(this);
    previous->setKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                       QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                       QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    connect(previous, &QShortcut::activated, this, [this] {
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + kRuleCount - 1) % kRuleCount);
    });
    for (int k = 1; k <= kRuleCount; ++k) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | (Qt::Key_0 + k)), this);
        connect(shortcut, &QShortcut::activated, this,
                [this, k] { PageControl1->setCurrentIndex(k - 1); });
    }
    // Reading order on the first page too: the pattern above, then the
    // replacement below it.
    setTabOrder(Memo1, Memo2);

    // What a screen reader says for each control.
    PageControl1->setAccessibleName(QStringLiteral("ルール"));
    PageControl1->tabBar()->setAccessibleName(QStringLiteral("ルールの番号"));
    for (int k = 1; k <= kRuleCount; ++k) {
        TabSheet(k)->setAccessibleName(QStringLiteral("ルール %1").arg(k));
        Memo(2 * k - 1)->setAccessibleName(QStringLiteral("ルール %1 の検索する正規表現").arg(k));
        Memo(2 * k)->setAccessibleName(QStringLiteral("ルール %1 の置換後の文字列").arg(k));
    }
    RuleSetButton->setAccessibleName(QStringLiteral("ルールセットファイル"));
    Panel1->setAccessibleName(QStringLiteral("実行の設定"));
    Edit1->setAccessibleName(QStringLiteral("フォルダパス"));
    Button1->setAccessibleName(QStringLiteral("フォルダを選択"));
    Edit2->setAccessibleName(QStringLiteral("ファイルマスク"));
    CheckBox1->setAccessibleName(QStringLiteral("バックアップ（.bku）を作成"));
    CheckBox2->setAccessibleName(QStringLiteral("大文字小文字を区別する"));
    CheckBox3->setAccessibleName(QStringLiteral("サブフォルダも対象"));
    CheckBox4->setAccessibleName(QStringLiteral("更新日時を保つ"));
    ComboBox1->setAccessibleName(QStringLiteral("文字コード"));
    Button2->setAccessibleName(QStringLiteral("実行"));
    Button3->setAccessibleName(QStringLiteral("プレビュー"));
    Button4->setAccessibleName(QStringLiteral("元に戻す"));
    for (QLabel* label : {Label3, Label4, Label5})
        label->setAccessibleName(label->text());
}

// The saved size and place, and the folders run; at creation only, since the
// rule-set menu shows other states on the same window.
void TForm1::ShowWindowState(const PersistedState& state) {
    QStringList folders;
    for (const std::string& folder : state.recentFolders)
        folders.push_back(QString::fromUtf8(folder));
    folderField_->SetHistory(folders);
    if (state.windowBounds)
        RestoreBounds(*this, *state.windowBounds);
}

void TForm1::KeepWindowState(PersistedState& state) const {
    for (const QString& folder : folderField_->History())
        state.recentFolders.push_back(folder.toUtf8().toStdString());
    state.windowBounds = BoundsOf(*this);
}

FolderField& TForm1::Folders() const {
    return *folderField_;
}

// A folder fills the folder field; a file fills it with its folder, and the
// mask with its name quoted, so that the run takes that file alone.
bool TForm1::TakeFolderDrop(QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
        event->type() != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const std::optional<QFileInfo> path = DroppedPath(drop->mimeData());
    if (!path)
        return false;
    drop->acceptProposedAction();
    if (event->type() != QEvent::Drop)
        return true;
    if (path->isDir()) {
        Edit1->setText(path->absoluteFilePath());
    } else {
        Edit1->setText(path->absolutePath());
        Edit2->setText(QString::fromUtf8(QuoteForMask(path->fileName().toUtf8().toStdString())));
    }
    return true;
}

bool TForm1::TakeDrop(QEvent* event) {
    return TakeRuleSetDrop(event) || TakeFolderDrop(event);
}

} // namespace quillswap
