/*
 * Tries the rules on a sample text off the GUI thread and shows the matches and the result in
 * colour. A change to the sample restarts a timer, whose end starts a worker on copies of the
 * settings and the sample bytes; the outcome comes back as a queued call that paints both boxes.
 * Texts are tried as UTF-8 bytes but shown as UTF-16, so offsets pass through a position table
 * before they reach a box. A new trial cancels and joins the worker before it, and a generation
 * number drops outcomes that arrive too late.
 */
#include "window/RuleTester.h"

#include "encoding/TextCodec.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "regex/BRegExp.h"
#include "substitution/BatchFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace quillswap {
namespace {

// A light colour of each rule's own.
QColor RuleColour(int rule) {
    static const QColor colours[] = {
        QColor(255, 236, 139), QColor(173, 216, 255), QColor(190, 240, 180), QColor(255, 200, 220),
        QColor(215, 200, 255), QColor(255, 210, 160), QColor(180, 240, 235),
    };
    // Rules count from 1, so rule 1 takes index 0 and rule 7 index 6; a rule 8 would wrap round to
    // the first colour.
    return colours[static_cast<std::size_t>(rule - 1) % std::size(colours)];
}

// UTF-8 `bytes` as a box shows them, with the box's position of each byte
// (and of the end): a CR before LF is not shown, since the box has one line
// break for both; a byte that is not UTF-8 shows as U+FFFD.
struct ShownText {
    QString text;
    std::vector<int> positions;
};

// For "a\r\nb" the text is "a\nb" and the positions are 0, 1, 1, 2 and, for the end, 3. Positions
// count UTF-16 units as QTextCursor does, so a character of four UTF-8 bytes moves the next
// position on by two.
ShownText Shown(const std::string& bytes) {
    ShownText shown;
    // One entry more than there are bytes, so that an offset just past the last byte can be looked
    // up too.
    shown.positions.resize(bytes.size() + 1);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length of the sequence; a stray continuation byte, 0x80 to 0xBF,
        // counts as one byte by itself.
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which also keeps the
        // loop below from reading past the end.
        if (i + length > bytes.size())
            length = 1;
        for (std::size_t k = 1; k < length; ++k) {
            // Setting the length to 1 also ends this loop. The bytes after the lead are then
            // looked at afresh, so a good character following a broken one is still shown.
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                length = 1;
        }
        // Each byte of a character gets the position where the character starts, so an offset in
        // its middle never splits a surrogate pair.
        for (std::size_t k = 0; k < length; ++k)
            shown.positions[i + k] = static_cast<int>(shown.text.size());
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            shown.text += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length));
        i += length;
    }
    shown.positions[bytes.size()] = static_cast<int>(shown.text.size());
    return shown;
}

// Both positions must lie within the box's present document, so the text has to be set before its
// marks are made. The mark shows once it is handed to setExtraSelections, which replaces the marks
// set before.
QTextEdit::ExtraSelection Mark(QPlainTextEdit* box, int begin, int end, const QColor& colour) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(box->document());
    selection.cursor.setPosition(begin);
    selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
    selection.format.setBackground(colour);
    return selection;
}

// The box's text with LF line breaks (see the window's boxes).
QString BoxText(const QPlainTextEdit* box) {
    QString text;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        if (block != box->document()->begin())
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

// Spaces and tabs as dots and arrows, and the ends of lines, so that a
// rule on blanks can be checked by eye.
void ShowBlanksIn(QPlainTextEdit* box, bool shown) {
    // The option is replaced as a whole below, so it starts from the present one to keep its other
    // settings, such as wrapping and tab stops.
    QTextOption option = box->document()->defaultTextOption();
    option.setFlags(shown ? option.flags() | QTextOption::ShowTabsAndSpaces |
                                QTextOption::ShowLineAndParagraphSeparators |
                                QTextOption::ShowDocumentTerminator
                          : option.flags() & ~(QTextOption::ShowTabsAndSpaces |
                                               QTextOption::ShowLineAndParagraphSeparators |
                                               QTextOption::ShowDocumentTerminator));
    box->document()->setDefaultTextOption(option);
}

} // namespace

