/*
 * Prepares a run entirely in the constructor's initialisers, and gives reporters default answers
 * that let it go on.
 */
#include "substitution/RunFiles.h"

namespace quillswap {
namespace {

// Hands the rules through, so that the check comes before the compile inside the initialiser list.
const RuleSet& Checked(const RuleSet& rules) {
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

RunFiles::RunFiles(const RunOptions& options, const RuleSet& rules)
    : options_(options), rules_(rules),
      cancel_(options.cancel ? options.cancel : std::make_shared<std::atomic<bool>>(false)),
      transformer_(Checked(rules), options.caseSensitive, options.encoding, cancel_),
      listing_(ListRun(options)), folders_(listing_) {}

} // namespace quillswap
