#include "state/State.h"

#include "encoding/Bom.h"
#include "encoding/EncodingSetting.h"
#include "platform/Files.h"
#include "platform/Profile.h"
#include "state/LinkTarget.h"
#include "state/StateFolder.h"
#include "state/StateText.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

constexpr std::string_view kSection = "INI";

bool ReadFlag(const Profile& profile, std::string_view key, bool fallback) {
    std::optional<long long> value = profile.GetInteger(kSection, key);
    return value ? *value != 0 : fallback;
}

std::string RecentFolderKey(std::size_t i) {
    return "RecentFolder" + std::to_string(i + 1);
}

constexpr const char* kBoundsKeys[] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};

// The window's own keys. A slot of the folder list left over from a longer
// list is emptied rather than kept, so that it does not come back at the
// next load; slots never written stay out of the file.
void SaveWindowSettings(Profile& settings, const PersistedState& state) {
    std::vector<std::string> folders;
    for (const std::string& folder : state.recentFolders)
        if (!folder.empty() && !HasLineBreak(folder) && folders.size() < kRecentFolderCount)
            folders.push_back(folder);
    for (std::size_t i = 0; i < kRecentFolderCount; ++i) {
        if (i < folders.size())
            settings.Set(kSection, RecentFolderKey(i), folders[i]);
        else if (settings.Get(kSection, RecentFolderKey(i)))
            settings.Set(kSection, RecentFolderKey(i), "");
    }
    if (const std::optional<WindowBounds>& bounds = state.windowBounds) {
        const int values[] = {bounds->left, bounds->top, bounds->width, bounds->height};
        for (std::size_t i = 0; i < std::size(kBoundsKeys); ++i)
            settings.Set(kSection, kBoundsKeys[i], std::to_string(values[i]));
    }
    // Written for a tab that holds a transliteration, or has held one: a
    // settings file that never had one gains nothing.
    for (std::size_t k = 0; k < kRuleCount; ++k) {
        const std::string kind = "RuleKind" + std::to_string(k + 1);
        const std::string flags = "RuleFlags" + std::to_string(k + 1);
        if (const std::optional<std::string>& tr = state.transliterations[k]) {
            settings.Set(kSection, kind, "tr");
            settings.Set(kSection, flags, *tr);
        } else if (settings.Get(kSection, kind)) {
            settings.Set(kSection, kind, "s");
            settings.Set(kSection, flags, "");
        }
    }
    SaveTabChoices(settings, state.choices);
    // Only once the dialog has been shown: a program without it adds nothing.
    if (state.previewWidth > 0 && state.previewHeight > 0) {
        settings.Set(kSection, "PreviewWidth", std::to_string(state.previewWidth));
        settings.Set(kSection, "PreviewHeight", std::to_string(state.previewHeight));
    }
}

// Written once either has been set: a settings file that never had them
// gains nothing.
void SaveOutputSettings(Profile& settings, const OutputForm& output) {
    const std::string_view lineBreak = OutputLineBreakValue(output.lineBreak);
    if (output.encoding != kKeepOutput || settings.Get(kSection, "OutputEncoding"))
        settings.Set(kSection, "OutputEncoding", output.encoding);
    if (lineBreak != kKeepOutput || settings.Get(kSection, "OutputLineBreak"))
        settings.Set(kSection, "OutputLineBreak", lineBreak);
}

// A value this program does not know leaves the files as they are.
OutputForm LoadOutputSettings(const Profile& settings) {
    OutputForm output;
    output.encoding = OutputEncodingSetting(settings.GetString(kSection, "OutputEncoding", ""))
                          .value_or(std::string(kKeepOutput));
    output.lineBreak = OutputLineBreakSetting(settings.GetString(kSection, "OutputLineBreak", ""))
                           .value_or(OutputLineBreak::Keep);
    return output;
}

