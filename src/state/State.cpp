#include "state/State.h"

#include "encoding/EncodingSetting.h"
#include "platform/Files.h"
#include "platform/Profile.h"

#include <cerrno>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillswap {
namespace {

constexpr std::string_view kSection = "INI";

// Rule files written on Windows are in Shift-JIS (code page 932); anything
// that is not valid UTF-8 is taken for that. Text that is neither stays as
// it is.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        uint32_t code = length == 1 ? c : c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

std::string FromShiftJis(std::string text) {
    iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string out(text.size() * 3 / 2 + 16, '\0');
    char* in = text.data();
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    bool ok = ::iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(converter);
    if (!ok)
        return text;
    out.resize(out.size() - outLeft);
    return out;
}

std::string ToNativeText(std::string bytes) {
    if (!IsValidUtf8(bytes))
        bytes = FromShiftJis(std::move(bytes));
    // CR LF and lone CR become LF.
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            text += '\n';
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            text += bytes[i];
        }
    }
    return text;
}

bool ReadFlag(const Profile& profile, std::string_view key, bool fallback) {
    std::optional<long long> value = profile.GetInteger(kSection, key);
    return value ? *value != 0 : fallback;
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
    for (std::size_t k = 0; k < rules.size(); ++k)
        rules[k] = SubstitutionRule{state.texts[2 * k], state.texts[2 * k + 1]};
    return rules;
}

RunOptions RunOptionsOf(const PersistedState& state) {
    return RunOptions{state.folder, state.mask, state.backup, state.caseSensitive, state.encoding};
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
    return StateDirectory();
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
            state.texts[i] = ToNativeText(ReadWholeFile(path, nullptr, FollowLinks::Yes));
        } catch (const EInOutError& error) {
            // A missing file, or a folder in its place, is an empty rule.
            if (error.code() == 2 || error.code() == EISDIR)
                continue;
            state.unreadable[i] = true;
            failures.push_back(EFOpenError(path).what());
        }
    }

    const std::string settingsPath = SettingsFilePath(directory);
    std::string settingsText;
    try {
        settingsText = ReadWholeFile(settingsPath, nullptr, FollowLinks::Yes);
    } catch (const EInOutError& error) {
        if (error.code() != 2)
            failures.push_back(EFOpenError(settingsPath).what());
    }
    const Profile settings(ToNativeText(std::move(settingsText)));
    const PersistedState defaults;
    state.folder = settings.GetString(kSection, "Edit1", defaults.folder);
    state.mask = settings.GetString(kSection, "Edti2", defaults.mask);
    state.backup = ReadFlag(settings, "CheckBox1", defaults.backup);
    state.caseSensitive = ReadFlag(settings, "CheckBox2", defaults.caseSensitive);
    state.encoding =
        NormalizeEncodingSetting(settings.GetString(kSection, "Encoding", defaults.encoding));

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
            ReplaceFile(path, state.texts[i]);
        } catch (const Exception&) {
            failures.push_back(EFCreateError(path).what());
        }
    }
    try {
        WriteProfileStrings(SettingsFilePath(directory), kSection,
                            {{"Edit1", state.folder},
                             {"Edti2", state.mask},
                             {"CheckBox1", state.backup ? "1" : "0"},
                             {"CheckBox2", state.caseSensitive ? "1" : "0"},
                             {"Encoding", state.encoding}});
    } catch (const EIniFileException& error) {
        failures.push_back(error.what());
    }
    if (!failures.empty())
        throw EStateError(std::move(failures));
}

} // namespace quillswap
