#include "preview/Find.h"

#include "encoding/EncodingSetting.h"
#include "encoding/TextCodec.h"
#include "platform/ShownPath.h"
#include "regex/BRegExp.h"
#include "substitution/FileTransform.h"
#include "substitution/RuleOptions.h"
#include "substitution/RunFiles.h"
#include "substitution/Transliteration.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace quillswap {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

// The UTF-8 of a private character, U+E000 on, that wraps matches.
std::string PrivateCharacter(unsigned offset) {
    const char32_t c = 0xE000 + offset;
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

// The active rules of a find, compiled once for one worker at a time, and
// the codecs that read its files.
class Searcher {
public:
    Searcher(const RuleSet& rules, bool caseSensitive,
             std::shared_ptr<const std::atomic<bool>> cancel)
        : rules_(rules), tail_(TailFor(caseSensitive)), cancel_(std::move(cancel)) {}

    TextCodec& Codec(const std::string& setting) {
        std::unique_ptr<TextCodec>& codec = codecs_[setting];
        if (!codec)
            codec = std::make_unique<TextCodec>(setting);
        return *codec;
    }

    // Every active rule's matches in `text`, ordered by where they start.
    std::vector<Span> Matches(const std::string& path, const std::string& text,
                              SubjectKind subjects) {
        std::vector<Span> spans;
        // An empty file, as a run leaves it alone, holds no match.
        if (text.empty())
            return spans;
        TBRegExp& engine = Engine(subjects);
        engine.StartBudget(text.size());
        const auto [open, close] = Marks(text);
        const LineBreak lines = LineBreakOf(text);
        for (int k = 1; k <= static_cast<int>(rules_.size()); ++k) {
            const SubstitutionRule& rule = rules_[static_cast<std::size_t>(k - 1)];
            if (!IsActive(rule))
                continue;
            try {
                if (rule.kind == RuleKind::Transliteration)
                    Transliterated(rule, subjects, text, spans);
                else
                    Marked(engine, rule, text, lines, open, close, spans);
            } catch (const EBRegExpError& error) {
                std::string where = "ルール " + std::to_string(k);
                if (!path.empty())
                    where += " (" + ShownPath(path) + ")";
                throw EBRegExpError(where + ": " + error.what());
            }
        }
        engine.ReleaseBuffers();
        std::stable_sort(spans.begin(), spans.end(),
                         [](const Span& a, const Span& b) { return a.first < b.first; });
        return spans;
    }

private:
    TBRegExp& Engine(SubjectKind subjects) {
        std::unique_ptr<TBRegExp>& engine = engines_[subjects];
        if (!engine) {
            engine = std::make_unique<TBRegExp>(subjects);
            engine->SetCancelFlag(cancel_);
        }
        return *engine;
    }

    // Two private characters that `text` does not hold, so that every one
    // of them in the marked text is a mark.
    static std::pair<std::string, std::string> Marks(const std::string& text) {
        for (unsigned offset = 0;; offset += 2) {
            std::string open = PrivateCharacter(offset), close = PrivateCharacter(offset + 1);
            if (text.find(open) == std::string::npos && text.find(close) == std::string::npos)
                return {std::move(open), std::move(close)};
        }
    }

    // The engine itself finds the matches, as a run's replacement would
    // take them: each is wrapped in the marks, which are then taken out.
    void Marked(TBRegExp& engine, const SubstitutionRule& rule, const std::string& text,
                LineBreak lines, const std::string& open, const std::string& close,
                std::vector<Span>& spans) {
        // The pattern as the run matches it (plain text and whole words
        // spelt out), the replacement the marks alone, taken as written.
        SubstitutionRule marking = SpeltOut(rule);
        marking.keepCase = false;
        marking.replacement = open + "$&" + close;
        std::string marked = text;
        Utf8Form form = Utf8Form::Unknown;
        // At most two marks around each of the text's positions.
        const std::size_t limit = text.size() + (text.size() + 1) * (open.size() + close.size());
        if (engine.Subst(BuildCommand(marking, tail_), marked, limit, form, lines) == 0)
            return;
        std::size_t removed = 0, begin = 0;
        for (std::size_t at = 0; at < marked.size();) {
            const std::size_t next = std::min(marked.find(open, at), marked.find(close, at));
            if (next == std::string::npos)
                break;
            if (marked.compare(next, open.size(), open) == 0)
                begin = next - removed;
            else
                spans.emplace_back(begin, next - removed);
            removed += open.size();
            at = next + open.size();
        }
    }

    // The characters a transliteration takes, each run of them as one match.
    static void Transliterated(const SubstitutionRule& rule, SubjectKind subjects,
                               const std::string& text, std::vector<Span>& spans) {
        const bool bytes = subjects == SubjectKind::Bytes;
        const Transliteration transliteration(rule.pattern, rule.replacement, rule.flags, bytes);
        std::string one;
        bool joined = false;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t length = 1;
            if (!bytes)
                while (at + length < text.size() &&
                       (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
                    ++length;
            one.assign(text, at, length);
            const bool taken = transliteration.Apply(one, 4 * length + 4) != 0;
            if (taken && joined)
                spans.back().second = at + length;
            else if (taken)
                spans.emplace_back(at, at + length);
            joined = taken;
            at += length;
        }
    }

    const RuleSet& rules_;
    CommandTail tail_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    std::map<SubjectKind, std::unique_ptr<TBRegExp>> engines_;
    std::map<std::string, std::unique_ptr<TextCodec>> codecs_;
};

// The lines of `text` that the sorted `spans` start on, each with its
// number and the spans on it.
std::vector<FoundLine> LinesOf(const std::string& text, const std::vector<Span>& spans) {
    std::vector<FoundLine> found;
    std::size_t number = 1, start = 0;
    // Where the line from `start` ends, before its line break.
    auto lineEnd = [&](std::size_t from) {
        const std::size_t end = text.find_first_of("\r\n", from);
        return end == std::string::npos ? text.size() : end;
    };
    std::size_t end = lineEnd(start);
    // Where the next line starts: CR LF is one break, a CR alone another.
    auto next = [&] { return end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1); };
    for (const Span& span : spans) {
        while (end < text.size() && span.first >= next()) {
            start = next();
            ++number;
            end = lineEnd(start);
        }
        if (found.empty() || found.back().number != number)
            found.push_back({number, text.substr(start, end - start), {}});
        // A match that starts on the line break is shown at the line's end.
        const std::size_t begin = std::min(span.first, end);
        found.back().spans.emplace_back(begin - start,
                                        std::max(begin, std::min(span.second, end)) - start);
    }
    return found;
}

// Stands between the find and its reporter, so that a cancel from either
// also stops the matching of the file under way.
class Forwarding : public FileReporter {
public:
    Forwarding(FileReporter& to, std::atomic<bool>& cancel) : to_(to), cancel_(cancel) {}
    bool OnFile(std::size_t done, std::size_t total, const std::string& path) override {
        return Answer(to_.OnFile(done, total, path));
    }
    bool OnWaiting(std::size_t done, std::size_t total, const std::string& path) override {
        return Answer(to_.OnWaiting(done, total, path));
    }

private:
    bool Answer(bool goOn) {
        if (!goOn)
            cancel_ = true;
        return goOn;
    }
    FileReporter& to_;
    std::atomic<bool>& cancel_;
};

} // namespace

