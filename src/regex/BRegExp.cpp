#include "regex/BRegExp.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <pcre2.h>
#include <vector>

namespace quillswap {
namespace {

// Generous for real texts, small enough that a runaway pattern ends in
// well under a second instead of hanging the run.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 512 * 1024;
constexpr std::size_t kJitStackMax = 8 * 1024 * 1024;

struct CodeFree {
    void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context* context) const noexcept {
        pcre2_match_context_free(context);
    }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack* stack) const noexcept { pcre2_jit_stack_free(stack); }
};

std::string LibraryMessage(int code) {
    PCRE2_UCHAR buffer[256];
    int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0)
        return "PCRE2 error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// The pieces of a command, with the quoting of the delimiter and of the
// single quote already undone.
struct ParsedCommand {
    std::string pattern;
    std::string replacement;
    bool caseless = false;
};

// Returns the position of the next '/' at or after `from` that no backslash
// escapes, or npos.
std::size_t FindDelimiter(std::string_view command, std::size_t from) {
    for (std::size_t i = from; i < command.size(); ++i) {
        if (command[i] == '\\')
            ++i;
        else if (command[i] == '/')
            return i;
    }
    return std::string_view::npos;
}

// Turns "\/" and "\'" back into "/" and "'"; every other escape stays as
// written, for the pattern compiler or the replacement expander to read.
std::string Unquote(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[i + 1];
            if (next != '/' && next != '\'')
                result += '\\';
            result += next;
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

ParsedCommand Parse(std::string_view command) {
    if (command.substr(0, 2) != "s/")
        throw EBRegExpError("invalid command: it does not begin with \"s/\"");
    std::size_t patternEnd = FindDelimiter(command, 2);
    if (patternEnd == std::string_view::npos)
        throw EBRegExpError("invalid command: no closing \"/\" after the pattern");
    std::size_t replacementEnd = FindDelimiter(command, patternEnd + 1);
    if (replacementEnd == std::string_view::npos)
        throw EBRegExpError("invalid command: no closing \"/\" after the replacement");
    std::string_view flags = command.substr(replacementEnd + 1);
    if (flags != "g" && flags != "ig")
        throw EBRegExpError("invalid command: unknown flags \"" + std::string(flags) +
                            "\" after the replacement (expected \"g\" or \"ig\")");
    return ParsedCommand{Unquote(command.substr(2, patternEnd - 2)),
                         Unquote(command.substr(patternEnd + 1, replacementEnd - patternEnd - 1)),
                         flags == "ig"};
}

// A replacement, read once into a list of steps.
struct Step {
    enum Kind : uint8_t {
        Literal,   // literal bytes: offset and length into the literal pool
        Group,     // capture group `number`; 0 is the whole match
        Prematch,  // $`
        Postmatch, // $'
        UpperNext, // \u
        LowerNext, // \l
        UpperOn,   // \U
        LowerOn,   // \L
        CaseOff,   // \E
    };
    Kind kind;
    uint32_t number = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
};

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint32_t HexValue(char c) {
    if (c <= '9')
        return static_cast<uint32_t>(c - '0');
    return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class ReplacementBuilder {
public:
    ReplacementBuilder(std::vector<Step>& steps, std::string& pool) : steps_(steps), pool_(pool) {}

    void Byte(char c) {
        if (steps_.empty() || steps_.back().kind != Step::Literal ||
            steps_.back().offset + steps_.back().length != pool_.size())
            steps_.push_back(Step{Step::Literal, 0, pool_.size(), 0});
        pool_ += c;
        ++steps_.back().length;
    }
    void Bytes(std::string_view bytes) {
        for (char c : bytes)
            Byte(c);
    }
    void Add(Step::Kind kind, uint32_t number = 0) { steps_.push_back(Step{kind, number}); }

private:
    std::vector<Step>& steps_;
    std::string& pool_;
};

// Reads the digits at `pos`; leaves `pos` after them. Saturates so that an
// absurd group number simply refers to no group.
uint32_t ReadNumber(std::string_view text, std::size_t& pos) {
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[pos] - '0'), 1'000'000);
        ++pos;
    }
    return value;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A replacement as long as its match: it starts `gap` bytes after the end of
