#include "preview/Preview.h"

#include "substitution/BatchFiles.h"
#include "substitution/Pipeline.h"

#include <atomic>
#include <memory>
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

bool PreviewReporter::OnFile(std::size_t, std::size_t, const std::string&) {
    return true;
}

bool PreviewReporter::OnWaiting(std::size_t, std::size_t, const std::string&) {
    return true;
}

bool PreviewReporter::WantsTexts() const {
    return false;
}

void PreviewReporter::OnTexts(const PreviewEntry&, const PreviewTexts&) {}

PreviewSummary RunPreview(const RunOptions& options, const RuleSet& rules,
                          PreviewReporter& reporter) {
    PreviewSummary summary;
    // Always one, so that a reporter's cancel also stops a match in progress.
    const std::shared_ptr<std::atomic<bool>> cancel =
        options.cancel ? options.cancel : std::make_shared<std::atomic<bool>>(false);
    RequireActiveRule(rules);
    // Compiled here first, so that a rule that does not compile fails before
    // anything is listed, as in a run; each worker compiles its own.
    { FileTransformer(rules, options.caseSensitive, options.encoding); }
    const RunListing listing = ListRun(options);
    if (listing.size() == 0 && !options.files)
        summary.notice = NoMatchText(options);
    RunFolders folders(listing);
    // On each worker, as a run's workers do, but nothing is written: a file's
    // bytes and result stay in memory, and within the budget, until their turn.
    auto makeWorker = [&] {
        return [&, own = std::make_unique<FileTransformer>(rules, options.caseSensitive,
                                                           options.encoding, cancel)](
                   std::size_t i, ItemBudget& budget) {
            PreviewedFile file;
            const FileAt at = folders.File(i);
            // Its bytes as read, kept beside what a run's file takes.
            file.result = own->Transform(
                at, [&](std::uint64_t size) { budget.Admit(size + TBRegExp::WorkingBytes(size)); },
                false, &file.texts);
            // What the run would meet when it comes to replace the file.
            if (file.result.skipped.empty())
                CheckWriteBack(at, file.result.status, listing.Backup(i));
            return file;
        };
    };
    auto report = [&](std::size_t i, Prepared<PreviewedFile>& prepared) {
        PreviewEntry entry;
        entry.path = listing.Path(i);
        entry.name = listing.names[i];
        const auto cancelled = [&] {
            summary.remaining = listing.size() - i;
            return false;
        };
        if (!reporter.OnFile(i, listing.size(), entry.path) || *cancel)
            return cancelled();
        PreviewedFile* given = nullptr;
        try {
            given = &prepared.Get();
        } catch (const EMatchCancelled&) {
            return cancelled();
        } catch (const Exception& error) {
            // Where the run would stop; the preview goes on to find the others.
            entry.failure = error.what();
            ++summary.failed;
            reporter.OnEntry(entry);
            return true;
        }
        PreviewedFile& file = *given;
        TransformedFile& result = file.result;
        if (!result.skipped.empty()) {
            entry.skipped = std::move(result.skipped);
            ++summary.skipped;
        } else {
            entry.counts = result.counts;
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
        return true;
    };
    // As in a run: a cancel while file i is worked on stops its match.
    auto waiting = [&](std::size_t i) {
        if (reporter.OnWaiting(i, listing.size(), listing.Path(i)) && !*cancel)
            return true;
        *cancel = true;
        summary.remaining = listing.size() - i;
        return false;
    };
    RunPipeline<PreviewedFile>(listing.size(),
                               PipelineLimits{options.threads, options.memoryBudget, 0}, makeWorker,
                               report, waiting);
    return summary;
}

PreviewTexts PreviewFile(const RunOptions& options, const RuleSet& rules, const std::string& path) {
    FileTransformer transformer(rules, options.caseSensitive, options.encoding);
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
    return texts;
}

} // namespace quillswap
