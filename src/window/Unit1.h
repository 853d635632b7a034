// The main window: the seven rules on seven tabs, the run settings below them,
// and the handlers that connect them to the state files and the batch run.
// The controls are the only holder of the rules and settings while the window
// is open.
#pragma once

#include "state/State.h"
#include "window/Dialogs.h"
#include "window/RunProgress.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QAction;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace quillswap {

class RuleChecks;
class RuleTester;
class FolderField;

class TForm1 : public QWidget {
public:
    // Builds the controls and runs FormCreate. The state files live in
    // `stateDirectory` (ending in '/'); `dialogs`, when given, replaces the real
    // boxes and folder dialog and must outlive the window.
    explicit TForm1(std::string stateDirectory = StateDirectory(), Dialogs* dialogs = nullptr,
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // Where a run's progress reads the time; tests give a scripted clock.
    void SetRunClock(RunProgress::Clock clock);

    // Memo n (1 to 14), TabSheet k (1 to 7).
    QPlainTextEdit* Memo(int n) const { return memos_[static_cast<std::size_t>(n - 1)]; }
    QWidget* TabSheet(int k) const { return tabSheets_[static_cast<std::size_t>(k - 1)]; }

    QTabWidget* PageControl1;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6, *TabSheet7;
    QPlainTextEdit *Memo1, *Memo2, *Memo3, *Memo4, *Memo5, *Memo6, *Memo7;
    QPlainTextEdit *Memo8, *Memo9, *Memo10, *Memo11, *Memo12, *Memo13, *Memo14;
    QWidget* Panel1;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QLabel* Label4;
    QLineEdit* Edit2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QPushButton* Button2;
    QLabel* Label5;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4; // 更新日時を保つ
    QPushButton* Button3;
    QPushButton* Button4;
    // At the right end of the tab bar: the menu of rule-set files.
    QToolButton* RuleSetButton;
    QAction* LoadRulesAction;   // ルールを読み込む…
    QAction* ExportRulesAction; // ルールを書き出す…
    QAction* ClearRulesAction;  // すべてのルールを消す
    QAction* TestRulesAction;   // ルールを試す
    // The kind of the tab shown: 置換 (s///) or 文字の置き換え (tr///).
    QAction* SubstituteAction;
    QAction* TransliterateAction;
    // In a row of their own under the settings: the encoding and the line
    // breaks every file is written in (元のまま: each file's own).
    QLabel* Label6;
    QComboBox* OutputEncodingBox;
    QComboBox* OutputLineBreakBox;
    // Tab k's kind: its transliteration's flags (any of c, d and s), or
    // none for a substitution; set, it shows the row of flag boxes under
    // the tab's boxes and "k tr" as the tab's caption.
    std::optional<std::string> Transliteration(int k) const;
    void SetTransliteration(int k, const std::optional<std::string>& flags);
    // Tab k's choices for a substitution (Unit1RuleChoices.cpp); each one
    // set adds its mark to the tab's caption (字, 語, Aa).
    TabChoices Choices(int k) const;
    void SetChoices(int k, const TabChoices& choices);
    // Under the boxes: what a run would say of a rule that does not compile.
    QLabel* RuleMessage;
    // The checks of the rules as they are typed, and the tester while open.
    RuleChecks* ruleChecks = nullptr;
    QPointer<RuleTester> ruleTester;
    // The folder field's completion and its list of the folders run.
    FolderField& Folders() const;

    // The handlers. The window calls each through the standard handler, so an
    // exception ends in the error box and the window goes on; called directly,
    // they throw.
    void FormCreate();
    void FormDestroy();
    void FormResize();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void LoadRulesClick();
    void ExportRulesClick();
    void ClearRulesClick();
    // Opens the rule tester, or brings it to the front.
    void TestRulesClick();
    // The rule-set file at `path` on tabs 1 to n and in the settings, the
    // other tabs emptied, after asking when a box holds text (see
    // WithRuleSet). Throws ERuleSetFileError and EWindowRuleSetError.
    void LoadRuleSet(const QString& path);
    // The rules and settings of the controls (not the folder) as a rule-set
    // file at `path`.
    void ExportRuleSet(const QString& path) const;
    // What 実行 runs with the controls as they are, and what the preview
    // shows: the settings of the controls, and those of the settings file that
    // no control shows (NoSync).
    struct RunRequest {
        RunOptions options;
        RuleSet rules;
    };
    RunRequest ControlsRun() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void CreateRuleSetMenu();
    void CreateRuleChecks();
    // The rows of flag boxes and the menu's choice of a tab's kind
    // (Unit1Transliterations.cpp).
    void CreateTransliterationControls();
    // The menu's choices of a tab (Unit1RuleChoices.cpp).
    void CreateRuleChoiceControls();
    // The menu's choices as the tab shown has them.
    void ShowChoiceActions();
    // "k", then " tr" for a transliteration or the marks of its choices.
    void ShowTabCaption(int k);
    void CreateOutputControls(int top);
    void ShowOutputForm(const OutputForm& output);
    OutputForm ControlsOutputForm() const;
    // Completion, drops, keys, screen-reader names (Unit1Comforts.cpp).
    void CreateComforts();
    // The folders run and the window's size and place, into the window at
    // creation and out of it for the save.
    void ShowWindowState(const PersistedState& state);
    void KeepWindowState(PersistedState& state) const;
    // Takes a drag or drop event of one local folder or file; false for
    // anything else.
    bool TakeFolderDrop(QEvent* event);
    // A rule-set file, else a folder or file.
    bool TakeDrop(QEvent* event);
    // Whether any rule box holds text.
    bool AnyRuleText() const;
    // Takes a drag or drop event of a rule-set file; false for anything else.
    bool TakeRuleSetDrop(QEvent* event);
    PersistedState ControlsState() const;
    void ShowState(const PersistedState& state);
    std::string RuleText(int n) const;
    // Saves the rules and settings as FormDestroy does, at a run and a
    // preview; a failure shows in the error box and the run goes on.
    void SaveControlsState();
    // The run of 実行: of the folder, or of `files` alone when given, each of
    // `fileEncodings` read in its own encoding.
    void RunFiles(std::optional<std::vector<std::string>> files,
                  std::map<std::string, std::string> fileEncodings = {});
    // Enables the undo button while a record of a run exists.
    void RefreshUndoButton();
    struct UndoButtonRefresh;

    std::array<QWidget*, kRuleCount> tabSheets_{};
    std::array<QPlainTextEdit*, kRuleTextCount> memos_{};
    std::array<QWidget*, kRuleCount> trRows_{};
    std::array<std::array<QCheckBox*, 3>, kRuleCount> trFlags_{};
    static constexpr int kTransliterationRowHeight = 24;
    TabChoiceSet tabChoices_{};
    std::array<QAction*, 3> choiceActions_{};
    std::string stateDirectory_;
    std::unique_ptr<Dialogs> ownDialogs_;
    Dialogs& dialogs_;
    RunProgress::Clock runClock_;
    // Rule files that could not be read at creation; the save leaves them alone
    // while their box stays empty.
    std::array<bool, kRuleTextCount> unreadable_{};
    // NoSync of the settings file, which no control shows: kept from the
    // load for every run, and left in the file as it is.
    bool sync_ = true;
    // Each rule as loaded, and as its box gave it back right after: a box
    // cannot hold every text as it is (a U+2029 becomes a line break, bytes
    // that are not UTF-8 become U+FFFD), so a box the user has left as it was
    // stands for the loaded text, byte for byte.
    std::array<std::string, kRuleTextCount> loadedTexts_{};
    std::array<std::string, kRuleTextCount> shownTexts_{};
    // The preview dialog's size as the user left it; empty until known.
    QSize previewSize_;
    bool destroyed_ = false;
    FolderField* folderField_ = nullptr;
};

} // namespace quillswap
