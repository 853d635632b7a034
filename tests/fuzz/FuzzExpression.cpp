// Arbitrary bytes as a -e expression: it is read into a rule or refused
// with EExpressionError, and a rule read compiles or is refused with
// EBRegExpError, never a crash, a hang or a leak.
#include "regex/BRegExp.h"
#include "substitution/Expression.h"
#include "substitution/Rules.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view expression(reinterpret_cast<const char*>(data), size);
    try {
        const quillswap::SubstitutionRule rule = quillswap::ParseExpression(expression);
        quillswap::TBRegExp engine;
        engine.Compile(quillswap::BuildCommand(rule, quillswap::TailFor(true)));
    } catch (const quillswap::EExpressionError&) {
    } catch (const quillswap::EBRegExpError&) {
    }
    return 0;
}