void LoadWindowSettings(const Profile& settings, PersistedState& state) {
    state.recentFolders.clear();
    for (std::size_t i = 0; i < kRecentFolderCount; ++i) {
        const std::string folder = settings.GetString(kSection, RecentFolderKey(i), "");
        if (!folder.empty() && std::find(state.recentFolders.begin(), state.recentFolders.end(),
                                         folder) == state.recentFolders.end())
            state.recentFolders.push_back(folder);
    }
    // A size that is missing, not a number or out of reason counts as none.
    const auto size = [&](std::string_view key) {
        const std::optional<long long> value = settings.GetInteger(kSection, key);
        return value && *value > 0 && *value <= 100'000 ? static_cast<int>(*value) : 0;
    };
    for (std::size_t k = 0; k < kRuleCount; ++k) {
        state.transliterations[k].reset();
        if (settings.GetString(kSection, "RuleKind" + std::to_string(k + 1), "s") != "tr")
            continue;
        // Only the flags a tab has a box for; anything else in the file goes.
        std::string flags;
        for (const char flag :
             settings.GetString(kSection, "RuleFlags" + std::to_string(k + 1), ""))
            if (std::string_view("cds").find(flag) != std::string_view::npos &&
                flags.find(flag) == std::string::npos)
                flags += flag;
        state.transliterations[k] = flags;
    }
    state.choices = LoadTabChoices(settings);
    state.previewWidth = size("PreviewWidth");
    state.previewHeight = size("PreviewHeight");
    state.windowBounds.reset();
    long long values[std::size(kBoundsKeys)] = {};
    for (std::size_t i = 0; i < std::size(kBoundsKeys); ++i) {
        const std::optional<long long> value = settings.GetInteger(kSection, kBoundsKeys[i]);
        // A size or place no screen could have is taken as none saved.
        if (!value || *value < -100000 || *value > 100000)
            return;
        values[i] = *value;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return;
    state.windowBounds = WindowBounds{static_cast<int>(values[0]), static_cast<int>(values[1]),
                                      static_cast<int>(values[2]), static_cast<int>(values[3])};
}

// Writes the settings into the settings file at `path`, keeping its other
// keys, sections and comments; the file is rewritten whole in UTF-8, however
// it was encoded before. A value that cannot be written leaves the old file
// untouched.
void SaveSettings(const std::string& path, const PersistedState& state,
                  std::vector<std::string>& failures) {
    const struct {
        const char* key;
        std::string value;
        const char* shownAs;
    } values[] = {
        {"Edit1", state.folder, "フォルダ"},
        {"Edti2", state.mask, "マスク"},
        {"CheckBox1", state.backup ? "1" : "0", "CheckBox1"},
        {"CheckBox2", state.caseSensitive ? "1" : "0", "CheckBox2"},
        {"Encoding", state.encoding, "文字コード"},
        {"CheckBox3", state.recursive ? "1" : "0", "CheckBox3"},
        {"CheckBox4", state.keepModified ? "1" : "0", "CheckBox4"},
    };
    bool refused = false;
    for (const auto& value : values) {
        if (HasLineBreak(value.value)) {
            failures.push_back(std::string(value.shownAs) + " " + OnOneLine(value.value) +
                               " に改行が含まれているため保存できません");
            refused = true;
        }
    }
    if (refused)
        return;

    const std::string target = LinkTarget(path);
    Profile settings;
    try {
        settings =
            Profile(SettingsFileText(ReadWholeFile(target, nullptr, FollowLinks::Yes), path));
    } catch (const EInOutError& error) {
        // A file that exists but cannot be read is never overwritten.
        if (!error.IsNotFound()) {
            failures.push_back(EIniFileException(path, error.what()).what());
            return;
        }
    } catch (const EStateEncodingError& error) {
        failures.push_back(EIniFileException(path, error.what()).what());
        return;
    }
    for (const auto& value : values)
        settings.Set(kSection, value.key, value.value);
    SaveWindowSettings(settings, state);
    SaveOutputSettings(settings, state.output);
    try {
        SaveProfile(target, settings);
    } catch (const EIniFileException& error) {
        // Named as the user knows it, not as the link it may be resolves.
        failures.push_back(EIniFileException(path, error.reason()).what());
    }
}

} // namespace

EStateError::EStateError(std::vector<std::string> messages)
    : Exception([&] {
          std::string joined;
          for (const auto& message : messages)
              joined += (joined.empty() ? "" : "\n") + message;
          return joined;
      }()),
      messages_(std::move(messages)) {}

RuleSet RulesOf(const PersistedState& state) {
    RuleSet rules;
    for (std::size_t k = 0; k < rules.size(); ++k) {
        rules[k] = SubstitutionRule{state.texts[2 * k], state.texts[2 * k + 1]};
        if (const std::optional<std::string>& tr = state.transliterations[k]) {
            rules[k].kind = RuleKind::Transliteration;
            rules[k].flags = *tr;
        } else {
            rules[k].fixed = state.choices[k].fixed;
            rules[k].word = state.choices[k].word;
            rules[k].keepCase = state.choices[k].keepCase;
        }
    }
    return rules;
}

