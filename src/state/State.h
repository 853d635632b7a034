// The rules and settings kept from one start of the tool to the next: the
// fourteen rule files log/log1.txt to log/log14.txt and the settings file
// IniFile.ini, all in one state folder.
#pragma once

#include "platform/Errors.h"
#include "state/TabChoices.h"
#include "substitution/RunBatch.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillswap {

// Rule box n (1 to 14) holds the pattern (n odd) or the replacement (n even)
// of rule (n + 1) / 2.
inline constexpr int kRuleTextCount = 2 * kRuleCount;

// The last ten folders run from the window, newest first.
inline constexpr std::size_t kRecentFolderCount = 10;

// Where the window stood and how large it was, in the screen's pixels.
struct WindowBounds {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const WindowBounds&) const = default;
};

// The folder a state without a saved one gives: the user's home folder (see
// HomeFolder), or "/" when none is known.
std::string FirstFolder();

struct PersistedState {
    // Box n's text is texts[n - 1]: UTF-8 with LF line breaks.
    std::array<std::string, kRuleTextCount> texts;
    std::string folder = FirstFolder();
    std::string mask = "*.txt";
    bool backup = true;
    bool caseSensitive = true;
    std::string encoding = "auto"; // see RunOptions::encoding
    bool recursive = false;        // also the folders below the folder
    bool keepModified = false;     // rewritten files keep their modification time
    // Whether a run puts what it writes on the disk before it reports it done
    // (see RunOptions::sync). Only read ("NoSync=1" turns it off), never
    // written: it is meant for scratch folders, set by hand.
    bool sync = true;
    // How many runs an undo steps back through (UndoDepth, 1 to 100; only
    // read, for the window has no field for it).
    std::size_t undoDepth = kDefaultUndoDepth;
    // The size the window's preview dialog was last left at; 0 for none.
    int previewWidth = 0;
    int previewHeight = 0;
    // Rule files that existed but could not be read at load. SaveState leaves
    // such a file as it is while its text is still empty, so that a passing
    // read error never costs the user the rule.
    std::array<bool, kRuleTextCount> unreadable{};
    // Kept for the window only: the folders it ran in, newest first (at most
    // kRecentFolderCount; a folder holding a line break is not saved), and its
    // place on the screen, none until it has been saved once.
    std::vector<std::string> recentFolders;
    std::optional<WindowBounds> windowBounds;
    // Tab k holds a transliteration (tr///) instead of a substitution when
    // transliterations[k - 1] is set: its flags, any of c, d and s. Kept as
    // RuleKind<k>=tr and RuleFlags<k> in the settings file; its two lists
    // are rule boxes 2k - 1 and 2k, as a substitution's texts are.
    std::array<std::optional<std::string>, kRuleCount> transliterations;
    // Tab k's choices, choices[k - 1], for a substitution only (see TabChoices.h).
    TabChoiceSet choices{};
    // The encoding and line breaks runs write the files in (see
    // RunOptions::output), as OutputEncoding and OutputLineBreak.
    OutputForm output;
};

// The rules held in the fourteen texts, each of its tab's kind, and the run
// settings.
RuleSet RulesOf(const PersistedState& state);
RunOptions RunOptionsOf(const PersistedState& state);

// One or more files of a load or a save failed; what() holds one line per
// failure ("ファイル %s は開けません", "ファイル %s の文字コードを読み取れません",
// "ファイル %s を作成できません", "%s に書き込めません: " and the reason,
// "フォルダ %s に改行が含まれているため保存できません").
class EStateError : public Exception {
public:
    explicit EStateError(std::vector<std::string> messages);
    const std::vector<std::string>& messages() const noexcept { return messages_; }

private:
    std::vector<std::string> messages_;
};

// The folder of the running executable, ending in '/'.
std::string StateDirectory();

// The folder the window and the command-line runner keep their state in,
// ending in '/': the program's folder when it can be written, else the
// user's configuration folder (see ChooseStateFolder in StateFolder.h, which
// also tells whether even that can be written).
std::string ChooseStateDirectory();

// The path of rule file n (1 to 14) and of the settings file under `directory`
// (which ends in '/').
std::string RuleFilePath(const std::string& directory, int n);
std::string SettingsFilePath(const std::string& directory);

// Fills `state` from the files under `directory`: missing files and keys give
// the defaults. Files are decoded as StateText.h says. Every file that can be
// read is loaded; afterwards, if any file could not be read or decoded (or
// something other than a file stands where a rule file belongs), throws
// EStateError naming each one.
void LoadState(const std::string& directory, PersistedState& state);

// Writes `state` to the files under `directory`, creating the log folder when
// missing. Each file is replaced whole or not at all; a file that is a
// symbolic link stays one, and the file it points to is replaced. The
// settings file is written in UTF-8 whatever it was read as, and not at all
// when a value holds a line break. Every file that can be written is
// written; afterwards, if any could not, throws EStateError naming each one.
void SaveState(const std::string& directory, const PersistedState& state);

} // namespace quillswap
