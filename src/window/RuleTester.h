// "ルールを試す": a dialog beside the window with a sample text and what
// rules 1 to 7 make of it, worked out by the run's own rule chain on a
// thread of its own, so that a rule that backtracks without end stops at
// the engine's limit while the window goes on.
#pragma once

#include "substitution/RuleCheck.h"
#include "substitution/RunPlan.h"
#include "window/RuleChecks.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimer;

namespace quillswap {

class RuleTester : public QDialog {
public:
    // `settings` gives the rules and the run's settings, `run` the folder,
    // mask and subfolder setting whose files the sample may be loaded from.
    RuleTester(std::function<RuleSettings()> settings, std::function<RunOptions()> run,
               const QFont& font, QWidget* parent);

    // The files offered to load, at most this many; an entry after them
    // counts the rest.
    static constexpr int kFilesListed = 500;
    ~RuleTester() override;

    QPlainTextEdit* Sample; // the text to try the rules on
    QComboBox* SampleFile;  // loads a file of the run into Sample
    QLabel* SampleName;     // the name of the file loaded, while the sample is its text
    QCheckBox* ShowBlanks;  // shows spaces, tabs and line breaks in both boxes
    QPlainTextEdit* Result; // the sample after the rules, read only
    QLabel* Message;        // the run's message for a rule that stops it

    // Tries the rules again after a short pause, which a later change
    // starts again.
    void RefreshLater();
    // Tries the rules now; the result follows when the work is done.
    void RefreshNow();
    // Whether a trial is under way, its result not yet shown.
    bool Busy() const { return busy_; }

    // The sample as the rules take it: a loaded file's text as decoded,
    // while the box shows it unchanged.
    std::string SampleBytes() const;
    // The result shown last, as the rules left it.
    const std::string& ResultBytes() const { return resultBytes_; }
    // The rules whose matches cover the sample's character `position`, as
    // the tooltip names them ("ルール 1, ルール 3"); empty for none.
    QString MatchToolTip(int position) const;
    // Loads the file `name` (relative to the folder), decoded as a run
    // decodes it.
    void LoadSample(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ListFolder();
    void ShowSampleName();
    void StopWork();
    void Show(const std::string& sample, const RuleTrial& trial);

    std::function<RuleSettings()> settings_;
    std::function<RunOptions()> run_;
    QString loadedName_;
    QTimer* timer_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    unsigned generation_ = 0;
    bool busy_ = false;
    std::string loadedText_;
    QString loadedShown_;
    std::string resultBytes_;
    // The matches shown, in positions of the sample box.
    struct ShownMatch {
        int rule;
        int begin;
        int end;
    };
    std::vector<ShownMatch> shownMatches_;
};

} // namespace quillswap
