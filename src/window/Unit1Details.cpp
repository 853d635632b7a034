// The 詳細 area under the panel: the bounds of size and modification time
// of the files a run takes, and whether hidden files count. Folded away
// until asked for, so that the window stays as small as it was for those
// who never need it.
#include "window/Unit1.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillswap {
namespace {

// The example is only a placeholder: it shows while the edit is empty and never becomes its text,
// so an untouched field is kept as an empty string. The parent owns the edit.
QLineEdit* BoundEdit(const QString& name, const QString& example, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(example);
    return edit;
}

} // namespace

// Builds the button and the panel it folds, and returns the widget holding both. Everything made
// here hangs below that widget and is deleted with it. ShowDetails and KeepDetails use the edits
// and the check box without a null test, so this has to run before either.
QWidget* TForm1::CreateDetails() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("Details"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(8, 0, 8, 4);
    column->setSpacing(2);

    DetailsButton = new QToolButton(area);
    DetailsButton->setObjectName(QStringLiteral("DetailsButton"));
    DetailsButton->setText(QStringLiteral("詳細(&D)"));
    // The checked state is the one record of whether the panel is open: the toggled handler below
    // follows it, ShowDetails sets it and KeepDetails saves it.
    DetailsButton->setCheckable(true);
    DetailsButton->setAutoRaise(true);
    DetailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    DetailsButton->setArrowType(Qt::RightArrow);
    DetailsButton->setAccessibleName(QStringLiteral("詳細"));
    column->addWidget(DetailsButton, 0, Qt::AlignLeft);

    DetailsPanel = new QWidget(area);
    DetailsPanel->setObjectName(QStringLiteral("DetailsPanel"));
    auto* grid = new QGridLayout(DetailsPanel);
    grid->setContentsMargins(16, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    MinSizeEdit = BoundEdit(QStringLiteral("MinSizeEdit"), QStringLiteral("1K"), DetailsPanel);
    MaxSizeEdit = BoundEdit(QStringLiteral("MaxSizeEdit"), QStringLiteral("10M"), DetailsPanel);
    NewerEdit = BoundEdit(QStringLiteral("NewerEdit"), QStringLiteral("2024-05-01"), DetailsPanel);
    OlderEdit = BoundEdit(QStringLiteral("OlderEdit"), QStringLiteral("2024-06-01"), DetailsPanel);
    // One entry per row of the grid, its members in the order of columns 0 to 4. The table copies
    // the edits' pointers, so it must come after they are created.
    const struct {
        const char* caption;
        QLineEdit* from;
        const char* fromSuffix;
        QLineEdit* to;
        const char* toSuffix;
    } rows[] = {
        {"サイズ(&Z)", MinSizeEdit, "以上", MaxSizeEdit, "以下"},
        {"更新日時(&M)", NewerEdit, "以降", OlderEdit, "より前"},
    };
    int row = 0;
    for (const auto& bounds : rows) {
        auto* caption = new QLabel(QString::fromUtf8(bounds.caption), DetailsPanel);
        // The caption's mnemonic goes to the lower bound, so Alt+Z lands in MinSizeEdit; the upper
        // bound is the next field.
        caption->setBuddy(bounds.from);
        grid->addWidget(caption, row, 0);
        grid->addWidget(bounds.from, row, 1);
        grid->addWidget(new QLabel(QString::fromUtf8(bounds.fromSuffix), DetailsPanel), row, 2);
        grid->addWidget(bounds.to, row, 3);
        grid->addWidget(new QLabel(QString::fromUtf8(bounds.toSuffix), DetailsPanel), row, 4);
        // A screen reader says "サイズ以上", not the mnemonic.
        const QString spoken = caption->text().left(caption->text().indexOf(u'('));
        // The cut at "(" turns "更新日時(&M)" into "更新日時", which gives "更新日時以降" and "更新日時より前". A
        // caption without a "(" would be spoken whole, since left(-1) returns the entire string.
        bounds.from->setAccessibleName(spoken + QString::fromUtf8(bounds.fromSuffix));
        bounds.to->setAccessibleName(spoken + QString::fromUtf8(bounds.toSuffix));
        ++row;
    }
    for (QLineEdit* size : {MinSizeEdit, MaxSizeEdit})
        size->setToolTip(QStringLiteral("バイト数か、K・M・G を付けた数（1K は 1024 バイト）"));
    for (QLineEdit* date : {NewerEdit, OlderEdit})
        date->setToolTip(QStringLiteral("2024-05-01 か 2024-05-01T12:00 の形で（この PC の時刻）"));
    // Not a bound, but it needs the same name and placeholder; here the placeholder says what
    // leaving the field empty means.
    BackupDirEdit = BoundEdit(QStringLiteral("BackupDirEdit"),
                              QStringLiteral("空なら各ファイルの横に .bku"), DetailsPanel);
    BackupDirEdit->setToolTip(QStringLiteral(
        "バックアップをこのフォルダに、フォルダ内と同じ相対パス・同じ名前で作ります"));
    BackupDirEdit->setAccessibleName(QStringLiteral("バックアップ先"));
    auto* backupCaption = new QLabel(QStringLiteral("バックアップ先(&B)"), DetailsPanel);
    backupCaption->setBuddy(BackupDirEdit);
    // Over its field, as the folder's is: a path wants the whole width.
    grid->addWidget(backupCaption, row++, 0, 1, 5);
    // row is 2 after the two rows of bounds, so the caption takes row 2, this field row 3 and the
    // check box row 4, each across all five columns.
    grid->addWidget(BackupDirEdit, row++, 0, 1, 5);
    HiddenCheckBox =
        new QCheckBox(QStringLiteral("隠しファイル・フォルダも対象(&H)"), DetailsPanel);
    HiddenCheckBox->setObjectName(QStringLiteral("HiddenCheckBox"));
    HiddenCheckBox->setAccessibleName(QStringLiteral("隠しファイル・フォルダも対象"));
    grid->addWidget(HiddenCheckBox, row, 0, 1, 5);
    column->addWidget(DetailsPanel);
    // Matches the button, which starts unchecked with its arrow to the right. toggled fires only
    // on a change, so nothing else would fold the panel at the start.
    DetailsPanel->hide();

    // toggled and not clicked, since it also fires when ShowDetails calls setChecked; a restored
    // state thus opens the panel and turns the arrow just as a click does.
    connect(DetailsButton, &QToolButton::toggled, this, [this](bool shown) {
        DetailsButton->setArrowType(shown ? Qt::DownArrow : Qt::RightArrow);
        DetailsPanel->setVisible(shown);
    });
    return area;
}

// The reverse of KeepDetails. The bounds are handled as the text that was typed, and nothing here
// parses or corrects them.
void TForm1::ShowDetails(const PersistedState& state) {
    MinSizeEdit->setText(QString::fromUtf8(state.filter.minSize));
    MaxSizeEdit->setText(QString::fromUtf8(state.filter.maxSize));
    NewerEdit->setText(QString::fromUtf8(state.filter.newer));
    OlderEdit->setText(QString::fromUtf8(state.filter.older));
    HiddenCheckBox->setChecked(state.filter.hidden);
    BackupDirEdit->setText(QString::fromUtf8(state.backupFolder));
    // Open whenever something narrows or widens the run, so that nothing
    // changes which files a run takes unseen.
    DetailsButton->setChecked(state.detailsShown || state.filter != FilterTexts{} ||
                              !state.backupFolder.empty());
}

// Replaces only the filter, the backup folder and the open state; the rest of the caller's state
// stays as it was passed in. An area that ShowDetails opened because of a bound, say minSize "1K"
// with detailsShown false, is saved as shown unless the user folds it first.
void TForm1::KeepDetails(PersistedState& state) const {
    // The order of the values decides which bound is which. Four of them are strings, so two
    // swapped here would still compile and come back in the wrong fields.
    state.filter = FilterTexts{MinSizeEdit->text().toStdString(), MaxSizeEdit->text().toStdString(),
                               NewerEdit->text().toStdString(), OlderEdit->text().toStdString(),
                               HiddenCheckBox->isChecked()};
    state.backupFolder = BackupDirEdit->text().toStdString();
    state.detailsShown = DetailsButton->isChecked();
}

} // namespace quillswap
