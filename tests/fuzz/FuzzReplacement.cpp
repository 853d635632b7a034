// Arbitrary bytes as a replacement, quoted the way the rules are: the
// expander must give a result for every replacement text the command can
// carry. The command builder refuses only a text that ends in an odd run of
// backslashes, whose last one would escape the delimiter.
#include "regex/BRegExp.h"
#include "substitution/Rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool CommandCanCarry(const std::string& text) {
    const std::size_t last = text.find_last_not_of('\\');
    const std::size_t run = text.size() - (last == std::string::npos ? 0 : last + 1);
    return run % 2 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    quillswap::SubstitutionRule rule{"(a)(?<n>b)?|(c)|x*",
                                     std::string(reinterpret_cast<const char*>(data), size)};
    std::string text = "abcab xx c\xff\xe6\x9d 東京 ac";
    quillswap::TBRegExp engine;
    try {
        engine.Subst(quillswap::BuildCommand(rule, quillswap::CommandTail::CaseSensitive), text);
    } catch (const quillswap::EBRegExpError&) {
        if (CommandCanCarry(rule.replacement))
            std::abort();
    }
    return 0;
}