RuleTester::RuleTester(std::function<RuleSettings()> settings, std::function<RunOptions()> run,
                       const QFont& font, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), run_(std::move(run)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("RuleTester"));
    setWindowTitle(QStringLiteral("ルールを試す"));
    setModal(false);
    resize(520, 560);

    auto* sampleLabel = new QLabel(QStringLiteral("試す文字列"), this);
    SampleFile = new QComboBox(this);
    SampleFile->setObjectName(QStringLiteral("SampleFile"));
    SampleName = new QLabel(this);
    SampleName->setObjectName(QStringLiteral("SampleName"));
    SampleName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SampleName->hide();
    Sample = new QPlainTextEdit(this);
    Sample->setObjectName(QStringLiteral("Sample"));
    Sample->setFont(font);
    Sample->setPlaceholderText(
        QStringLiteral("ここに文字列を貼り付けるか、フォルダのファイルを読み込みます"));
    // In a scroll area the viewport gets the tooltip events, so the filter goes there and not on
    // the box itself.
    Sample->viewport()->installEventFilter(this);
    sampleLabel->setBuddy(Sample);
    auto* resultLabel = new QLabel(QStringLiteral("ルール 1〜7 の後"), this);
    Result = new QPlainTextEdit(this);
    Result->setObjectName(QStringLiteral("Result"));
    Result->setFont(font);
    Result->setReadOnly(true);
    resultLabel->setBuddy(Result);
    Message = new QLabel(this);
    Message->setObjectName(QStringLiteral("Message"));
    Message->setStyleSheet(QStringLiteral("color: #c62828;"));
    Message->setWordWrap(true);
    Message->hide();
    ShowBlanks = new QCheckBox(QStringLiteral("空白と改行を表示する(&W)"), this);
    ShowBlanks->setObjectName(QStringLiteral("ShowBlanks"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sampleLabel);
    layout->addWidget(SampleFile);
    layout->addWidget(SampleName);
    layout->addWidget(Sample, 1);
    layout->addWidget(resultLabel);
    layout->addWidget(Result, 1);
    layout->addWidget(Message);
    layout->addWidget(ShowBlanks);

    timer_->setSingleShot(true);
    timer_->setInterval(RuleChecks::kPauseMs);
    connect(timer_, &QTimer::timeout, this, [this] { RefreshNow(); });
    // This runs for typing and for setPlainText alike, so loading a file passes through here as
    // well.
    connect(Sample, &QPlainTextEdit::textChanged, this, [this] {
        ShowSampleName();
        RefreshLater();
    });
    connect(ShowBlanks, &QCheckBox::toggled, this, [this](bool shown) {
        ShowBlanksIn(Sample, shown);
        ShowBlanksIn(Result, shown);
    });
    // The signal comes from the user's choice alone, so going back to entry 0 does not call this
    // again. The prompt and the line that counts further files carry no data and load nothing.
    connect(SampleFile, &QComboBox::activated, this, [this](int index) {
        if (index > 0 && !SampleFile->itemData(index).toString().isNull())
            LoadSample(SampleFile->itemData(index).toString());
        SampleFile->setCurrentIndex(0);
    });
    ListFolder();
}

// The worker uses this object, and destroying a std::thread that is still joinable ends the
// program, so it is joined first.
RuleTester::~RuleTester() {
    StopWork();
}

// The folder, mask or files may have changed while the dialog was hidden, so the list is made anew
// at each showing.
void RuleTester::showEvent(QShowEvent* event) {
    ListFolder();
    QDialog::showEvent(event);
}

