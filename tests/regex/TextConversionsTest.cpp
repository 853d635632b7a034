/*
 * Checks the character conversions from two sides: called directly on a string through
 * ConvertTail, and asked for by $+{:name} in the replacement of a command that an engine runs.
 * Between the two, one test measures single characters against the growth each conversion claims,
 * and a later one holds the engine to a limit on the result's bytes. The tests share no state, so
 * their order does not matter.
 */
#include "regex/TextConversions.h"

#include "TestSupport.h"
#include "regex/BRegExp.h"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

namespace quillswap {
namespace {

// Subst changes the by-value copy in place, and the copy is returned; what it throws reaches the
// caller. Each call has a new engine, so no command meets another's state.
std::string Apply(const std::string& command, std::string text,
                  SubjectKind subjects = SubjectKind::Text) {
    TBRegExp engine(subjects);
    engine.Subst(command, text);
    return text;
}

std::string Converted(TextConversion conversion, std::string text, std::size_t from = 0) {
    ConvertTail(conversion, text, from);
    return text;
}

// The expected texts are what uconv -x gives with ICU's transliterator of
// the same name, kept to the characters the conversion names, and what nkf
// -Z and -X give where nkf has the conversion.
TEST(TextConversions, EachConvertsWhatItsNameSaysAndNothingElse) {
    using C = TextConversion;
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"han", "価格は１，９８０円　ＡＢＣｘｙｚ！＃～＼ カタカナ",
         "価格は1,980円 ABCxyz!#~\\ カタカナ"},
        {"han", "ｶﾞｰ｡ ガパ。「」 ひらがな ①", "ｶﾞｰ｡ ガパ。「」 ひらがな ①"},
        {"zen", "Hello, World ~\\\"'", "Ｈｅｌｌｏ，　Ｗｏｒｌｄ　～＼＂＇"},
        {"zen", "ｶﾞ ガ ＡＢ", "ｶﾞ　ガ　ＡＢ"},
        {"zenkana", "ｶﾞﾊﾟｳﾞｦｧｯｰ｡｢｣､･ ﾜﾞ ＡＢ ab", "ガパヴヲァッー。「」、・ ヷ ＡＢ ab"},
        {"zenkana", "ｶﾀｶﾅ ひらがな カタカナ", "カタカナ ひらがな カタカナ"},
        {"hankana", "ガパヴヲァッー。「」、・ヷヴヵヶヮヰヱ ひらがな ＡＢ",
         "ｶﾞﾊﾟｳﾞｦｧｯｰ｡｢｣､･ﾜﾞｳﾞヵヶヮヰヱ ひらがな ＡＢ"},
        {"hankana", "カタカナ　ab", "ｶﾀｶﾅ　ab"},
        {"kata", "ひらがなぁっゔゝゞゟ カタカナ ｶﾀ", "ヒラガナァッヴヽヾゟ カタカナ ｶﾀ"},
        {"hira", "カタカナァッヴヽヾヵヶヷー ひら ｶﾀ", "かたかなぁっゔゝゞヵヶヷー ひら ｶﾀ"},
        {"nfkc", "①㌔ﾊﾟＡ１ｶﾞ ﬁ ½　", "1キロパA1ガ fi 1⁄2 "},
        {"nfkc", "e\xCC\x81 ガ", "\xC3\xA9 ガ"},
    };
    for (const Case& c : cases) {
        const std::optional<C> conversion = ConversionNamed(c.name);
        // ASSERT leaves the test here, before an unknown name would have an empty optional
        // dereferenced.
        ASSERT_TRUE(conversion) << c.name;
        EXPECT_EQ(Converted(*conversion, c.text), c.expected) << c.name << ": " << c.text;
    }
    EXPECT_FALSE(ConversionNamed("Han"));
    EXPECT_FALSE(ConversionNamed(""));
}

