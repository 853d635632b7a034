#include "regex/BRegExp.h"

#include "encoding/Utf8Scan.h"
#include "platform/HugePages.h"
#include "regex/EngineMessages.h"
#include "regex/KeepCase.h"
#include "regex/LineBreaks.h"
#include "regex/LineLocal.h"
#include "regex/PerlSyntax.h"
#include "regex/Replacement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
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

// PCRE2 counts its match limit afresh at each start position, so a pattern
// that backtracks a little less than the limit at every position of a file
// goes on for hours. A match is therefore first tried with this much smaller
// limit, which costs nothing where no position needs more; a search that
// passes it is taken over by a copy of the pattern with a callout at its
// start, called at each start position, where the budget and the cancel
// flag are checked, with the full limit per position.
constexpr uint32_t kQuickMatchLimit = 1'000;
// The start positions that the copy with the callout covers before the
// quick pattern takes over again, for patterns that are costly at a few
// places only.
constexpr std::size_t kWatchedSpan = 4096;
// Quick searches, and start positions of watched ones, between two looks at
// the clock; the cancel flag is read before each. A watched start position
// costs at most the full match limit, some tens of milliseconds.
constexpr unsigned kSearchesPerClockCheck = 4096;
constexpr unsigned kCalloutsPerClockCheck = 8;
// The time that matching one input may take: a floor for small files, and
// more in proportion for large ones, far above what real rules need.
constexpr std::chrono::milliseconds kBudgetFloor{3000};
constexpr std::chrono::milliseconds kBudgetPerMiB{5000};

// Buffers up to this size stay with the engine for the next text; larger
// ones, of a large file, go back once its commands are done.
constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

// The bytes that replacements as long as their matches, and their places,
// may take while they wait to be written over a text of `length` bytes.
constexpr std::size_t PatchBudget(std::size_t length) {
    return length / 4 + 4096;
}

// The room a result is built in: the text's length and some growth, so
// that a longer result is not copied again on the way.
constexpr std::size_t ResultRoom(std::size_t length) {
    return length + length / 8 + 64;
}

// What the callout answers, passed back by pcre2_match; below PCRE2's own codes.
constexpr int kCalloutCancelled = -1001;
constexpr int kCalloutOverBudget = -1002;
constexpr int kCalloutHandBack = -1003;

struct CompileContextFree {
    void operator()(pcre2_compile_context* context) const noexcept {
        pcre2_compile_context_free(context);
    }
};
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

// The pieces of a command, with the quoting of the delimiter and of the
// single quote already undone.
struct ParsedCommand {
    std::string pattern;
    std::string replacement;
    bool caseless = false;
    bool global = false;
    bool keepCase = false; // the flag K
    // The flags m, s and x, in the order given: put before the pattern as
    // (?msx), where the rewriting for Perl syntax and for CR LF texts sees
    // them as it sees the pattern's own.
    std::string inlineFlags;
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

// Whether `pattern` holds the escape \`letter` (a backslash before it that is
// itself escaped does not count).
bool HasEscape(std::string_view pattern, char letter) {
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (pattern[i + 1] == letter)
                return true;
            ++i;
        }
    }
    return false;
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
    ParsedCommand parsed;
    parsed.pattern = Unquote(command.substr(2, patternEnd - 2));
    parsed.replacement = Unquote(command.substr(patternEnd + 1, replacementEnd - patternEnd - 1));
    for (const char flag : command.substr(replacementEnd + 1)) {
        if (flag == 'g')
            parsed.global = true;
        else if (flag == 'i')
            parsed.caseless = true;
        else if (flag == 'K')
            parsed.keepCase = true;
        else if (flag == 'm' || flag == 's' || flag == 'x') {
            if (parsed.inlineFlags.find(flag) == std::string::npos)
                parsed.inlineFlags += flag;
        } else
            throw EBRegExpError("invalid command: unknown flag \"" + std::string(1, flag) +
                                "\" after the replacement (expected g, i, m, s or x)");
    }
    return parsed;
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
    std::size_t Capacity() const noexcept { return capacity_; }
    // Gives the memory back.
    void Release() noexcept {
        data_.reset();
        size_ = 0;
        capacity_ = 0;
    }
    const char* Data() const noexcept { return data_.get(); }
    char* Data() noexcept { return data_.get(); }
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

