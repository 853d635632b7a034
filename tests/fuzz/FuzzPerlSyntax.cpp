// Arbitrary bytes as a pattern (the first byte chooses caseless matching):
// a pattern that PCRE2 compiles as it is compiles once translated too, the
// translation refuses nothing that PCRE2 takes, and every offset of the
// translated pattern maps into the pattern as written.
#include "regex/PerlSyntax.h"

#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool Compiles(std::string_view pattern, bool caseless, std::size_t& offset) {
    int error = 0;
    PCRE2_SIZE at = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_DUPNAMES | (caseless ? PCRE2_CASELESS : 0),
                                     &error, &at, nullptr);
    offset = at;
    pcre2_code_free(code);
    return code != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool caseless = data[0] & 1;
    const std::string_view pattern(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t offset = 0;
    const bool original = Compiles(pattern, caseless, offset);
    quillswap::PerlPattern translated;
    try {
        translated = quillswap::TranslatePerlSyntax(pattern, caseless);
    } catch (const quillswap::EPerlSyntaxError& refused) {
        if (original || refused.Offset() > pattern.size())
            std::abort();
        return 0;
    }
    if (translated.user != pattern)
        std::abort();
    for (std::size_t i = 0; i <= translated.text.size(); ++i) {
        if (translated.UserOffset(i) > pattern.size())
            std::abort();
    }
    if (!Compiles(translated.text, caseless, offset) && original)
        std::abort();
    return 0;
}
