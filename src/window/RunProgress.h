// How the window follows a batch run: a progress dialog once the run has gone
// on for a while, and at its end the summary box, followed by a box listing the
// files the run left alone, if any, or by its notice. A preview and a find show
// the same progress dialog.
#pragma once

#include "substitution/RunBatch.h"
#include "window/Dialogs.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QProgressDialog;
class QWidget;

namespace quillswap {

// The progress dialog of work that goes through the files of a run one by one.
class FileProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // How long the work goes on before the dialog shows.
    static constexpr std::chrono::milliseconds kDefaultDelay{500};

    // The work starts now, as `clock` tells it. The dialog, once shown, is
    // modal to `parent`.
    FileProgress(QWidget* parent, Clock clock, std::chrono::milliseconds delay = kDefaultDelay);
    ~FileProgress();
    FileProgress(const FileProgress&) = delete;
    FileProgress& operator=(const FileProgress&) = delete;

    // From `delay` after the start: shows the dialog with the files done out of
    // the files listed and the name of the file about to be read (or still
    // being worked on), and handles the events queued meanwhile, so that the
    // dialog stays responsive. Answers false once the user has cancelled.
    bool OnFile(std::size_t done, std::size_t total, const std::string& path);

    // The size of each listed file (FileReporter::OnSizes): the bar then
    // follows the bytes done as well as the files, so that a few large
    // files do not hold it near the start for most of the work.
    void SetSizes(const std::vector<std::uint64_t>& sizes);

    // Closes the dialog, if shown.
    void Close();

    // The dialog while it is shown, or null.
    QProgressDialog* dialog() const { return dialog_.get(); }

private:
    QWidget* parent_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::milliseconds delay_;
    std::unique_ptr<QProgressDialog> dialog_;
    // The work before each file and at the end: its bytes and a little for
    // each file, so that a run of empty files moves the bar too.
    std::vector<std::uint64_t> workBefore_;
    std::vector<std::uint64_t> bytesBefore_;
};

// A `Reporter` (a FileReporter) that shows the progress of its files in a
// FileProgress: while the work waits for a file too, so that the dialog
// shows and answers also during a long match.
template <class Reporter> class ProgressShowing : public Reporter {
public:
    using Clock = FileProgress::Clock;
    static constexpr std::chrono::milliseconds kDefaultDelay = FileProgress::kDefaultDelay;

    // The work starts now, as `clock` tells it. The dialog, once shown, is
    // modal to `parent`.
    ProgressShowing(QWidget* parent, Clock clock, std::chrono::milliseconds delay = kDefaultDelay)
        : progress_(parent, std::move(clock), delay) {}

    // As FileProgress::OnFile.
    bool OnFile(std::size_t done, std::size_t total, const std::string& path) override {
        return progress_.OnFile(done, total, path);
    }
    bool OnWaiting(std::size_t done, std::size_t total, const std::string& path) override {
        return progress_.OnFile(done, total, path);
    }

    // The dialog while it is shown, or null.
    QProgressDialog* dialog() const { return progress_.dialog(); }

protected:
    FileProgress progress_;
};

class RunProgress final : public ProgressShowing<RunReporter> {
public:
    // The run starts now, as `clock` tells it. The dialog, once shown, is
    // modal to `parent`.
    RunProgress(QWidget* parent, Dialogs& dialogs, Clock clock,
                std::chrono::milliseconds delay = kDefaultDelay);
    ~RunProgress() override;
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    bool WantsSizes() const override { return true; }
    void OnSizes(const std::vector<std::uint64_t>& sizes) override { progress_.SetSizes(sizes); }

    // Keeps the file and the reason for the box shown after the summary.
    void OnSkipped(const std::string& path, const std::string& reason) override;

    // Closes the progress dialog, then shows the summary box, then, when files
    // were left alone, a warning box listing every one of them with its
    // reason.
    void OnSummary(std::size_t count, const std::string& text) override;

    // Shows `text` in a warning box.
    void OnNotice(const std::string& text) override;

private:
    Dialogs& dialogs_;
    std::vector<std::pair<std::string, std::string>> skipped_; // path, reason
};

} // namespace quillswap