// Gives back the memory of the patches once it is more than a small text needs.
void ReleasePatches(std::vector<Patch>& patches, ByteBuffer& bytes) {
    if (bytes.Capacity() > kKeptBufferBytes ||
        patches.capacity() * sizeof(Patch) > kKeptBufferBytes) {
        bytes.Release();
        std::vector<Patch>().swap(patches);
    }
}

// Gives a std::string the ByteBuffer's Append.
struct StringSink {
    std::string& text;
    void Append(const char* bytes, std::size_t n) { text.append(bytes, n); }
};

} // namespace

// The processor time this thread has used. Matching time is counted so,
// so that a machine busy with other work does not cut a rule short.
std::chrono::nanoseconds ThreadTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What the callout of a watched search works with.
struct Watch {
    std::shared_ptr<const std::atomic<bool>> cancel;
    // The budget of the current input, counted from the first look at the
    // clock, which is then made the deadline (in ThreadTime): reading this
    // thread's clock is a system call, not made for inputs that need none.
    std::chrono::nanoseconds budget = std::chrono::nanoseconds::max();
    std::chrono::nanoseconds deadline = std::chrono::nanoseconds::max();
    bool started = false;
    std::size_t calloutAt = 0; // pattern_position of the callout put in front
    // Start positions from here on go back to the quick pattern.
    std::size_t watchedUntil = 0;
    std::size_t resumeAt = 0; // the start position handed back
    unsigned callsToClockCheck = kCalloutsPerClockCheck;
};

bool OverBudget(Watch& watch) noexcept {
    const std::chrono::nanoseconds now = ThreadTime();
    if (!watch.started) {
        watch.started = true;
        watch.deadline =
            watch.budget == std::chrono::nanoseconds::max() ? watch.budget : now + watch.budget;
        return false;
    }
    return now > watch.deadline;
}

int WatchCallout(pcre2_callout_block* block, void* data) {
    Watch& watch = *static_cast<Watch*>(data);
    if (block->pattern_position != watch.calloutAt)
        return 0; // one of the pattern's own
    if (watch.cancel && watch.cancel->load(std::memory_order_relaxed))
        return kCalloutCancelled;
    if (--watch.callsToClockCheck == 0) {
        watch.callsToClockCheck = kCalloutsPerClockCheck;
        if (OverBudget(watch))
            return kCalloutOverBudget;
    }
    if (block->start_match >= watch.watchedUntil) {
        watch.resumeAt = block->start_match;
        return kCalloutHandBack;
    }
    return 0;
}

struct TBRegExp::Context {
    // Quick searches: kQuickMatchLimit, no callout.
    std::unique_ptr<pcre2_match_context, MatchContextFree> match;
    // Watched searches: the full limit, WatchCallout.
    std::unique_ptr<pcre2_match_context, MatchContextFree> watched;
    Watch watch;
    unsigned searchesToClockCheck = kSearchesPerClockCheck;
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
    CaseState cased;
    // PCRE2_NEWLINE_CRLF, for the patterns of texts whose lines end in CR LF;
    // made with the first of them.
    std::unique_ptr<pcre2_compile_context, CompileContextFree> crlf;
};

// A command's pattern compiled one way, with its copy for watched searches.
struct TBRegExp::Variant {
    std::unique_ptr<pcre2_code, CodeFree> code;
    const std::string* pattern = nullptr;            // what is compiled
    pcre2_compile_context* compileContext = nullptr; // its newline convention
    uint32_t options = 0;                            // given to pcre2_compile
    uint32_t matchOptions = 0;                       // added to those of every match
    bool useJit = false; // whether the JIT may serve this variant at all
    bool jit = false;    // `code` is compiled for the JIT
    // The pattern with a callout in front, made when first needed; without
    // it (it did not compile) `code` serves with the full limit, unwatched.
    bool slowTried = false;
    std::unique_ptr<pcre2_code, CodeFree> slow;
    bool slowJit = false;
    std::size_t calloutAt = 0;
    // The JIT code of both also serves partial matches (see SubstPiece).
    bool partial = false;
};

