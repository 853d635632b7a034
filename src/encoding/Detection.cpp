// How a file that is neither UTF-8 nor marked by a byte-order mark is read:
// the readings its bytes allow are judged as text, and one is taken only
// when it is clearly the text's own.
#include "encoding/DoubleByteTable.h"
#include "encoding/EastAsianText.h"
#include "encoding/EncodingSetting.h"
#include "encoding/JapaneseText.h"
#include "encoding/LetterModel.h"
#include "encoding/TextCodec.h"
#include "encoding/Utf8Scan.h"

#include <algorithm>
#include <tuple>
#include <uchardet.h>
#include <utility>

namespace quillswap {
namespace {

// A file up to this size is judged whole; a larger one by pieces spread
// over it, 256 KiB in all.
constexpr std::size_t kWholeEvidence = 4u << 20;
constexpr std::size_t kSpreadEvidence = 256u << 10;
constexpr std::size_t kPieces = 16;
// The charset detector reads a few tens of megabytes a second, and is as
// sure of a few kilobytes as of more: it is given at most this much, in as
// many pieces.
constexpr std::size_t kDetectorEvidence = 2u << 10;
constexpr std::size_t kDetectorPieces = 2;

// Of two single-byte readings that make different texts, the likelier is
// taken only when it is this much likelier (a natural log: about 20 times).
constexpr double kClearMargin = 3.0;
// Bytes outside ASCII from which the detector's Japanese answer holds
// without a check.
constexpr std::size_t kLongEvidence = 512;
// Everyday kanji enough to take a reading without kana as Japanese.
constexpr std::size_t kManyKanji = 64;
// A pair this likely on average (a natural log) is a language's own.
constexpr double kFluentPair = -3.0;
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

// Whether a piece may end after `c`: a line break, or else a control,
// a space or ASCII punctuation below '0', which no encoding read here uses
// inside a character (Shift_JIS's second bytes start at 0x40, GB18030's
// at '0').
bool EndsPiece(char c) {
    return static_cast<unsigned char>(c) < 0x30;
}

// Where a piece of `content` from `start` (0 or after a boundary) may end
// at the latest at `end`: after its last line break, or else after its
// last other boundary; npos when it has none.
std::size_t PieceEnd(std::string_view content, std::size_t start, std::size_t end) {
    const std::string_view piece = content.substr(start, end - start);
    std::size_t cut = piece.rfind('\n');
    if (cut == std::string_view::npos)
        cut = static_cast<std::size_t>(
            std::find_if(piece.rbegin(), piece.rend(), EndsPiece).base() - piece.begin() - 1);
    return cut == std::string_view::npos ? cut : start + cut + 1;
}

// Up to `limit` bytes of `content`: all of it, or `count` pieces spread
// over it, each from a line's start to a line's end where the lines are
// short enough, else between spaces or punctuation. None when `content`
// has no such places.
std::vector<std::string_view> Pieces(std::string_view content, std::size_t limit,
                                     std::size_t count) {
    if (content.size() <= limit)
        return {content};
    std::vector<std::string_view> pieces;
    const std::size_t size = limit / count;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = (content.size() - size) / (count - 1) * i;
        if (start > 0) {
            const std::string_view from = content.substr(start - 1, size);
            std::size_t after = from.find('\n');
            if (after == std::string_view::npos)
                after = static_cast<std::size_t>(std::find_if(from.begin(), from.end(), EndsPiece) -
                                                 from.begin());
            if (after >= from.size())
                continue;
            start += after;
        }
        std::size_t end = std::min(start + size, content.size());
        if (end < content.size())
            end = PieceEnd(content, start, end);
        if (end != std::string_view::npos && end > start)
            pieces.push_back(content.substr(start, end - start));
    }
    return pieces;
}

// The name of a charset in a reason: as the preview names the reading.
std::string Named(const std::string& charset) {
    return EncodingLabel(charset);
}

// The detector's answers for Korean and Chinese, which it tells apart from
// each other and from Japanese by how often each character is written.
bool IsEastAsianAnswer(std::string_view detected) {
    for (const std::string_view name :
         {"EUC-KR", "UHC", "CP949", "ISO-2022-KR", "GB18030", "GB2312", "GBK", "HZ-GB-2312",
          "ISO-2022-CN", "BIG5", "EUC-TW"})
        if (detected == name)
            return true;
    return false;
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

// A Japanese reading and how it reads as Japanese.
struct Japanese {
    Choice choice;
    JapaneseReading reading;
};

// A single-byte reading and how its letters go together.
struct Single {
    Choice choice;
    LetterScore score;

    // Its letters go together, or it has only quotes, dashes and the like.
    bool ReadsAsText() const {
        return score.odd * kOddShare <= score.judged && (score.judged > 0 || score.strange == 0);
    }
};

// EUC-JP's half-width kana (0x8E and a byte from 0xA1 to 0xDF) read as
// Shift_JIS make kanji of the one lead byte 0x8E, which no text writes
// three of alone.
bool EucJpHalfWidthKana(std::string_view bytes) {
    std::size_t kana = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80)
            continue;
        if (byte != 0x8E || i + 1 == bytes.size())
            return false;
        const auto next = static_cast<unsigned char>(bytes[++i]);
        if (next < 0xA1 || next > 0xDF)
            return false;
        ++kana;
    }
    return kana >= 3;
}

