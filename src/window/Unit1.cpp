#include "window/Unit1.h"

#include "encoding/EncodingSetting.h"
#include "platform/Errors.h"
#include "undo/RunLock.h"
#include "window/FolderField.h"
#include "window/PreviewDialog.h"
#include "window/RuleChecks.h"
#include "window/StandardHandler.h"
#include "window/UndoPrompt.h"
#include "window/WindowFont.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

namespace quillswap {
namespace {

// The designed panel had one row fewer: CheckBox4 takes a row of its own
// under the designed check boxes, and the row of buttons moves down by it.
constexpr int kAddedRow = 16;
// Another row under it: the encoding and line breaks the files are written in.
constexpr int kOutputRow = 26;
constexpr int kOutputTop = 135;
constexpr int kPanelHeight = 159 + kAddedRow + kOutputRow;
constexpr int kButtonTop = 128 + kAddedRow + kOutputRow;
// The right edge of the panel's controls, the folder button's.
constexpr int kPanelRight = 329;

void SetBounds(QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
}

// Labels size themselves to their text, as they did in the designer; the
// designed sizes are those the designed font gave.
void PlaceLabel(QLabel* label, int left, int top) {
    label->move(left, top);
    label->adjustSize();
}

// Widens a check box whose designed width is too narrow for its caption in
// the font that stands in for the designed one, so that no caption is clipped.
void WidenToText(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (control->width() < needed)
        control->resize(needed, control->height());
}

QString FromBytes(const std::string& bytes) {
    return QString::fromUtf8(bytes);
}

std::string ToBytes(const QString& text) {
    return text.toUtf8().toStdString();
}

// The box's text with LF line breaks: its blocks, which are the lines the user
// sees, joined with LF, and every character inside them as it is. Replacing
// separators in the raw text instead would also turn a U+2028 of the rule into
// LF; toPlainText would turn no-break spaces into spaces.
std::string MemoBytes(const QPlainTextEdit* memo) {
    QString text;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        if (block != memo->document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return ToBytes(text);
}

} // namespace

TForm1::TForm1(std::string stateDirectory, Dialogs* dialogs, QWidget* parent)
    : QWidget(parent), stateDirectory_(std::move(stateDirectory)),
      ownDialogs_(dialogs ? nullptr : std::make_unique<QtDialogs>()),
      dialogs_(dialogs ? *dialogs : *ownDialogs_), runClock_(std::chrono::steady_clock::now) {
    CreateControls();
    RunHandler(dialogs_, [this] { FormCreate(); });
    ruleChecks->CheckNow();
}

TForm1::~TForm1() = default;

void TForm1::SetRunClock(RunProgress::Clock clock) {
    runClock_ = std::move(clock);
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setFont(WindowFont(12));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    move(225, 107);
    resize(353, 466);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    for (int k = 1; k <= kRuleCount; ++k) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("TabSheet%1").arg(k));
        PageControl1->addTab(page, QString::number(k));
        tabSheets_[static_cast<std::size_t>(k - 1)] = page;
        // Created replacement box first on the first page; CreateComforts
        // puts every page's boxes in reading order for Tab.
        const bool replacementFirst = k == 1;
        for (int n : {replacementFirst ? 2 * k : 2 * k - 1, replacementFirst ? 2 * k - 1 : 2 * k}) {
            auto* memo = new QPlainTextEdit(page);
            memo->setObjectName(QStringLiteral("Memo%1").arg(n));
            memo->setFont(WindowFont(16));
            memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Tab moves on to the next control instead of typing a tab.
            memo->setTabChangesFocus(true);
            // Shift+Enter starts a new line like Enter (see eventFilter).
            memo->installEventFilter(this);
            memos_[static_cast<std::size_t>(n - 1)] = memo;
        }
    }
    PageControl1->setCurrentIndex(0);
    QWidget** const pageNames[] = {&TabSheet1, &TabSheet2, &TabSheet3, &TabSheet4,
                                   &TabSheet5, &TabSheet6, &TabSheet7};
    for (int k = 1; k <= kRuleCount; ++k)
        *pageNames[k - 1] = TabSheet(k);
    QPlainTextEdit** const memoNames[] = {&Memo1,  &Memo2,  &Memo3,  &Memo4, &Memo5,
                                          &Memo6,  &Memo7,  &Memo8,  &Memo9, &Memo10,
                                          &Memo11, &Memo12, &Memo13, &Memo14};
    for (int n = 1; n <= kRuleTextCount; ++n)
        *memoNames[n - 1] = Memo(n);
    // The pages get their size from the tab widget only once it lays them out,
    // which can come after the window's own resize: FormResize follows the
    // page shown.
    for (QWidget* page : tabSheets_)
        page->installEventFilter(this);

