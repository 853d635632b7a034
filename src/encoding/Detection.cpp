// How a file that is neither UTF-8 nor marked by a byte-order mark is read:
// the readings its bytes allow are judged as text, and one is taken only
// when it is clearly the text's own.
#include "encoding/EastAsianText.h"
#include "encoding/EncodingSetting.h"
#include "encoding/JapaneseText.h"
#include "encoding/LetterModel.h"
#include "encoding/TextCodec.h"
#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>
#include <uchardet.h>

namespace quillswap {
namespace {

// A file up to this size is judged whole; a larger one by pieces spread
// over it, each from a line's start to a line's end, as much in all.
constexpr std::size_t kWholeEvidence = 4u << 20;
constexpr std::size_t kPieces = 16;

// Of two single-byte readings that make different texts, the likelier is
// taken only when it is this much likelier (a natural log: about 20 times).
constexpr double kClearMargin = 3.0;
// A Korean or Chinese reading is taken on this many ideographs or Hangul
// syllables at least, this share of them (3 in 4) among those its language
// writes most.
constexpr std::size_t kFewCharacters = 2;
constexpr std::pair<std::size_t, std::size_t> kCommonShare{3, 4};
// A single-byte reading with fewer pairs judged than this does not hold
// against a Japanese one.
constexpr std::size_t kFewPairs = 8;
// A single-byte reading is text when at most one in this many of its pairs
// with a letter outside ASCII is one its language does not write.
constexpr std::size_t kOddShare = 5;

std::vector<std::string_view> EvidencePieces(std::string_view content) {
    if (content.size() <= kWholeEvidence)
        return {content};
    std::vector<std::string_view> pieces;
    const std::size_t size = kWholeEvidence / kPieces;
    for (std::size_t i = 0; i < kPieces; ++i) {
        std::size_t start = (content.size() - size) / (kPieces - 1) * i;
        if (start > 0) {
            const std::size_t line = content.find('\n', start);
            if (line == std::string_view::npos)
                break;
            start = line + 1;
        }
        std::size_t end = std::min(start + size, content.size());
        if (end < content.size()) {
            const std::size_t line = content.rfind('\n', end);
            if (line == std::string_view::npos || line < start)
                continue;
            end = line + 1;
        }
        pieces.push_back(content.substr(start, end - start));
    }
    return pieces;
}

// The name of a charset in a reason.
std::string Named(const std::string& charset) {
    if (charset.empty())
        return "UTF-8";
    if (charset == "CP932")
        return "Shift_JIS";
    if (charset == "EUC-JP-MS")
        return "EUC-JP";
    if (charset.starts_with("CP") && charset.size() == 6)
        return "windows-" + charset.substr(2);
    return charset;
}

// The detector's answers for Korean and Chinese, which it tells apart from
// each other and from Japanese by how often each character is written.
bool IsEastAsianAnswer(std::string_view detected) {
    for (const std::string_view name : {"EUC-KR", "UHC", "CP949", "ISO-2022-KR", "GB18030", "GB2312",
                                        "GBK", "HZ-GB-2312", "ISO-2022-CN", "BIG5", "EUC-TW"})
        if (detected == name)
            return true;
    return false;
}

bool IsKoreanAnswer(std::string_view detected) {
    return detected == "EUC-KR" || detected == "UHC" || detected == "CP949" ||
           detected == "ISO-2022-KR";
}

// Korean text is mostly Hangul syllables; Japanese read as Korean is mostly
// the jamo and hanja its kana and kanji fall on.
bool ReadsAsKorean(std::string_view text) {
    std::size_t outside = 0, syllables = 0;
    for (std::size_t i = 0; i < text.size();) {
        const CodePoint point = CodePointAt(text, i);
        if (point.length == 0)
            return false;
        if (point.value >= 0x80)
            ++outside;
        if (point.value >= 0xAC00 && point.value <= 0xD7A3)
            ++syllables;
        i += point.length;
    }
    return syllables * 2 >= outside;
}

// C1 controls (U+0080 to U+009F) are not written in text: a reading that
// makes them is the wrong one.
bool HasC1Control(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\xC2' && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return true;
    return false;
}

// How much less likely a text is to be in a single-byte charset than in
// windows-1252, the most written of them (a natural log): of readings that
// fit their letters about as well, the more common charset's is taken.
double CharsetPrior(std::string_view charset) {
    if (charset == "CP1252" || charset == "ISO-8859-1")
        return 0;
    if (charset == "ISO-8859-15" || charset == "CP1250" || charset == "CP1251")
        return -1;
    if (charset.starts_with("CP125") || charset == "ISO-8859-2" || charset == "KOI8-R")
        return -1.5;
    return -2;
}

struct Choice {
    std::string charset;
    std::string text; // the evidence read in it
};

} // namespace

std::optional<std::string> TextCodec::TryRead(const std::string& charset,
                                              std::string_view content) {
    try {
        return ReadExactly(charset, std::string(content));
    } catch (const EConversionError&) {
        return std::nullopt;
    }
}

std::string TextCodec::Detected(const std::vector<std::string_view>& pieces) {
    if (!detector_)
        detector_ = uchardet_new();
    uchardet_reset(detector_);
    for (const std::string_view piece : pieces)
        if (uchardet_handle_data(detector_, piece.data(), piece.size()) != 0)
            return {};
    uchardet_data_end(detector_);
    return uchardet_get_charset(detector_);
}

FileEncoding TextCodec::Detect(const std::string& path, std::string& content) {
    const std::vector<std::string_view> pieces = EvidencePieces(content);
    const bool whole = pieces.size() == 1;
    std::string joined;
    if (!whole)
        for (const std::string_view piece : pieces)
            joined += piece;
    const std::string_view evidence = whole ? std::string_view(content) : joined;
    const std::string detected = Detected(pieces);

    std::vector<Choice> ranked; // the readings to take, the likeliest first
    std::string reason;
    [&] {
        bool weak = false;
        const std::vector<std::string> named = CharsetsForDetected(detected, &weak);
        std::optional<Choice> answer;
        for (const std::string& charset : named) {
            if (charset.empty()) {
                // ISO-2022-JP escapes in what is UTF-8 after all.
                const Utf8Scan scan = ScanUtf8(evidence);
                if (scan.valid && !scan.hasNul)
                    answer = Choice{charset, std::string(evidence)};
            } else if (std::optional<std::string> text = TryRead(charset, evidence)) {
                answer = Choice{charset, std::move(*text)};
            }
            if (answer)
                break;
        }
        if (answer && (answer->charset.empty() || answer->charset.starts_with("ISO-2022-JP"))) {
            ranked.push_back(std::move(*answer));
            return;
        }
        // The detector's Japanese answer holds when the text reads as
        // Japanese in it; short texts it often names wrongly.
        if (answer && IsJapaneseCharset(answer->charset) && JudgeJapanese(answer->text)) {
            ranked.push_back(std::move(*answer));
            return;
        }

        // Shift_JIS and EUC-JP, each judged as Japanese text. One with
        // full-width kana is strong evidence; without, a few kanji or
        // half-width kana are weak evidence, which only a text that reads
        // as nothing else is taken on.
        struct Japanese {
            Choice choice;
            JapaneseReading reading;
        };
        std::vector<Japanese> japanese;
        for (const std::string charset : {"CP932", "EUC-JP", "EUC-JP-MS"}) {
            if (charset == "EUC-JP-MS" &&
                std::any_of(japanese.begin(), japanese.end(),
                            [](const Japanese& j) { return j.choice.charset == "EUC-JP"; }))
                continue;
            std::optional<std::string> text = answer && answer->charset == charset
                                                  ? std::optional<std::string>(answer->text)
                                                  : TryRead(charset, evidence);
            if (!text)
                continue;
            if (const std::optional<JapaneseReading> reading = JudgeJapanese(*text))
                japanese.push_back({{charset, std::move(*text)}, *reading});
        }
        const Japanese* best = nullptr;
        bool tie = false;
        // Kana weigh most, then voicing marks where Japanese puts them
        // against rare kanji; between equals neither is taken (山田太郎 in
        // EUC-JP is ｻｳﾅﾄﾂﾀﾏｺ in Shift_JIS, and either is written).
        const auto rank = [](const JapaneseReading& r) { return std::tuple(r.kana > 0, r.weight); };
        for (const Japanese& j : japanese) {
            if (best && rank(j.reading) == rank(best->reading)) {
                tie = true;
            } else if (!best || rank(j.reading) > rank(best->reading)) {
                best = &j;
                tie = false;
            }
        }
        // Kana between rare kanji are what other scripts' bytes make.
        const bool strong = best && !tie && best->reading.kana > 0 &&
                            best->reading.kana >= best->reading.rare;
        const bool fair = std::any_of(japanese.begin(), japanese.end(), [](const Japanese& j) {
            return j.reading.common >= 2 && j.reading.weight >= 0;
        });

        // Korean and Chinese the detector tells well, unless a text with
        // kana in it falls on characters that Korean hardly writes.
        if (answer && IsEastAsianAnswer(detected)) {
            if (strong && IsKoreanAnswer(detected) && !ReadsAsKorean(answer->text)) {
                ranked.push_back(best->choice);
                return;
            }
            ranked.push_back(std::move(*answer));
            return;
        }
        if (strong) {
            ranked.push_back(best->choice);
            return;
        }

        // The single-byte readings, judged by how their letters go
        // together; one that makes C1 controls is not text.
        struct Single {
            Choice choice;
            LetterScore score;
        };
        // Of the texts they make (several charsets make the same one: the
        // first is named, the languages of all judge), those that read as
        // text, the likeliest first.
        std::vector<Single> singles;
        for (const std::string& charset : SingleByteCharsets()) {
            std::optional<std::string> text = TryRead(charset, evidence);
            if (!text || HasC1Control(*text))
                continue;
            LetterScore score = JudgeLetters(charset, *text);
            score.likelihood += CharsetPrior(charset);
            if (getenv("QS_DEBUG"))
                fprintf(stderr, "  %s %s %.2f judged %zu odd %zu: %s\n", charset.c_str(),
                        std::string(score.language).c_str(), score.likelihood, score.judged,
                        score.odd, text->substr(0, 60).c_str());
            const auto same = std::find_if(singles.begin(), singles.end(), [&](const Single& s) {
                return s.choice.text == *text;
            });
            if (same == singles.end())
                singles.push_back({{charset, std::move(*text)}, score});
            else // the languages of either charset may write it
                same->score = {score.likelihood > same->score.likelihood ? score.language
                                                                         : same->score.language,
                               std::max(score.likelihood, same->score.likelihood),
                               score.judged, std::min(score.odd, same->score.odd),
                               score.lowercase};
        }
        const auto readsAsText = [](const Single& s) {
            return s.score.odd * kOddShare <= s.score.judged;
        };
        std::stable_sort(singles.begin(), singles.end(), [&](const Single& a, const Single& b) {
            if (readsAsText(a) != readsAsText(b))
                return readsAsText(a);
            return a.score.likelihood > b.score.likelihood;
        });
        const Single* first = singles.empty() ? nullptr : &singles[0];
        // The likeliest other text, whether or not it reads as text: a
        // short text may be nearly as likely in a charset whose letters its
        // language writes rarely.
        const Single* second = nullptr;
        for (std::size_t i = 1; i < singles.size(); ++i)
            if (!second || singles[i].score.likelihood > second->score.likelihood)
                second = &singles[i];
        const bool plausible = first && readsAsText(*first);
        // One letter outside ASCII (two pairs) tells little: it must tell
        // twice as clearly.
        const bool clear =
            !second || first->score.likelihood - second->score.likelihood >=
                           kClearMargin * (first->score.judged > 2 ? 1 : 2);
        // Korean and Chinese that the detector could not name: a reading
        // in their encodings made of the characters they write most.
        std::vector<Choice> eastAsian;
        for (const auto& [charset, language] :
             {std::pair{"CP949", EastAsianLanguage::Korean},
              std::pair{"GB18030", EastAsianLanguage::SimplifiedChinese},
              std::pair{"BIG5", EastAsianLanguage::TraditionalChinese}}) {
            std::optional<std::string> text = TryRead(charset, evidence);
            if (!text)
                continue;
            const CommonCount count = CountCommon(language, *text);
            if (count.characters >= kFewCharacters &&
                count.common * kCommonShare.second >= count.characters * kCommonShare.first &&
                (language != EastAsianLanguage::Korean || ReadsAsKorean(*text)) &&
                std::none_of(eastAsian.begin(), eastAsian.end(),
                             [&](const Choice& c) { return c.text == *text; }))
                eastAsian.push_back({charset, std::move(*text)});
        }
        if (!eastAsian.empty()) {
            const bool lettersToo = plausible && first->score.lowercase > 0 &&
                                    first->score.judged >= kFewPairs;
            if (eastAsian.size() == 1 && !fair && !lettersToo) {
                ranked.push_back(std::move(eastAsian.front()));
                return;
            }
            reason = Named(eastAsian.front().charset) + " とも " +
                     (eastAsian.size() > 1 ? Named(eastAsian[1].charset)
                      : fair               ? std::string("Shift_JIS や EUC-JP")
                                           : Named(first->choice.charset)) +
                     " とも読めます";
            return;
        }

        // A few everyday kanji read as capitals of another script (山田太郎
        // as ЛГХФТРЯК) are taken as the Japanese they are more likely to be.
        if (fair && !(plausible && first->score.lowercase > 0)) {
            if (best && !tie)
                ranked.push_back(best->choice);
            else
                reason = "Shift_JIS とも EUC-JP とも読めます";
            return;
        }
        // A short text that reads as a few letters here and a few kanji
        // there is either; half-width kana alone are no evidence against
        // letters (SECÇÃO is SECﾇﾃO in Shift_JIS).
        const bool japaneseToo = std::any_of(japanese.begin(), japanese.end(),
                                             [](const Japanese& j) { return j.reading.common > 0; });
        if (plausible && clear && (!japaneseToo || first->score.judged >= kFewPairs)) {
            ranked.push_back(first->choice);
            return;
        }
        if (best && !tie && !plausible) {
            ranked.push_back(best->choice);
            return;
        }
        if (best && tie)
            reason = "Shift_JIS とも EUC-JP とも読めます";
        else if (plausible && best)
            reason = Named(first->choice.charset) + " とも " + Named(best->choice.charset) +
                     " とも読めます";
        else if (plausible)
            reason = Named(first->choice.charset) + " とも " + Named(second->choice.charset) +
                     " とも読めます";
        else
            reason = "UTF-8 でも Shift_JIS でも EUC-JP でも読めません";
    }();

    for (Choice& choice : ranked) {
        if (whole) {
            content = std::move(choice.text);
            return {choice.charset, {}};
        }
        if (choice.charset.empty())
            return {choice.charset, {}};
        if (std::optional<std::string> text = TryRead(choice.charset, content)) {
            content = std::move(*text);
            return {choice.charset, {}};
        }
        reason = Named(choice.charset) + " として読めない箇所があります";
    }
    throw ESkippedFile(reason, path);
}

} // namespace quillswap