// the previous one (or after the start of the text), and its `length` bytes
// follow those of the previous one in the patch bytes.
struct Patch {
    uint32_t gap;
    uint32_t length;
};

// memcpy for the few bytes of a typical group or literal, without a call.
inline void CopyBytes(char* to, const char* from, std::size_t n) noexcept {
    if (n > 16) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Bytes appended one piece after another: the replacements waiting to be
// written over their matches. Appending a few bytes costs no call.
class ByteBuffer {
public:
    void Clear() noexcept { size_ = 0; }
    std::size_t Size() const noexcept { return size_; }
    const char* Data() const noexcept { return data_.get(); }
    void Append(const char* bytes, std::size_t n) {
        if (capacity_ - size_ < n)
            Grow(n);
        CopyBytes(data_.get() + size_, bytes, n);
        size_ += n;
    }

private:
    void Grow(std::size_t n) {
        const std::size_t capacity = std::max({capacity_ * 2, size_ + n, std::size_t{4096}});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (size_ != 0)
            std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Gives a std::string the ByteBuffer's Append.
struct StringSink {
    std::string& text;
    void Append(const char* bytes, std::size_t n) { text.append(bytes, n); }
};

} // namespace

struct TBRegExp::Context {
    std::unique_ptr<pcre2_match_context, MatchContextFree> match;
    std::unique_ptr<pcre2_jit_stack, JitStackFree> jitStack;
    // Where Subst builds a result of another length than the text; swapped
    // with the text afterwards, so that the text's old buffer serves the next
    // command. A large file then costs two buffers for the whole run instead
    // of a fresh one per command, whose pages the kernel would have to map
    // and clear again each time.
    std::string spare;
    // Replacements of the current Subst that wait to be written over their
    // matches, and their bytes, one after another; kept for reuse like `spare`.
    std::vector<Patch> patches;
    ByteBuffer patchBytes;
    // A replacement with case changes, before it is copied where it belongs.
    std::string cased;
};

struct TBRegExp::Compiled {
    std::unique_ptr<pcre2_code, CodeFree> code;
    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData;
    bool jit = false;
    std::vector<Step> steps;
    std::string pool;
    bool changesCase = false;

    // Appends the replacement for the match that `ovector` describes in
    // `text` to `sink` (a ByteBuffer or a StringSink); `cased` is scratch room.
    template <typename Sink>
    void AppendReplacement(std::string_view text, const PCRE2_SIZE* ovector, uint32_t pairs,
                           Sink& sink, std::string& cased) const;

    // Reads the replacement syntax of Perl's s///.
    void ReadReplacement(std::string_view text) {
        ReplacementBuilder out(steps, pool);
        std::size_t i = 0;
        while (i < text.size()) {
            char c = text[i++];
            if (c == '\\' && i < text.size()) {
                ReadEscape(text, i, out);
            } else if (c == '$' && i < text.size()) {
                ReadDollar(text, i, out);
            } else {
                out.Byte(c);
            }
        }
        for (const Step& step : steps)
            changesCase |= step.kind >= Step::UpperNext;
    }

    void ReadEscape(std::string_view text, std::size_t& i, ReplacementBuilder& out) {
        char c = text[i++];
        switch (c) {
        case 'n':
            return out.Byte('\n');
        case 't':
            return out.Byte('\t');
        case 'r':
            return out.Byte('\r');
        case 'f':
            return out.Byte('\f');
        case 'e':
            return out.Byte('\x1b');
        case 'a':
            return out.Byte('\a');
        case '0':
            return out.Byte('\0');
        case 'u':
            return out.Add(Step::UpperNext);
        case 'l':
            return out.Add(Step::LowerNext);
        case 'U':
            return out.Add(Step::UpperOn);
        case 'L':
            return out.Add(Step::LowerOn);
        case 'E':
            return out.Add(Step::CaseOff);
        case 'x':
            return ReadHex(text, i, out);
        default:
            if (c >= '1' && c <= '9')
                return out.Add(Step::Group, static_cast<uint32_t>(c - '0'));
            return out.Byte(c);
        }
    }

    // \xHH gives that byte; \x{H...} gives the character of that code point in UTF-8.
    static void ReadHex(std::string_view text, std::size_t& i, ReplacementBuilder& out) {
        if (i < text.size() && text[i] == '{') {
            std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                uint32_t code = 0;
                for (std::size_t k = i + 1; k < close; ++k) {
                    if (IsHex(text[k]))
                        code = std::min<uint32_t>(code * 16 + HexValue(text[k]), 0x10FFFF);
                }
                std::string bytes;
                AppendUtf8(bytes, code);
                out.Bytes(bytes);
                i = close + 1;
                return;
            }
        }
        uint32_t value = 0;
        for (int digits = 0; digits < 2 && i < text.size() && IsHex(text[i]); ++digits)
            value = value * 16 + HexValue(text[i++]);
        out.Byte(static_cast<char>(value));
    }

    void ReadDollar(std::string_view text, std::size_t& i, ReplacementBuilder& out) {
        char c = text[i];
        if (c == '&') {
            ++i;
            out.Add(Step::Group, 0);
        } else if (c == '`') {
            ++i;
            out.Add(Step::Prematch);
        } else if (c == '\'') {
            ++i;
            out.Add(Step::Postmatch);
        } else if (c >= '1' && c <= '9') {
            out.Add(Step::Group, ReadNumber(text, i));
        } else if (c == '{' && i + 1 < text.size() && IsDigit(text[i + 1])) {
            std::size_t pos = i + 1;
            uint32_t number = ReadNumber(text, pos);
            if (pos < text.size() && text[pos] == '}') {
                out.Add(Step::Group, number);
                i = pos + 1;
            } else {
                out.Byte('$');
            }
        } else if (c == '+' && text.substr(i, 2) == "+{") {
            std::size_t close = text.find('}', i + 2);
            if (close == std::string_view::npos)
                return out.Byte('$');
            std::string name(text.substr(i + 2, close - i - 2));
            int number = pcre2_substring_number_from_name(
                code.get(), reinterpret_cast<PCRE2_SPTR>(name.c_str()));
            // An unknown name refers to no group and gives nothing, as in Perl.
            out.Add(Step::Group, number > 0 ? static_cast<uint32_t>(number) : UINT32_MAX);
            i = close + 1;
        } else {
            out.Byte('$');
        }
    }
};

TBRegExp::TBRegExp() : context_(std::make_unique<Context>()) {
    context_->match.reset(pcre2_match_context_create(nullptr));
    if (!context_->match)
        throw std::bad_alloc();
    pcre2_set_match_limit(context_->match.get(), kMatchLimit);
    pcre2_set_depth_limit(context_->match.get(), kDepthLimit);
    pcre2_set_heap_limit(context_->match.get(), kHeapLimitKiB);
    context_->jitStack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    if (context_->jitStack)
        pcre2_jit_stack_assign(context_->match.get(), nullptr, context_->jitStack.get());
}

TBRegExp::~TBRegExp() = default;

void TBRegExp::Compile(std::string_view command) {
    Lookup(command);
}

TBRegExp::Compiled& TBRegExp::Lookup(std::string_view command) {
    std::string key(command);
    if (auto found = commands_.find(key); found != commands_.end())
        return *found->second;

    ParsedCommand parsed = Parse(command);
    auto compiled = std::make_unique<Compiled>();
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (parsed.caseless)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(parsed.pattern.data()),
                                       parsed.pattern.size(), options, &error, &offset, nullptr));
    if (!compiled->code)
        throw EBRegExpError("error in the pattern at offset " + std::to_string(offset) + ": " +
                            LibraryMessage(error));
    compiled->jit = pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE) == 0;
    compiled->matchData.reset(pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
    if (!compiled->matchData)
        throw std::bad_alloc();
    compiled->ReadReplacement(parsed.replacement);
    return *commands_.emplace(std::move(key), std::move(compiled)).first->second;
}

