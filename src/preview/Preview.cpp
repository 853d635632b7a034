#include "preview/Preview.h"

#include <numeric>

namespace quillswap {
namespace {

struct Worked {
    std::string bytes; // as read
    std::string text;  // the bytes the run would write
    RuleCounts counts{};
};

// One file taken through the run's steps up to the write, with the run's
// transformer. `shown`, when given, receives the text before and after the
// rules.
Worked Work(FileTransformer& transformer, const std::string& path, PreviewTexts* shown = nullptr) {
    Worked worked;
    worked.bytes = ReadWholeFile(path);
    worked.text = worked.bytes;
    // Throws ESkippedFile for a file the run leaves alone.
    const FileEncoding encoding = transformer.codec().Decode(path, worked.text);
    if (shown)
        shown->beforeText = worked.text;
    transformer.Apply(path, worked.text, worked.counts);
    if (shown)
        shown->afterText = worked.text;
    transformer.codec().Encode(path, worked.text, encoding);
    return worked;
}

} // namespace

std::size_t PreviewEntry::Replacements() const {
    return std::accumulate(counts.begin(), counts.end(), std::size_t{0});
}

bool PreviewReporter::OnFile(std::size_t, std::size_t, const std::string&) {
    return true;
}

bool PreviewReporter::WantsTexts() const {
    return false;
}

void PreviewReporter::OnTexts(const PreviewEntry&, const PreviewTexts&) {}

PreviewSummary RunPreview(const RunOptions& options, const RuleSet& rules,
                          PreviewReporter& reporter) {
    PreviewSummary summary;
    FileTransformer transformer(rules, options.caseSensitive, options.encoding);
    const RunListing listing = ListRun(options);
    for (std::size_t i = 0; i < listing.size(); ++i) {
        PreviewEntry entry;
        entry.path = listing.Path(i);
        entry.name = listing.names[i];
        if (!reporter.OnFile(i, listing.size(), entry.path)) {
            summary.remaining = listing.size() - i;
            break;
        }
        try {
            Worked worked = Work(transformer, entry.path);
            entry.counts = worked.counts;
            entry.changed = worked.text != worked.bytes;
            ++(entry.changed ? summary.changed : summary.unchanged);
            if (reporter.WantsTexts()) {
                PreviewTexts texts;
                texts.before = std::move(worked.bytes);
                texts.after = std::move(worked.text);
                texts.counts = worked.counts;
                reporter.OnTexts(entry, texts);
            }
        } catch (const ESkippedFile& skipped) {
            entry.skipped = skipped.what();
            ++summary.skipped;
        }
        reporter.OnEntry(entry);
    }
    return summary;
}

PreviewTexts PreviewFile(const RunOptions& options, const RuleSet& rules, const std::string& path) {
    FileTransformer transformer(rules, options.caseSensitive, options.encoding);
    PreviewTexts texts;
    Worked worked = Work(transformer, path, &texts);
    texts.before = std::move(worked.bytes);
    texts.after = std::move(worked.text);
    texts.counts = worked.counts;
    return texts;
}

} // namespace quillswap
