// How "auto" reads real text: translated messages in 29 languages
// (encoding/corpus, see SOURCES.md there), each in the encodings such texts
// are kept in, whole and in pieces down to a few bytes. A file read in a
// wrong encoding is the worst a run can do: the rules see other characters
// than the file holds, and the run says it went well. A file left alone is
// named to the user and is acceptable.
#include "encoding/Iconv.h"
#include "encoding/TextCodec.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quillswap {
namespace {

// An encoding a text is written in: iconv's name, and the byte-order mark
// put in front.
struct Label {
    // Shown in reports and looked up in kMainLabels. It differs from `charset` where a mark is put
    // in front, because iconv is given the plain name and writes no mark for it.
    const char* name;
    const char* charset;
    // A view of a literal, so copies of a Label stay valid. Empty when the text starts without a
    // mark.
    std::string_view bom;
};

const Label kUtf8{"UTF-8", "UTF-8", ""};
// The marks are given with their lengths because a view made from a bare pointer ends at the first
// NUL: the UTF-32LE mark would shrink to the two bytes of the UTF-16LE one, and the UTF-32BE mark
// to nothing.
const Label kJapanese[] = {
    {"CP932", "CP932", ""},
    {"EUC-JP", "EUC-JP", ""},
    {"ISO-2022-JP", "ISO-2022-JP", ""},
    {"UTF-16LE+BOM", "UTF-16LE", std::string_view("\xFF\xFE", 2)},
    {"UTF-16BE+BOM", "UTF-16BE", std::string_view("\xFE\xFF", 2)},
    {"UTF-32LE+BOM", "UTF-32LE", std::string_view("\xFF\xFE\x00\x00", 4)},
    {"UTF-32BE+BOM", "UTF-32BE", std::string_view("\x00\x00\xFE\xFF", 4)},
};
const Label kKorean[] = {{"EUC-KR", "EUC-KR", ""}, {"CP949", "CP949", ""}};
const Label kSimplifiedChinese[] = {{"GB18030", "GB18030", ""}, {"GBK", "GBK", ""}};
const Label kTraditionalChinese[] = {{"BIG5", "BIG5", ""}};
const Label kGreek[] = {{"ISO-8859-7", "ISO-8859-7", ""}, {"CP1253", "CP1253", ""}};
const Label kRussian[] = {{"CP1251", "CP1251", ""},
                          {"KOI8-R", "KOI8-R", ""},
                          {"ISO-8859-5", "ISO-8859-5", ""},
                          {"IBM866", "IBM866", ""}};
const Label kUkrainian[] = {{"CP1251", "CP1251", ""}, {"KOI8-U", "KOI8-U", ""}};
const Label kBulgarian[] = {{"CP1251", "CP1251", ""}};
const Label kWestern[] = {
    {"CP1252", "CP1252", ""}, {"ISO-8859-1", "ISO-8859-1", ""}, {"ISO-8859-15", "ISO-8859-15", ""}};
const Label kCentral[] = {{"CP1250", "CP1250", ""}, {"ISO-8859-2", "ISO-8859-2", ""}};
const Label kTurkish[] = {{"CP1254", "CP1254", ""}, {"ISO-8859-9", "ISO-8859-9", ""}};
const Label kBaltic[] = {{"CP1257", "CP1257", ""}, {"ISO-8859-13", "ISO-8859-13", ""}};
const Label kHebrew[] = {{"CP1255", "CP1255", ""}, {"ISO-8859-8", "ISO-8859-8", ""}};

// The encodings whose whole texts must be read, not left alone: those most
// files of their languages are in.
const std::set<std::string> kMainLabels = {
    "UTF-8",   "UTF-16LE+BOM", "UTF-16BE+BOM", "UTF-32LE+BOM", "UTF-32BE+BOM", "CP932",
    "EUC-JP",  "ISO-2022-JP",  "CP1252",       "CP1251",       "CP1250",       "EUC-KR",
    "GB18030", "GBK",          "BIG5",         "ISO-8859-7"};

struct Pair {
    std::string language;
    Label label;
};

// Each language is paired with the encodings of its group and then with UTF-8. Japanese gives 7 +
// 1 = 8 pairs, the nine languages of kWestern 9 * 4 = 36, and all 29 languages together 101.
std::vector<Pair> Pairs() {
    std::vector<Pair> pairs;
    // `labels` is taken by reference so that an array keeps its length; taken by value it would
    // become a pointer, which the inner loop could not walk.
    auto add = [&](std::initializer_list<const char*> languages, const auto& labels) {
        for (const char* language : languages) {
            for (const Label& label : labels)
                pairs.push_back({language, label});
            pairs.push_back({language, kUtf8});
        }
    };
    add({"ja"}, kJapanese);
    add({"ko"}, kKorean);
    add({"zh_CN"}, kSimplifiedChinese);
    add({"zh_TW"}, kTraditionalChinese);
    add({"el"}, kGreek);
    add({"ru"}, kRussian);
    add({"uk"}, kUkrainian);
    add({"bg"}, kBulgarian);
    add({"de", "fr", "es", "it", "pt", "sv", "da", "nl", "fi"}, kWestern);
    add({"cs", "pl", "hu", "sk", "sl", "hr", "ro"}, kCentral);
    add({"tr"}, kTurkish);
    add({"lt", "lv", "et"}, kBaltic);
    add({"he"}, kHebrew);
    return pairs;
}

std::string Source(const std::string& language) {
    const std::string path = std::string(ENCODING_CORPUS) + "/" + language + ".txt";
    // Opened as binary so that line ends reach the cases as they are stored.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // One check covers a file that does not open and one that is too short to cut pieces from. It
    // marks the test as failed but does not stop it.
    EXPECT_TRUE(in.is_open() && text.str().size() > 3000) << "no corpus text " << path;
    return text.str();
}

// One file to read: `bytes` should be read as `expected`.
struct Case {
    // `label` is Label::name, and `name` tells the piece within the pair: "whole", "first 3 lines"
    // or "slice 7".
    std::string language, label, name;
    std::string expected, bytes;
};

// Continuation bytes of UTF-8 have the form 10xxxxxx. In "é", C3 & C0 is C0, a start, while A9 &
// C0 is 80, not one. A position at or past the end counts as a start, which is what ends the loops
// that step forward.
bool StartsCharacter(const std::string& text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool IsAscii(const std::string& text) {
    // The bytes are taken as unsigned: where plain char is signed, a byte such as C3 is negative
    // and would pass for ASCII.
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// A seed of its own for each pair, so that the slices of one pair do not
// change when pairs are added.
std::uint32_t Seed(const std::string& key) {
    // This is the 32-bit FNV-1a hash, relying on unsigned overflow to wrap. Unlike std::hash,
    // whose values are left to the library, it gives a pair the same seed everywhere.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : key)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// With the whole text and three beginnings this makes 40 cases a pair, so 101 pairs give 4040. At
// 35 slices there would be 3939, under the 4000 that NoTextIsReadWrong asks for.
constexpr int kSlices = 36;
// Both bounds are inclusive and count converted bytes without the byte-order mark.
constexpr std::size_t kShortest = 5, kLongest = 200;

// The cases of one pair: its whole text first, then, unless `wholeOnly`, the
// rest.
void AddCases(const Pair& pair, const std::string& source, std::vector<Case>& cases,
              bool wholeOnly = false) {
    IconvConverter converter(pair.label.charset, "UTF-8");
    // ASSERT_TRUE returns from the function it stands in and so needs one that returns void, which
    // is why the cases go out through a parameter. The caller's loop goes on with the next pair.
    ASSERT_TRUE(converter.opened()) << "iconv does not know " << pair.label.charset;
    // The mark goes into the bytes but not into the expected text, so a reading is right only if
    // the codec takes the mark off.
    auto add = [&](const std::string& name, const std::string& text) {
        cases.push_back({pair.language, pair.label.name, name, text,
                         std::string(pair.label.bom) + converter.Convert(text)});
    };
    add("whole", source);
    if (wholeOnly)
        return;
    // Taken from the last case, so this has to come right after the whole text is added. It serves
    // below to turn converted bytes into bytes of the source.
    const std::size_t wholeBytes = cases.back().bytes.size() - pair.label.bom.size();
    for (std::size_t lines : {1, 3, 10}) {
        // `end` stands one past the last newline found, so a piece keeps its final newline and the
        // next search begins on the following line.
        std::size_t end = 0;
        for (std::size_t i = 0; i < lines && end < source.size(); ++i)
            end = source.find('\n', end) + 1;
        add("first " + std::to_string(lines) + (lines == 1 ? " line" : " lines"),
            source.substr(0, end));
    }
    // Pieces of 5 to 200 bytes once converted, cut between characters; one
    // that is all ASCII is taken only when twenty tries find no other.
    std::mt19937 random(Seed(pair.language + "/" + pair.label.name));
    for (int slice = 0; slice < kSlices; ++slice) {
        // Gives 5 to 200. The remainder is taken directly because the standard fixes the numbers
        // of mt19937 but not those of its distributions, which could cut other slices under
        // another library.
        const std::size_t wanted = kShortest + random() % (kLongest - kShortest + 1);
        std::string piece;
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::size_t begin = random() % source.size();
            while (!StartsCharacter(source, begin))
                ++begin;
            // Scales the wanted size by the ratio of the whole texts. With 9000 bytes of source
            // that convert to 6000, a wish for 100 takes 150 bytes of source. The product comes
            // before the division, or the ratio would be rounded down to a whole number.
            std::size_t end = std::min(source.size(), begin + wanted * source.size() / wholeBytes);
            while (!StartsCharacter(source, end))
                ++end;
            // Measured by converting, since the size does not follow from the source alone:
            // ISO-2022-JP also adds escape sequences wherever it changes character set.
            auto length = [&] {
                return converter.Convert(source.substr(begin, end - begin)).size();
            };
            // The ratio is only an average, so a piece can come out too long. Each pass drops one
            // whole character, since a cut inside one would not convert.
            while (end > begin + 1 && length() > kLongest)
                do
                    --end;
                while (!StartsCharacter(source, end));
            // The opposite case, growing by whole characters. It stops at the end of the source,
            // so the final size is checked once more after the case is added.
            while (end < source.size() && length() < kShortest)
                do
                    ++end;
                while (!StartsCharacter(source, end));
            piece = source.substr(begin, end - begin);
            if (!IsAscii(piece))
                break;
        }
        // After twenty attempts the last piece is used even if it is ASCII.
        add("slice " + std::to_string(slice), piece);
        const std::size_t size = cases.back().bytes.size() - pair.label.bom.size();
        EXPECT_TRUE(size >= kShortest && size <= kLongest)
            << pair.language << " " << pair.label.name << " slice " << slice << ": " << size;
    }
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    std::map<std::string, std::string> sources;
    for (const Pair& pair : Pairs()) {
        // try_emplace inserts an empty text only for a language not met before, so a corpus file
        // is read once however many pairs share it.
        auto [source, added] = sources.try_emplace(pair.language);
        if (added)
            source->second = Source(pair.language);
        AddCases(pair, source->second, cases);
    }
    return cases;
}

// Right means that the text equals the expected one byte for byte. Wrong covers both another text
// and an exception other than ESkippedFile.
enum class Kind { Right, Skipped, Wrong };

struct Reading {
    Kind kind;
    std::string taken; // the charset it was read in, or why it was not read
    // Left empty when nothing was decoded; Describe then leaves out the comparison.
    std::string text;
};

Reading Read(const Case& c) {
    TextCodec codec("auto");
    // Decode replaces the bytes with the text in place, so it works on a copy.
    std::string text = c.bytes;
    try {
        const FileEncoding encoding = codec.Decode("case.txt", text);
        // An empty charset is how the codec reports UTF-8.
        std::string taken = "read as " + (encoding.charset.empty() ? "UTF-8" : encoding.charset);
        if (!encoding.bom.empty())
            taken += "+BOM";
        // Only the text decides, not the charset found: a CP949 file read as EUC-KR is right if
        // the characters are the same.
        return {text == c.expected ? Kind::Right : Kind::Wrong, taken, text};
    } catch (const ESkippedFile& skipped) {
        // This handler has to stay above the general one, which would count a skipped file as
        // wrong.
        return {Kind::Skipped, std::string("skipped: ") + skipped.what(), {}};
    } catch (const std::exception& error) {
        return {Kind::Wrong, std::string("threw: ") + error.what(), {}};
    }
}

std::string Hex(const std::string& bytes) {
    std::ostringstream hex;
    // Unsigned again, or E8 could be widened to a negative int and print as ffffffe8. The width
    // has to be set for each byte because the stream drops it after one output.
    for (unsigned char c : bytes)
        hex << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
    return hex.str();
}

// `count` characters of `text` from byte `from` on, on one line.
std::string Head(const std::string& text, std::size_t from = 0, std::size_t count = 60) {
    std::string head;
    for (std::size_t i = from; i < text.size(); ++i) {
        // The character at `from` is not counted, so the loop breaks on reaching character `count`
        // + 1. With a count of 2, "abc" gives "ab": the count falls to 1 at b and to 0 at c.
        if (StartsCharacter(text, i) && i > from && --count == 0)
            break;
        // Control characters would break the report's lines or not show at all. A C1 control often
        // betrays a wrong single-byte reading: the CP1252 quote 93 read as ISO-8859-1 becomes C2
        // 93 and is shown as <c293>.
        if (text[i] == '\n')
            head += "\\n";
        else if (static_cast<unsigned char>(text[i]) < 0x20)
            head += '?';
        else if (text[i] == '\xC2' && i + 1 < text.size() &&
                 static_cast<unsigned char>(text[i + 1]) < 0xA0) // a C1 control
            head += "<" + Hex(text.substr(i, 2)) + ">", ++i;
        else
            head += text[i];
    }
    return head;
}

// Where `read` first differs from `expected`: a few characters before the
// first byte that differs.
std::size_t NearFirstDifference(const std::string& expected, const std::string& read) {
    std::size_t at = 0;
    while (at < expected.size() && at < read.size() && expected[at] == read[at])
        ++at;
    // Goes back up to 20 characters. Bytes before the difference are the same in both texts, so
    // the place found begins a character in each. A difference within the first 20 characters
    // gives 0.
    for (int before = 0; at > 0 && before < 20; ++before)
        do
            --at;
        while (at > 0 && !StartsCharacter(expected, at));
    return at;
}

std::string Describe(const Case& c, const Reading& reading) {
    std::ostringstream line;
    line << c.language << " " << c.label << " " << c.name << " (" << c.bytes.size()
         << " bytes): " << reading.taken << "\n    expected: " << Head(c.expected)
         << "\n    read:     " << Head(reading.text) << "\n";
    if (!reading.text.empty()) {
        const std::size_t near = NearFirstDifference(c.expected, reading.text);
        // At 0 the two beginnings printed above already show the difference.
        if (near > 0)
            line << "    from byte " << near << ":\n    expected: " << Head(c.expected, near)
                 << "\n    read:     " << Head(reading.text, near) << "\n";
    }
    if (c.bytes.size() <= 64)
        line << "    bytes:    " << Hex(c.bytes) << "\n";
    return line.str();
}

TEST(EncodingCorpus, NoTextIsReadWrong) {
    const std::vector<Case> cases = AllCases();
    ASSERT_GE(cases.size(), 4000u);
    struct Tally {
        // right, skipped and wrong add up to cases; ascii is counted apart from them, over the
        // same cases.
        std::size_t cases = 0, right = 0, skipped = 0, wrong = 0, ascii = 0;
    };
    std::map<std::string, Tally> tallies;
    std::vector<std::string> labels; // in the table's order
    Tally total;
    std::string wrongCases;
    for (const Case& c : cases) {
        const Reading reading = Read(c);
        // Has to come before the lookup below, which creates the entry. The map sorts by name, so
        // the order of first appearance is kept in `labels`.
        if (!tallies.contains(c.label))
            labels.push_back(c.label);
        for (Tally* tally : {&tallies[c.label], &total}) {
            ++tally->cases;
            // Judged by the expected text, because the bytes of UTF-16 or ISO-2022-JP say little
            // about whether the text is ASCII.
            tally->ascii += IsAscii(c.expected);
            ++(reading.kind == Kind::Right     ? tally->right
               : reading.kind == Kind::Skipped ? tally->skipped
                                               : tally->wrong);
        }
        if (reading.kind == Kind::Wrong)
            wrongCases += Describe(c, reading);
    }
    std::ostringstream table;
    table << std::left << std::setw(14) << "label" << std::right << std::setw(7) << "cases"
          << std::setw(7) << "right" << std::setw(9) << "skipped" << std::setw(7) << "wrong"
          << std::setw(7) << "ascii"
          << "\n";
    // Added after the loop, so that the totals form the last row.
    labels.push_back("all");
    tallies["all"] = total;
    for (const std::string& label : labels) {
        const Tally& t = tallies[label];
        table << std::left << std::setw(14) << label << std::right << std::setw(7) << t.cases
              << std::setw(7) << t.right << std::setw(9) << t.skipped << std::setw(7) << t.wrong
              << std::setw(7) << t.ascii << "\n";
    }
    // Printed when the test passes too, since a growing number of skipped cases fails nothing
    // here.
    std::cout << table.str() << (wrongCases.empty() ? "" : "Read wrong:\n") << wrongCases;
    EXPECT_EQ(total.wrong, 0u) << total.wrong << " of " << total.cases
                               << " cases read wrong (listed above)\n"
                               << table.str();
}

TEST(EncodingCorpus, WholeTextsOfTheMainEncodingsAreRead) {
    std::vector<Case> cases;
    std::map<std::string, std::string> sources;
    for (const Pair& pair : Pairs()) {
        // Leaves 60 pairs: UTF-8 for the 29 languages and 31 others. Turkish, the Baltic languages
        // and Hebrew are represented by UTF-8 alone.
        if (!kMainLabels.contains(pair.label.name))
            continue;
        auto [source, added] = sources.try_emplace(pair.language);
        if (added)
            source->second = Source(pair.language);
        AddCases(pair, source->second, cases, true);
    }
    ASSERT_GE(cases.size(), 40u);
    std::string failed;
    for (const Case& c : cases) {
        const Reading reading = Read(c);
        // Stricter than the test above: a skipped text fails here as well.
        if (reading.kind != Kind::Right)
            failed += Describe(c, reading);
    }
    std::cout << cases.size() << " whole texts in their main encodings\n";
    EXPECT_TRUE(failed.empty()) << "not read right:\n" << failed;
}

} // namespace
} // namespace quillswap
