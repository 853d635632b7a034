// How well a text read in a single-byte charset reads as a language: the
// judge between the many single-byte readings that the same bytes have.
// A model per language counts how often each letter follows another in
// real text (Debian's translations, see model/make-letter-model.py); the
// right reading of a file makes pairs its language writes, a wrong one pairs
// it hardly ever does ("pø" for "př", "Ïð" for "Пр").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillswap {

struct LetterScore {
    std::string_view language; // the language it reads best as, as its catalogs name it
    // The log-likelihood of the text's character pairs under the model: of
    // two readings of the same bytes, the greater is the likelier.
    double likelihood = 0;
    // Pairs with a letter outside ASCII, and how many of them no language
    // of the charset writes (or writes with a case change inside a word).
    std::size_t judged = 0;
    std::size_t odd = 0;
    // Lower-case letters outside ASCII: what a text in a Japanese encoding
    // read as Cyrillic or Greek hardly makes (its kanji fall on capitals).
    std::size_t lowercase = 0;
    // Signs outside ASCII that text does not write among its words (box
    // drawing, mathematics), apart from any letter.
    std::size_t strange = 0;
};

// The single-byte charsets that texts are judged in (iconv's names), most
// used first.
const std::vector<std::string>& SingleByteCharsets();

// `text`, well-formed UTF-8 as read in `charset`, judged by the models of
// the languages written in that charset together. An empty language when
// no model is for that charset.
LetterScore JudgeLetters(std::string_view charset, std::string_view text);

} // namespace quillswap