std::string FirstFolder() {
    const std::string home = HomeFolder();
    return home.empty() ? "/" : home;
}

RunOptions RunOptionsOf(const PersistedState& state) {
    RunOptions options{state.folder, state.mask, state.backup, state.caseSensitive, state.encoding};
    options.recursive = state.recursive;
    options.keepModified = state.keepModified;
    options.sync = state.sync;
    options.undoDepth = state.undoDepth;
    options.output = state.output;
    return options;
}

std::string StateDirectory() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0)
        return "./";
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

std::string ChooseStateDirectory() {
    return ChooseStateFolder().directory;
}

std::string RuleFilePath(const std::string& directory, int n) {
    return directory + "log/log" + std::to_string(n) + ".txt";
}

std::string SettingsFilePath(const std::string& directory) {
    return directory + "IniFile.ini";
}

void LoadState(const std::string& directory, PersistedState& state) {
    std::vector<std::string> failures;
    for (int n = 1; n <= kRuleTextCount; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        const std::string path = RuleFilePath(directory, n);
        state.texts[i].clear();
        state.unreadable[i] = false;
        try {
            state.texts[i] = RuleFileText(ReadWholeFile(path, nullptr, FollowLinks::Yes), path);
        } catch (const EInOutError& error) {
            // A missing file is an empty rule; anything else in its place
            // (a folder, say) may be the user's and is left alone.
            if (error.IsNotFound())
                continue;
            state.unreadable[i] = true;
            failures.push_back(EFOpenError(path).what());
        } catch (const EStateEncodingError& error) {
            state.unreadable[i] = true;
            failures.push_back(error.what());
        }
    }

    const std::string settingsPath = SettingsFilePath(directory);
    std::string settingsText;
    try {
        settingsText =
            SettingsFileText(ReadWholeFile(settingsPath, nullptr, FollowLinks::Yes), settingsPath);
    } catch (const EInOutError& error) {
        if (!error.IsNotFound())
            failures.push_back(EFOpenError(settingsPath).what());
    } catch (const EStateEncodingError& error) {
        failures.push_back(error.what());
    }
    const Profile settings(std::move(settingsText));
    const PersistedState defaults;
    state.folder = settings.GetString(kSection, "Edit1", defaults.folder);
    state.mask = settings.GetString(kSection, "Edti2", defaults.mask);
    state.backup = ReadFlag(settings, "CheckBox1", defaults.backup);
    state.caseSensitive = ReadFlag(settings, "CheckBox2", defaults.caseSensitive);
    state.encoding =
        NormalizeEncodingSetting(settings.GetString(kSection, "Encoding", defaults.encoding));
    state.recursive = ReadFlag(settings, "CheckBox3", defaults.recursive);
    state.keepModified = ReadFlag(settings, "CheckBox4", defaults.keepModified);
    state.sync = !ReadFlag(settings, "NoSync", !defaults.sync);
    // A depth that is not a number or out of reason counts as none.
    const std::optional<long long> depth = settings.GetInteger(kSection, "UndoDepth");
    state.undoDepth = depth && *depth >= 1 && *depth <= kMostUndoDepth
                          ? static_cast<std::size_t>(*depth)
                          : defaults.undoDepth;
    LoadWindowSettings(settings, state);
    state.output = LoadOutputSettings(settings);

    if (!failures.empty())
        throw EStateError(std::move(failures));
}

void SaveState(const std::string& directory, const PersistedState& state) {
    std::vector<std::string> failures;
    const std::string logFolder = directory + "log";
    // Should this fail, every rule file below reports its own failure.
    ::mkdir(logFolder.c_str(), 0777);
    for (int n = 1; n <= kRuleTextCount; ++n) {
        const std::size_t i = static_cast<std::size_t>(n - 1);
        if (state.unreadable[i] && state.texts[i].empty())
            continue;
        const std::string path = RuleFilePath(directory, n);
        try {
            ReplaceThroughLinks(path, WithBomKept(state.texts[i]));
        } catch (const Exception&) {
            failures.push_back(EFCreateError(path).what());
        }
    }
    SaveSettings(SettingsFilePath(directory), state, failures);
    if (!failures.empty())
        throw EStateError(std::move(failures));
}

} // namespace quillswap