// A command's pattern and replacement for texts of one kind of line break.
struct TBRegExp::Patterns {
    std::string pattern; // as PCRE2 compiles it
    // For well-formed texts: plain UTF mode, matched without PCRE2's
    // validity check, which would otherwise read the rest of the text at
    // every match.
    Variant strict;
    // For texts with bytes that are not UTF-8: PCRE2_MATCH_INVALID_UTF,
    // compiled when first needed, for the interpreter only. PCRE2 10.42's
    // JIT goes wrong in this mode: its \S, \W and \D never match a
    // character of more than one byte, and it passes over the empty matches
    // (and \b) at a byte that is not UTF-8.
    Variant tolerant;
    const Replacement* replacement = nullptr;
    // For CR LF: the replacement when its typed line breaks write CR LF.
    std::optional<Replacement> ownReplacement;
    // A match found by moving the start on to the LF of a CR LF pair is
    // passed over (see CrLfPattern::NamesCrOrLf).
    bool skipsPairs = false;
};

struct TBRegExp::Compiled {
    std::unique_ptr<pcre2_match_data, MatchDataFree> matchData;
    // The pattern as written, and with the Perl syntax that PCRE2 lacks
    // spelled out: what `lf` compiles.
    PerlPattern perl;
    Patterns lf;
    // For texts whose lines end in CR LF, made with the first of them.
    std::unique_ptr<Patterns> crlf;
    std::string replacementText;
    // The pattern as the command gives it, and where the flags of the
    // command were put into it (see ParsedCommand::inlineFlags): an offset
    // in perl.user maps back by Written.
    std::string written;
    std::size_t flagsAt = 0;
    std::size_t flagsLength = 0;
    std::size_t Written(std::size_t offset) const {
        if (offset < flagsAt)
            return offset;
        return offset < flagsAt + flagsLength ? flagsAt : offset - flagsLength;
    }
    bool global = true;    // every match is replaced, not only the first
    bool keepCase = false; // each replacement takes the case of its match
    // \C can end a match inside a character, where a search in plain UTF
    // mode may not start; such patterns always take the tolerant variant.
    bool strictUsable = true;
    // \G asserts the position a search starts at, which a hand back would move.
    bool anchorsAtStart = false;
    bool keepsUtf8 = false;
    uint32_t options = 0; // given to pcre2_compile, for every variant
};

namespace {

pcre2_code* CompilePattern(const std::string& pattern, const TBRegExp::Variant& variant, int& error,
                           PCRE2_SIZE& offset) {
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                         variant.options, &error, &offset, variant.compileContext);
}

// Compiles the pattern of `variant` with the options it names, and for the
// JIT where it may serve. Answers PCRE2's error code and sets `offset`, or
// answers 0.
int TryCompileVariant(TBRegExp::Variant& variant, PCRE2_SIZE& offset) {
    int error = 0;
    variant.code.reset(CompilePattern(*variant.pattern, variant, error, offset));
    if (!variant.code)
        return error;
    variant.jit = variant.useJit && pcre2_jit_compile(variant.code.get(), PCRE2_JIT_COMPLETE) == 0;
    return 0;
}

// The same; throws EBRegExpError, placed in the pattern as written by
// `userOffset`, which maps an offset in the variant's pattern there.
template <typename UserOffset>
void CompileVariant(TBRegExp::Variant& variant, const std::string& user, UserOffset userOffset) {
    PCRE2_SIZE offset = 0;
    if (const int error = TryCompileVariant(variant, offset))
        throw EBRegExpError(CompileErrorText(error, user, userOffset(offset)));
}

// Sets up the variants of `patterns`, to be compiled with `compileContext`.
void SetUp(const TBRegExp::Compiled& compiled, TBRegExp::Patterns& patterns,
           pcre2_compile_context* compileContext) {
    TBRegExp::Variant& strict = patterns.strict;
    strict.pattern = &patterns.pattern;
    strict.compileContext = compileContext;
    strict.options = compiled.options;
    strict.matchOptions = PCRE2_NO_UTF_CHECK;
    strict.useJit = compiled.strictUsable;
    TBRegExp::Variant& tolerant = patterns.tolerant;
    tolerant.pattern = &patterns.pattern;
    tolerant.compileContext = compileContext;
    tolerant.options = compiled.options | PCRE2_MATCH_INVALID_UTF;
    tolerant.useJit = false;
}

} // namespace

TBRegExp::TBRegExp(SubjectKind subjects)
    : context_(std::make_unique<Context>()), subjects_(subjects) {
    context_->jitStack.reset(pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr));
    for (auto* match : {&context_->match, &context_->watched}) {
        match->reset(pcre2_match_context_create(nullptr));
        if (!*match)
            throw std::bad_alloc();
        pcre2_set_match_limit(match->get(), kMatchLimit);
        pcre2_set_depth_limit(match->get(), kDepthLimit);
        pcre2_set_heap_limit(match->get(), kHeapLimitKiB);
        if (context_->jitStack)
            pcre2_jit_stack_assign(match->get(), nullptr, context_->jitStack.get());
    }
    pcre2_set_match_limit(context_->match.get(), kQuickMatchLimit);
    pcre2_set_callout(context_->watched.get(), WatchCallout, &context_->watch);
}

