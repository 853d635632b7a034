// Arbitrary bytes as a file mask (up to the first NUL) and file names (the
// rest, one per NUL): a mask is parsed or refused with EMaskError, and the
// brace expansion and the folding of case agree with matching.
#include "platform/Wildcards.h"
#include "substitution/FileMask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string mask(input.substr(0, split));
    const auto expanded = quillswap::ExpandBraces(mask, 64);
    if (expanded && (expanded->empty() || expanded->size() > 64))
        std::abort();
    for (const bool utf8 : {false, true})
        (void)quillswap::FoldAsciiCase(mask, utf8);
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (mask[i] == '[') {
            const std::size_t end = quillswap::BracketEnd(mask, i);
            if (end != std::string::npos && (end <= i || end > mask.size()))
                std::abort();
        }
    }
    try {
        const quillswap::FileMask parsed(mask);
        std::string_view names = split == std::string_view::npos ? "" : input.substr(split + 1);
        while (!names.empty()) {
            const std::size_t end = names.find('\0');
            const std::string name(names.substr(0, end));
            const std::string lower = quillswap::LowerAscii(name);
            // ASCII letter case never matters to a mask.
            if (parsed.Matches(name.c_str()) != parsed.Matches(lower.c_str()))
                std::abort();
            (void)parsed.LeavesOutFolder(name.c_str());
            names = end == std::string_view::npos ? "" : names.substr(end + 1);
        }
    } catch (const quillswap::EMaskError&) {
    }
    return 0;
}