std::size_t TBRegExp::ResultLimit(std::size_t inputSize) {
    constexpr std::size_t kFloor = std::size_t{256} << 20;
    return std::max(kFloor, inputSize > SIZE_MAX / 64 ? SIZE_MAX : inputSize * 64);
}

namespace {

char ToUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
char ToLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Appends text under the case changes of \u \l \U \L \E. Case is changed for
// ASCII letters; other characters pass as they are.
struct CaseWriter {
    std::string& out;
    Step::Kind mode = Step::CaseOff;
    Step::Kind next = Step::CaseOff;

    void Append(std::string_view piece) {
        if (mode == Step::CaseOff && next == Step::CaseOff) {
            out.append(piece);
            return;
        }
        for (std::size_t i = 0; i < piece.size(); ++i) {
            char c = piece[i];
            Step::Kind apply = next != Step::CaseOff ? next : mode;
            if (next != Step::CaseOff) {
                next = Step::CaseOff;
                // The one-letter change takes the whole character; a multibyte
                // character has no ASCII case and passes unchanged.
                if (static_cast<unsigned char>(c) >= 0x80) {
                    std::size_t end = i + 1;
                    while (end < piece.size() &&
                           (static_cast<unsigned char>(piece[end]) & 0xC0) == 0x80)
                        ++end;
                    for (; i < end; ++i)
                        out += mode == Step::UpperOn   ? ToUpper(piece[i])
                               : mode == Step::LowerOn ? ToLower(piece[i])
                                                       : piece[i];
                    --i;
                    continue;
                }
            }
            out += apply == Step::UpperOn || apply == Step::UpperNext   ? ToUpper(c)
                   : apply == Step::LowerOn || apply == Step::LowerNext ? ToLower(c)
                                                                        : c;
        }
    }
};

} // namespace