// All that the bytes of a file allow, judged; see Decide.
class Readings {
public:
    Readings(TextCodec& codec, std::string_view content, std::string_view evidence)
        : codec_(codec), content_(content), evidence_(evidence) {}

    // The reading to take, or the reason there is none.
    std::optional<Choice> Decide(std::string& reason);

private:
    std::optional<Choice> Answer();
    void ReadJapanese();
    void ReadSingleByte();
    void ReadEastAsian();
    // Whether the evidence reads as Korean text in CP949.
    bool ReadsAsKoreanToo() const;

    TextCodec& codec_;
    std::string_view content_;  // the whole file
    std::string_view evidence_; // what is judged of it
    std::string detected_;      // the charset detector's answer

    std::vector<Japanese> japanese_;
    const Japanese* best_ = nullptr; // the likeliest Japanese reading; null on a tie
    bool tie_ = false;

    std::vector<Single> singles_; // the likeliest first; those that read as text before
    std::vector<Choice> eastAsian_;
};

// The detector's answer, when it reads the bytes.
std::optional<Choice> Readings::Answer() {
    bool weak = false;
    for (const std::string& charset : CharsetsForDetected(detected_, &weak)) {
        if (charset.empty()) {
            // ISO-2022-JP escapes in what is UTF-8 after all.
            const Utf8Scan scan = ScanUtf8(evidence_);
            if (scan.valid && !scan.hasNul)
                return Choice{charset, std::string(evidence_)};
        } else if (std::optional<std::string> text = codec_.TryRead(charset, evidence_)) {
            return Choice{charset, std::move(*text)};
        }
    }
    return std::nullopt;
}

void Readings::ReadJapanese() {
    for (const std::string charset : {"CP932", "EUC-JP", "EUC-JP-MS"}) {
        if (charset == "EUC-JP-MS" &&
            std::any_of(japanese_.begin(), japanese_.end(),
                        [](const Japanese& j) { return j.choice.charset == "EUC-JP"; }))
            continue;
        if (charset == "CP932" && EucJpHalfWidthKana(evidence_))
            continue;
        std::optional<std::string> text = codec_.TryRead(charset, evidence_);
        if (!text)
            continue;
        if (const std::optional<JapaneseReading> reading = JudgeJapanese(*text))
            japanese_.push_back({{charset, std::move(*text)}, *reading});
    }
    // Kana weigh most, then voicing marks where Japanese puts them against
    // rare kanji; between equals neither is taken (山田太郎 in EUC-JP is
    // ｻｳﾅﾄﾂﾀﾏｺ in Shift_JIS, and either is written).
    const auto rank = [](const JapaneseReading& r) { return std::tuple(r.kana > 0, r.weight); };
    for (const Japanese& j : japanese_) {
        if (best_ && rank(j.reading) == rank(best_->reading)) {
            tie_ = true;
        } else if (!best_ || rank(j.reading) > rank(best_->reading)) {
            best_ = &j;
            tie_ = false;
        }
    }
    if (tie_)
        best_ = nullptr;
}