void TBRegExp::SetCancelFlag(std::shared_ptr<const std::atomic<bool>> cancel) {
    context_->watch.cancel = std::move(cancel);
}

std::chrono::milliseconds TBRegExp::Budget(std::size_t inputSize) {
    const double mib = static_cast<double>(inputSize) / (1 << 20);
    return kBudgetFloor + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                              mib * static_cast<double>(kBudgetPerMiB.count())));
}

std::chrono::nanoseconds TBRegExp::BudgetLeft() const {
    const Watch& watch = context_->watch;
    if (!watch.started || watch.deadline == std::chrono::nanoseconds::max())
        return watch.budget;
    return std::max(std::chrono::nanoseconds::zero(), watch.deadline - ThreadTime());
}

void TBRegExp::ResumeBudget(std::chrono::nanoseconds left) {
    context_->watch.budget = left;
    context_->watch.started = false;
    context_->watch.watchedUntil = 0;
    context_->searchesToClockCheck = kSearchesPerClockCheck;
}

EBRegExpError TBRegExp::BudgetSpent() {
    return EBRegExpError(MatchErrorText(PCRE2_ERROR_MATCHLIMIT));
}

void TBRegExp::StartBudget(std::size_t inputSize) {
    context_->watch.budget = Budget(inputSize);
    context_->watch.started = false;
    context_->watch.watchedUntil = 0;
    context_->searchesToClockCheck = kSearchesPerClockCheck;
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
    Patterns& lf = compiled->lf;
    compiled->global = parsed.global;
    compiled->keepCase = parsed.keepCase;
    compiled->written = parsed.pattern;
    if (!parsed.inlineFlags.empty()) {
        const std::string flags = "(?" + parsed.inlineFlags + ")";
        compiled->flagsAt = AfterLeadingOptions(parsed.pattern);
        compiled->flagsLength = flags.size();
        parsed.pattern.insert(compiled->flagsAt, flags);
    }
    try {
        compiled->perl = TranslatePerlSyntax(parsed.pattern, parsed.caseless);
    } catch (const EPerlSyntaxError& refused) {
        throw EBRegExpError(CompileErrorText(refused.Code(), compiled->written,
                                             compiled->Written(refused.Offset())));
    }
    lf.pattern = compiled->perl.text;
    compiled->strictUsable = !HasEscape(parsed.pattern, 'C');
    compiled->anchorsAtStart = HasEscape(parsed.pattern, 'G');
    // Several groups may carry one name, as in Perl: (?<n>a)|(?<n>b).
    compiled->options = PCRE2_UTF | PCRE2_DUPNAMES;
    if (parsed.caseless)
        compiled->options |= PCRE2_CASELESS;
    SetUp(*compiled, lf, nullptr);
    const PerlPattern& perl = compiled->perl;
    const Compiled& written = *compiled;
    CompileVariant(lf.strict, written.written,
                   [&](std::size_t at) { return written.Written(perl.UserOffset(at)); });
    compiled->matchData.reset(pcre2_match_data_create_from_pattern(lf.strict.code.get(), nullptr));
    if (!compiled->matchData)
        throw std::bad_alloc();
    lf.ownReplacement.emplace(parsed.replacement, lf.strict.code.get(),
                              subjects_ == SubjectKind::Bytes);
    lf.replacement = &*lf.ownReplacement;
    compiled->replacementText = std::move(parsed.replacement);
    compiled->keepsUtf8 = lf.replacement->KeepsUtf8() && compiled->strictUsable;
    return *commands_.emplace(std::move(key), std::move(compiled)).first->second;
}

bool TBRegExp::KeepsUtf8(std::string_view command) {
    return Lookup(command).keepsUtf8;
}

