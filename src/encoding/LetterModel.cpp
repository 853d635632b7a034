#include "encoding/LetterModel.h"

#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace quillswap {
namespace {

struct ModelText {
    const char* language;
    const char* charsets; // separated by spaces
    const char8_t* counts;
};

#include "encoding/model/LetterModel.inc"

// What a pair unseen in a language's text is worth, as a share of what the
// following character alone would be.
constexpr double kUnseenShare = 0.02;
// A change from lower to upper case inside a word, or an upper-case letter
// alone inside a lower-case word, that involves a letter outside ASCII: a
// sign of a wrong reading ("HÝrTV" for "HírTV").
constexpr double kCaseChangePenalty = -6.0;

constexpr char32_t kBoundary = U' ';

// What a pair costs a language that another language of the charset
// writes, against that language (a natural log).
constexpr double kLoanPenalty = -4.0;
// What a pair with a symbol outside ASCII is worth (a natural log).
constexpr double kSymbolPair = -4.6;

// How much of a long text is judged, in how many pieces.
constexpr std::size_t kJudgedLength = 64 * 1024;
constexpr std::size_t kJudgedPieces = 16;

std::u32string Decode(std::u8string_view text) {
    std::u32string points;
    const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const CodePoint point = CodePointAt(bytes, i);
        if (point.length == 0)
            break;
        points += static_cast<char32_t>(point.value);
        i += point.length;
    }
    return points;
}

struct CaseTable {
    std::unordered_map<char32_t, char32_t> lower; // upper-case letter → its lower case
    std::unordered_set<char32_t> lowers;          // lower-case letters
    std::unordered_set<char32_t> caseless;        // other letters
    CaseTable() {
        const std::u32string cases = Decode(QUILLSWAP_LETTER_CASES);
        for (std::size_t i = 0; i + 1 < cases.size(); i += 2) {
            lower.emplace(cases[i], cases[i + 1]);
            lowers.insert(cases[i + 1]);
        }
        for (const char32_t c : Decode(QUILLSWAP_CASELESS_LETTERS))
            caseless.insert(c);
    }
};

const CaseTable& Cases() {
    static const CaseTable table;
    return table;
}

enum class Case : std::uint8_t { None, Lower, Upper };

struct CharClass {
    char32_t key; // the class it is counted in: a letter's lower case, itself, or kBoundary
    Case letterCase;
    bool letter;
};

CharClass ClassOf(char32_t c) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z')
            return {c, Case::Lower, true};
        if (c >= 'A' && c <= 'Z')
            return {c - 'A' + 'a', Case::Upper, true};
        return {kBoundary, Case::None, false};
    }
    const CaseTable& cases = Cases();
    if (const auto upper = cases.lower.find(c); upper != cases.lower.end())
        return {upper->second, Case::Upper, true};
    if (cases.lowers.contains(c))
        return {c, Case::Lower, true};
    if (cases.caseless.contains(c))
        return {c, Case::None, true};
    // A soft hyphen separates nothing that counts; symbols, punctuation
    // and invisible marks are classes of their own.
    if (c == 0xAD)
        return {kBoundary, Case::None, false};
    return {c, Case::None, false};
}

std::uint64_t PairKey(char32_t a, char32_t b) {
    return static_cast<std::uint64_t>(a) << 32 | b;
}

struct Model {
    std::string_view language;
    std::vector<std::string> charsets;
    std::unordered_map<char32_t, double> following;  // log P(c) alone, for unseen pairs
    std::unordered_map<char32_t, double> total;      // log of how often each class comes first
    std::unordered_map<std::uint64_t, double> pairs; // log P(b | a)
    double unknown = 0;                              // log P(c) of a class never seen

    double Pair(char32_t a, char32_t b, bool& seen) const {
        const auto pair = pairs.find(PairKey(a, b));
        seen = pair != pairs.end();
        if (seen)
            return pair->second;
        const auto alone = following.find(b);
        return std::log(kUnseenShare) + (alone == following.end() ? unknown : alone->second);
    }
};

