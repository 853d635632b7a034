// The substitution engine: carries out Perl-style commands
// s/pattern/replacement/FLAGS on byte strings, with PCRE2 (8-bit, UTF-8
// tolerant of invalid bytes, JIT where available). FLAGS are any of g
// (every match; without it only the first), i, m, s and x, as in Perl, and
// this engine's own K: each replacement takes the case of its match, as
// RuleOptions.h's keepCase asks (colour → color makes Colour Color).
#pragma once

#include "platform/Errors.h"
#include "regex/LineBreaks.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillswap {

// A command that cannot be parsed or compiled, or a match that cannot finish.
class EBRegExpError : public Exception {
public:
    explicit EBRegExpError(const std::string& message) : Exception(message) {}
};

// A result that would pass the limit given to Subst.
class EResultLimit : public EBRegExpError {
public:
    explicit EResultLimit(const std::string& message) : EBRegExpError(message) {}
};

// A match given up because the run was cancelled meanwhile; not a failure.
class EMatchCancelled : public Exception {
public:
    EMatchCancelled() : Exception("キャンセルされました") {}
};

// What the texts given to Subst are: UTF-8 text decoded from a file, or a
// file's bytes as they are (the "bytes" encoding setting). A replacement's
// \xHH and octal codes are characters in the one and bytes in the other.
enum class SubjectKind { Text, Bytes };

// What is known of a text given to Subst: well-formed UTF-8 (decoded text
// always is), holding some byte that is not, or not known yet.
enum class Utf8Form { Unknown, WellFormed, Malformed };

// One engine serves one batch run: every distinct command is compiled once,
// on first use, and kept with its match data until the engine is destroyed.
class TBRegExp {
public:
    explicit TBRegExp(SubjectKind subjects = SubjectKind::Text);
    ~TBRegExp();
    TBRegExp(const TBRegExp&) = delete;
    TBRegExp& operator=(const TBRegExp&) = delete;

    // A flag that another thread may set while a match runs: Subst then
    // throws EMatchCancelled, within a fraction of a second also in the
    // middle of a long match.
    void SetCancelFlag(std::shared_ptr<const std::atomic<bool>> cancel);

    // Starts the budget of one input of `inputSize` bytes: every Subst from
    // here to the next StartBudget shares it, whatever the start positions
    // and commands. Past it, Subst fails as a match past the match limit.
    void StartBudget(std::size_t inputSize);

    // The time the matching of an input of `inputSize` bytes may take.
    static std::chrono::milliseconds Budget(std::size_t inputSize);

    // What is left of the budget started last (the whole of it, or
    // nanoseconds::max() when none was started), and a budget of `left`
    // from here on: so that an input matched in pieces on other engines
    // still has one budget for all its rules.
    std::chrono::nanoseconds BudgetLeft() const;
    void ResumeBudget(std::chrono::nanoseconds left);
    // The failure of a match past the budget.
    static EBRegExpError BudgetSpent();

    // Parses and compiles `command` and keeps it for Subst. Throws EBRegExpError.
    void Compile(std::string_view command);

    // Applies `command` to `text` and answers the number of matches replaced;
    // when there was none, `text` is unchanged. An empty text is matched as
    // any other, as Perl matches it (s/^$/x/ makes it "x").
    // Throws EBRegExpError for a bad command, a match that exceeds the
    // engine's limits or the budget, or a result larger than `limit` bytes;
    // no expansion that would pass the limit is built. Throws
    // EMatchCancelled once the cancel flag is set.
    std::size_t Subst(std::string_view command, std::string& text, std::size_t limit);
    // The same for a text whose form the caller knows: `form` says it of
    // `text` on the way in (Unknown: Subst scans the text once) and of the
    // result on the way out. A text said to be WellFormed must be.
    // `lines` says how the text's lines end (see LineBreakOf): for CRLF the
    // command is compiled once more, on first use, so that its line breaks,
    // anchors, dots and negated classes mean the text's (see CrLfPattern).
    // A pattern that PCRE2 takes for LF texts only throws EBRegExpError there.
    std::size_t Subst(std::string_view command, std::string& text, std::size_t limit,
                      Utf8Form& form, LineBreak lines = LineBreak::LF);
    // The same with the limit ResultLimit(text.size()), in a budget of its own.
    std::size_t Subst(std::string_view command, std::string& text);

