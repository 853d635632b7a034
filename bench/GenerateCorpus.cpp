// Writes a benchmark corpus: `count` files of exactly `size` bytes each, of
// UTF-8 text mixing English words, ISO dates and Japanese words, one line of
// 60 to 120 bytes (its LF included) after another. Given a CHARSET, each
// file is that same text converted by iconv (so no longer `size` bytes).
//
// The output depends only on the arguments: the generator is seeded from a
// fixed seed and the file's number, and uses no library distribution whose
// results could change between standard libraries.
//
// With --folders N, the files are spread over N subfolders (part-00 …) of
// FOLDER, in runs of consecutive numbers, each file as it would be without.
//
// With --mark N, the first line of every Nth file (numbers 0, N, 2N …) is
// replaced by one of the same length that begins with the marker
// "MARK-dddd" (the file's number) and goes on in lowercase ASCII letters:
// a token no other line holds, for a rule that matches in few files. The
// other files, and the other lines, are as they would be without.
//
// Usage: quillswap-bench-corpus [--folders N] [--mark N] FOLDER COUNT SIZE [CHARSET]
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

constexpr uint64_t kSeed = 0x5155494c4c535741; // fixed: the corpus never changes
constexpr std::size_t kMinLine = 60;
constexpr std::size_t kMaxLine = 120;

// SplitMix64: small, fast, and the same sequence everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    // A number in [low, high].
    std::size_t Between(std::size_t low, std::size_t high) {
        return low + static_cast<std::size_t>(Next() % (high - low + 1));
    }

private:
    uint64_t state_;
};

// "colour" and "color" in several spellings, near misses of both, and words
// that share their first letters, so that the second rule has work and
// false starts.
constexpr std::string_view kEnglish[] = {
    "the",     "of",      "and",     "to",       "in",     "report",  "meeting", "colour",
    "color",   "Colour",  "colours", "colorful", "cola",   "collar",  "column",  "code",
    "quick",   "brown",   "fox",     "jumps",    "over",   "lazy",    "dog",     "schedule",
    "budget",  "project", "review",  "minutes",  "office", "travel",  "station", "weather",
    "journal", "archive", "summary", "draft",    "final",  "version", "page",    "chapter",
    "London",  "Kyoto",   "is",      "was",      "will",   "be",      "on",      "at",
    "for",     "with",    "from",    "by",       "about",  "after",   "before",  "during",
};

constexpr std::string_view kJapanese[] = {
    "東京",   "大阪", "京都",   "東京都", "東京駅", "東北", "北京",     "会議",
    "報告書", "予定", "日本語", "天気",   "山田",   "田中", "株式会社", "出張",
    "資料",   "確認", "東",     "京",     "今日",   "明日", "議事録",   "横浜",
};

void AppendDate(std::string& out, Random& random) {
    char date[16];
    std::snprintf(date, sizeof date, "%04zu-%02zu-%02zu", random.Between(1900, 2099),
                  random.Between(1, 12), random.Between(1, 28));
    out += date;
}

