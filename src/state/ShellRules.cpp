#include "state/ShellRules.h"

#include "platform/Files.h"
#include "state/LinkTarget.h"
#include "substitution/Expression.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace quillswap {

RuleSetFile ReadRuleSetFile(const std::string& path, std::istream& in) {
    const std::string name = path == "-" ? "standard input" : path;
    std::ifstream file;
    std::istream* from = &in;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file)
            throw ERuleSetFileError(name + ": " + std::strerror(errno));
        from = &file;
    }
    errno = 0;
    const std::string text{std::istreambuf_iterator<char>(*from), std::istreambuf_iterator<char>()};
    if (from->bad())
        throw ERuleSetFileError(name + ": " + std::strerror(errno ? errno : EIO));
    return ParseRuleSetFile(text, name);
}

RuleSet GatherRules(const std::vector<RuleSource>& sources, RunOptions& options, std::istream& in) {
    std::vector<SubstitutionRule> rules;
    options.caseSensitive = true;
    for (const RuleSource& source : sources) {
        if (source.kind == RuleSource::Kind::Expression) {
            rules.push_back(ParseExpression(source.text));
            if (rules.back().kind == RuleKind::Substitution) {
                rules.back().fixed = source.fixed;
                rules.back().word = source.word;
                rules.back().keepCase = source.keepCase;
            }
            continue;
        }
        const RuleSetFile file = ReadRuleSetFile(source.text, in);
        rules.insert(rules.end(), file.rules.begin(), file.rules.end());
        options.mask = file.mask.value_or(options.mask);
        options.encoding = file.encoding.value_or(options.encoding);
        options.backup = file.backup.value_or(options.backup);
        options.recursive = file.recursive.value_or(options.recursive);
        options.caseSensitive = file.caseSensitive.value_or(options.caseSensitive);
        options.keepModified = file.keepModified.value_or(options.keepModified);
        options.output.encoding = file.outputEncoding.value_or(options.output.encoding);
        options.output.lineBreak = file.lineBreaks.value_or(options.output.lineBreak);
    }
    return RuleSet(std::move(rules));
}

bool IsFolderPath(const std::string& path) {
    // stat follows links, and a path it fails on counts as no folder, so FilesOfPaths passes a
    // missing path on as a file.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> FilesOfPaths(const std::vector<std::string>& paths,
                                      std::vector<std::string> listed, const RunOptions& options) {
    for (const std::string& path : paths) {
        if (!IsFolderPath(path)) {
            listed.push_back(path);
            continue;
        }
        // A fresh copy for each folder keeps these changes from the caller and from the next path.
        RunOptions folder = options;
        folder.folder = path;
        folder.files.reset();
        folder.backup = false; // only the names are wanted
        const RunListing listing = ListRun(folder);
        for (std::size_t i = 0; i < listing.size(); ++i)
            listed.push_back(listing.Path(i));
    }
    return listed;
}

void ExportRuleSet(const PersistedState& state, const std::string& path, std::ostream& out) {
    const std::string text = RuleSetFileText(RuleSetFileOf(state));
    if (path == "-") {
        out << text;
        out.flush();
        if (!out)
            throw InOutErrorFromErrno(errno ? errno : EIO, "standard output");
        return;
    }
    // A FIFO or a device (/dev/stdout, a shell's >(...)) holds nothing that a
    // failing write could cost, and must never be replaced by a file: it is
    // written to as it is.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
        !S_ISDIR(status.st_mode)) {
        std::ofstream file(path, std::ios::binary);
        if (!file)
            throw InOutErrorFromErrno(errno, path);
        file << text;
        file.close();
        if (!file)
            throw InOutErrorFromErrno(errno ? errno : EIO, path);
        return;
    }
    // Opened in place, a file would be empty from the open on: a write
    // that fails (a full disk, a file-size limit) or a power cut would cost
    // the rules it held. Replaced, it holds the old rules or the new ones.
    ReplaceThroughLinks(path, text);
}

} // namespace quillswap
