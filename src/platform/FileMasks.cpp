#include "platform/FileMasks.h"

#include "platform/Wildcards.h"

#include <fnmatch.h>
#include <locale.h>
#include <stdlib.h>

namespace quillswap {
namespace {

// Locales in which masks are matched, made once: UTF-8 for UTF-8 names,
// "C" for all others. Either may be missing, as (locale_t)0.
class MatchLocales {
public:
    MatchLocales()
        : utf8_(::newlocale(LC_ALL_MASK, "C.UTF-8", locale_t{})),
          bytes_(::newlocale(LC_ALL_MASK, "C", locale_t{})) {}
    ~MatchLocales() {
        if (utf8_)
            ::freelocale(utf8_);
        if (bytes_)
            ::freelocale(bytes_);
    }
    MatchLocales(const MatchLocales&) = delete;
    MatchLocales& operator=(const MatchLocales&) = delete;
    locale_t utf8() const noexcept { return utf8_; }
    locale_t bytes() const noexcept { return bytes_; }

private:
    locale_t utf8_;
    locale_t bytes_;
};

const MatchLocales& Locales() {
    static const MatchLocales locales;
    return locales;
}

// Sets this thread's locale for a scope and restores the one before.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) noexcept
        : previous_(locale ? ::uselocale(locale) : locale_t{}) {}
    ~ThreadLocale() {
        if (previous_)
            ::uselocale(previous_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

// In the UTF-8 locale.
bool IsUtf8(const char* text) {
    return ::mbstowcs(nullptr, text, 0) != static_cast<std::size_t>(-1);
}

} // namespace

bool MatchesMask(const std::string& mask, const char* name) {
    // Letter case is ignored for ASCII letters alone, whatever the locale's
    // own case rules (C.UTF-8 folds É and é too): the pattern is rewritten
    // for names whose ASCII letters are in lower case.
    const std::string lowered = LowerAscii(name);
    const MatchLocales& locales = Locales();
    if (locales.utf8()) {
        ThreadLocale inUtf8(locales.utf8());
        if (IsUtf8(mask.c_str()) && IsUtf8(name))
            return ::fnmatch(FoldAsciiCase(mask, true).c_str(), lowered.c_str(), 0) == 0;
    }
    ThreadLocale inBytes(locales.bytes());
    return ::fnmatch(FoldAsciiCase(mask, false).c_str(), lowered.c_str(), 0) == 0;
}

} // namespace quillswap