FindSummary RunFind(const RunOptions& given, const RuleSet& rules, FindReporter& reporter) {
    RunOptions options = given;
    if (!options.cancel)
        options.cancel = std::make_shared<std::atomic<bool>>(false);
    FindSummary summary;
    RunFiles run(options, rules);
    const RunListing& listing = run.listing();
    if (run.NoMatch())
        summary.notice = NoMatchText(options);
    // One searcher a worker at a time, kept from one file to the next.
    std::mutex poolLock;
    std::vector<std::unique_ptr<Searcher>> pool;
    auto work = [&](FileTransformer&, std::size_t i, ItemBudget& budget) {
        std::unique_ptr<Searcher> searcher;
        {
            const std::lock_guard lock(poolLock);
            if (!pool.empty()) {
                searcher = std::move(pool.back());
                pool.pop_back();
            }
        }
        if (!searcher)
            searcher = std::make_unique<Searcher>(rules, options.caseSensitive, options.cancel);
        struct Back {
            std::mutex& lock;
            std::vector<std::unique_ptr<Searcher>>& pool;
            std::unique_ptr<Searcher>& searcher;
            ~Back() {
                const std::lock_guard held(lock);
                pool.push_back(std::move(searcher));
            }
        } back{poolLock, pool, searcher};
        FoundFile file;
        const FileAt at = run.File(i);
        // Read and decoded exactly as a run's transformer reads it.
        std::string text = ReadWholeFile(at, nullptr, FollowLinks::No, [&](std::uint64_t size) {
            run.RequireRoom(i, size, size + TBRegExp::WorkingBytes(size));
            budget.Admit(size + TBRegExp::WorkingBytes(size));
        });
        const auto own = options.fileEncodings.find(at.path);
        const std::string& setting =
            own == options.fileEncodings.end() ? options.encoding : own->second;
        FileEncoding encoding;
        try {
            encoding = searcher->Codec(setting).Decode(at.path, text);
        } catch (const ESkippedFile& skipped) {
            file.skipped = skipped.what();
            return file;
        }
        const SubjectKind subjects = SubjectsOf(setting);
        const bool bytes = subjects == SubjectKind::Bytes;
        file.reading = {bytes, encoding, bytes ? 0U : LineBreakKinds(text)};
        const std::vector<Span> spans = searcher->Matches(at.path, text, subjects);
        file.matches = spans.size();
        file.lines = LinesOf(text, spans);
        return file;
    };
    Forwarding forwarding(reporter, *options.cancel);
    auto take = [&](std::size_t i, Prepared<FoundFile>& prepared) {
        FoundFile file;
        try {
            file = std::move(prepared.Get());
        } catch (const EMatchCancelled&) {
            throw;
        } catch (const Exception& error) {
            file.failure = error.what();
        }
        file.path = listing.Path(i);
        file.name = listing.names[i];
        if (!file.failure.empty())
            ++summary.failed;
        else if (!file.skipped.empty())
            ++summary.skipped;
        else
            ++summary.searched;
        if (file.matches > 0) {
            ++summary.files;
            summary.matches += file.matches;
        }
        reporter.OnFound(file);
    };
    summary.remaining = run.Run<FoundFile>(forwarding, work, take);
    return summary;
}

FoundFile FindInText(const RuleSet& rules, bool caseSensitive, const std::string& encoding,
                     const std::string& text) {
    Searcher searcher(rules, caseSensitive, {});
    FoundFile file;
    const std::vector<Span> spans = searcher.Matches({}, text, SubjectsOf(encoding));
    file.matches = spans.size();
    file.lines = LinesOf(text, spans);
    return file;
}

std::string FindSummaryText(const FindSummary& summary) {
    return std::to_string(summary.files) + "個のファイルで " + std::to_string(summary.matches) +
           " 件見つかりました";
}

} // namespace quillswap