bool TBRegExp::LineLocal(std::string_view command) {
    Compiled& compiled = Lookup(command);
    if (!compiled.global || !compiled.lf.replacement->SeesOnlyMatch())
        return false;
    const pcre2_code* code = compiled.lf.strict.code.get();
    uint32_t matchesEmpty = 1;
    uint32_t newline = 0;
    if (pcre2_pattern_info(code, PCRE2_INFO_MATCHEMPTY, &matchesEmpty) != 0 ||
        pcre2_pattern_info(code, PCRE2_INFO_NEWLINE, &newline) != 0)
        return false;
    // A line's start must look to ^ as it does after an LF.
    if (matchesEmpty != 0 || (newline != PCRE2_NEWLINE_LF && newline != PCRE2_NEWLINE_ANYCRLF &&
                              newline != PCRE2_NEWLINE_ANY))
        return false;
    return MatchesWithinLines(compiled.perl.text, compiled.options);
}

std::size_t TBRegExp::MissingGroupAt(std::string_view command) {
    return Lookup(command).lf.replacement->MissingGroupAt();
}

std::uint64_t TBRegExp::WorkingBytes(std::uint64_t inputSize) {
    // The text and the result built beside it: two buffers, handed back and
    // forth from one command to the next. The patches of a command that
    // turns to building a result late are there only until they are copied
    // into it, while it holds at most the text's length. The room reserved
    // beyond the result is never written, so the system gives it no memory.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(inputSize, SIZE_MAX / 4));
    return std::uint64_t{size} + size + PatchBudget(size);
}

void TBRegExp::ReleaseBuffers() {
    Context& context = *context_;
    if (context.spare.capacity() > kKeptBufferBytes)
        std::string().swap(context.spare);
    ReleasePatches(context.patches, context.patchBytes);
}

std::size_t TBRegExp::ResultLimit(std::size_t inputSize) {
    constexpr std::size_t kFloor = std::size_t{256} << 20;
    return std::max(kFloor, inputSize > SIZE_MAX / 64 ? SIZE_MAX : inputSize * 64);
}

TBRegExp::Patterns& TBRegExp::CrLf(Compiled& compiled) {
    if (compiled.crlf)
        return *compiled.crlf;
    if (!context_->crlf) {
        context_->crlf.reset(pcre2_compile_context_create(nullptr));
        if (!context_->crlf || pcre2_set_newline(context_->crlf.get(), PCRE2_NEWLINE_CRLF) != 0)
            throw std::bad_alloc();
    }
    auto patterns = std::make_unique<Patterns>();
    SetUp(compiled, *patterns, context_->crlf.get());
    for (const auto style : {CrLfPattern::Style::Full, CrLfPattern::Style::Lean}) {
        const CrLfPattern rewritten(compiled.perl.text, style);
        patterns->pattern = rewritten.Text();
        // \G asserts the start, which passing over a match would move.
        patterns->skipsPairs = !rewritten.NamesCrOrLf() && !compiled.anchorsAtStart;
        PCRE2_SIZE offset = 0;
        const int error = TryCompileVariant(patterns->strict, offset);
        if (error == 0)
            break;
        if (style == CrLfPattern::Style::Lean)
            throw EBRegExpError(CompileErrorText(
                error, compiled.written,
                compiled.Written(compiled.perl.UserOffset(rewritten.UserOffset(offset)))));
    }
    if (compiled.replacementText.find('\n') == std::string::npos) {
        patterns->replacement = compiled.lf.replacement;
    } else {
        patterns->ownReplacement.emplace(compiled.replacementText, compiled.lf.strict.code.get(),
                                         subjects_ == SubjectKind::Bytes, LineBreak::CRLF);
        patterns->replacement = &*patterns->ownReplacement;
    }
    compiled.crlf = std::move(patterns);
    return *compiled.crlf;
}

TBRegExp::Variant& TBRegExp::Tolerant(Patterns& patterns) {
    // The same pattern compiled in plain UTF mode already, so hardly fails;
    // if it does, the place is given in the pattern compiled.
    if (!patterns.tolerant.code)
        CompileVariant(patterns.tolerant, *patterns.tolerant.pattern,
                       [](std::size_t at) { return at; });
    return patterns.tolerant;
}

bool TBRegExp::SlowCode(Variant& variant) {
    if (!variant.slowTried) {
        variant.slowTried = true;
        std::string pattern = *variant.pattern;
        const std::size_t at = AfterLeadingOptions(pattern);
        constexpr std::string_view kCallout = "(?C)";
        pattern.insert(at, kCallout);
        int error = 0;
        PCRE2_SIZE offset = 0;
        variant.slow.reset(CompilePattern(pattern, variant, error, offset));
        if (variant.slow) {
            variant.slowJit =
                variant.useJit &&
                pcre2_jit_compile(variant.slow.get(),
                                  PCRE2_JIT_COMPLETE |
                                      (variant.partial ? PCRE2_JIT_PARTIAL_HARD : 0)) == 0;
            variant.calloutAt = at + kCallout.size();
        }
    }
    return variant.slow != nullptr;
}

