// A rule written as a Perl substitution command, s/PATTERN/REPLACEMENT/FLAGS,
// or a transliteration, tr/SEARCHLIST/REPLACEMENTLIST/FLAGS or y///, as a
// shell user types one for sed -e or perl -pe.
#pragma once

#include "platform/Errors.h"
#include "substitution/Rules.h"

#include <string>
#include <string_view>

namespace quillswap {

// An expression that is not a substitution command: what() names it and
// says what is wrong, in one line.
class EExpressionError : public Exception {
public:
    explicit EExpressionError(const std::string& message) : Exception(message) {}
};

// The flags a command may end in: g, i, m, s and x.
inline constexpr std::string_view kExpressionFlags = "gimsx";

// The rule that `expression` gives, read as Perl reads it: any delimiter
// Perl allows but letters, digits, blanks and '\\', including the bracketing
// pairs (), [], {} and <>, which nest, and after which the replacement
// takes its own delimiter, blanks allowed between the two (s{a} [b]g). A
// backslash before a plain delimiter gives the delimiter itself, and before
// a bracket of the pattern stays, as Perl keeps it. The rule's flags are the
// command's, each once. Throws EExpressionError for a missing "s", a
// delimiter that cannot be one, a pattern or replacement left unterminated,
// or an unknown flag. A transliteration reads the same way, its lists
// keeping every backslash but the one before a delimiter (Transliteration
// reads the rest), and its flags are c, d, s and r.
SubstitutionRule ParseExpression(std::string_view expression);

} // namespace quillswap
