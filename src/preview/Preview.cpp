#include "preview/Preview.h"

#include "substitution/BatchFiles.h"
#include "substitution/RunFiles.h"

#include <numeric>

namespace quillswap {
namespace {

// A file as a worker of the preview leaves it: what the run would make of
// it (or the reason it would leave it alone), and its bytes as read.
struct PreviewedFile {
    TransformedFile result;
    TransformTexts texts;
};

} // namespace

std::size_t PreviewEntry::Replacements() const {
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

bool PreviewReporter::WantsTexts() const {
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
    // On each worker, as a run's workers do, but nothing is written: a file's
    // bytes and result stay in memory, and within the budget, until their turn.
    auto work = [&](FileTransformer& own, std::size_t i, ItemBudget& budget) {
        PreviewedFile file;
        const FileAt at = run.File(i);
        // Its bytes as read, kept beside what a run's file takes.
        file.result = own.Transform(
            at,
            [&](std::uint64_t size) {
                run.RequireRoom(i, size, size + TBRegExp::WorkingBytes(size));
                budget.Admit(size + TBRegExp::WorkingBytes(size));
            },
            false, &file.texts);
        // What the run would meet when it comes to replace the file; a file
        // the rules leave as it is is not replaced.
        if (file.result.skipped.empty() && file.result.text != file.texts.bytes)
            CheckWriteBack(at, file.result.status, listing.Backup(i));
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
            entry.changed = result.text != file.texts.bytes;
            ++(entry.changed ? summary.changed : summary.unchanged);
            if (reporter.WantsTexts()) {
                PreviewTexts texts;
                texts.before = std::move(file.texts.bytes);
                texts.after = std::move(result.text);
                texts.counts = result.counts;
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