Model Parse(const ModelText& text) {
    Model model;
    model.language = text.language;
    const std::string_view charsets = text.charsets;
    for (std::size_t at = 0; at < charsets.size();) {
        const std::size_t end = std::min(charsets.find(' ', at), charsets.size());
        model.charsets.emplace_back(charsets.substr(at, end - at));
        at = end + 1;
    }
    std::unordered_map<char32_t, double> unigrams;
    std::vector<std::pair<std::uint64_t, double>> bigrams;
    double all = 0;
    const std::u8string_view body = text.counts;
    for (std::size_t at = 0; at < body.size();) {
        const std::size_t end = body.find(u8'\n', at);
        const std::u8string_view line = body.substr(at, end - at);
        at = end + 1;
        const std::size_t tab = line.find(u8'\t');
        const std::u32string key = Decode(line.substr(0, tab));
        double count = 0;
        const auto* digits = reinterpret_cast<const char*>(line.data()) + tab + 1;
        std::from_chars(digits, reinterpret_cast<const char*>(line.data()) + line.size(), count);
        if (key.size() == 1) {
            unigrams[key[0]] = count;
            all += count;
        } else if (key.size() == 2) {
            bigrams.emplace_back(PairKey(key[0], key[1]), count);
        }
    }
    const double classes = static_cast<double>(unigrams.size()) + 64;
    model.unknown = std::log(0.5 / (all + 0.5 * classes));
    for (const auto& [c, count] : unigrams) {
        model.following[c] = std::log((count + 0.5) / (all + 0.5 * classes));
        model.total[c] = count;
    }
    // P(b | a) from the pairs seen, with the share of the unseen set aside.
    for (const auto& [key, count] : bigrams) {
        const auto first = model.total.find(static_cast<char32_t>(key >> 32));
        const double before = first == model.total.end() ? count : first->second;
        model.pairs[key] = std::log((1 - kUnseenShare) * count / before);
    }
    for (auto& [c, count] : model.total)
        count = std::log(count);
    return model;
}

const std::vector<Model>& Models() {
    static const std::vector<Model> models = [] {
        std::vector<Model> parsed;
        for (const ModelText& text : kModels)
            parsed.push_back(Parse(text));
        return parsed;
    }();
    return models;
}

// Characters outside ASCII that are not letters but may stand inside a
// word: apostrophes, the Catalan middle dot, a soft hyphen.
bool JoinsWords(char32_t c) {
    return c == 0x2019 || c == 0x00B7 || c == 0x00AD || c == 0x2010 || c == 0x2011 || c == 0x02BC;
}

// The models of one charset judge a text together: its likelihood is that
// of the language it fits best, but a pair is odd only when none of them
// writes it, so that a text may quote a word of another language that
// shares the charset (French with German words).
// Signs and punctuation outside ASCII that text puts next to its words.
bool IsTextPunctuation(char32_t c) {
    switch (c) {
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3:
    case 0xA5:
    case 0xA7:
    case 0xA9:
    case 0xAA:
    case 0xAB:
    case 0xAE:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB5:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBF:
    case 0x2013:
    case 0x2014:
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x2020:
    case 0x2021:
    case 0x2022:
    case 0x2026:
    case 0x2030:
    case 0x2039:
    case 0x203A:
    case 0x20AC:
    case 0x2122:
    case 0x0387:
    case 0x037E:
    case 0x00D7:
    case 0x00F7:
    case 0x060C:
    case 0x061B:
    case 0x061F:
    case 0x05BE:
    case 0x05F3:
    case 0x05F4:
        return true;
    default:
        return false;
    }
}