// Numbers that start like a date and are not one.
void AppendNearDate(std::string& out, Random& random) {
    char text[24];
    switch (random.Between(0, 2)) {
    case 0:
        std::snprintf(text, sizeof text, "%04zu-%02zu", random.Between(1900, 2099),
                      random.Between(1, 12));
        break;
    case 1:
        std::snprintf(text, sizeof text, "%zu", random.Between(0, 999'999));
        break;
    default:
        std::snprintf(text, sizeof text, "%02zu:%02zu", random.Between(0, 23),
                      random.Between(0, 59));
        break;
    }
    out += text;
}

std::string NextToken(Random& random) {
    std::string token;
    std::size_t roll = random.Between(0, 99);
    if (roll < 8)
        AppendDate(token, random);
    else if (roll < 12)
        AppendNearDate(token, random);
    else if (roll < 40)
        token = kJapanese[random.Between(0, std::size(kJapanese) - 1)];
    else
        token = kEnglish[random.Between(0, std::size(kEnglish) - 1)];
    return token;
}

// Appends one line of exactly `length` bytes, its LF included.
void AppendLine(std::string& out, std::size_t length, Random& random) {
    const std::size_t start = out.size();
    const std::size_t end = start + length - 1; // where the LF goes
    for (;;) {
        std::string token = NextToken(random);
        std::size_t separator = out.size() == start ? 0 : 1;
        if (out.size() + separator + token.size() > end)
            break;
        if (separator)
            out += ' ';
        out += token;
    }
    // Fill the rest with ASCII so that the length is exact whatever the
    // multibyte words left over.
    if (out.size() + 1 == end)
        out += '.';
    else if (out.size() < end)
        out += out.size() == start ? 'x' : ' ';
    while (out.size() < end)
        out += static_cast<char>('a' + random.Between(0, 25));
    out += '\n';
}

// Replaces the first line of `content` by one of the same length holding
// the marker of file `number` and lowercase letters after it.
void PlantMarker(std::string& content, std::size_t number) {
    const std::size_t end = content.find('\n'); // at least kMinLine - 1
    char marker[32];
    const int length = std::snprintf(marker, sizeof marker, "MARK-%04zu ", number);
    Random random(kSeed ^ ~number);
    for (std::size_t i = 0; i < end; ++i)
        content[i] = i < static_cast<std::size_t>(length)
                         ? marker[i]
                         : static_cast<char>('a' + random.Between(0, 25));
}

std::string FileContent(std::size_t number, std::size_t size) {
    Random random(kSeed ^ (number * 0x100000001b3));
    std::string content;
    content.reserve(size);
    std::size_t left = size;
    while (left > kMaxLine) {
        // Never leave less than one shortest line for the end.
        std::size_t length = random.Between(kMinLine, std::min(kMaxLine, left - kMinLine));
        AppendLine(content, length, random);
        left -= length;
    }
    if (left > 0)
        AppendLine(content, left, random);
    return content;
}

// `text` in `charset`, or "" when it does not convert.
std::string Convert(const std::string& text, const char* charset) {
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Every charset the benchmark uses needs at most four bytes a character.
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const bool converted =
        ::iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
        ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    out.resize(converted ? out.size() - outLeft : 0);
    return out;
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

} // namespace

bool MakeFolder(const std::string& folder, const char* program) {
    if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    std::fprintf(stderr, "%s: cannot create %s: %s\n", program, folder.c_str(),
                 std::strerror(errno));
    return false;
}

int main(int argc, char** argv) {
    const char* program = argv[0];
    std::size_t folders = 0;
    std::size_t markEvery = 0;
    while (argc >= 3 &&
           (std::string_view(argv[1]) == "--folders" || std::string_view(argv[1]) == "--mark")) {
        (std::string_view(argv[1]) == "--folders" ? folders : markEvery) =
            std::strtoull(argv[2], nullptr, 10);
        argc -= 2;
        argv += 2;
        argv[0] = const_cast<char*>(program);
    }
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s [--folders N] [--mark N] FOLDER COUNT SIZE [CHARSET]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t count = std::strtoull(argv[2], nullptr, 10);
    const std::size_t size = std::strtoull(argv[3], nullptr, 10);
    if (count == 0 || size < kMinLine) {
        std::fprintf(stderr, "%s: COUNT must be positive and SIZE at least %zu\n", argv[0],
                     kMinLine);
        return 2;
    }
    if (!MakeFolder(folder, program))
        return 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::string path = folder;
        if (folders > 0) {
            char part[32];
            std::snprintf(part, sizeof part, "/part-%02zu", i * folders / count);
            path += part;
            if (!MakeFolder(path, program))
                return 1;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/text-%04zu.txt", i);
        path += name;
        std::string content = FileContent(i, size);
        if (markEvery > 0 && i % markEvery == 0)
            PlantMarker(content, i);
        if (argc == 5) {
            content = Convert(content, argv[4]);
            if (content.empty()) {
                std::fprintf(stderr, "%s: cannot convert the text to %s\n", argv[0], argv[4]);
                return 1;
            }
        }
        if (!WriteFile(path, content)) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], path.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