template <typename Sink>
void TBRegExp::Compiled::AppendReplacement(std::string_view text, const PCRE2_SIZE* ovector,
                                           uint32_t pairs, Sink& sink, std::string& cased) const {
    const std::size_t begin = ovector[0];
    const std::size_t end = ovector[1];
    auto piece = [&](const Step& step) -> std::string_view {
        switch (step.kind) {
        case Step::Literal:
            return std::string_view(pool).substr(step.offset, step.length);
        case Step::Group:
            if (step.number >= pairs || ovector[2 * step.number] == PCRE2_UNSET)
                return {};
            return text.substr(ovector[2 * step.number],
                               ovector[2 * step.number + 1] - ovector[2 * step.number]);
        case Step::Prematch:
            return text.substr(0, begin);
        case Step::Postmatch:
            return text.substr(end);
        default:
            return {};
        }
    };
    if (!changesCase) {
        for (const Step& step : steps) {
            const std::string_view bytes = piece(step);
            sink.Append(bytes.data(), bytes.size());
        }
        return;
    }
    cased.clear();
    CaseWriter writer{cased};
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::UpperNext:
        case Step::LowerNext:
            writer.next = step.kind;
            break;
        case Step::UpperOn:
        case Step::LowerOn:
        case Step::CaseOff:
            writer.mode = step.kind;
            break;
        default:
            writer.Append(piece(step));
            break;
        }
    }
    sink.Append(cased.data(), cased.size());
}

