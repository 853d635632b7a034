/*
 * Turns a run's callbacks into a progress dialog and closing message boxes. OnFile makes the
 * dialog once the delay has passed, redraws it at each later call, and carries the user's cancel
 * back as its return value. Running totals from SetSizes let the bar follow bytes; without them it
 * counts files. Skipped files are only collected until OnSummary, which closes the dialog before
 * it lists them.
 */
#include "window/RunProgress.h"

#include "platform/ShownPath.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProgressDialog>
#include <QStringList>
#include <algorithm>
#include <climits>

namespace quillswap {
namespace {

int ClampToInt(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is kept.
QString FileName(const std::string& path) {
    return QString::fromUtf8(ShownPath(path.substr(path.rfind('/') + 1)));
}

// What a file counts for besides its bytes: about what opening, reading and
// renaming it costs against reading its bytes.
constexpr std::uint64_t kWorkPerFile = 4096;

// The bar's steps, when it follows the work rather than the files.
constexpr int kWorkSteps = 1000;

// In the C locale's digits, as every number of the window is: the window's
// texts are Japanese whatever the system's language.
QString DataSize(std::uint64_t bytes) {
    return QLocale::c().formattedDataSize(
        static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)), 1,
        QLocale::DataSizeTraditionalFormat);
}

} // namespace

// `clock` has been moved from by the time start_ is set, so the member is called; this relies on
// clock_ being declared before start_.
FileProgress::FileProgress(QWidget* parent, Clock clock, std::chrono::milliseconds delay)
    : parent_(parent), clock_(std::move(clock)), start_(clock_()), delay_(delay) {}

// Defined here, where QProgressDialog is complete, as the unique_ptr needs to delete it.
FileProgress::~FileProgress() = default;

bool FileProgress::OnFile(std::size_t done, std::size_t total, const std::string& path) {
    if (!dialog_) {
        if (clock_() - start_ < delay_)
            return true;
        dialog_ = std::make_unique<QProgressDialog>(parent_);
        dialog_->setWindowTitle(QString::fromUtf8(kApplicationTitle));
        dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
        // Keeps the parent window from taking clicks while processEvents below runs in the middle
        // of the work.
        dialog_->setWindowModality(Qt::WindowModal);
        // Shown and hidden here alone: not by its own timer, nor when the bar is full.
        dialog_->setMinimumDuration(INT_MAX);
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
        dialog_->setMinimumWidth(320);
        dialog_->show();
    }
    // For n files the totals have n + 1 entries. Missing or mismatched sizes fall back to counting
    // files, and the check on `done` keeps the index in range.
    if (workBefore_.size() == total + 1 && done <= total) {
        const std::uint64_t all = std::max<std::uint64_t>(workBefore_[total], 1);
        dialog_->setMaximum(kWorkSteps);
        // With files of 0 and 12288 bytes the totals are 0, 4096, 20480: after the first, the bar
        // stands at 200 of 1000.
        dialog_->setValue(static_cast<int>(static_cast<double>(workBefore_[done]) /
                                           static_cast<double>(all) * kWorkSteps));
        // The texts go into one arg call, so a "%1" in a file name is not taken for a placeholder.
        dialog_->setLabelText(
            QStringLiteral("%1 / %2 個のファイル（%3 / %4）\n%5")
                .arg(done)
                .arg(total)
                .arg(DataSize(bytesBefore_[done]), DataSize(bytesBefore_[total]), FileName(path)));
    } else {
        dialog_->setMaximum(ClampToInt(total));
        dialog_->setValue(ClampToInt(done));
        dialog_->setLabelText(
            QStringLiteral("%1 / %2 個のファイル\n%3").arg(done).arg(total).arg(FileName(path)));
    }
    // Lets a waiting click on キャンセル arrive before wasCanceled is read.
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

void FileProgress::SetSizes(const std::vector<std::uint64_t>& sizes) {
    workBefore_.assign(1, 0);
    bytesBefore_.assign(1, 0);
    for (const std::uint64_t size : sizes) {
        workBefore_.push_back(workBefore_.back() + size + kWorkPerFile);
        bytesBefore_.push_back(bytesBefore_.back() + size);
    }
}

// The start time stays, so a later OnFile would open a new dialog, with any cancel forgotten.
void FileProgress::Close() {
    dialog_.reset();
}

RunProgress::RunProgress(QWidget* parent, Dialogs& dialogs, Clock clock,
                         std::chrono::milliseconds delay)
    : ProgressShowing(parent, std::move(clock), delay), dialogs_(dialogs) {}

RunProgress::~RunProgress() = default;

void RunProgress::OnSkipped(const std::string& path, const std::string& reason) {
    skipped_.emplace_back(path, reason);
}

void RunProgress::OnSummary(std::size_t, const std::string& text) {
    progress_.Close();
    const QString title = QString::fromUtf8(kApplicationTitle);
    dialogs_.ShowSummary(title, QString::fromUtf8(text));
    if (skipped_.empty())
        return;
    QStringList lines;
    for (const auto& [path, reason] : skipped_)
        lines << QStringLiteral("%1: %2").arg(QString::fromUtf8(ShownPath(path)),
                                              QString::fromUtf8(reason));
    dialogs_.ShowWarningList(title, QStringLiteral("次のファイルは処理しませんでした:"), lines);
}

void RunProgress::OnNotice(const std::string& text) {
    dialogs_.ShowWarning(QString::fromUtf8(kApplicationTitle), QString::fromUtf8(text));
}

} // namespace quillswap