void Readings::ReadSingleByte() {
    // Several charsets make the same text: the first is named, the
    // languages of all judge it. One that makes C1 controls is not text.
    for (const std::string& charset : SingleByteCharsets()) {
        std::optional<std::string> text = codec_.TryRead(charset, evidence_);
        if (!text || HasC1Control(*text))
            continue;
        LetterScore score = JudgeLetters(charset, *text);
        score.likelihood += CharsetPrior(charset);
        const auto same = std::find_if(singles_.begin(), singles_.end(),
                                       [&](const Single& s) { return s.choice.text == *text; });
        if (same == singles_.end())
            singles_.push_back({{charset, std::move(*text)}, score});
        else
            same->score = {score.likelihood > same->score.likelihood ? score.language
                                                                     : same->score.language,
                           std::max(score.likelihood, same->score.likelihood),
                           score.judged,
                           std::min(score.odd, same->score.odd),
                           score.lowercase,
                           score.strange};
    }
    std::stable_sort(singles_.begin(), singles_.end(), [](const Single& a, const Single& b) {
        if (a.ReadsAsText() != b.ReadsAsText())
            return a.ReadsAsText();
        return a.score.likelihood > b.score.likelihood;
    });
}

bool Readings::ReadsAsKoreanToo() const {
    const std::optional<std::string> text = codec_.TryRead("CP949", evidence_);
    return text && ReadsAsKorean(*text);
}

void Readings::ReadEastAsian() {
    for (const auto& [charset, language] :
         {std::pair{"CP949", EastAsianLanguage::Korean},
          std::pair{"GB18030", EastAsianLanguage::SimplifiedChinese},
          std::pair{"BIG5", EastAsianLanguage::TraditionalChinese}}) {
        std::optional<std::string> text = codec_.TryRead(charset, evidence_);
        if (!text)
            continue;
        const CommonCount count = CountCommon(language, *text);
        if (count.characters >= kFewCharacters &&
            count.common * kCommonShare.second >= count.characters * kCommonShare.first &&
            (language != EastAsianLanguage::Korean || ReadsAsKorean(*text)) &&
            std::none_of(eastAsian_.begin(), eastAsian_.end(),
                         [&](const Choice& c) { return c.text == *text; }))
            eastAsian_.push_back({charset, std::move(*text)});
    }
}