    // Whether `command` turns well-formed UTF-8 into well-formed UTF-8 (its
    // matches start and end between characters, its replacement's literal
    // parts are UTF-8); when not, a result must be checked before it is
    // written as UTF-8. Throws EBRegExpError for a bad command.
    bool KeepsUtf8(std::string_view command);

    // Whether every match of `command` lies within one line of an LF text and
    // depends on that line alone, so that the text cut after any of its LFs
    // and each piece substituted on its own gives the same result and count:
    // a global command, no empty match, a pattern that neither takes nor
    // looks past an LF (see MatchesWithinLines), a replacement without $`
    // and $'. Throws EBRegExpError for a bad command.
    bool LineLocal(std::string_view command);

    // The byte offset in `command`'s replacement (as the user wrote it,
    // without the quoting of its delimiters) of the first reference to a
    // group that its pattern lacks, or npos (see Replacement::MissingGroupAt).
    // Throws EBRegExpError for a bad command.
    std::size_t MissingGroupAt(std::string_view command);

    // Gives back the buffers that Subst keeps from one command to the next
    // (the result of one is built where the text of the one before was)
    // once they are larger than a small text needs: after the last command
    // of a large text, the engine then holds nothing of its size.
    void ReleaseBuffers();

    // The memory that a text of `inputSize` bytes takes, itself included,
    // while commands work on it (until ReleaseBuffers), for results up to
    // an eighth larger than the text.
    static std::uint64_t WorkingBytes(std::uint64_t inputSize);

    // The largest text that a text of `inputSize` bytes may become, through
    // one command or a chain of them.
    static std::size_t ResultLimit(std::size_t inputSize);

    // Where a command applied to a long text piece by piece stands between
    // two pieces (see SubstPiece). Offsets are in the text held; the caller
    // moves them back by what it drops from its front.
    struct PieceState {
        std::size_t start = 0;  // where the next search starts
        std::size_t copied = 0; // the text before this is in the result already
        uint32_t options = 0;   // of the next search (Perl's rule for empty matches)
        // The search that reached `start` began before it, as a search over
        // the whole text would have.
        bool startedEarlier = false;
        // No match comes any more: the rest goes to the result as it is.
        bool done = false;
        // The text held begins the whole text.
        bool atTextStart = true;
    };

    // `command` applied to the part of a long text held in `text`, from
    // state.start on, with the matches and replacements that Subst would
    // make of the whole text, as far as they are sure: the result of the
    // text from state.copied up to where a match could still need text that
    // is to come is appended to `out`, and `state` says where to go on once
    // more text is appended. With `last`, `text` ends the whole text and all
    // of it goes. The text held must begin with LookBehindBytes of what
    // comes before state.start (or with the whole text) and hold whole
    // characters. `wellFormed` says the text is well-formed UTF-8. Answers
    // the number of matches replaced. Throws as Subst.
    std::size_t SubstPiece(std::string_view command, std::string_view text, bool last,
                           PieceState& state, std::string& out, bool wellFormed,
                           LineBreak lines = LineBreak::LF);
    // The bytes before a search's start that `command` may look at.
    std::size_t LookBehindBytes(std::string_view command, LineBreak lines = LineBreak::LF);
    // Why `command` cannot be applied piece by piece, with the same result
    // as on the whole text; empty when it can. Throws EBRegExpError for a
    // bad command.
    std::string PieceRefusal(std::string_view command);

    struct Compiled;
    struct Patterns;
    struct Variant;

private:
    Compiled& Lookup(std::string_view command);
    Patterns& CrLf(Compiled& compiled);
    Variant& Tolerant(Patterns& patterns);
    int Find(Compiled& compiled, Variant& variant, std::string_view text, std::size_t start,
             uint32_t options);
    bool SlowCode(Variant& variant);

    struct Context;
    std::unique_ptr<Context> context_;
    SubjectKind subjects_;
    std::unordered_map<std::string, std::unique_ptr<Compiled>> commands_;
};

} // namespace quillswap
