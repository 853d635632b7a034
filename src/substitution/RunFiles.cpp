/*
 * Prepares a run so that failures surface early: the constructor checks the rules and compiles
 * them into a first transformer, and only then lists the files and fixes the memory limit. Worker
 * transformers are made later from the same rules, cancel flag and line splitting. The reporter
 * defaults let a run continue unobserved.
 */
#include "substitution/RunFiles.h"

#include "platform/AvailableMemory.h"

#include <sys/stat.h>

namespace quillswap {
namespace {

// An output that converts the files is a run's work of its own.
const RuleSet& Checked(const RuleSet& rules, const RunOptions& options) {
    if (!options.output.Converts())
        RequireActiveRule(rules);
    return rules;
}

} // namespace

bool FileReporter::OnFile(std::size_t, std::size_t, const std::string&) {
    return true;
}

bool FileReporter::OnWaiting(std::size_t, std::size_t, const std::string&) {
    return true;
}

// False spares the run an lstat of each listed file.
bool FileReporter::WantsSizes() const {
    return false;
}

void FileReporter::OnSizes(const std::vector<std::uint64_t>&) {}

std::vector<std::uint64_t> ListedSizes(const RunListing& listing) {
    std::vector<std::uint64_t> sizes(listing.size());
    for (std::size_t i = 0; i < listing.size(); ++i) {
        // For the progress only: a name planted as a link since the listing
        // is not followed (its file is refused when its turn comes).
        struct stat status {};
        // Entries that fail here stay 0, so that index i still matches listed file i.
        if (::lstat(listing.Path(i).c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size > 0)
            sizes[i] = static_cast<std::uint64_t>(status.st_size);
    }
    return sizes;
}

// Members initialize in declaration order: cancel_ must precede transformer_, which takes it, and
// folders_ must follow listing_. Options and rules are held by reference and must outlive this
// object.
RunFiles::RunFiles(const RunOptions& options, const RuleSet& rules)
    : options_(options), rules_(rules),
      cancel_(options.cancel ? options.cancel : std::make_shared<std::atomic<bool>>(false)),
      transformer_(Checked(rules, options), options.caseSensitive, options.encoding, cancel_,
                   options.fileEncodings, options.output),
      listing_(ListRun(options)), folders_(listing_),
      room_(options.memoryRoom != 0 ? std::optional<std::uint64_t>(options.memoryRoom)
                                    : MemoryRoomNow().Limit()),
      splitting_(
          std::make_shared<LineSplitting>(PipelineThreads(PipelineLimits{options.threads, 0, 0}))) {
    transformer_.SplitLines(splitting_);
}

std::unique_ptr<FileTransformer> RunFiles::NewTransformer() const {
    auto made = std::make_unique<FileTransformer>(rules_, options_.caseSensitive, options_.encoding,
                                                  cancel_, options_.fileEncodings, options_.output);
    made->SplitLines(splitting_);
    return made;
}

void RunFiles::RequireRoom(std::size_t i, std::uint64_t size, std::uint64_t bytes) const {
    // With a room of 1000, 1000 bytes pass and 1001 throw; without a limit nothing does.
    if (room_ && bytes > *room_)
        throw EOutOfMemory(listing_.Path(i), size);
}

} // namespace quillswap