std::optional<Choice> Readings::Decide(std::string& reason) {
    // Full-width kana are strong evidence for Japanese, unless they stand
    // between rare kanji, as other scripts' bytes make them (Korean has its
    // kana row but hardly writes it). The tables read them fast; the
    // detector is not asked.
    ReadJapanese();
    if (best_ && best_->reading.kana > 0 && best_->reading.kana >= best_->reading.rare)
        return best_->choice;
    // So are many everyday kanji and no rare one, as lists and dictionaries
    // write them without kana, unless the bytes are Korean: its Hangul fall
    // on everyday kanji in Japanese encodings.
    if (best_ && best_->reading.common >= kManyKanji && best_->reading.rare == 0 &&
        best_->reading.weight >= 0 && best_->reading.glued == 0 && !ReadsAsKoreanToo())
        return best_->choice;

    // The detector minds no broken character at the end of a piece.
    std::vector<std::string_view> pieces = Pieces(content_, kDetectorEvidence, kDetectorPieces);
    if (pieces.empty())
        pieces.push_back(content_.substr(0, kDetectorEvidence));
    detected_ = codec_.Detected(pieces);
    std::optional<Choice> answer = Answer();
    if (answer && (answer->charset.empty() || answer->charset.starts_with("ISO-2022-JP")))
        return answer;
    // The detector's Japanese answer holds for a long text, and for a short
    // one, which it often names wrongly, when it reads as Japanese in it.
    if (answer && IsJapaneseCharset(answer->charset) &&
        (std::count_if(evidence_.begin(), evidence_.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) >=
             static_cast<std::ptrdiff_t>(kLongEvidence) ||
         JudgeJapanese(answer->text)))
        return answer;

    // A few everyday kanji and no rare one are fair evidence; an everyday
    // kanji or a half-width word is some evidence. Neither holds for a
    // kanji glued to a Latin word after it.
    const bool fair = best_ && best_->reading.common >= 2 && best_->reading.weight >= 0 &&
                      best_->reading.glued == 0;
    const bool some = best_ && best_->reading.weight >= 0 && best_->reading.glued == 0 &&
                      (best_->reading.common > 0 || best_->reading.halfWords > 0);

    // Korean and Chinese the detector tells well.
    if (answer && IsEastAsianAnswer(detected_))
        return answer;

    ReadSingleByte();
    const Single* first = singles_.empty() ? nullptr : &singles_[0];
    const bool plausible = first && first->ReadsAsText();
    // The likeliest other text, whether or not it reads as text: a short
    // text may be nearly as likely in a charset whose letters its language
    // writes rarely. One letter outside ASCII (two pairs) tells little: it
    // must tell twice as clearly.
    const Single* second = nullptr;
    for (std::size_t i = 1; i < singles_.size(); ++i)
        if (!second || singles_[i].score.likelihood > second->score.likelihood)
            second = &singles_[i];
    const bool clear =
        plausible && (!second || first->score.likelihood - second->score.likelihood >=
                                     kClearMargin * (first->score.judged > 2 ? 1 : 2));
    // Letters enough to stand against Japanese evidence: many, or a few
    // lower-case ones that go together as the language's do (казати, not
    // БВГДЕ for ｱｲｳｴｵ).
    const bool fluent =
        clear && first->score.odd == 0 && first->score.lowercase >= 2 &&
        first->score.likelihood >= kFluentPair * static_cast<double>(first->score.judged);
    const bool letters = clear && (first->score.judged >= kFewPairs || fluent);
    const bool manyLetters = letters && first->score.odd == 0 && first->score.lowercase >= 2;

    // Korean and Chinese that the detector could not name: a reading in
    // their encodings made of the characters they write most.
    ReadEastAsian();
    if (!eastAsian_.empty()) {
        if (eastAsian_.size() == 1 && !fair && !letters)
            return eastAsian_.front();
        reason = Named(eastAsian_.front().charset) + " とも " +
                 (eastAsian_.size() > 1 ? Named(eastAsian_[1].charset)
                  : fair                ? Named(best_->choice.charset)
                                        : Named(first->choice.charset)) +
                 " とも読めます";
        return std::nullopt;
    }
    // A few everyday kanji read as capitals of another script (山田太郎 as
    // ЛГХФТРЯК in ISO-8859-5) are taken as the Japanese they are likelier
    // to be; so are an everyday kanji or a half-width word against a few
    // letters (1,200円 as 1,200Й~ in IBM866).
    if ((fair && !manyLetters) || (some && !letters))
        return best_->choice;
    if (clear)
        return first->choice;
    if (best_ && !plausible)
        return best_->choice;

    if (tie_)
        reason = "Shift_JIS とも EUC-JP とも読めます";
    else if (plausible && best_)
        reason = Named(first->choice.charset) + " とも " + Named(best_->choice.charset) +
                 " とも読めます";
    else if (plausible && second)
        reason = Named(first->choice.charset) + " とも " + Named(second->choice.charset) +
                 " とも読めます";
    else
        reason = "UTF-8 でも Shift_JIS でも EUC-JP でも読めません";
    return std::nullopt;
}

} // namespace

std::optional<std::string> TextCodec::TryRead(const std::string& charset,
                                              std::string_view content) {
    // As ReadExactly, without throwing where it so often fails: most bytes
    // do not read in most charsets tried.
    if (const DoubleByteTable* table = FastTableFor(charset))
        return table->TryDecode(content);
    IconvConverter& reader = Converter("UTF-8", charset);
    IconvConverter& writer = Converter(charset, "UTF-8");
    if (!reader.opened() || !writer.opened())
        return std::nullopt;
    std::optional<std::string> text = reader.TryConvert(content);
    if (!text)
        return std::nullopt;
    try {
        writer.ExpectConversion(*text, content);
    } catch (const EConversionError&) {
        return std::nullopt;
    }
    return text;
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
    const bool whole = content.size() <= kWholeEvidence;
    const std::vector<std::string_view> pieces =
        Pieces(content, whole ? kWholeEvidence : kSpreadEvidence, kPieces);
    // A large file with no place to cut it (no line break, space or
    // punctuation) is judged whole.
    const bool spread = !whole && !pieces.empty();
    std::string joined;
    if (spread)
        for (const std::string_view piece : pieces)
            joined += piece;
    std::string reason;
    std::optional<Choice> choice =
        Readings(*this, content, spread ? std::string_view(joined) : content).Decide(reason);
    if (!choice)
        throw ESkippedFile(reason, path);
    if (!spread) {
        content = std::move(choice->text);
    } else if (!choice->charset.empty()) {
        // The pieces read; the whole file must too.
        std::optional<std::string> text = TryRead(choice->charset, content);
        if (!text)
            throw ESkippedFile(Named(choice->charset) + " として読めない箇所があります", path);
        content = std::move(*text);
    }
    return {choice->charset, {}};
}

} // namespace quillswap
