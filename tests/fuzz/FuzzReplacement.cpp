// Arbitrary bytes as a replacement, quoted the way the rules are: the
// expander must give a result for every replacement text the command can
// carry. It cannot carry an odd run of backslashes before a slash or at the
// end: quoting adds no backslash to a backslash, so the run then escapes the
// delimiter instead.
#include "regex/BRegExp.h"
#include "substitution/Rules.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool CommandCanCarry(const std::string& text) {
    std::size_t run = 0;
    for (char c : text) {
        if (c == '/' && run % 2 == 1)
            return false;
        run = c == '\\' ? run + 1 : 0;
    }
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
