// Files too large for the memory a file may take go through the rules piece
// by piece: the result is the whole-file run's, byte for byte, and a rule
// that cannot be applied so refuses the file, named, leaving it whole.
#include "substitution/Streaming.h"
#include "substitution/RunBatch.h"
#include "undo/Undo.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quillswap {
namespace {

using test::ReadBytes;
using test::Rules;
using test::WriteBytes;

// The room a file may take in these tests: windows of 1 KiB, read in
// pieces of 128 bytes, so that a text of some KiB has edges everywhere.
constexpr std::uint64_t kRoom = 8 << 10;

// `count` pieces of `alphabet`, one after another in an order that repeats
// only after a while: matches fall at every place of a piece's edge.
std::string Mixed(const std::vector<std::string>& alphabet, std::size_t count) {
    std::string text;
    // The seed is fixed, so a call with the same arguments gives the same text each time and a
    // failing case fails again in the same place.
    std::uint32_t state = 12345;
    for (std::size_t k = 0; k < count; ++k) {
        // Unsigned arithmetic wraps modulo 2^32, which is defined. From the seed the first state
        // is 3554416254.
        state = state * 1103515245u + 12345u;
        // The high half is used because the low bits of such a generator repeat after a few steps.
        // The first draw is 3554416254 >> 16 = 54236; with five pieces 54236 % 5 = 1 picks the
        // second one. An empty alphabet would divide by zero.
        text += alphabet[(state >> 16) % alphabet.size()];
    }
    return text;
}

// What one run leaves behind, in a form that two runs in different folders can be compared by. An
// empty failure means that nothing was thrown and that no extra file was found beside a.txt.
struct Outcome {
    std::string bytes; // the file after the run
    std::string failure;
    std::string summary; // the run's, as the reporter got it
    std::string skipped; // the reason the run left the file alone
};

// Keeps the last reason only, which is enough for the one file RunOnce writes. The override does
// not hand the call on to RecordingReporter.
struct SkipRecorder : test::RecordingReporter {
    std::string skipped;
    void OnSkipped(const std::string&, const std::string& reason) override { skipped = reason; }
};

// `text` in a file of its own, run through `rules` with `room` bytes for
// a file (0: as much as the machine has).
Outcome RunOnce(const std::string& text, const RuleSet& rules, std::uint64_t room,
                const std::string& encoding = "auto") {
    // A new folder for each call, so the whole-file run and the streamed run of a case start from
    // the same state.
    test::TempDir dir;
    WriteBytes(dir / "a.txt", text);
    // The third value is false here, and a run that succeeds must then leave no a.bku: the listing
    // at the end counts any second file as a failure. The tests that look at backups pass true.
    RunOptions options{dir.path(), "*.txt", false, true};
    options.encoding = encoding;
    options.memoryRoom = room;
    options.sync = false;
    SkipRecorder reporter;
    Outcome outcome;
    // A refusal or error becomes text instead of ending the test, so the callers can compare how
    // two runs failed as well as what they wrote.
    try {
        RunBatch(options, rules, reporter);
    } catch (const Exception& error) {
        outcome.failure = error.what();
    }
    // Read whether or not the run threw, since a failed run must be shown to have left the file
    // whole.
    outcome.bytes = ReadBytes(dir / "a.txt");
    // The summary is taken to be the last event. After a run that threw, this is whatever was
    // reported last before the exception.
    if (!reporter.events.empty())
        outcome.summary = reporter.events.back();
    // Stored as it came: the loop below replaces the folder's path in the failure and the summary
    // only.
    outcome.skipped = reporter.skipped;
    // The same whatever the folder.
    for (std::string* shown : {&outcome.failure, &outcome.summary})
        for (std::size_t at = shown->find(dir.path()); at != std::string::npos;
             at = shown->find(dir.path()))
            shown->replace(at, dir.path().size(), "DIR");
    // A temporary or backup file left in the folder is added to the failure, so a caller that
    // expects an empty failure also checks the cleaning up.
    if (test::ListAll(dir.path()) != std::vector<std::string>{"a.txt"})
        outcome.failure += " (left behind: " + test::Snapshot(dir.path()) + ")";
    return outcome;
}

// One row of the comparison below. It holds no expected text, because the whole-file run supplies
// it.
struct SameCase {
    const char* name;
    std::vector<std::string> alphabet;
    RuleSet rules;
    std::string encoding = "auto";
};

// Each row runs the same text twice, once with no limit and once with kRoom, and takes the first
// result as the answer for the second. A row therefore needs only pieces that put partial matches,
// cut characters or line ends at the edges.
TEST(Streaming, TheResultIsTheWholeFileRunsOnFilesJustAboveTheRoom) {
    // Its flags are empty on purpose: with "s" a transliteration cannot be streamed, as the
    // refusal test below shows.
    const SubstitutionRule tr{"a-z", "A-Z", "", RuleKind::Transliteration};
    // The rules of a row run in order, each on what the one before it made, so they also test
    // passing text from rule to rule. In the transliteration row "abc" becomes "ABC" by the first
    // rule and "AbC" by the second.
    const std::vector<SameCase> cases = {
        {"literal", {"foo", "x", "fo", "o ", "\n"}, Rules({{"foo", "bar"}})},
        {"growing and shrinking", {"ab", "c", "abc", "\n"}, Rules({{"b", "BBBB"}, {"cc?", ""}})},
        {"greedy runs longer than a piece",
         {"a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "b", "\n"},
         Rules({{"(a+)", "<$1>"}})},
        {"multi-byte characters at the edges",
         {"日本", "語", "の", "テキスト", "a", "\n"},
         Rules({{"日本語", "にほんご"}, {"[のa]", "ノ"}})},
        {"a dot over multi-byte text", {"日本", "語", "x", "é", "\n"}, Rules({{".語.", "[$&]"}})},
        {"look-behind", {"ab", "c", "abc", "b", "\n"}, Rules({{"(?<=ab)c", "X"}})},
        {"negative look-ahead", {"foo", "bar", "foobar", "x"}, Rules({{"foo(?!bar)", "F"}})},
        {"word boundaries", {"cat", " ", "cats", "concat", "\n"}, Rules({{"\\bcat\\b", "dog"}})},
        {"line anchors", {"a", "b", "\n", "ab\n"}, Rules({{"(?m)^a", "<"}, {"(?m)b$", ">"}})},
        {"the end of the text", {"x", "y", "\n"}, Rules({{"x\\z", "END"}, {"y$", "Y"}})},
        {"\\z in a look-ahead", {"x", "y", "\n"}, Rules({{"y(?=\\z)", "Z"}, {"x(?!\\z)", "-"}})},
        {"empty matches", {"a", "b", "\n"}, Rules({{"a*", "-"}, {"(?=b)", "^"}})},
        {"the text's start", {"ab", "a", "b"}, Rules({{"^a", "S"}, {"\\Ab", "T"}})},
        {"case changes", {"word ", "Other ", "x\n"}, Rules({{"(\\w+)", "\\u\\L$1"}})},
        {"first match only", {"x", "yy", "\n"}, Rules({{"y", "Z", ""}})},
        {"CR LF lines",
         {"one", "two", "\r\n", "\r\n"},
         Rules({{"(?m)o$", "O"}, {"^.", "#"}, {"o\nt", "+"}})},
        {"CR LF pairs kept whole",
         {"one", "two ", "\r\n", " "},
         Rules({{"[^n]$", "!"}, {"(?s)o.", "0"}, {"\\S\\s", "_"}})},
        {"a rule that changes the line breaks for the next",
         {"one", "two", "\r\n"},
         Rules({{"\\r\\n", "\\n"}, {"(?m)o$", "O"}, {"\\n", "\\r\\n"}, {"(?m)^t", "T"}})},
        {"a transliteration", {"abc", "日本", "xyz", "\n"}, Rules({tr, {"B", "b"}})},
        {"a byte-order mark", {"\xEF\xBB\xBF", "a", "b"}, Rules({{"a", "c"}})},
        {"a byte-order mark of UTF-8 under Shift_JIS",
         {"\xEF\xBB\xBF", "a", "b"},
         Rules({{"a", "c"}}),
         "Shift_JIS"},
        {"bytes", {"\xff", "a", "\xe6\x97", "\xa5", "b\n"}, Rules({{"a.", "<$&>"}}), "bytes"},
        // 日本, 語, ｱｲ, ①, テキスト
        {"Shift_JIS, its characters cut at the edges",
         {"\x93\xfa\x96\x7b", "\x8c\xea", "\xb1\xb2", "\x87\x40",
          "\x83\x65\x83\x4c\x83\x58\x83\x67", "a", "\r\n"},
         Rules({{"日本語", "にほんご"}, {"ｱ(ｲ)", "ア$1"}, {".①", "[$&]"}, {"(?m)a$", "A"}}),
         "Shift_JIS"},
        // 日本, 語, 丂 (three bytes, JIS X 0212), ｶ, テ
        {"EUC-JP, its characters cut at the edges",
         {"\xc6\xfc\xcb\xdc", "\xb8\xec", "\x8f\xb0\xa1", "\x8e\xb6", "\xa5\xc6", "x", "\r\n"},
         Rules({{"語丂", "ゴ"}, {"ｶ.", "<$&>"}, {"(?m)x$", "X"}, {"丂", "七"}}),
         "EUC-JP"},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = Mixed(c.alphabet, 2000);
        // A byte-order mark as the first piece only marks the row. Mixed would scatter it through
        // the text, so the text is built again with one mark at the very start, and the row's
        // other pieces go unused.
        if (c.alphabet.front() == "\xEF\xBB\xBF")
            text = "\xEF\xBB\xBF" + Mixed({"a", "b", "ab\n"}, 2000);
        // Without this a text that fits in the room would be handled whole both times, and the
        // comparison would prove nothing about streaming.
        ASSERT_GT(TBRegExp::WorkingBytes(text.size()), kRoom);
        const Outcome whole = RunOnce(text, c.rules, 0, c.encoding);
        const Outcome streamed = RunOnce(text, c.rules, kRoom, c.encoding);
        // ASSERT stops the whole test here, since a failed whole-file run gives no answer to
        // compare with.
        ASSERT_EQ(whole.failure, "");
        // The rules must change something. Otherwise two untouched files would be equal and the
        // row would pass without testing a replacement.
        EXPECT_NE(whole.bytes, text);
        EXPECT_EQ(streamed.failure, "");
        EXPECT_EQ(streamed.bytes, whole.bytes);
        EXPECT_EQ(streamed.summary, whole.summary);
        EXPECT_EQ(streamed.skipped, "");
    }
}

// The whole-file run is again the measure, but here both runs must keep the file's bytes and give
// the same failure, summary and reason for skipping.
TEST(Streaming, AShiftJisFileThatDoesNotReadOrCannotHoldTheResultIsLeftAsAWholeRunLeavesIt) {
    // 日本, 語, テキスト, and lines of CR LF.
    const std::string text = Mixed(
        {"\x93\xfa\x96\x7b", "\x8c\xea", "\x83\x65\x83\x4c\x83\x58\x83\x67", "ab", "\r\n"}, 2000);
    const RuleSet rules = Rules({{"語", "ご"}, {"b", "B"}});
    struct Case {
        const char* name;
        std::string text;
        RuleSet rules;
    };
    // In the first row 0x81 begins a two-byte character that 0x20 cannot complete, and more text
    // follows, so the fault is neither early nor at the end. In the second 0x93 begins a character
    // and the file stops. In the third the input reads well, but "é" has no place in Shift_JIS, so
    // the trouble appears only when the result is written.
    const std::vector<Case> cases = {
        {"a byte that does not read, late", text + "\x81\x20" + text.substr(0, 300), rules},
        {"a character cut by the end", text + "\x93", rules},
        {"a result that Shift_JIS cannot hold", text, Rules({{"語", "ご"}, {"b\r", "é\r"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(TBRegExp::WorkingBytes(c.text.size()), kRoom);
        const Outcome whole = RunOnce(c.text, c.rules, 0, "Shift_JIS");
        const Outcome streamed = RunOnce(c.text, c.rules, kRoom, "Shift_JIS");
        EXPECT_EQ(whole.bytes, c.text);
        EXPECT_EQ(streamed.bytes, c.text);
        EXPECT_EQ(streamed.failure, whole.failure);
        EXPECT_EQ(streamed.summary, whole.summary);
        EXPECT_EQ(streamed.skipped, whole.skipped);
        // Equal outcomes could both be silent, so one of the two texts must say why the file was
        // left alone.
        EXPECT_NE(whole.failure + whole.skipped, "");
    }
    // A file of UTF-8 is left alone too, but without the note of whether it
    // also reads as Japanese, which takes the whole text.
    const std::string utf8 = Mixed({"caf\xc3\xa9", "ab", " ", "\r\n"}, 2000);
    // The two runs are expected to differ here. The bytes C3 and A9 of "é" are each a half-width
    // katakana in Shift_JIS, so the text reads both ways and the whole-file run adds its note.
    const Outcome whole = RunOnce(utf8, rules, 0, "Shift_JIS");
    const Outcome streamed = RunOnce(utf8, rules, kRoom, "Shift_JIS");
    EXPECT_EQ(streamed.bytes, utf8);
    EXPECT_EQ(streamed.skipped, kUtf8FileReason);
    EXPECT_EQ(whole.skipped, std::string(kUtf8FileReason) + " (Shift_JIS としても読めます)");
}

TEST(Streaming, AnEucJpFileThatDoesNotReadAsPlainEucJpIsRefusedLeftWhole) {
    // It may be EUC-JP-MS, which streams through iconv only.
    const std::string text = Mixed({"\xc6\xfc\xcb\xdc", "\xb8\xec", "ab", "\r\n"}, 2000);
    // 0xA1 begins a two-byte character and 0x20 cannot end one. With a full text before it, the
    // fault comes after the start of the file has read well; its offset, counted from 0, is
    // text.size().
    const std::string bad = text + "\xa1\x20" + text;
    const Outcome streamed = RunOnce(bad, Rules({{"語", "ご"}}), kRoom, "EUC-JP");
    EXPECT_EQ(streamed.bytes, bad);
    // RunOnce has already turned the folder's path into DIR. The size named is that of the whole
    // file, not of the part read before the fault.
    EXPECT_EQ(streamed.failure,
              "ファイル DIR/a.txt (" + std::to_string(bad.size()) +
                  " バイト) はメモリに収まらず、少しずつ置換することもできません: "
                  "EUC-JP として読めません (バイト " +
                  std::to_string(text.size()) +
                  ")。EUC-JP-MS として読むファイルは少しずつ置換できません");
}

// Each row must end in EStreamRefused with the file's path, its size and the row's reason, and
// leave the folder as it was.
TEST(Streaming, ARuleThatCannotBeStreamedRefusesTheFileNamingTheRule) {
    const SubstitutionRule squeeze{"a", "b", "s", RuleKind::Transliteration};
    // The encoding and the output form come last with defaults, so a row about a rule alone can
    // leave them out.
    struct Case {
        RuleSet rules;
        std::string why;
        std::string encoding = "auto";
        OutputForm output{};
    };
    // Rules are numbered from 1 in the messages. The rows that expect rule 2 put a harmless x to y
    // first, so a message that always named the first rule would fail.
    const std::vector<Case> cases = {
        {Rules({{"x", "y"}, {"a[ab]*", "-"}}), "ルール 2: 一致が 1024 バイトの窓を越えて伸びます"},
        {Rules({{"b", "$`"}}), "ルール 1: 置換の $` または $' は一致の外の文字を使います"},
        {Rules({{"x", "y"}, {"\\Ga", "-"}}),
         "ルール 2: パターンの \\G は検索の始まりに結び付いています"},
        {Rules({{"a(*COMMIT)b", "-"}}),
         "ルール 1: パターンの (*COMMIT) は残り全体の検索を止めます"},
        {Rules({squeeze}), "ルール 1: s (連続を1つに) の連続はどこで区切っても続きます"},
        {Rules({{"a", "b"}}),
         "少しずつ置換できるのは UTF-8、Shift_JIS、EUC-JP とバイト列のファイルだけです",
         "ISO-2022-JP"},
        {Rules({{"a", "b"}}), "書き出しの文字コードや改行を変える置換は少しずつできません", "auto",
         OutputForm{std::string(kKeepOutput), OutputLineBreak::CrLf}},
    };
    // The text is 6002 bytes. The pattern a[ab]* runs over the 3000 letters and the b, 3001 bytes
    // up to the line break, well past the window of 1024 bytes that kRoom gives.
    const std::string text = std::string(3000, 'a') + "b\n" + std::string(3000, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, text);
        // Backups are switched on, so the listing at the end also shows that a refused run makes
        // none.
        RunOptions options{dir.path(), "*.txt", true, true};
        options.encoding = c.encoding;
        options.output = c.output;
        options.memoryRoom = kRoom;
        test::RecordingReporter reporter;
        try {
            RunBatch(options, c.rules, reporter);
            // Reached only when the run returns normally. An exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << "not refused";
        } catch (const EStreamRefused& refused) {
            EXPECT_EQ(
                std::string(refused.what()),
                "ファイル " + path + " (" + std::to_string(text.size()) +
                    " バイト) はメモリに収まらず、少しずつ置換することもできません: " + c.why);
        }
        EXPECT_EQ(ReadBytes(path), text);
        EXPECT_EQ(test::ListAll(dir.path()), std::vector<std::string>{"a.txt"});
    }
}

// The encoding stays "auto" here, and the byte that decides lies in the middle, after lines that
// read as plain UTF-8. The file must keep its bytes both when the run is refused and when it
// passes the file over.
TEST(Streaming, AStreamedFileIsNotUtf8OrBinaryAsAWholeFileWouldBe) {
    struct Case {
        std::string text;
        std::string expected; // the failure, or empty when the file is left alone
    };
    const std::string lines = Mixed({"abc", "\n"}, 2000);
    // 0x82 cannot begin a character in UTF-8, so the first row is refused. A NUL makes the second
    // file one to leave alone, without an exception. It is built with a count because a "\0"
    // literal would convert to an empty string.
    const std::vector<Case> cases = {
        {lines + "\x82\xa0" + lines,
         "ファイル %s (%n バイト) はメモリに収まらず、少しずつ置換することもできません: "
         "文字コードが自動のとき少しずつ置換できるのは UTF-8 のファイルだけです (Shift_JIS と "
         "EUC-JP は文字コードを指定すれば置換できます)"},
        {lines + std::string(1, '\0') + lines, ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir / "a.txt";
        WriteBytes(path, c.text);
        RunOptions options{dir.path(), "*.txt", true, true};
        options.memoryRoom = kRoom;
        test::RecordingReporter reporter;
        std::string failure;
        try {
            RunBatch(options, Rules({{"abc", "x"}}), reporter);
        } catch (const Exception& error) {
            failure = error.what();
        }
        // A copy, because the path is known only once the folder exists and the row is const. %s
        // stands for the path and %n for the size; the empty expectation has neither and stays
        // empty.
        std::string expected = c.expected;
        if (const std::size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        if (const std::size_t at = expected.find("%n"); at != std::string::npos)
            expected.replace(at, 2, std::to_string(c.text.size()));
        EXPECT_EQ(failure, expected);
        EXPECT_EQ(ReadBytes(path), c.text);
        EXPECT_EQ(test::ListAll(dir.path()), std::vector<std::string>{"a.txt"});
    }
}

// Runs with a backup and an undo record, compares the result with a whole-file run, then checks
// that the undo brings the first bytes back.
TEST(Streaming, AStreamedFileIsBackedUpAndUndoneAsAnyOther) {
    // Beside the file, and in a backup folder of its own, where the file's
    // own name must not be taken for an older backup.
    for (const bool ownFolder : {false, true}) {
        SCOPED_TRACE(ownFolder ? "backup folder" : "beside the file");
        test::TempDir dir;
        // The undo record and the backup folder are kept apart from the folder the run searches,
        // so neither adds files to it.
        test::TempDir state;
        test::TempDir backups;
        const std::string path = dir / "a.txt";
        const std::string text = Mixed({"foo", "bar", "\n"}, 3000);
        WriteBytes(path, text);
        RunOptions options{dir.path(), "*.txt", true, true};
        options.memoryRoom = kRoom;
        options.undoFolder = state / "";
        if (ownFolder)
            options.backupFolder = backups.path();
        test::RecordingReporter reporter;
        RunBatch(options, Rules({{"foo", "baz"}}), reporter);
        EXPECT_EQ(ReadBytes(path), RunOnce(text, Rules({{"foo", "baz"}}), 0).bytes);
        // Beside the file the backup takes the extension .bku; in a folder of its own it keeps the
        // name a.txt. Either way it must hold the bytes from before the run.
        EXPECT_EQ(ReadBytes(ownFolder ? backups / "a.txt" : dir / "a.bku"), text);
        // Must come after the checks above, since it puts the old text back over the result they
        // read.
        UndoLastRun(options.undoFolder);
        EXPECT_EQ(ReadBytes(path), text);
    }
}

TEST(Streaming, TheLimitsGrowWithTheRoomAndStayBounded) {
    // The room of 8192 bytes gives a window of an eighth, 1024, and pieces of an eighth of that,
    // 128. The other tests and the message naming 1024 bytes rest on these numbers.
    EXPECT_EQ(StreamLimitsFor(8 << 10).windowBytes, 1024u);
    EXPECT_EQ(StreamLimitsFor(8 << 10).pieceBytes, 128u);
    // The 64-bit type is needed: 64 << 30 is 2^36 and would overflow an int. An eighth of this
    // room would be 8 GiB, so the window of 32 MiB expected next shows the upper bound at work.
    const StreamLimits large = StreamLimitsFor(std::uint64_t{64} << 30);
    EXPECT_EQ(large.windowBytes, std::size_t{32} << 20);
    // An eighth of the 32 MiB window would be 4 MiB, so the piece has a bound of its own.
    EXPECT_EQ(large.pieceBytes, std::size_t{1} << 20);
    EXPECT_LT(StreamingBytes(large, 7), std::uint64_t{400} << 20);
}

} // namespace
} // namespace quillswap