bool TBRegExp::Subst(std::string_view command, std::string& text) {
    if (text.empty())
        return false;
    Compiled& compiled = Lookup(command);
    pcre2_code* code = compiled.code.get();
    pcre2_match_data* data = compiled.matchData.get();
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const std::size_t length = text.size();
    const std::size_t limit = ResultLimit(length);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const uint32_t pairs = pcre2_get_ovector_count(data);

    // While every replacement is as long as its match, the result is the
    // text with the replacements written over their matches: they wait in
    // `patches` and are written at the end, so that matching still sees the
    // text as it was and the text between matches is never copied. The first
    // replacement of another length, or patches outgrowing a quarter of the
    // text, turn to building the result in `out` instead.
    std::vector<Patch>& patches = context_->patches;
    ByteBuffer& patchBytes = context_->patchBytes;
    StringSink outSink{context_->spare};
    std::string& out = context_->spare;
    patches.clear();
    patchBytes.Clear();
    out.clear();
    const std::size_t patchBudget = length / 4 + 4096;
    bool inPlace = true;
    std::size_t copied = 0; // text before this offset is already in `out` or patched
    std::size_t start = 0;
    uint32_t options = 0;
    bool matched = false;
    while (start <= length) {
        int rc = compiled.jit ? pcre2_jit_match(code, subject, length, start, options, data,
                                                context_->match.get())
                              : pcre2_match(code, subject, length, start, options, data,
                                            context_->match.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
                rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT)
                throw EBRegExpError(
                    "match limit exceeded: the pattern backtracks too much on this text (" +
                    LibraryMessage(rc) + ")");
            throw EBRegExpError("match failed: " + LibraryMessage(rc));
        }
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        // \K can report an empty match where an empty one was excluded;
        // taking it would repeat forever.
        if (options != 0 && begin == end && end == start)
            break;
        matched = true;
        if (inPlace) {
            const std::size_t before = patchBytes.Size();
            compiled.AppendReplacement(text, ovector, pairs, patchBytes, context_->cased);
            const std::size_t produced = patchBytes.Size() - before;
            if (produced == end - begin && begin - copied <= UINT32_MAX && produced <= UINT32_MAX &&
                (patches.size() + 1) * sizeof(Patch) + patchBytes.Size() <= patchBudget) {
                patches.push_back(
                    Patch{static_cast<uint32_t>(begin - copied), static_cast<uint32_t>(produced)});
            } else {
                inPlace = false;
                // Room for some growth, so that a longer result is not
                // copied again on the way; a buffer kept from an earlier
                // command that is large enough serves as it is.
                if (out.capacity() < length + length / 8 + 64)
                    out.reserve(length + length / 8 + 64);
                std::size_t from = 0;
                const char* bytes = patchBytes.Data();
                for (const Patch& patch : patches) {
                    out.append(text, from, patch.gap);
                    out.append(bytes, patch.length);
                    from += patch.gap + patch.length;
                    bytes += patch.length;
                }
                out.append(text, copied, begin - copied);
                out.append(patchBytes.Data() + before, produced);
            }
        } else {
            out.append(text, copied, begin - copied);
            compiled.AppendReplacement(text, ovector, pairs, outSink, context_->cased);
        }
        if (out.size() > limit)
            throw EBRegExpError("the result of the substitution would exceed " +
                                std::to_string(limit) + " bytes");
        copied = end;
        // Perl's rule for empty matches: the match after an empty one may not
        // be empty at the same place.
        options = begin == end ? PCRE2_NOTEMPTY_ATSTART : 0;
        start = end;
    }
    if (!matched)
        return false;
    if (inPlace) {
        char* at = text.data();
        const char* bytes = patchBytes.Data();
        for (const Patch& patch : patches) {
            at += patch.gap;
            CopyBytes(at, bytes, patch.length);
            at += patch.length;
            bytes += patch.length;
        }
        return true;
    }
    out.append(text, copied);
    text.swap(out);
    return true;
}

} // namespace quillswap