// The result's room is reserved from the growth each conversion claims.
TEST(TextConversions, NoCharacterGrowsMoreThanItsConversionSays) {
    for (const std::string_view name :
         {"han", "zen", "zenkana", "hankana", "kata", "hira", "nfkc"}) {
        const TextConversion conversion = *ConversionNamed(name);
        std::size_t worst = 0;
        for (UChar32 c = 1; c <= 0x10FFFF; ++c) {
            // Surrogates have no UTF-8 form, and U8_APPEND_UNSAFE would write one without
            // checking.
            if (U_IS_SURROGATE(c))
                continue;
            char bytes[4];
            int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, c);
            const std::string one(bytes, static_cast<std::size_t>(length));
            const std::size_t size = Converted(conversion, one).size();
            // Rounded up to whole times: "a" to "ａ" is 1 byte to 3, a growth of 3, and 3 bytes to
            // 4 count as 2 where plain division gives 1.
            worst = std::max(worst, (size + one.size() - 1) / one.size());
        }
        EXPECT_LE(worst, ConversionGrowth(conversion)) << name;
    }
}

TEST(TextConversions, BytesThatStartNoCharacterStayAsTheyAre) {
    // The expected text is cut into pieces because a hex escape takes in every hex digit after it:
    // \xFF1 would be one escape, too large for a char. The input's full-width digits need no cut.
    EXPECT_EQ(Converted(TextConversion::Han, "\xFF１\x82\xA0２\xE3\x81"), "\xFF"
                                                                          "1\x82\xA0"
                                                                          "2\xE3\x81");
    // The stray byte keeps the voiced mark from joining ｶ into ガ, so the mark becomes the
    // combining U+3099, bytes E3 82 99.
    EXPECT_EQ(Converted(TextConversion::ZenKana, "ｶ\x80ﾞ"), "カ\x80\xE3\x82\x99");
    // Before `from` nothing changes, not even a character cut in two.
    EXPECT_EQ(Converted(TextConversion::Zen, "ab", 1), "aｂ");
    // From byte 1 on, only BC and A1 are left of Ａ, continuation bytes that start no character.
    EXPECT_EQ(Converted(TextConversion::Zen, "\xEF\xBC\xA1", 1), "\xEF\xBC\xA1");
}

// A conversion gets the text the replacement has put together, and starts afresh on each match: on
// "abcd" the \E case gives ａb, then ｃd. Nested ones run from the inside out, which ｶﾀｶﾅ shows:
// zenkana first gives カタカナ and hira then かたかな, while hira first leaves the half-width text alone
// and zenkana ends with カタカナ.
TEST(TBRegExpConversion, AppliesToWhatTheReplacementWritesUpToItsEnd) {
    struct Case {
        const char* name;
        std::string command;
        std::string text;
        std::string expected;
    } cases[] = {
        {"only the group's digits", "s/([０-９]+)/$+{:han}$1\\E/g", "価格は１，９８０円",
         "価格は1，980円"},
        {"up to the end of the replacement", "s/([ａ-ｚ]+)/$+{:han}[$1]/g", "ａｂ ｃ", "[ab] [c]"},
        {"up to \\E only", "s/(.)(.)/$+{:zen}$1\\E$2/g", "abcd", "ａbｃd"},
        {"literals too", "s/x/$+{:zen}x1 $&/g", "x", "ｘ１　ｘ"},
        {"voiced marks joined across groups", "s/(ｶ)(ﾞ)/$+{:zenkana}$1$2/g", "ｶﾞ", "ガ"},
        {"the whole match", "s/.+/$+{:hira}$&/g", "カタカナ", "かたかな"},
        {"nothing to convert", "s/\\d+/$+{:han}$&/g", "a12", "a12"},
        {"an empty conversion", "s/a/$+{:zen}\\E$&/g", "a", "a"},
        {"the text before and after", "s/b/$+{:zen}$`|$'/g", "abc", "aａ｜ｃc"},
        {"the inner first", "s/(.+)/$+{:hira}$+{:zenkana}$1/g", "ｶﾀｶﾅ", "かたかな"},
        {"the inner first, the other way", "s/(.+)/$+{:zenkana}$+{:hira}$1/g", "ｶﾀｶﾅ", "カタカナ"},
        {"\\E ends the inner", "s/(.)(.)/$+{:zen}$+{:kata}$1\\E$2\\E$2/g", "あい", "アいい"},
        {"\\U inside", "s/(\\w+)/$+{:zen}\\U$1/g", "ab", "ＡＢ"},
        {"\\U outside reaches what goes in", "s/(\\w+)/\\U$+{:zen}$1/g", "ab", "ＡＢ"},
        {"\\U outside reaches what comes out", "s/(.+)/\\U$+{:han}$1/g", "ａｂ", "AB"},
        {"\\L outside, then the rest", "s/(.+)/\\L$+{:han}$1\\E$1/g", "ＡＢ", "abＡＢ"},
        {"a new \\L ends a conversion inside \\U", "s/(..)/\\U$+{:zen}$1\\L$1/g", "aB", "ＡＢab"},
        {"\\u changes the first character as it goes in", "s/(\\w+)/\\u$+{:zen}$1/g", "ab", "Ａｂ"},
        {"on every match, and in CR LF text", "s/(\\d)/$+{:zen}$1/g", "1\r\n2\r\n", "１\r\n２\r\n"},
    };
    for (const Case& c : cases) {
        // A command that throws is reported under its name, and the cases after it still run.
        try {
            EXPECT_EQ(Apply(c.command, c.text), c.expected) << c.name << ": " << c.command;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << c.command << " threw " << error.what();
        }
    }
}