namespace {

// pcre2_match, or pcre2_jit_match for code compiled for the JIT.
int Match(const pcre2_code* code, bool jit, std::string_view text, std::size_t start,
          uint32_t options, pcre2_match_data* data, pcre2_match_context* context) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    return jit ? pcre2_jit_match(code, subject, text.size(), start, options, data, context)
               : pcre2_match(code, subject, text.size(), start, options, data, context);
}

} // namespace

// The next match at or after `start`, as one pcre2_match over the whole
// text would find it: tried quickly first, then watched (see
// kQuickMatchLimit). Answers pcre2_match's result.
int TBRegExp::Find(Compiled& compiled, Variant& variant, std::string_view text, std::size_t start,
                   uint32_t options) {
    Context& context = *context_;
    Watch& watch = context.watch;
    if (watch.cancel && watch.cancel->load(std::memory_order_relaxed))
        throw EMatchCancelled();
    if (--context.searchesToClockCheck == 0) {
        context.searchesToClockCheck = kSearchesPerClockCheck;
        if (OverBudget(watch))
            throw EBRegExpError(MatchErrorText(PCRE2_ERROR_MATCHLIMIT));
    }
    pcre2_match_data* data = compiled.matchData.get();
    for (;;) {
        if (start >= watch.watchedUntil || !variant.slow) {
            const int rc = Match(variant.code.get(), variant.jit, text, start,
                                 options | variant.matchOptions, data, context.match.get());
            if (rc != PCRE2_ERROR_MATCHLIMIT)
                return rc;
            if (!SlowCode(variant)) {
                return Match(variant.code.get(), variant.jit, text, start,
                             options | variant.matchOptions, data, context.watched.get());
            }
            // Watched from here on, across the matches found meanwhile, so
            // that a pattern costly at every position is not tried quickly
            // in vain before each.
            watch.watchedUntil = compiled.anchorsAtStart ? SIZE_MAX : start + kWatchedSpan;
            if (!watch.started)
                OverBudget(watch);
        }
        watch.calloutAt = variant.calloutAt;
        const int rc = Match(variant.slow.get(), variant.slowJit, text, start,
                             options | variant.matchOptions, data, context.watched.get());
        switch (rc) {
        case kCalloutCancelled:
            throw EMatchCancelled();
        case kCalloutOverBudget:
            return PCRE2_ERROR_MATCHLIMIT;
        case kCalloutHandBack:
            // Every position before this one failed; the empty-match rule
            // concerned `start` only.
            start = watch.resumeAt;
            options = 0;
            continue;
        default:
            return rc;
        }
    }
}

std::size_t TBRegExp::Subst(std::string_view command, std::string& text) {
    StartBudget(text.size());
    return Subst(command, text, ResultLimit(text.size()));
}

std::size_t TBRegExp::Subst(std::string_view command, std::string& text, std::size_t limit) {
    Utf8Form form = Utf8Form::Unknown;
    return Subst(command, text, limit, form);
}

