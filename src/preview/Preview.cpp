#include "preview/Preview.h"

#include "substitution/BatchFiles.h"
#include "substitution/RunFiles.h"

#include <algorithm>
#include <numeric>

namespace quillswap {
namespace {

// A file as a worker of the preview leaves it: what the run would make of
// it (or the reason it would leave it alone), whether that differs from the
// file, and its bytes as read where the reporter shows them.
struct PreviewedFile {
    TransformedFile result;
    TransformTexts texts;
    bool changed = false;
};

} // namespace

std::size_t PreviewEntry::Replacements() const {
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

bool PreviewReporter::WantsTexts() const {
    return false;
}

bool PreviewReporter::WantsDecodedTexts() const {
    return false;
}

void PreviewReporter::OnTexts(const PreviewEntry&, const PreviewTexts&) {}

PreviewSummary RunPreview(const RunOptions& options, const RuleSet& rules,
                          PreviewReporter& reporter) {
    PreviewSummary summary;
    summary.output = options.output;
    RunFiles run(options, rules);
    const RunListing& listing = run.listing();
    if (run.NoMatch())
        summary.notice = NoMatchText(options);
    // On each worker, as a run's workers do, but nothing is written. Where
    // the reporter shows texts, a file's bytes and result stay in memory,
    // and within the budget, until their turn; otherwise the file counts as
    // much as a run's, is told from its result by reading it again (as the
    // run does), and nothing of it is kept.
    const bool keepTexts = reporter.WantsTexts();
    const bool decoded = keepTexts && reporter.WantsDecodedTexts();
    auto work = [&](FileTransformer& own, std::size_t i, ItemBudget& budget) {
        PreviewedFile file;
        file.texts.decoded = decoded;
        const FileAt at = run.File(i);
        file.result = own.Transform(
            at,
            [&](std::uint64_t size) {
                const std::uint64_t bytes = (keepTexts ? size : 0) + TBRegExp::WorkingBytes(size);
                run.RequireRoom(i, size, bytes);
                budget.Admit(bytes);
            },
            !keepTexts, keepTexts ? &file.texts : nullptr);
        TransformedFile& result = file.result;
        if (!result.skipped.empty()) {
            if (!keepTexts)
                budget.Keep(0);
            return file;
        }
        if (keepTexts) {
            file.changed = result.text != file.texts.bytes;
        } else {
            const bool replaced =
                options.output.Converts() || std::any_of(result.counts.begin(), result.counts.end(),
                                                         [](std::size_t n) { return n != 0; });
            file.changed =
                replaced && (result.text.size() != static_cast<std::uint64_t>(result.status.size) ||
                             !HoldsBytes(result.source.get(), result.text));
            result.source.reset();
            std::string().swap(result.text);
            budget.Keep(0);
        }
        // What the run would meet when it comes to replace the file; a file
        // the rules leave as it is is not replaced.
        if (file.changed)
            CheckWriteBack(at, result.status, listing.Backup(i));
        return file;
    };
    auto report = [&](std::size_t i, Prepared<PreviewedFile>& prepared) {
        PreviewEntry entry;
        entry.path = listing.Path(i);
        entry.name = listing.names[i];
        PreviewedFile* given = nullptr;
        try {
            given = &prepared.Get();
        } catch (const EMatchCancelled&) {
            throw;
        } catch (const Exception& error) {
            // Where the run would stop; the preview goes on to find the others.
            entry.failure = error.what();
            ++summary.failed;
            reporter.OnEntry(entry);
            return;
        }
        PreviewedFile& file = *given;
        TransformedFile& result = file.result;
        if (!result.skipped.empty()) {
            entry.skipped = std::move(result.skipped);
            ++summary.skipped;
        } else {
            entry.counts = result.counts;
            entry.reading = result.reading;
            entry.changed = file.changed;
            ++(entry.changed ? summary.changed : summary.unchanged);
            if (reporter.WantsTexts()) {
                PreviewTexts texts;
                texts.before = std::move(file.texts.bytes);
                texts.after = std::move(result.text);
                texts.counts = result.counts;
                texts.beforeText = std::move(file.texts.before);
                texts.afterText = std::move(file.texts.after);
                texts.reading = result.reading;
                reporter.OnTexts(entry, texts);
            }
        }
        reporter.OnEntry(entry);
    };
    summary.remaining = run.Run<PreviewedFile>(reporter, work, report);
    return summary;
}

PreviewTexts PreviewFile(const RunOptions& options, const RuleSet& rules, const std::string& path) {
    FileTransformer transformer(rules, options.caseSensitive, options.encoding, {},
                                options.fileEncodings, options.output);
    TransformTexts kept;
    kept.decoded = true;
    TransformedFile file = transformer.Transform(path, {}, false, &kept);
    if (!file.skipped.empty())
        throw ESkippedFile(file.skipped, path);
    PreviewTexts texts;
    texts.before = std::move(kept.bytes);
    texts.after = std::move(file.text);
    texts.beforeText = std::move(kept.before);
    texts.afterText = std::move(kept.after);
    texts.counts = file.counts;
    texts.reading = file.reading;
    return texts;
}

} // namespace quillswap
