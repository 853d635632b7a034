// Arbitrary bytes as a rule-set file: it is read or refused with
// ERuleSetFileError, and a file read is written as text that reads back
// as the same rules and settings.
#include "state/RuleSetFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool Same(const quillswap::RuleSetFile& a, const quillswap::RuleSetFile& b) {
    if (a.rules.size() != b.rules.size())
        return false;
    for (std::size_t i = 0; i < a.rules.size(); ++i) {
        if (a.rules[i].pattern != b.rules[i].pattern ||
            a.rules[i].replacement != b.rules[i].replacement ||
            a.rules[i].flags != b.rules[i].flags)
            return false;
    }
    return a.mask == b.mask && a.encoding == b.encoding && a.backup == b.backup &&
           a.recursive == b.recursive && a.caseSensitive == b.caseSensitive &&
           a.keepModified == b.keepModified;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    quillswap::RuleSetFile file;
    try {
        file = quillswap::ParseRuleSetFile(text, "fuzz.toml");
    } catch (const quillswap::ERuleSetFileError&) {
        return 0;
    }
    const std::string written = quillswap::RuleSetFileText(file);
    if (!Same(quillswap::ParseRuleSetFile(written, "written.toml"), file))
        std::abort();
    return 0;
}