// The bytes setting hands the rules bytes of any encoding: what reads as
// UTF-8 is converted, the other bytes are left.
TEST(TBRegExpConversion, OnBytesConvertsWhatReadsAsUtf8) {
    EXPECT_EQ(Apply("s/.+/$+{:zen}$&/g",
                    "a\x82\xA0"
                    "b",
                    SubjectKind::Bytes),
              "ａ\x82\xA0ｂ");
    // $` is the byte FF, so the replacement is ｶ, FF, ﾞ, and the byte between keeps the two from
    // joining. The first FF expected is the one before the match, left as it was.
    EXPECT_EQ(Apply("s/b/$+{:zenkana}ｶ$`ﾞ/g",
                    "\xFF"
                    "b",
                    SubjectKind::Bytes),
              "\xFF"
              "カ\xFF\xE3\x82\x99");
}

TEST(TBRegExpConversion, CountsTheGrowthAgainstTheResultLimit) {
    TBRegExp engine;
    std::string text = "abcd";
    // Each ASCII letter becomes three bytes, so the result needs 4 × 3 = 12: a limit of 11 is
    // refused with the text unchanged, and 12 itself is allowed.
    EXPECT_THROW(engine.Subst("s/./$+{:zen}$&/g", text, 11), EBRegExpError);
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(engine.Subst("s/./$+{:zen}$&/g", text, 12), 4u);
    EXPECT_EQ(text, "ａｂｃｄ");
}

TEST(TBRegExpConversion, AnUnknownNameIsRefusedWhereItStands) {
    for (const std::string name : {"zenkaku", "", "Zen", "zen "}) {
        // 東 is one character but three bytes, so the 1 in the message shows that the position
        // counts the characters before the $.
        EXPECT_THROW_MSG(Apply("s/(a)/東$+{:" + name + "}$1\\E/g", "a"), EBRegExpError,
                         "置換文字列の誤り (先頭から 1 文字の位置): 変換の名前「" + name +
                             "」は使えません (使えるのは han, zen, zenkana, hankana, kata, "
                             "hira, nfkc)");
    }
}

// $+{:name} named a group, and no group can have a colon in its name; every
// other replacement reads as it did.
TEST(TBRegExpConversion, ReplacementsValidBeforeKeepTheirMeaning) {
    EXPECT_THROW(Apply("s/(?<:zen>a)/b/g", "a"), EBRegExpError);
    struct Case {
        std::string command;
        // \x{zen} gives a NUL byte, so its row builds the string by count; a plain literal would
        // end at the NUL and expect nothing.
        std::string expected;
    } cases[] = {
        {"s/a/\\{zen}/g", "{zen}"},         {"s/a/\\H\\Z\\K\\N\\z\\h\\k/g", "HZKNzhk"},
        {"s/a/\\N{zen}/g", "N{zen}"},       {"s/a/${zen}/g", "${zen}"},
        {"s/(?<zen>a)/[$+{zen}]/g", "[a]"}, {"s/a/[$+{zen}]/g", "[]"},
        {"s/a/$+{:zen/g", "$+{:zen"},       {"s/a/$+:zen}/g", "$+:zen}"},
        {"s/a/$:zen}/g", "$:zen}"},         {"s/a/\\$+{:zen}/g", "$+{:zen}"},
        {"s/a/$\\+{:zen}/g", "$+{:zen}"},   {"s/a/\\x{zen}/g", std::string(1, '\0')},
        {"s/a/\\Ux\\E\\Ly/g", "Xy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Apply(c.command, "a"), c.expected) << c.command;
}

} // namespace
} // namespace quillswap