std::size_t TBRegExp::Subst(std::string_view command, std::string& text, std::size_t limit,
                            Utf8Form& form, LineBreak lines) {
    Compiled& compiled = Lookup(command);
    Patterns& patterns = lines == LineBreak::CRLF ? CrLf(compiled) : compiled.lf;
    if (form == Utf8Form::Unknown)
        form = ScanUtf8(text).valid ? Utf8Form::WellFormed : Utf8Form::Malformed;
    Variant& variant = form == Utf8Form::WellFormed && compiled.strictUsable ? patterns.strict
                                                                             : Tolerant(patterns);
    context_->watch.watchedUntil = 0;
    pcre2_match_data* data = compiled.matchData.get();
    const std::size_t length = text.size();
    const Replacement& replacement = *patterns.replacement;
    // An expansion that starts at or after `measureFrom` bytes of result
    // could pass the limit, and is measured before it is made; the others
    // cannot, and cost one comparison.
    const std::size_t bound = replacement.Bound(length);
    const std::size_t measureFrom = limit >= bound ? limit - bound + 1 : 0;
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
    const std::size_t patchBudget = PatchBudget(length);
    // A result buffer at hand, such as the text's old buffer after an
    // earlier command, costs nothing more to build in; patches would come
    // on top of it.
    const std::size_t room = ResultRoom(length);
    bool inPlace = out.capacity() < room;
    std::size_t copied = 0; // text before this offset is already in `out` or patched
    std::size_t start = 0;
    uint32_t options = 0;
    std::size_t replaced = 0;
    while (start <= length) {
        const int rc = Find(compiled, variant, text, start, options);
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0) {
            throw EBRegExpError(MatchErrorText(rc));
        }
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        if (patterns.skipsPairs && begin > start && begin < length && text[begin] == '\n' &&
            text[begin - 1] == '\r') {
            start = begin + 1;
            options = 0;
            continue;
        }
        // \K can report an empty match where an empty one was excluded;
        // taking it would repeat forever.
        if (options != 0 && begin == end && end == start)
            break;
        ++replaced;
        // The result so far: while replacements are written over their
        // matches it is as long as the text before this match.
        const std::size_t sofar = inPlace ? begin : out.size() + (begin - copied);
        if (sofar >= measureFrom &&
            (sofar > limit || replacement.Size(text, ovector, pairs) > limit - sofar))
            throw EResultLimit(ResultLimitText(limit));
        if (inPlace) {
            const std::size_t before = patchBytes.Size();
            replacement.Append(text, ovector, pairs, patchBytes, context_->cased);
            const std::size_t produced = patchBytes.Size() - before;
            if (compiled.keepCase)
                KeepCase(std::string_view(text).substr(begin, end - begin),
                         patchBytes.Data() + before, produced);
            if (produced == end - begin && begin - copied <= UINT32_MAX && produced <= UINT32_MAX &&
                (patches.size() + 1) * sizeof(Patch) + patchBytes.Size() <= patchBudget) {
                patches.push_back(
                    Patch{static_cast<uint32_t>(begin - copied), static_cast<uint32_t>(produced)});
            } else {
                inPlace = false;
                // Room for some growth, so that a longer result is not
                // copied again on the way; a buffer kept from an earlier
                // command that is large enough serves as it is.
                if (out.capacity() < room) {
                    out.reserve(room);
                    PreferHugePages(out.data(), out.capacity());
                }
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
                // Written out: the text, the result and the patches are
                // not held together for longer than the copy takes.
                ReleasePatches(patches, patchBytes);
            }
        } else {
            out.append(text, copied, begin - copied);
            const std::size_t before = out.size();
            replacement.Append(text, ovector, pairs, outSink, context_->cased);
            if (compiled.keepCase)
                KeepCase(std::string_view(text).substr(begin, end - begin), out.data() + before,
                         out.size() - before);
        }
        copied = end;
        // Perl's rule for empty matches: the match after an empty one may not
        // be empty at the same place.
        options = begin == end ? PCRE2_NOTEMPTY_ATSTART : 0;
        start = end;
        if (!compiled.global)
            break;
    }
    if (replaced == 0)
        return 0;
    // A well-formed text stays so under a command that keeps UTF-8; what
    // replacements make of one that was not is not known.
    if (form != Utf8Form::WellFormed || !compiled.keepsUtf8)
        form = Utf8Form::Unknown;
    if (inPlace) {
        char* at = text.data();
        const char* bytes = patchBytes.Data();
        for (const Patch& patch : patches) {
            at += patch.gap;
            CopyBytes(at, bytes, patch.length);
            at += patch.length;
            bytes += patch.length;
        }
        return replaced;
    }
    if (out.size() > limit || length - copied > limit - out.size())
        throw EResultLimit(ResultLimitText(limit));
    out.append(text, copied);
    text.swap(out);
    return replaced;
}

std::string TBRegExp::PieceRefusal(std::string_view command) {
    const Compiled& compiled = Lookup(command);
    if (compiled.lf.replacement->NeedsWholeText())
        return "置換の $` または $' は一致の外の文字を使います";
    // \G holds a search to where it starts, and (*COMMIT) ends the search
    // of the whole rest at its first failure: both depend on where the
    // pieces part.
    if (compiled.anchorsAtStart)
        return "パターンの \\G は検索の始まりに結び付いています";
    if (compiled.written.find("(*COMMIT") != std::string::npos)
        return "パターンの (*COMMIT) は残り全体の検索を止めます";
    return {};
}