    // Created after the page control, and its controls in their tab order.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeight);

    Label3 = new QLabel(QStringLiteral("フォルダパス"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    PlaceLabel(Label3, 32, 5);

    Edit1 = new QLineEdit(QStringLiteral("C:\\"), Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    SetBounds(Edit1, 32, 21, 273, 20);

    Button1 = new QPushButton(QStringLiteral("..."), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    SetBounds(Button1, 304, 21, 25, 20);

    Label4 = new QLabel(QStringLiteral("ファイルマスク（正規表現じゃない）"), Panel1);
    Label4->setObjectName(QStringLiteral("Label4"));
    PlaceLabel(Label4, 30, 45);

    Edit2 = new QLineEdit(QStringLiteral("*.*"), Panel1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    SetBounds(Edit2, 32, 61, 121, 20);

    CheckBox1 = new QCheckBox(QStringLiteral("バックアップ（.bku）を作成(&K)"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    SetBounds(CheckBox1, 32, 80, 225, 17);
    WidenToText(CheckBox1);

    CheckBox2 = new QCheckBox(QStringLiteral("大文字小文字を区別する(&C)"), Panel1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    SetBounds(CheckBox2, 32, 96, 145, 17);
    WidenToText(CheckBox2);

    Button2 = new QPushButton(QStringLiteral("実行(&R)"), Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    SetBounds(Button2, 24, kButtonTop, 75, 25);

    // Added after the designed controls, in the room right of the check boxes
    // and clear of the button row: the box right of CheckBox2, its label
    // above it right of CheckBox1, both right-aligned with the folder button.
    Label5 = new QLabel(QStringLiteral("文字コード"), Panel1);
    Label5->setObjectName(QStringLiteral("Label5"));
    PlaceLabel(Label5, 262, 82);
    Label5->move(kPanelRight - Label5->width(), Label5->y());

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const EncodingRow& choice : kEncodingChoices)
        ComboBox1->addItem(FromBytes(std::string(choice.label)),
                           FromBytes(std::string(choice.value)));
    {
        const int left = CheckBox2->geometry().right() + 9;
        SetBounds(ComboBox1, left, 100, kPanelRight - left, 22);
    }
    Label5->setBuddy(ComboBox1);
    // In the tab order with the other settings, before the run button.
    setTabOrder(CheckBox2, ComboBox1);
    setTabOrder(ComboBox1, Button2);

    // Added in the room right of the mask box, level with it and clear of
    // CheckBox1 below; as high as the box, since styles want more than the
    // designed check boxes' 17 pixels.
    CheckBox3 = new QCheckBox(QStringLiteral("サブフォルダも対象(&S)"), Panel1);
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    SetBounds(CheckBox3, 168, 60, 130, 20);
    WidenToText(CheckBox3);
    // In the tab order where it stands: after the mask, before the backups.
    setTabOrder(Edit2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox1);

    // In the column of the designed check boxes, right under the last (whose
    // designed bounds end a pixel lower than the step between them), in the
    // row added for it, and as high as CheckBox3; in the tab order where it
    // stands: after the encoding, which starts higher, before the run button.
    CheckBox4 = new QCheckBox(QStringLiteral("更新日時を保つ(&T)"), Panel1);
    CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
    SetBounds(CheckBox4, 32, 113, 145, 20);
    WidenToText(CheckBox4);
    setTabOrder(ComboBox1, CheckBox4);
    setTabOrder(CheckBox4, Button2);

    // Beside 実行, and next to it in the tab order.
    Button3 = new QPushButton(QStringLiteral("プレビュー(&P)"), Panel1);
    Button3->setObjectName(QStringLiteral("Button3"));
    SetBounds(Button3, 104, kButtonTop, 96, 25);
    setTabOrder(Button2, Button3);
    // Right of the preview button, and after it in the tab order.
    Button4 = new QPushButton(QStringLiteral("元に戻す(&U)"), Panel1);
    Button4->setObjectName(QStringLiteral("Button4"));
    SetBounds(Button4, 205, kButtonTop, 96, 25);
    setTabOrder(Button3, Button4);
    RefreshUndoButton();
    CreateRuleSetMenu();
    CreateRuleChecks();
    CreateComforts();
    CreateTransliterationControls();
    CreateRuleChoiceControls();
    CreateOutputControls(kOutputTop);

    // The page control fills the window above the panel, which keeps to the bottom.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(RuleMessage);
    layout->addWidget(Panel1);

    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler(dialogs_, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { RunHandler(dialogs_, [this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this,
            [this] { RunHandler(dialogs_, [this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this,
            [this] { RunHandler(dialogs_, [this] { Button4Click(); }); });
}

void TForm1::FormCreate() {
    PersistedState state;
    try {
        LoadState(stateDirectory_, state);
    } catch (...) {
        // What could be loaded still goes into the controls.
        ShowState(state);
        ShowWindowState(state);
        throw;
    }
    ShowState(state);
    ShowWindowState(state);
}

void TForm1::FormDestroy() {
    SaveState(stateDirectory_, ControlsState());
}

void TForm1::FormResize() {
    const int width = TabSheet1->width();
    for (int k = 1; k <= kRuleCount; ++k) {
        // A transliteration's flags take a row under its boxes.
        QWidget* row = trRows_[static_cast<std::size_t>(k - 1)];
        const int rowHeight = row && !row->isHidden() ? kTransliterationRowHeight : 0;
        const int height = std::max(0, TabSheet1->height() - rowHeight);
        const int patternHeight = height / 2;
        Memo(2 * k - 1)->setGeometry(0, 0, width, patternHeight);
        Memo(2 * k)->setGeometry(0, patternHeight, width, height - patternHeight);
        if (row)
            row->setGeometry(0, height, width, rowHeight);
    }
}

void TForm1::Button1Click() {
    if (std::optional<QString> folder = dialogs_.ChooseFolder(
            this, QStringLiteral("フォルダを選択してください"), FolderDialogStart(Edit1->text())))
        Edit1->setText(*folder);
}

// Whatever the run or undo ends with, the undo button follows the record.
struct TForm1::UndoButtonRefresh {
    TForm1& form;
    ~UndoButtonRefresh() { form.RefreshUndoButton(); }
};

// While another run or undo (a quillswap-cli beside the window) uses the
// record, the run is refused, with a box that says so, rather than left
// waiting for a program that the user may not see.
void TForm1::Button2Click() {
    RunFiles(std::nullopt);
}

void TForm1::SaveControlsState() {
    RunHandler(dialogs_, [this] { SaveState(stateDirectory_, ControlsState()); });
}

void TForm1::RunFiles(std::optional<std::vector<std::string>> files,
                      std::map<std::string, std::string> fileEncodings) {
    const RunRequest run = ControlsRun();
    RunOptions options = run.options;
    options.files = std::move(files);
    options.fileEncodings = std::move(fileEncodings);
    options.undoFolder = UndoFolderOf(stateDirectory_);
    const std::optional<RunLock> lock = LockForRun(options.undoFolder, RunLock::Busy::Refuse);
    options.undoFolderFd = lock ? lock->folder() : -1; // the record goes where the lock is
    // Saved once no other run holds the record, as at close.
    SaveControlsState();
    RunProgress progress(this, dialogs_, runClock_);
    UndoButtonRefresh refresh{*this};
    RunBatch(options, run.rules, progress);
    Folders().Remember(Edit1->text());
}

// A cancelled preview opens no dialog. The dialog's 実行 is the main 実行 of
// the files ticked there, as a list of files given to the run: a file
// changed since the preview is read again, as by any run, in the encoding
// the user chose for it there.
void TForm1::Button3Click() {
    SaveControlsState();
    const RunRequest run = ControlsRun();
    PreviewProgress progress(this, runClock_);
    const PreviewSummary summary = RunPreview(run.options, run.rules, progress);
    if (summary.remaining > 0)
        return;
    bool accepted = false;
    std::vector<std::string> ticked;
    std::map<std::string, std::string> fileEncodings;
    {
        PreviewDialog dialog(
            progress.Finish(summary),
            [&run](const std::string& path, const std::string& encoding) {
                RunOptions options = run.options;
                options.fileEncodings[path] = encoding;
                return PreviewFile(options, run.rules, path);
            },
            run.options.encoding, Memo1->font(), dialogs_, this);
        if (previewSize_.isValid())
            dialog.resize(previewSize_);
        accepted = dialog.exec() == QDialog::Accepted;
        ticked = dialog.TickedPaths();
        fileEncodings = dialog.FileEncodings();
        if (dialog.size() != previewSize_) {
            previewSize_ = dialog.size();
            SaveControlsState();
        }
    }
    if (accepted)
        RunFiles(std::move(ticked), std::move(fileEncodings));
}

void TForm1::Button4Click() {
    UndoButtonRefresh refresh{*this};
    UndoAfterConfirmation(dialogs_, UndoFolderOf(stateDirectory_));
}

// A record that cannot be trusted enables the button too: its click says why
// it is not undone.
void TForm1::RefreshUndoButton() {
    bool enabled = true;
    try {
        enabled = FindUndoRecord(UndoFolderOf(stateDirectory_)).has_value();
    } catch (const Exception&) {
    }
    Button4->setEnabled(enabled);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!destroyed_) {
        destroyed_ = true;
        RunHandler(dialogs_, [this] { FormDestroy(); });
    }
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // A rule-set file dropped on a box (on its viewport, which takes the
    // drops) loads as one dropped on the window, rather than putting its name
    // into the box.
    if ((qobject_cast<QPlainTextEdit*>(watched->parent()) || watched == Edit1 ||
         watched == Edit2) &&
        TakeDrop(event))
        return true;
    if (event->type() == QEvent::KeyPress && qobject_cast<QPlainTextEdit*>(watched)) {
        // Qt's Shift+Enter puts a U+2028 inside the line, which looks like a
        // line break but is a character of the rule. Sent on as a plain Enter,
        // it makes the line break it looks like.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::InsertLineSeparator)) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, key->modifiers() & ~Qt::ShiftModifier,
                            QStringLiteral("\r"), key->isAutoRepeat(),
                            static_cast<ushort>(key->count()));
            QCoreApplication::sendEvent(watched, &enter);
            return true;
        }
    }
    if (event->type() == QEvent::Resize && watched == PageControl1->currentWidget()) {
        // The tab widget sizes only the page shown; the others would keep
        // their old size until shown. Giving them all its size lets the first
        // page's height stand for every page, shown or not.
        const QSize size = PageControl1->currentWidget()->size();
        for (QWidget* page : tabSheets_)
            page->resize(size);
        RunHandler(dialogs_, [this] { FormResize(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::ShowState(const PersistedState& state) {
    for (int n = 1; n <= kRuleTextCount; ++n) {
        const auto i = static_cast<std::size_t>(n - 1);
        Memo(n)->setPlainText(FromBytes(state.texts[i]));
        loadedTexts_[i] = state.texts[i];
        shownTexts_[i] = MemoBytes(Memo(n));
    }
    for (int k = 1; k <= kRuleCount; ++k)
        SetTransliteration(k, state.transliterations[static_cast<std::size_t>(k - 1)]);
    for (int k = 1; k <= kRuleCount; ++k)
        SetChoices(k, state.choices[static_cast<std::size_t>(k - 1)]);
    Edit1->setText(FromBytes(state.folder));
    Edit2->setText(FromBytes(state.mask));
    CheckBox1->setChecked(state.backup);
    CheckBox2->setChecked(state.caseSensitive);
    CheckBox3->setChecked(state.recursive);
    CheckBox4->setChecked(state.keepModified);
    // The setting is a known one here (the settings and rule-set files check
    // it as they are read). Another encoding iconv knows, written into the
    // settings by hand, is offered as it is rather than silently turned into
    // auto at the next save.
    const QString encoding = FromBytes(state.encoding);
    if (ComboBox1->findData(encoding) < 0)
        ComboBox1->addItem(encoding, encoding);
    ComboBox1->setCurrentIndex(ComboBox1->findData(encoding));
    ShowOutputForm(state.output);
    unreadable_ = state.unreadable;
    sync_ = state.sync;
    previewSize_ = state.previewWidth > 0 && state.previewHeight > 0
                       ? QSize(state.previewWidth, state.previewHeight)
                       : QSize();
}

std::string TForm1::RuleText(int n) const {
    const auto i = static_cast<std::size_t>(n - 1);
    std::string text = MemoBytes(Memo(n));
    return text == shownTexts_[i] ? loadedTexts_[i] : text;
}

TForm1::RunRequest TForm1::ControlsRun() const {
    const PersistedState state = ControlsState();
    RunRequest run{RunOptionsOf(state), RulesOf(state)};
    run.options.stateFolder = stateDirectory_;
    return run;
}

PersistedState TForm1::ControlsState() const {
    PersistedState state;
    for (int n = 1; n <= kRuleTextCount; ++n)
        state.texts[static_cast<std::size_t>(n - 1)] = RuleText(n);
    for (int k = 1; k <= kRuleCount; ++k)
        state.transliterations[static_cast<std::size_t>(k - 1)] = Transliteration(k);
    for (int k = 1; k <= kRuleCount; ++k)
        state.choices[static_cast<std::size_t>(k - 1)] = Choices(k);
    state.folder = ToBytes(Edit1->text());
    state.mask = ToBytes(Edit2->text());
    state.backup = CheckBox1->isChecked();
    state.caseSensitive = CheckBox2->isChecked();
    state.recursive = CheckBox3->isChecked();
    state.keepModified = CheckBox4->isChecked();
    state.sync = sync_;
    state.encoding = ToBytes(ComboBox1->currentData().toString());
    state.output = ControlsOutputForm();
    state.unreadable = unreadable_;
    KeepWindowState(state);
    if (previewSize_.isValid()) {
        state.previewWidth = previewSize_.width();
        state.previewHeight = previewSize_.height();
    }
    return state;
}

} // namespace quillswap