// The files that 実行 would take, by their names below the folder, to
// pick a sample from: the mask's and no backups. A mask or folder that a
// run would refuse lists none; 実行 says why.
void RuleTester::ListFolder() {
    SampleFile->clear();
    SampleFile->addItem(QStringLiteral("フォルダのファイルを読み込む…"));
    const RunOptions run = run_();
    std::vector<std::string> names;
    try {
        names = ListRunFiles(FolderPrefix(run.folder), FileMask(run.mask), run.recursive);
    } catch (const Exception&) {
        // The prompt added above stays as the one entry.
        return;
    }
    std::sort(names.begin(), names.end());
    // Cut after sorting, so the names kept are the first in order, whatever order the listing
    // gave.
    const std::size_t listed = std::min<std::size_t>(names.size(), kFilesListed);
    for (std::size_t i = 0; i < listed; ++i) {
        const QString name = QString::fromStdString(names[i]);
        SampleFile->addItem(name, name);
    }
    if (names.size() > listed) {
        SampleFile->addItem(QStringLiteral("ほか %1 個のファイル").arg(names.size() - listed));
        if (auto* model = qobject_cast<QStandardItemModel*>(SampleFile->model()))
            model->item(SampleFile->count() - 1)->setEnabled(false);
    }
}

// The loaded file's name stays while the box holds its text, marked once
// the text is changed there.
void RuleTester::ShowSampleName() {
    if (loadedName_.isEmpty()) {
        SampleName->hide();
        return;
    }
    SampleName->setText(BoxText(Sample) == loadedShown_
                            ? QStringLiteral("ファイル: %1").arg(loadedName_)
                            : QStringLiteral("ファイル: %1（書き換えあり）").arg(loadedName_));
    SampleName->show();
}

void RuleTester::LoadSample(const QString& name) {
    const std::string path = FolderPrefix(run_().folder) + name.toStdString();
    // The loaded text is replaced only once reading and decoding have both succeeded; after a
    // failure the box and the earlier sample stay as they were.
    try {
        std::string text = ReadWholeFile(path);
        TextCodec codec(settings_().encoding);
        codec.Decode(path, text);
        loadedText_ = std::move(text);
    } catch (const Exception& error) {
        Message->setText(QString::fromStdString(error.what()));
        Message->show();
        return;
    }
    loadedName_ = name;
    // Set before the box is filled, because setPlainText fires textChanged at once and
    // ShowSampleName then compares against it.
    loadedShown_ = Shown(loadedText_).text;
    Sample->setPlainText(loadedShown_);
    // Read back from the box, which may hold line breaks in another form than it was given; later
    // comparisons are with what BoxText returns.
    loadedShown_ = BoxText(Sample);
    ShowSampleName();
    // Also stops the timer that filling the box has just started, so the sample is not tried
    // twice.
    RefreshNow();
}

// An untouched file is tried with its own line ends, which the box cannot hold: "a\r\nb" gives its
// 4 bytes back. Once edited, the text comes from the box with LF alone.
std::string RuleTester::SampleBytes() const {
    const QString text = BoxText(Sample);
    if (!loadedShown_.isNull() && text == loadedShown_)
        return loadedText_;
    return text.toUtf8().toStdString();
}

void RuleTester::RefreshLater() {
    timer_->start();
}

// Raises the flag first, then blocks the caller until the worker has ended; joining without the
// flag would wait for the whole trial. Does nothing when no worker is left to join.
void RuleTester::StopWork() {
    if (cancel_)
        cancel_->store(true);
    if (worker_.joinable())
        worker_.join();
}

