// Arbitrary bytes as a command (up to the first newline) and a text (the
// rest): the engine must parse, compile and substitute, or refuse with
// EBRegExpError, and never crash, hang or leak; also with the command
// rewritten for CR LF line breaks.
#include "regex/BRegExp.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\n');
    std::string_view command = input.substr(0, split);
    std::string text(split == std::string_view::npos ? std::string_view()
                                                     : input.substr(split + 1));
    quillswap::TBRegExp engine;
    try {
        // A result past 1 MiB is fed no further: its budget (seconds per
        // MiB) would let one input take minutes, under the sanitizers more.
        constexpr std::size_t kFedAgain = std::size_t{1} << 20;
        engine.Subst(command, text);
        if (text.size() > kFedAgain)
            return 0;
        engine.Subst(command, text); // the cached command on its own result
        if (text.size() > kFedAgain)
            return 0;
        quillswap::Utf8Form form = quillswap::Utf8Form::Unknown;
        engine.StartBudget(text.size());
        engine.Subst(command, text, quillswap::TBRegExp::ResultLimit(text.size()), form,
                     quillswap::LineBreak::CRLF);
    } catch (const quillswap::EBRegExpError&) {
    }
    return 0;
}
