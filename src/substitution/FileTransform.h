// What the rules make of one file, worked out before anything is written:
// the part of a run that a preview shares and that may run ahead of the
// writes.
#pragma once

#include "encoding/TextCodec.h"
#include "platform/Files.h"
#include "regex/BRegExp.h"
#include "substitution/FileReading.h"
#include "substitution/LineSplit.h"
#include "substitution/OutputForm.h"
#include "substitution/Rules.h"
#include "substitution/Transliteration.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillswap {

// The replacements that rule k made are at [k - 1]; there is room for the
// window's seven rules at least, and more as more rules count.
class RuleCounts : public std::vector<std::size_t> {
public:
    RuleCounts() : std::vector<std::size_t>(kRuleCount) {}
    RuleCounts(std::initializer_list<std::size_t> first) : RuleCounts() {
        if (first.size() > size())
            resize(first.size());
        std::copy(first.begin(), first.end(), begin());
    }
};

struct TransformedFile {
    std::string path;
    FileStatus status;   // the file as it was read
    std::string skipped; // not empty: the reason the run leaves the file alone
    FileEncoding encoding;
    FileReading reading; // how it was read, for showing (not for a skipped file)
    std::string text;    // the bytes to write back, in the file's encoding
    RuleCounts counts{};
    // The file as read, still open, when Transform was asked to keep it.
    FileDescriptor source;
};

// What a preview keeps of a file besides what Transform makes of it.
struct TransformTexts {
    bool decoded = false; // asks for `before` and `after` too
    std::string bytes;    // the file's bytes, as read
    // Its text as the rules saw it and as they left it: UTF-8 as decoded
    // (for bytes and UTF-8 files, the bytes themselves).
    std::string before;
    std::string after;
};

// What the engine matches for an encoding setting: bytes under "bytes",
// UTF-8 text otherwise.
SubjectKind SubjectsOf(const std::string& encoding);

// The encoding settings that some files of a run are read in instead of the
// run's own, by path as the run names them.
using FileEncodings = std::map<std::string, std::string>;

// The active rules of a run, compiled, and the codec that reads and writes
// its files. Not shared between threads: each thread that transforms files
// has its own.
class FileTransformer {
public:
    // Throws EBRegExpError, "ルール <k>: …", for the first rule that does not
    // compile. Once `cancel` is set, Transform throws EMatchCancelled, also
    // in the middle of a match. A file of `fileEncodings` is read in its own
    // setting there, as a run with that setting would read it. Each file is
    // written in `output` (its encoding and line breaks after the rules);
    // throws EOutputFormError for an output that `encoding` refuses.
    FileTransformer(const RuleSet& rules, bool caseSensitive, const std::string& encoding,
                    std::shared_ptr<const std::atomic<bool>> cancel = {},
                    FileEncodings fileEncodings = {}, OutputForm output = {});

    // Reads the file `file`, decodes it, applies the rules in order and
    // encodes the result. A file the run must leave alone comes back with
    // `skipped` set. Throws EInOutError, EBRegExpError ("ルール <k> (<path>):
    // …") and EUnencodableCharacter (also for a file read as UTF-8 that the
    // rules left malformed), and EOutOfMemory when memory runs out outside
    // the rules. `beforeRead` is given the file's size
    // before its bytes are read (see ReadWholeFile); with `keepSource` the
    // file stays open in `source`; `texts`, when given, receives the texts
    // it asks for.
    TransformedFile Transform(const FileAt& file, const BeforeRead& beforeRead = {},
                              bool keepSource = false, TransformTexts* texts = nullptr);

    // The rules applied in order to `text`, UTF-8 as decoded from `path`,
    // within one budget of matching for the text (see TBRegExp::Budget);
    // the replacements each made are added to `counts`. `form` is what is
    // known of `text` (see TBRegExp::Subst). Each rule matches with the line
    // breaks that the text has when its turn comes (see LineBreakOf). An
    // empty `text` is left alone; one that a rule empties goes on to the
    // rules after it.
    void Apply(const std::string& path, std::string& text, RuleCounts& counts,
               Utf8Form form = Utf8Form::Unknown);

    // Lets a large text's line-local rules (see TBRegExp::LineLocal) run in
    // pieces on the helpers of `splitting`, also for the files of
    // `fileEncodings`; without it (as made) every rule takes the whole text
    // on the calling thread. Either way the result is the same.
    void SplitLines(std::shared_ptr<LineSplitting> splitting);

private:
    // Streams files too large to be held (Streaming.h) with these rules.
    friend class RuleStream;
    friend class FileStreamer;

    // The transformer for the files read in `encoding` instead, made when
    // the first of them comes.
    FileTransformer& WithEncoding(const std::string& encoding);
    TransformedFile TransformWhole(const FileAt& file, const BeforeRead& beforeRead,
                                   bool keepSource, TransformTexts* texts);

    struct ActiveCommand {
        int rule; // 1 to 7
        std::string command;
        // Set for a transliteration, which goes without the engine.
        std::shared_ptr<const Transliteration> transliteration;
        // Its matches stay within lines: a large text may go in pieces.
        bool lineLocal = false;
    };

    TBRegExp engine_;
    std::string setting_; // the encoding setting it reads files in
    // The files' bytes go to the rules as they are, not decoded.
    bool bytes_ = false;
    std::vector<ActiveCommand> commands_;
    TextCodec codec_;
    // Set from any thread to stop the transliterations and the engine.
    std::shared_ptr<const std::atomic<bool>> cancel_;
    // Some rule can make UTF-8 text that is not well-formed; a file read as
    // UTF-8 is then checked before it is written back.
    bool checkUtf8_ = false;
    FileEncodings fileEncodings_;
    // What the transformers of `fileEncodings_` are made with.
    RuleSet rules_;
    bool caseSensitive_ = true;
    std::string encoding_;
    std::map<std::string, std::unique_ptr<FileTransformer>> others_;
    std::shared_ptr<LineSplitting> splitting_;
    OutputForm output_;
};

} // namespace quillswap
