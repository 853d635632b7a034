// Differential test: on generated patterns and texts (Japanese, accented
// Latin, Greek, full-width characters, with and without bytes that are not
// UTF-8), the engine must find what PCRE2's interpreter finds on its own,
// whichever compiled form and matcher the engine picks for the text.
#include "regex/BRegExp.h"

#include <gtest/gtest.h>
#include <pcre2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {
namespace {

// SplitMix64, so that the table is the same with every standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    template <typename T, std::size_t N> const T& Pick(const T (&items)[N]) {
        return items[Next() % N];
    }

private:
    uint64_t state_;
};

constexpr std::string_view kAtoms[] = {
    "\\S",    "\\W",         "\\D",          "\\H",    "\\V",    "\\N",       "\\R",   ".",
    "\\s",    "\\w",         "\\d",          "\\h",    "\\v",    "[^\\s]",    "[\\S]", "[\\W\\d]",
    "[^\\d]", "[[:alpha:]]", "[[:^space:]]", "\\p{L}", "\\P{L}", "\\p{Han}",  "\\b",   "é",
    "Σ",      "ａ",          "東",           "k",      "[^a]",   "(?:\\S|é)",
};
constexpr std::string_view kQuantifiers[] = {"", "", "+", "*", "?", "{2}", "+?", "{1,3}", "++"};

// Pieces of text; the last ones are bytes that are not UTF-8: a lone
// continuation byte, a three-byte sequence cut short, and 0xFF.
constexpr std::string_view kPieces[] = {
    "東京",    "日本語",       "カタカナ", "café", "Élan", "naïve",    "Ωμέγα",
    "ΣΑΣ σας", "ＡＢＣ１２３", "　",       " ",    "\t",   "\r\n",     "\n",
    "abc",     "K123",         "_x",       "ßẞ",   "\x80", "\xE6\x9D", "\xFF",
};
constexpr std::size_t kInvalidPieces = 3;

std::string Pattern(Random& random) {
    std::string pattern;
    const std::size_t atoms = 1 + random.Next() % 3;
    for (std::size_t i = 0; i < atoms; ++i) {
        pattern += random.Pick(kAtoms);
        if (pattern.back() != 'b')
            pattern += random.Pick(kQuantifiers);
    }
    return pattern;
}

std::string Text(Random& random, bool withInvalid) {
    const std::size_t usable = std::size(kPieces) - (withInvalid ? 0 : kInvalidPieces);
    std::string text;
    const std::size_t pieces = 1 + random.Next() % 6;
    for (std::size_t i = 0; i < pieces; ++i)
        text += kPieces[random.Next() % usable];
    if (withInvalid)
        text += kPieces[std::size(kPieces) - 1 - random.Next() % kInvalidPieces];
    return text;
}

struct CodeFree {
    void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

// Every match of `pattern` in `text` put in brackets, as s/pattern/[$&]/g
// does, found by the interpreter alone.
std::string Interpreted(const std::string& pattern, bool caseless, const std::string& text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    const uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
    std::unique_ptr<pcre2_code, CodeFree> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                      &offset, nullptr));
    if (!code)
        throw std::runtime_error("the interpreter does not compile " + pattern);
    std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::string result;
    std::size_t start = 0;
    std::size_t copied = 0;
    uint32_t notEmpty = 0;
    while (start <= text.size()) {
        const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()),
                                   text.size(), start, notEmpty, data.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            throw std::runtime_error("the interpreter failed on " + pattern);
        result.append(text, copied, ovector[0] - copied);
        result += '[';
        result.append(text, ovector[0], ovector[1] - ovector[0]);
        result += ']';
        copied = ovector[1];
        notEmpty = ovector[0] == ovector[1] ? PCRE2_NOTEMPTY_ATSTART : 0;
        start = ovector[1];
    }
    return result + text.substr(copied);
}

TEST(TBRegExpInterpreter, EngineFindsWhatTheInterpreterFinds) {
    Random random(0x4a49542d555446);
    std::vector<std::string> texts;
    for (int i = 0; i < 40; ++i)
        texts.push_back(Text(random, i % 2 == 1));
    for (SubjectKind subjects : {SubjectKind::Text, SubjectKind::Bytes}) {
        TBRegExp engine(subjects);
        for (int i = 0; i < 300; ++i) {
            const std::string pattern = Pattern(random);
            const bool caseless = random.Next() % 3 == 0;
            const std::string command = "s/" + pattern + "/[$&]/" + (caseless ? "ig" : "g");
            for (const std::string& text : texts) {
                std::string actual = text;
                engine.Subst(command, actual);
                ASSERT_EQ(actual, Interpreted(pattern, caseless, text))
                    << command << " on " << testing::PrintToString(text);
            }
        }
    }
}

} // namespace
} // namespace quillswap