std::size_t TBRegExp::LookBehindBytes(std::string_view command, LineBreak lines) {
    Compiled& compiled = Lookup(command);
    Patterns& patterns = lines == LineBreak::CRLF ? CrLf(compiled) : compiled.lf;
    uint32_t characters = 0;
    pcre2_pattern_info(patterns.strict.code.get(), PCRE2_INFO_MAXLOOKBEHIND, &characters);
    // PCRE2 tells the longest single look-behind; nested ones may add up.
    std::size_t nested = 1;
    for (const std::string_view opening : {"(?<=", "(?<!"})
        for (std::size_t at = patterns.pattern.find(opening); at != std::string::npos;
             at = patterns.pattern.find(opening, at + 1))
            ++nested;
    // Two characters more for ^ and \b after a line break of two, and each
    // character up to four bytes.
    return (std::size_t{characters} * nested + 2) * 4;
}

std::size_t TBRegExp::SubstPiece(std::string_view command, std::string_view text, bool last,
                                 PieceState& state, std::string& out, bool wellFormed,
                                 LineBreak lines) {
    Compiled& compiled = Lookup(command);
    Patterns& patterns = lines == LineBreak::CRLF ? CrLf(compiled) : compiled.lf;
    Variant& variant = wellFormed && compiled.strictUsable ? patterns.strict : Tolerant(patterns);
    if (!variant.partial) {
        variant.partial = true;
        if (variant.jit && pcre2_jit_compile(variant.code.get(), PCRE2_JIT_PARTIAL_HARD) != 0)
            throw std::bad_alloc();
        if (variant.slow && variant.slowJit &&
            pcre2_jit_compile(variant.slow.get(), PCRE2_JIT_PARTIAL_HARD) != 0)
            throw std::bad_alloc();
    }
    // The watch counts its start positions in the text it was given.
    context_->watch.watchedUntil = 0;
    StringSink sink{out};
    const std::size_t length = text.size();
    auto passRest = [&] {
        out.append(text.substr(state.copied));
        state.copied = state.start = length;
        state.options = 0;
        state.startedEarlier = false;
    };
    if (state.done) {
        passRest();
        return 0;
    }
    const Replacement& replacement = *patterns.replacement;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(compiled.matchData.get());
    const uint32_t pairs = pcre2_get_ovector_count(compiled.matchData.get());
    const uint32_t pieceOptions =
        (last ? 0 : PCRE2_PARTIAL_HARD) | (state.atTextStart ? 0 : PCRE2_NOTBOL);
    std::size_t replaced = 0;
    while (state.start <= length) {
        const std::size_t start = state.start;
        const int rc = Find(compiled, variant, text, start, state.options | pieceOptions);
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (last) {
                state.done = true;
                passRest();
                return replaced;
            }
            // No match starts before the end of what is held; one may start
            // at its very end.
            out.append(text.substr(state.copied));
            if (start != length) {
                state.options = 0;
                state.startedEarlier = false;
            }
            state.copied = state.start = length;
            return replaced;
        }
        if (rc == PCRE2_ERROR_PARTIAL) {
            // The text before the partial match is settled; the search goes
            // on from it with more text.
            const std::size_t from = std::max<std::size_t>(ovector[0], state.copied);
            out.append(text.substr(state.copied, from - state.copied));
            state.copied = from;
            if (from > start) {
                state.start = from;
                state.options = 0;
                state.startedEarlier = true;
            }
            return replaced;
        }
        if (rc < 0)
            throw EBRegExpError(MatchErrorText(rc));
        const std::size_t begin = ovector[0];
        const std::size_t end = ovector[1];
        if (patterns.skipsPairs && (begin > start || (begin == start && state.startedEarlier)) &&
            begin > 0 && begin < length && text[begin] == '\n' && text[begin - 1] == '\r') {
            state.start = begin + 1;
            state.options = 0;
            state.startedEarlier = false;
            continue;
        }
        if (state.options != 0 && begin == end && end == start) {
            state.done = true;
            passRest();
            return replaced;
        }
        ++replaced;
        out.append(text.substr(state.copied, begin - state.copied));
        replacement.Append(text, ovector, pairs, sink, context_->cased);
        state.copied = state.start = end;
        state.options = begin == end ? PCRE2_NOTEMPTY_ATSTART : 0;
        state.startedEarlier = false;
        if (!compiled.global) {
            state.done = true;
            passRest();
            return replaced;
        }
    }
    return replaced;
}

} // namespace quillswap