LetterScore Judge(const std::vector<const Model*>& models, const std::u32string& text) {
    LetterScore score;
    std::vector<double> likelihoods(models.size());
    std::vector<double> pairs(models.size());
    double penalties = 0;
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : kBoundary; };
    CharClass beforePrevious{kBoundary, Case::None, false};
    CharClass previous = beforePrevious;
    char32_t previousChar = kBoundary;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char32_t c = at(i);
        const CharClass current = ClassOf(c);
        if (current.key == kBoundary && previous.key == kBoundary) {
            beforePrevious = previous;
            previousChar = c;
            continue;
        }
        if (c >= 0x80 && current.letterCase == Case::Lower)
            ++score.lowercase;
        bool seen = false;
        // Quotes, dashes and signs outside ASCII are rare in any text: one
        // that a language's text never showed next to a letter costs no
        // more than a rare pair.
        const bool symbol =
            (c >= 0x80 && !current.letter) || (previousChar >= 0x80 && !previous.letter);
        double shared = -1e300;
        for (std::size_t m = 0; m < models.size(); ++m) {
            bool known = false;
            pairs[m] = models[m]->Pair(previous.key, current.key, known);
            if (symbol)
                pairs[m] = std::max(pairs[m], kSymbolPair);
            shared = std::max(shared, pairs[m]);
            seen = seen || known;
        }
        // A word of another language of the charset (a French name in a
        // German text) costs a language no more than a loan.
        for (std::size_t m = 0; m < models.size(); ++m)
            likelihoods[m] += std::max(pairs[m], shared + kLoanPenalty);
        const bool outsideLetter =
            (c >= 0x80 && current.letter) || (previousChar >= 0x80 && previous.letter);
        if (outsideLetter) {
            ++score.judged;
            bool odd = !seen;
            // Inside a word, case changes from lower to upper only where
            // names are glued together, never at a letter outside ASCII;
            // and an upper-case letter between a letter and a lower-case
            // one is not how words are written ("HÝrTV" for "HírTV").
            if (previous.letter && current.letter &&
                ((previous.letterCase == Case::Lower && current.letterCase == Case::Upper) ||
                 (previous.letterCase == Case::Upper && beforePrevious.letter &&
                  current.letterCase == Case::Lower && previousChar >= 0x80))) {
                penalties += kCaseChangePenalty;
                odd = true;
            }
            if (odd)
                ++score.odd;
        } else if (const bool inside = previous.letter && ClassOf(at(i + 1)).letter;
                   c >= 0x80 && !current.letter &&
                   (inside ? !JoinsWords(c)
                           : !IsTextPunctuation(c) &&
                                 (previous.letter || ClassOf(at(i + 1)).letter))) {
            // A symbol or an invisible mark inside a word, or one that text
            // does not put next to a word (box drawing, mathematics).
            ++score.judged;
            ++score.odd;
            penalties += kCaseChangePenalty;
        } else if (c >= 0x80 && !current.letter && !IsTextPunctuation(c) && !JoinsWords(c)) {
            ++score.strange;
        }
        beforePrevious = previous;
        previous = current;
        previousChar = c;
    }
    const std::size_t best = static_cast<std::size_t>(
        std::max_element(likelihoods.begin(), likelihoods.end()) - likelihoods.begin());
    score.language = models[best]->language;
    score.likelihood = likelihoods[best] + penalties;
    return score;
}

} // namespace

const std::vector<std::string>& SingleByteCharsets() {
    static const std::vector<std::string> charsets = [] {
        std::vector<std::string> all;
        for (const Model& model : Models())
            for (const std::string& charset : model.charsets)
                if (std::find(all.begin(), all.end(), charset) == all.end())
                    all.push_back(charset);
        return all;
    }();
    return charsets;
}

LetterScore JudgeLetters(std::string_view charset, std::string_view text) {
    std::vector<const Model*> models;
    for (const Model& model : Models())
        if (std::find(model.charsets.begin(), model.charsets.end(), charset) !=
            model.charsets.end())
            models.push_back(&model);
    if (models.empty())
        return {};
    std::u32string points =
        Decode(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    // A long text is judged by pieces spread over it, as much as tells.
    if (points.size() > kJudgedLength) {
        std::u32string pieces;
        const std::size_t piece = kJudgedLength / kJudgedPieces;
        for (std::size_t i = 0; i < kJudgedPieces; ++i)
            pieces +=
                points.substr((points.size() - piece) / (kJudgedPieces - 1) * i, piece) + U' ';
        points = std::move(pieces);
    }
    return Judge(models, points);
}

} // namespace quillswap
