#include "substitution/FileTransform.h"

#include "encoding/EncodingSetting.h"
#include "encoding/Utf8Scan.h"
#include "platform/HugePages.h"
#include "platform/ShownPath.h"

#include <new>
#include <optional>

namespace quillswap {
namespace {

EBRegExpError RuleError(int rule, const EBRegExpError& error, const std::string& path = {}) {
    std::string where = "ルール " + std::to_string(rule);
    if (!path.empty())
        where += " (" + ShownPath(path) + ")";
    return EBRegExpError(where + ": " + error.what());
}

} // namespace

SubjectKind SubjectsOf(const std::string& encoding) {
    return encoding == kBytesEncoding ? SubjectKind::Bytes : SubjectKind::Text;
}

FileTransformer::FileTransformer(const RuleSet& rules, bool caseSensitive,
                                 const std::string& encoding,
                                 std::shared_ptr<const std::atomic<bool>> cancel,
                                 FileEncodings fileEncodings, OutputForm output)
    : engine_(SubjectsOf(encoding)), setting_(encoding),
      bytes_(SubjectsOf(encoding) == SubjectKind::Bytes), codec_(encoding), cancel_(cancel),
      fileEncodings_(std::move(fileEncodings)), output_(std::move(output)) {
    CheckOutputForm(output_, encoding);
    std::erase_if(fileEncodings_, [&](const auto& file) { return file.second == encoding; });
    if (!fileEncodings_.empty()) {
        rules_ = rules;
        caseSensitive_ = caseSensitive;
        encoding_ = encoding;
    }
    engine_.SetCancelFlag(std::move(cancel));
    const CommandTail tail = TailFor(caseSensitive);
    for (int k = 1; k <= static_cast<int>(rules.size()); ++k) {
        const SubstitutionRule& rule = rules[static_cast<std::size_t>(k - 1)];
        if (!IsActive(rule))
            continue;
        try {
            if (rule.kind == RuleKind::Transliteration) {
                // Characters become characters: what was UTF-8 stays UTF-8.
                commands_.push_back(
                    ActiveCommand{k,
                                  {},
                                  std::make_shared<const Transliteration>(
                                      rule.pattern, rule.replacement, rule.flags, bytes_)});
                continue;
            }
            if (rule.word) {
                // The pattern alone first: its mistakes are told where they
                // stand, and one that the parentheses around it would close,
                // such as a)(b, is refused as it is without whole words.
                SubstitutionRule alone = rule;
                alone.word = false;
                engine_.Compile(BuildCommand(alone, tail));
            }
            commands_.push_back(ActiveCommand{k, BuildCommand(rule, tail), {}});
            engine_.Compile(commands_.back().command);
            commands_.back().lineLocal = engine_.LineLocal(commands_.back().command);
            checkUtf8_ = checkUtf8_ || (!bytes_ && !engine_.KeepsUtf8(commands_.back().command));
        } catch (const EBRegExpError& error) {
            throw RuleError(k, error);
        }
    }
}

void FileTransformer::Apply(const std::string& path, std::string& text, RuleCounts& counts,
                            Utf8Form form) {
    // The engine's buffers of this text go back with the last rule, whatever
    // happens: a worker holds none between its files, where the run's memory
    // budget would not see them.
    struct Release {
        TBRegExp& engine;
        ~Release() { engine.ReleaseBuffers(); }
    } release{engine_};
    // One limit for the whole chain, so that rules that each stay within it
    // cannot together multiply the file beyond it.
    // A file that is empty as read is left as it is, as it always was; a
    // text that an earlier rule emptied goes on to the later ones, as in Perl.
    if (text.empty())
        return;
    const std::size_t limit = TBRegExp::ResultLimit(text.size());
    engine_.StartBudget(text.size());
    // Told again after each rule that changed the text, so that a rule that
    // converts the line breaks hands the next one a text of the other kind.
    LineBreak lines = LineBreakOf(text);
    PieceScratch scratch;
    for (const ActiveCommand& active : commands_) {
        try {
            std::optional<std::size_t> replaced;
            if (active.transliteration) {
                replaced = active.transliteration->Apply(text, limit, cancel_.get());
            } else {
                if (splitting_ && active.lineLocal && text.size() / 2 >= splitting_->LeastPiece()) {
                    // Pieces are cut between characters only in well-formed text.
                    if (form == Utf8Form::Unknown)
                        form = ScanUtf8(text).valid ? Utf8Form::WellFormed : Utf8Form::Malformed;
                    if (form == Utf8Form::WellFormed)
                        replaced = SubstInPieces(
                            engine_, bytes_ ? SubjectKind::Bytes : SubjectKind::Text, cancel_,
                            *splitting_, scratch, active.command, text, limit, form, lines);
                }
                if (!replaced)
                    replaced = engine_.Subst(active.command, text, limit, form, lines);
            }
            const auto at = static_cast<std::size_t>(active.rule - 1);
            if (at >= counts.size())
                counts.resize(at + 1);
            counts[at] += *replaced;
            if (*replaced != 0)
                lines = LineBreakOf(text);
        } catch (const EBRegExpError& error) {
            throw RuleError(active.rule, error, path);
        } catch (const std::bad_alloc&) {
            throw RuleError(active.rule, EBRegExpError("メモリが足りません"), path);
        }
    }
}

FileTransformer& FileTransformer::WithEncoding(const std::string& encoding) {
    std::unique_ptr<FileTransformer>& other = others_[encoding];
    // Its own engine too: "bytes" matches bytes, the others text.
    if (!other) {
        other = std::make_unique<FileTransformer>(rules_, caseSensitive_, encoding, cancel_,
                                                  FileEncodings{}, output_);
        other->SplitLines(splitting_);
    }
    return *other;
}

void FileTransformer::SplitLines(std::shared_ptr<LineSplitting> splitting) {
    for (auto& [encoding, other] : others_)
        other->SplitLines(splitting);
    splitting_ = std::move(splitting);
}

TransformedFile FileTransformer::Transform(const FileAt& at, const BeforeRead& beforeRead,
                                           bool keepSource, TransformTexts* texts) {
    if (!fileEncodings_.empty())
        if (const auto own = fileEncodings_.find(at.path); own != fileEncodings_.end())
            return WithEncoding(own->second).Transform(at, beforeRead, keepSource, texts);
    // The rules tell their own failures, with the rule; the rest of the way
    // (read, decoded, encoded, kept) tells the file.
    try {
        return TransformWhole(at, beforeRead, keepSource, texts);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(at.path);
    }
}

TransformedFile FileTransformer::TransformWhole(const FileAt& at, const BeforeRead& beforeRead,
                                                bool keepSource, TransformTexts* texts) {
    const std::string& path = at.path;
    TransformedFile file;
    file.path = path;
    file.text = ReadWholeFile(at, &file.status, FollowLinks::No, beforeRead,
                              keepSource ? &file.source : nullptr);
    if (texts) {
        texts->bytes.reserve(file.text.size());
        PreferHugePages(texts->bytes.data(), texts->bytes.capacity());
        texts->bytes = file.text;
    }
    try {
        file.encoding = codec_.Decode(path, file.text);
    } catch (const ESkippedFile& skipped) {
        file.skipped = skipped.what();
        file.text.clear();
        return file;
    }
    file.reading = {bytes_, file.encoding, bytes_ ? 0U : LineBreakKinds(file.text)};
    const bool decoded = texts && texts->decoded;
    if (decoded)
        texts->before = file.text;
    // Decoding gives well-formed UTF-8; bytes taken as they are may be anything.
    Apply(path, file.text, file.counts, bytes_ ? Utf8Form::Unknown : Utf8Form::WellFormed);
    // The line breaks are made the output's after the rules, which see the
    // file's own.
    ConvertLineBreaks(file.text, output_.lineBreak);
    if (decoded)
        texts->after = file.text;
    const FileEncoding written = OutputEncodingFor(file.encoding, output_.encoding);
    // Written as UTF-8; the other encodings refuse what they cannot hold as
    // they convert. A file converted to UTF-8 was well-formed as read.
    if (checkUtf8_ && written.charset.empty()) {
        const Utf8Scan scan = ScanUtf8(file.text);
        if (!scan.valid)
            throw EUnencodableCharacter(path, file.text, scan.invalidAt, written.charset);
    }
    if (output_.encoding != kKeepOutput && written.charset == "EUC-JP") {
        // Plain EUC-JP lacks the NEC and IBM rows of CP932 (①, ㈱) and its
        // ～; EUC-JP-MS holds them, and reads back as EUC-JP where the two
        // agree. A character that neither holds is named as EUC-JP's.
        std::string text = file.text;
        try {
            codec_.Encode(path, text, written);
        } catch (const EUnencodableCharacter& plain) {
            text = file.text;
            try {
                codec_.Encode(path, text, FileEncoding{"EUC-JP-MS", written.bom});
            } catch (const EUnencodableCharacter&) {
                throw plain;
            }
        }
        file.text = std::move(text);
        return file;
    }
    codec_.Encode(path, file.text, written);
    return file;
}

} // namespace quillswap
