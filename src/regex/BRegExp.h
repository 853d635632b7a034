// The substitution engine: carries out Perl-style commands
// s/pattern/replacement/g and s/pattern/replacement/ig on byte strings,
// with PCRE2 (8-bit, UTF-8 tolerant of invalid bytes, JIT where available).
#pragma once

#include "platform/Errors.h"

#include <cstddef>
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

// One engine serves one batch run: every distinct command is compiled once,
// on first use, and kept with its match data until the engine is destroyed.
class TBRegExp {
public:
    TBRegExp();
    ~TBRegExp();
    TBRegExp(const TBRegExp&) = delete;
    TBRegExp& operator=(const TBRegExp&) = delete;

    // Parses and compiles `command` and keeps it for Subst. Throws EBRegExpError.
    void Compile(std::string_view command);

    // Applies `command` to `text` and answers the number of matches replaced;
    // when there was none, `text` is unchanged.
    // An empty text is left alone without the command being looked at.
    // Throws EBRegExpError for a bad command, a match that exceeds the
    // engine's limits, or a result larger than `limit` bytes; no expansion
    // that would pass the limit is built.
    std::size_t Subst(std::string_view command, std::string& text, std::size_t limit);
    // The same with the limit ResultLimit(text.size()).
    std::size_t Subst(std::string_view command, std::string& text);

    // The largest text that a text of `inputSize` bytes may become, through
    // one command or a chain of them.
    static std::size_t ResultLimit(std::size_t inputSize);

    struct Compiled;

private:
    Compiled& Lookup(std::string_view command);

    struct Context;
    std::unique_ptr<Context> context_;
    std::unordered_map<std::string, std::unique_ptr<Compiled>> commands_;
};

} // namespace quillswap
