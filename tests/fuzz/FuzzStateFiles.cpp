// Arbitrary bytes as the fourteen rule files and the settings file of a
// state folder (separated by 0x1E bytes): what a load gives, a save and a
// load give back, and a second save writes the same bytes as the first.
#include "state/State.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/fuzz-state-XXXXXX";
        if (!::mkdtemp(name))
            std::abort();
        return std::string(name) + "/";
    }();
    return folder;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void Load(quillswap::PersistedState& state) {
    try {
        quillswap::LoadState(Folder(), state);
    } catch (const quillswap::EStateError&) {
    }
}

bool Same(const quillswap::PersistedState& a, const quillswap::PersistedState& b) {
    return a.texts == b.texts && a.folder == b.folder && a.mask == b.mask && a.backup == b.backup &&
           a.caseSensitive == b.caseSensitive && a.encoding == b.encoding &&
           a.recursive == b.recursive && a.keepModified == b.keepModified && a.sync == b.sync &&
           a.undoDepth == b.undoDepth && a.previewWidth == b.previewWidth &&
           a.previewHeight == b.previewHeight && a.recentFolders == b.recentFolders &&
           a.windowBounds == b.windowBounds;
}

std::string Files() {
    std::string all;
    for (int n = 1; n <= quillswap::kRuleTextCount; ++n)
        all += Read(quillswap::RuleFilePath(Folder(), n)) + '\x1E';
    return all + Read(quillswap::SettingsFilePath(Folder()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quillswap;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ::mkdir((Folder() + "log").c_str(), 0700);
    for (int n = 1; n <= kRuleTextCount + 1; ++n) {
        const std::size_t end = input.find('\x1E');
        const std::string path =
            n <= kRuleTextCount ? RuleFilePath(Folder(), n) : SettingsFilePath(Folder());
        Write(path, input.substr(0, end));
        input = end == std::string_view::npos ? "" : input.substr(end + 1);
    }
    PersistedState loaded;
    Load(loaded);
    for (std::size_t i = 0; i < loaded.texts.size(); ++i) {
        // A file that cannot be decoded is kept as it is, and read as nothing.
        if (loaded.unreadable[i])
            return 0;
    }
    try {
        SaveState(Folder(), loaded);
    } catch (const EStateError&) {
        return 0; // a settings file that cannot be decoded is not replaced
    }
    const std::string saved = Files();
    PersistedState again;
    Load(again);
    if (!Same(loaded, again))
        std::abort();
    SaveState(Folder(), again);
    if (Files() != saved)
        std::abort();
    return 0;
}