void RuleTester::RefreshNow() {
    timer_->stop();
    // Must come before worker_ is assigned below, since assigning to a joinable std::thread ends
    // the program.
    StopWork();
    // The settings and the sample are read here, on the GUI thread, because widgets must not be
    // touched from the worker.
    const RuleSettings settings = settings_();
    std::string sample = SampleBytes();
    // Shared by the worker and cancel_, so the flag lives as long as either needs it. Each trial
    // has its own, and cancelling one leaves the next alone.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    // The flag cannot call back an outcome already queued. If trial 1 has posted its outcome when
    // trial 2 starts, generation_ is 2 and the queued 1 is ignored.
    const unsigned generation = ++generation_;
    busy_ = true;
    worker_ = std::thread([this, settings, sample = std::move(sample), cancel, generation] {
        RuleTrial trial;
        try {
            trial =
                TryRules(settings.rules, settings.caseSensitive, settings.encoding, sample, cancel);
        } catch (const EMatchCancelled&) {
            return; // a newer trial follows
        } catch (const std::exception& error) {
            // An exception leaving a thread's function would end the program, so it becomes the
            // trial's error text.
            trial = RuleTrial{};
            trial.error = error.what();
        }
        // Queued, so that Show runs in this object's thread; Qt discards the call if the object is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, sample, trial = std::move(trial), generation] {
                if (generation == generation_)
                    Show(sample, trial);
            },
            Qt::QueuedConnection);
    });
}

void RuleTester::Show(const std::string& sample, const RuleTrial& trial) {
    busy_ = false;
    // The generation matched, so this is the worker that posted the call. Posting was its last
    // step, so the wait is short.
    if (worker_.joinable())
        worker_.join();
    const ShownText shownSample = Shown(sample);
    QList<QTextEdit::ExtraSelection> sampleMarks;
    shownMatches_.clear();
    for (const RuleMatch& match : trial.matches) {
        // Match offsets count bytes of the sample tried; one beyond the end is held to the end's
        // entry in the table.
        const int begin = shownSample.positions[std::min(match.begin, sample.size())];
        const int end = shownSample.positions[std::min(match.end, sample.size())];
        // Skips empty matches and those that cover nothing shown, such as just the CR of a CR LF.
        if (end <= begin)
            continue;
        shownMatches_.push_back({match.rule, begin, end});
        sampleMarks.append(Mark(Sample, begin, end, RuleColour(match.rule)));
    }
    // The box may hold more than was tried, when the user typed meanwhile;
    // its marks then wait for the next trial.
    if (BoxText(Sample).size() >= shownSample.text.size())
        Sample->setExtraSelections(sampleMarks);

    // Kept as bytes because the box drops the CR of a CR LF.
    resultBytes_ = trial.result;
    const ShownText shownResult = Shown(trial.result);
    Result->setPlainText(shownResult.text);
    QList<QTextEdit::ExtraSelection> resultMarks;
    for (const auto& [begin, end] : trial.replaced) {
        const int from = shownResult.positions[std::min(begin, trial.result.size())];
        const int to = shownResult.positions[std::min(end, trial.result.size())];
        if (to > from)
            resultMarks.append(Mark(Result, from, to, QColor(190, 240, 180)));
    }
    Result->setExtraSelections(resultMarks);
    Message->setText(QString::fromStdString(trial.error));
    Message->setVisible(!trial.error.empty());
}

// The end of a match is exclusive and a rule is named once. With rule 3 on 0 to 5 and rule 1 on 2
// to 4, position 3 names rules 1 and 3, and position 4 names rule 3 alone.
QString RuleTester::MatchToolTip(int position) const {
    std::vector<int> rules;
    for (const ShownMatch& match : shownMatches_) {
        if (position >= match.begin && position < match.end &&
            std::find(rules.begin(), rules.end(), match.rule) == rules.end())
            rules.push_back(match.rule);
    }
    std::sort(rules.begin(), rules.end());
    QStringList names;
    for (int rule : rules)
        names << QStringLiteral("ルール %1").arg(rule);
    return names.join(QStringLiteral(", "));
}

bool RuleTester::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Sample->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = MatchToolTip(Sample->cursorForPosition(help->pos()).position());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, Sample);
        // Handled here even without a tip, so the box does not go on to treat the event itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quillswap
