// quillswap-cli: runs the saved rules, or rules given on the command line,
// once, from a shell or a script.
#include "BuildInfo.h"
#include "encoding/EncodingSetting.h"
#include "platform/ShownPath.h"
#include "preview/DryRunOutput.h"
#include "state/ShellRules.h"
#include "state/State.h"
#include "state/StateFolder.h"
#include "substitution/Expression.h"
#include "substitution/FileList.h"
#include "substitution/RunBatch.h"
#include "undo/RunLock.h"
#include "undo/Undo.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

using namespace quillswap;

namespace {

// Text for --help, which main prints to standard output and nothing else does; a usage error only
// points to it. The exit statuses named near its end are the ones main and Undo return, and the
// option list mirrors the comparisons in Parse, so a change to either belongs in both places.
constexpr std::string_view kUsage =
    "Usage: quillswap-cli [OPTION]... [PATH]...\n"
    "\n"
    "Applies rules once to every file of the folder that matches the mask, as\n"
    "the window's run button does, and prints the summary. The rules are the\n"
    "saved ones, or those given with -e and -f, in the order given.\n"
    "\n"
    "A PATH that is a file is processed as if listed in --files-from (after\n"
    "those); a PATH that is a folder, with the mask and the subfolder setting.\n"
    "Without PATH, --folder and --files-from, the saved folder is processed;\n"
    "rules given with -e or -f need one of them. The summary of a run over a\n"
    "folder ends with the folder and the mask it used.\n"
    "\n"
    "Options:\n"
    "  -e, --expression EXPR\n"
    "                  a rule as Perl writes it, s/PATTERN/REPLACEMENT/FLAGS,\n"
    "                  with any delimiter Perl takes (s|a|b|, s{a}{b}, s(a)[b]);\n"
    "                  FLAGS: g (every match; without it the first in each\n"
    "                  file), i, m, s and x, for this rule alone; or a\n"
    "                  transliteration as Perl's, tr/SEARCH/REPLACE/FLAGS or\n"
    "                  y///, such as 'tr/０-９/0-9/' (ranges of characters;\n"
    "                  FLAGS: c, d, s, r)\n"
    "  -F, --fixed-strings\n"
    "                  every EXPR's pattern and replacement are plain text, not\n"
    "                  a regular expression and its $1, \\n and such\n"
    "  -w, --word-regexp\n"
    "                  every EXPR's pattern matches whole words only: letters,\n"
    "                  digits and '_' may not go on at either end, and in\n"
    "                  Japanese text a word ends where kanji, hiragana,\n"
    "                  katakana and other letters meet (東京 in 東京へ, not in\n"
    "                  東京都)\n"
    "  --keep-case     every EXPR's replacement takes the case of its match, for\n"
    "                  use with --ignore-case or the i flag: s/colour/color/i\n"
    "                  makes Colour Color and COLOUR COLOR (letters A to Z)\n"
    "  -f, --rules FILE\n"
    "                  the rules and settings of a rule-set file ('-': standard\n"
    "                  input); its settings override the saved ones, options\n"
    "                  override it. With any -e or -f the saved rules are not\n"
    "                  used, nor the saved letter case\n"
    "  --export-rules FILE\n"
    "                  write the saved rules and settings as a rule-set file\n"
    "                  ('-': standard output), and do nothing else\n"
    "  --state DIR     read the rules and settings from DIR (default: where the\n"
    "                  window keeps them); they are never written, but a run\n"
    "                  that rewrites files keeps its undo record in DIR/undo\n"
    "  --folder DIR    the folder to process instead of the saved one\n"
    "  --mask MASK     the file mask instead of the saved one: patterns separated\n"
    "                  by ';', '!PAT' leaving names out, '!NAME/' folders below\n"
    "                  (such as '*.{txt,md};!draft*;!node_modules/'); the case\n"
    "                  of ASCII letters does not matter\n"
    "  --recursive     also the files of every folder below (not hidden ones,\n"
    "                  not links)\n"
    "  --no-recursive  only the files directly in the folder\n"
    "  --files-from FILE\n"
    "                  process the files listed in FILE ('-': standard input),\n"
    "                  one path a line (only LF is taken off), instead of the\n"
    "                  folder and the mask (which then serve folder PATHs only)\n"
    "  -z, --null      the paths in FILE are separated by NUL bytes; with\n"
    "                  --dry-run (without --diff), each record it prints ends\n"
    "                  in NUL instead of a line break and names are given as\n"
    "                  they are, for a program to read. Without it, every name\n"
    "                  printed shows control characters and bytes that are not\n"
    "                  UTF-8 as \\t, \\n, \\r, \\xHH or \\u00HH\n"
    "  --backup        keep each file's previous content as <name>.bku\n"
    "  --no-backup     do not keep backups\n"
    "  --case          letter case matters\n"
    "  --ignore-case   letter case does not matter (for every rule, whatever\n"
    "                  its own flags)\n"
    "  --encoding ENC  how files are read and written back instead of the saved\n"
    "                  setting: auto (decided per file), bytes (not decoded) or\n"
    "                  an encoding name (UTF-8, Shift_JIS, EUC-JP, ISO-2022-JP,\n"
    "                  UTF-16LE, UTF-16BE, or any other iconv knows); files that\n"
    "                  cannot be read as text are skipped and listed on stderr\n"
    "  --output-encoding ENC\n"
    "                  write every file in ENC after the rules: keep (each in\n"
    "                  its own, the default), UTF-8, UTF-8-BOM, Shift_JIS (as\n"
    "                  CP932), EUC-JP or UTF-16LE (with its mark); a file is\n"
    "                  rewritten when its bytes change, also with no rule\n"
    "  --line-breaks LB\n"
    "                  write every line break as LB: keep (the default), LF or\n"
    "                  CRLF\n"
    "  --dry-run       write nothing: print each file that would change with its\n"
    "                  number of replacements, then how many files would be\n"
    "                  rewritten; every file the run would stop at is listed on\n"
    "                  stderr with its reason, and makes the exit status 1\n"
    "  --diff          with --dry-run, also a unified diff of each file that\n"
    "                  would change, in the file's own bytes, which\n"
    "                  'patch -p1 -d DIR' applies\n"
    "  -v, --verbose   also say on stderr how each file the run takes was read,\n"
    "                  'PATH: ENCODING, LINE BREAKS' (such as 'a.txt: Shift_JIS,\n"
    "                  CR LF'), in the run's order, also with --dry-run\n"
    "  --color[=WHEN]  colour the diff: auto (on a terminal; the default),\n"
    "                  always (also for --color alone) or never\n"
    "  --keep-mtime    rewritten files keep their modification time\n"
    "  --no-keep-mtime\n"
    "                  rewritten files get the time of the run (the default,\n"
    "                  unless the settings or a rule-set file say otherwise)\n"
    "  --no-sync       do not wait for what the run writes to reach the disk:\n"
    "                  after a power cut a rewritten file may come back empty\n"
    "                  or cut, and the undo record may be lost; for scratch\n"
    "                  data only\n"
    "  --sync          wait for it (the default, unless the settings say\n"
    "                  NoSync=1)\n"
    "  --no-undo       keep no undo record of this run\n"
    "  --undo          undo the newest run recorded in the state folder instead of\n"
    "                  running: every file that still holds what that run wrote\n"
    "                  gets its old content and modification time back, and a\n"
    "                  backup the run made goes; files changed since are left\n"
    "                  alone and listed on stderr. The next --undo undoes the run\n"
    "                  before it, back to the last UndoDepth runs (IniFile.ini,\n"
    "                  [INI]; 10 when not set)\n"
    "  --history       list the runs --undo steps back through, newest first: the\n"
    "                  time, the number of files rewritten and the folders, one\n"
    "                  run a line, separated by tabs\n"
    "  --no-wait       fail at once when another run or undo holds the state\n"
    "                  folder's undo record, instead of waiting for it\n"
    "  --jobs N        work on N files at a time (default: one per core it may use)\n"
    "  --help          show this text\n"
    "  --version       show the version and the state folder the rules and\n"
    "                  settings are read from without --state\n"
    "\n"
    "*Rule-set files*\n"
    "They are TOML: the optional settings mask, encoding, output_encoding,\n"
    "line_breaks (strings), backup,\n"
    "recursive, case and keep_mtime (true or false), then each rule as a\n"
    "table:\n"
    "\n"
    "  case = true\n"
    "  [[rule]]\n"
    "  pattern = '''(\\d{4})/(\\d\\d)/(\\d\\d)'''\n"
    "  replacement = '$1年$2月$3日'\n"
    "  flags = 'g'         # optional: as after s///, \"g\" when left out\n"
    "  [[rule]]\n"
    "  kind = 'tr'         # a transliteration, as tr/０-９/0-9/\n"
    "  pattern = '０-９'\n"
    "  replacement = '0-9'\n"
    "\n"
    "Examples:\n"
    "  quillswap-cli -e 's/colou?r/color/g' -e 's|東京都|東京|g' notes/\n"
    "  git ls-files -z '*.md' |\n"
    "    quillswap-cli --files-from - --null -e 's/\\bteh\\b/the/gi' --dry-run --diff\n"
    "  quillswap-cli -f cleanup.toml --recursive ~/texts\n"
    "  quillswap-cli -e 'tr/０-９/0-9/' --recursive ~/texts\n"
    "  quillswap-cli --encoding Shift_JIS --output-encoding UTF-8 --line-breaks LF \\\n"
    "    --mask '*.txt' old-notes/\n"
    "\n"
    "Exit status: 0 on success, 1 when the run or the loading of the state\n"
    "failed, 2 on a usage error, a malformed EXPR or rule-set file among them.\n"
    "With --undo: 0 when every file was restored, 1 when some were left alone\n"
    "or failed, or the record was refused as not yours alone, 2 when there is\n"
    "nothing to undo.\n"
    "\n"
    "A run that keeps an undo record, and an undo, wait for one that already\n"
    "uses the state folder's record to end, and say so on stderr.\n";

// What Parse found, before any saved setting is looked at. An optional without a value means that
// the option was not given, which main needs in order to leave the saved or rule-set setting
// alone; --no-backup is therefore a present false, not an absent one. The plain bools have no
// saved counterpart that main would have to override.
struct Arguments {
    std::optional<std::string> state, folder, mask, encoding;
    std::optional<std::string> filesFrom;
    std::optional<std::string> outputEncoding;
    std::optional<OutputLineBreak> lineBreaks;
    // null is only ever set to true and undoRecord only to false, as each has a single spelling on
    // the command line. That is why main can ask has_value() of the first and value_or(true) of
    // the second.
    std::optional<bool> backup, caseSensitive, recursive, null, undoRecord;
    std::optional<bool> keepModified, sync;
    bool help = false, version = false, undo = false, history = false, wait = true;
    bool dryRun = false, diff = false, verbose = false;
    std::string color = "auto";
    std::optional<unsigned> jobs;
    std::vector<RuleSource> sources; // -e and -f, in order
    std::vector<std::string> paths;
    std::optional<std::string> exportRules;
    bool fixed = false, word = false, keepCase = false; // -F, -w, --keep-case
};

// Thrown by JobCount and Parse, and caught around Parse in main, which prints the message and
// returns 2. It is no std::exception, so the handlers around the run itself would not catch it:
// throw it only while parsing.
struct UsageError {
    std::string message;
};

// A number of threads: 1 to 1024.
unsigned JobCount(const std::string& text) {
    unsigned jobs = 0;
    // from_chars takes neither leading blanks nor a sign and stops at the first character that is
    // no digit. "12x" thus leaves `at` short of `end`, "-1" and "" give an error, and so does a
    // number too large for unsigned; "0" and "1025" parse but fall to the range check.
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, jobs);
    if (text.empty() || error != std::errc{} || at != end || jobs < 1 || jobs > 1024)
        throw UsageError{"--jobs needs a number from 1 to 1024, not '" + text + "'"};
    return jobs;
}

// Works in two stages: the loop records each argument and checks its value alone, then the checks
// below the loop judge combinations, which cannot be done earlier because options may come in any
// order. The first problem found is thrown as a UsageError. It opens no file itself, so "-" and
// file names are only stored.
Arguments Parse(int argc, char** argv) {
    Arguments args;
    // Cleared by the first "--". From then on everything is a path, a second "--" included, since
    // this is tested before the argument is compared with anything.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" counts as a path here. As the value of -f, --files-from or --export-rules it
        // never gets this far, because value() has already stepped over it.
        if (!options || arg == "-" || !arg.starts_with("-")) {
            args.paths.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            options = false;
            continue;
        }
        // The value written in the same argument as its option, if any. It starts empty for each
        // argument, and being present matters more than its content: "--mask=" gives an empty mask
        // and does not take the next argument.
        std::optional<std::string> inlineValue;
        // -eEXPR and -fFILE
        if ((arg.starts_with("-e") || arg.starts_with("-f")) && arg.size() > 2 &&
            !arg.starts_with("--")) {
            // "-es/a/b/" becomes the option "-e" with the value "s/a/b/", while a bare "-e" has
            // size 2 and takes the next argument. The value must be copied before `arg` is
            // shortened, as it is cut from it.
            inlineValue = std::string(arg.substr(2));
            arg = arg.substr(0, 2);
        }
        // Only long options are split, and only at the first '=', so "--expression=s/a=b/c/" keeps
        // "s/a=b/c/" whole. A short "-es/a=b/c/" has lost its value to the step above already and
        // is not split again.
        if (std::size_t equals = arg.find('=');
            arg.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = std::string(arg.substr(equals + 1));
            arg = arg.substr(0, equals);
        }
        // Gives the option's value, from the same argument or else from the next one. In the
        // second case it moves the loop's `i` on, so call it once per option and keep the result.
        // The next argument is taken whatever it looks like: "--mask --backup" sets the mask to
        // "--backup".
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError{"option " + std::string(arg) + " needs a value"};
            return argv[++i];
        };
        // For options that stand alone: "--backup=yes" is refused instead of having its value
        // dropped. When both spellings of a pair are given the later one wins, so "--backup
        // --no-backup" ends as false.
        auto flag = [&](std::optional<bool>& target, bool setting) {
            if (inlineValue)
                throw UsageError{"option " + std::string(arg) + " takes no value"};
            target = setting;
        };
        if (arg == "-e" || arg == "--expression") {
            args.sources.push_back({RuleSource::Kind::Expression, value()});
            // The parsed rule is dropped and only the text stays in `sources`. Parsing it already
            // here makes a malformed EXPR a usage error with status 2, reported before the state
            // folder is chosen or any file is read.
            try {
                ParseExpression(args.sources.back().text);
            } catch (const EExpressionError& error) {
                throw UsageError{error.what()};
            }
        } else if (arg == "-f" || arg == "--rules")
            args.sources.push_back({RuleSource::Kind::File, value()});
        else if (arg == "--export-rules")
            args.exportRules = value();
        else if (arg == "--state")
            args.state = value();
        else if (arg == "--folder")
            args.folder = value();
        else if (arg == "--mask")
            args.mask = value();
        else if (arg == "--encoding") {
            args.encoding = value();
            if (!IsEncodingSetting(*args.encoding))
                throw UsageError{"unknown encoding '" + *args.encoding + "'"};
        } else if (arg == "--output-encoding") {
            const std::string text = value();
            // The setting comes back empty for a name it does not know. An empty text is refused
            // on its own, so that "--output-encoding=" is an error whatever OutputEncodingSetting
            // makes of it; --line-breaks below does the same.
            args.outputEncoding = OutputEncodingSetting(text);
            if (!args.outputEncoding || text.empty())
                throw UsageError{"unknown output encoding '" + text +
                                 "' (keep, UTF-8, UTF-8-BOM, Shift_JIS, EUC-JP or UTF-16LE)"};
        } else if (arg == "--line-breaks") {
            const std::string text = value();
            args.lineBreaks = OutputLineBreakSetting(text);
            if (!args.lineBreaks || text.empty())
                throw UsageError{"--line-breaks takes keep, LF or CRLF, not '" + text + "'"};
        } else if (arg == "--backup")
            flag(args.backup, true);
        else if (arg == "--no-backup")
            flag(args.backup, false);
        else if (arg == "--case")
            flag(args.caseSensitive, true);
        else if (arg == "--ignore-case")
            flag(args.caseSensitive, false);
        else if (arg == "--recursive")
            flag(args.recursive, true);
        else if (arg == "--no-recursive")
            flag(args.recursive, false);
        else if (arg == "--keep-mtime")
            flag(args.keepModified, true);
        else if (arg == "--no-keep-mtime")
            flag(args.keepModified, false);
        else if (arg == "--sync")
            flag(args.sync, true);
        else if (arg == "--no-sync")
            flag(args.sync, false);
        else if (arg == "--files-from")
            args.filesFrom = value();
        else if (arg == "-z" || arg == "--null")
            flag(args.null, true);
        else if (arg == "--dry-run" || arg == "--diff") {
            // The targets here are plain bools, which flag() cannot take, so the refusal of an
            // inline value is written out; the same goes for the other plain switches below.
            if (inlineValue)
                throw UsageError{"option " + std::string(arg) + " takes no value"};
            (arg == "--diff" ? args.diff : args.dryRun) = true;
        } else if (arg == "-v" || arg == "--verbose") {
            if (inlineValue)
                throw UsageError{"option " + std::string(arg) + " takes no value"};
            args.verbose = true;
        } else if (arg == "--color") {
            // Does not use value(), because WHEN is optional: only "--color=never" carries one. In
            // "--color never" the option means "always" and "never" becomes a path.
            args.color = inlineValue.value_or("always");
            if (args.color != "auto" && args.color != "always" && args.color != "never")
                throw UsageError{"--color takes auto, always or never, not '" + args.color + "'"};
        } else if (arg == "--no-undo")
            flag(args.undoRecord, false);
        else if (arg == "--undo") {
            if (inlineValue)
                throw UsageError{"option --undo takes no value"};
            args.undo = true;
        } else if (arg == "--history") {
            if (inlineValue)
                throw UsageError{"option --history takes no value"};
            args.history = true;
        } else if (arg == "--no-wait") {
            if (inlineValue)
                throw UsageError{"option --no-wait takes no value"};
            args.wait = false;
        } else if (arg == "--jobs")
            args.jobs = JobCount(value());
        else if (arg == "--help" || arg == "-h")
            args.help = true;
        else if (arg == "--version")
            args.version = true;
        else if (arg == "-F" || arg == "--fixed-strings" || arg == "-w" || arg == "--word-regexp" ||
                 arg == "--keep-case") {
            if (inlineValue)
                throw UsageError{"option " + std::string(arg) + " takes no value"};
            (arg == "-F" || arg == "--fixed-strings" ? args.fixed
             : arg == "--keep-case"                  ? args.keepCase
                                                     : args.word) = true;
        } else
            throw UsageError{"unknown argument '" + std::string(arg) + "'"};
    }
    // Done after the loop so that -F, -w and --keep-case reach every EXPR, also those given before
    // them: "-e s/a.c/x/ -F" is plain text too. Sources of kind File are passed over, as a
    // rule-set file carries its own flags.
    for (RuleSource& source : args.sources) {
        if (source.kind != RuleSource::Kind::Expression)
            continue;
        source.fixed = args.fixed;
        source.word = args.word;
        source.keepCase = args.keepCase;
    }
    // The mask and the subfolder setting only make sense beside a file list when a PATH may name a
    // folder, so they pass once there is any path. The test asks whether the option was given, not
    // its value, so --no-recursive counts as well.
    if (args.filesFrom && (args.folder || ((args.mask || args.recursive) && args.paths.empty())))
        throw UsageError{"--files-from cannot be combined with --folder, --mask or --recursive"};
    if (args.folder && !args.paths.empty())
        throw UsageError{"--folder cannot be combined with a PATH"};
    // True for "-f -". Only a source of kind File can mean standard input; an EXPR that is "-"
    // would be a rule text, and Parse has refused it if it is malformed.
    const auto readsInput = [](const RuleSource& source) {
        return source.kind == RuleSource::Kind::File && source.text == "-";
    };
    // Adds up the readers of standard input: with "-f - --files-from -" it is 1 + 1 = 2 and
    // refused, since the first would leave nothing for the second. Two "-f -" are refused the same
    // way. An absent filesFrom compares unequal to "-" and adds 0.
    if (std::count_if(args.sources.begin(), args.sources.end(), readsInput) +
            (args.filesFrom == "-" ? 1 : 0) >
        1)
        throw UsageError{"standard input ('-') can be read only once"};
    // NUL can separate the paths read or end the records printed, and one of the two must be
    // there. A diff is not made of such records, so with --diff only the file list can justify the
    // option.
    if (args.null && !args.filesFrom && !(args.dryRun && !args.diff))
        throw UsageError{"--null needs --files-from, or --dry-run without --diff"};
    if (args.diff && !args.dryRun)
        throw UsageError{"--diff needs --dry-run"};
    // Whether anything was given that shapes a run. The optionals count by presence, so
    // --no-backup or --no-sync is enough. An option added to Arguments that only a run uses
    // belongs in this list, or --undo, --history and --export-rules would accept it without a
    // word.
    const bool runOptions = args.folder || args.mask || args.encoding || args.filesFrom ||
                            args.backup || args.caseSensitive || args.recursive || args.null ||
                            args.undoRecord || args.keepModified || args.sync || args.dryRun ||
                            args.diff || !args.sources.empty() || !args.paths.empty() ||
                            args.outputEncoding || args.lineBreaks;
    // Also refuses --history together with --undo, which lets main test the two one after the
    // other without having to choose between them.
    if (args.history && (args.undo || runOptions || args.exportRules || args.jobs || !args.wait))
        throw UsageError{"--history takes no option but --state"};
    if (args.undo && (runOptions || args.exportRules))
        throw UsageError{"--undo takes no option but --state and --no-wait"};
    if (args.exportRules && (runOptions || args.jobs))
        throw UsageError{"--export-rules takes no option but --state"};
    // Rules given here are meant for files named here, as with sed or perl
    // -i: never for whatever folder the window last saved (at first, "/").
    if (!args.sources.empty() && args.paths.empty() && !args.folder && !args.filesFrom)
        throw UsageError{"-e and -f need a PATH, --folder or --files-from"};
    return args;
}

// Splits what a run reports over two streams: the summary goes to standard output, where a script
// can read it, and all messages about single files and all notices go to standard error. Each line
// is flushed as it is written, so progress shows during a long run.
class PrintingReporter : public RunReporter {
public:
    // `place` follows the summary on its line (see RunPlaceText).
    // With `verbose`, each file's reading goes to stderr.
    PrintingReporter(std::string place, bool verbose, OutputForm output = {})
        : place_(std::move(place)), verbose_(verbose), output_(std::move(output)) {}
    // Paths go through ShownPath here and in the other messages, because a file name may hold line
    // breaks or control characters that would otherwise reach the terminal or split a line.
    void OnSkipped(const std::string& path, const std::string& reason) override {
        std::cerr << ShownPath(path) << ": skipped: " << reason << std::endl;
    }
    void OnRead(const std::string& path, const FileReading& reading) override {
        if (verbose_)
            std::cerr << ShownPath(path) << ": "
                      << ConvertedReadingText(reading, output_, kCliReadingSeparator) << std::endl;
    }
    void OnOlderBackupKept(const std::string& path, const std::string& backup) override {
        std::cerr << ShownPath(path) << ": older backup kept: " << ShownPath(backup) << std::endl;
    }
    // The count is not used, as the text is complete without it. `place_` was worked out before
    // the run and is put on the same line, with no separator added here.
    void OnSummary(std::size_t, const std::string& text) override {
        std::cout << text << place_ << std::endl;
    }
    // Standard output is flushed first, so that the two streams keep their order when both go to
    // the same terminal or file.
    void OnNotice(const std::string& text) override {
        std::cout.flush();
        std::cerr << text << std::endl;
    }

private:
    std::string place_;
    bool verbose_;
    OutputForm output_;
};

// The whole content of the file list at `path`, or of standard input for
// "-". Read as a stream, so that a pipe (such as <(find ...)) will do.
std::string ReadFileList(const std::string& path) {
    // Declared outside the branch because `in` may point to it and is read after the branch ends.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file)
            throw InOutErrorFromErrno(errno, path);
        in = &file;
    }
    std::string text{std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()};
    if (in->bad())
        throw InOutErrorFromErrno(errno ? errno : EIO, path == "-" ? "standard input" : path);
    return text;
}

// The error text, with the file it concerns when the text does not name it.
std::string Describe(const Exception& error) {
    // An empty result means there is nothing to add, and the text stands alone. Otherwise the line
    // reads "PATH: text", so that no message leaves the reader to guess which file it is about.
    const std::string path = UnnamedPath(error);
    return path.empty() ? error.what() : path + ": " + error.what();
}

// Flushes standard output; when it could not take everything (a full disk,
// a closed pipe), says so on standard error, since a script reading the
// summary would otherwise see a cut or missing line and a success.
bool FlushedOutput() {
    // Output sits in a buffer until it is flushed, so a full disk may show only now; testing the
    // stream before the flush would miss it. The callers turn false into exit status 1.
    std::cout.flush();
    if (std::cout)
        return true;
    std::cerr << "quillswap-cli: cannot write to standard output\n";
    return false;
}

// How a run or undo meets another that holds the record: it says so and
// waits, or with --no-wait fails.
RunLock::Busy BusyOf(const Arguments& args) {
    return args.wait ? RunLock::Busy::Wait : RunLock::Busy::Refuse;
}

// Handed to RunLock::Take and LockForRun as a callback. It writes to standard error so that the
// summary stays the only thing a script finds on standard output.
void SayWaiting() {
    std::cerr << "quillswap-cli: " << kWaitingForRunText << std::endl;
}

// Undoes the newest run recorded in `directory`: the summary on standard
// output, each file left alone on standard error.
int Undo(const std::string& directory, RunLock::Busy busy) {
    // Declared outside the try block because it is reported after it. The lock, on the other hand,
    // lives only inside the block and is gone before anything is printed, so a slow reader of the
    // output does not hold up another run.
    UndoOutcome outcome;
    try {
        RequireStateFolder(directory);
        const std::optional<RunLock> lock =
            RunLock::Take(UndoFolderOf(directory), false, busy, SayWaiting);
        // Passes on the folder descriptor of the lock, so that the undo works in the very folder
        // that was locked; -1 stands for no lock.
        outcome = UndoLastRun(UndoFolderOf(directory), {}, lock ? lock->folder() : -1);
    } catch (const ENothingToUndo& error) {
        // Handlers are tried in order, so this one stands before the general one: nothing to undo
        // gives 2, which a script repeating --undo can tell from a failure, which gives 1.
        std::cerr << "quillswap-cli: " << error.what() << "\n";
        return 2;
    } catch (const Exception& error) {
        std::cerr << "quillswap-cli: " << Describe(error) << "\n";
        return 1;
    }
    // The summary comes even when files were left alone, with the number that was restored; the
    // reasons follow on standard error.
    std::cout << UndoSummaryText(outcome.restored) << std::endl;
    for (const auto& [path, reason] : outcome.leftAlone)
        std::cerr << ShownPath(path) << ": left alone: " << reason << std::endl;
    // Status 0 needs both a complete output and an empty list. With five files restored and one
    // left alone the result is 1, although the summary was printed.
    const bool flushed = FlushedOutput();
    return flushed && outcome.leftAlone.empty() ? 0 : 1;
}

// Lists the runs recorded in `directory`, newest first.
int History(const std::string& directory) {
    // Takes no lock, unlike Undo: it only reads the records, so --history answers at once while a
    // run is going on.
    std::vector<UndoRecordInfo> history;
    try {
        RequireStateFolder(directory);
        history = UndoHistory(UndoFolderOf(directory));
    } catch (const Exception& error) {
        std::cerr << "quillswap-cli: " << Describe(error) << "\n";
        return 1;
    }
    for (const UndoRecordInfo& run : history) {
        // Starts as an empty string, so a time that localtime_r cannot convert leaves the first
        // column empty. The tab after it is still written, and the other columns keep their places
        // for a program that splits the line.
        char when[64] = "";
        std::tm local{};
        const std::time_t time = run.time;
        if (::localtime_r(&time, &local))
            std::strftime(when, sizeof when, "%Y/%m/%d %H:%M:%S", &local);
        std::cout << when << "\t" << run.files << "個のファイル";
        // One more column per folder, so the number of columns varies from run to run. ShownPath
        // matters for the format too: a tab or line break inside a folder's name would otherwise
        // look like the end of a column or of a run.
        for (const std::string& folder : run.folders)
            std::cout << "\t" << ShownPath(folder);
        std::cout << "\n";
    }
    return FlushedOutput() ? 0 : 1;
}

} // namespace

// Answers --help, --version, --history and --undo in that order, each with its own return, and
// goes on to a run only when none was given. All of them come after Parse has accepted the whole
// command line, so "--help" beside an unknown option is still a usage error.
int main(int argc, char** argv) {
    Arguments args;
    try {
        args = Parse(argc, argv);
    } catch (const UsageError& error) {
        // A name the shell expanded can be taken for an unknown option.
        std::cerr << "quillswap-cli: " << ShownPath(error.message) << "\n"
                  << "Try 'quillswap-cli --help' for more information.\n";
        return 2;
    }
    if (args.help) {
        std::cout << kUsage;
        return FlushedOutput() ? 0 : 1;
    }
    if (args.version) {
        std::cout << "quillswap-cli " << kVersion << "\n";
        // Uses the choice made without --state, even if --state was given, and adds whether that
        // folder can be written to.
        const StateFolderChoice choice = ChooseStateFolder();
        std::cout << "state: " << ShownPath(choice.directory)
                  << (choice.writable ? "" : " (read-only)") << "\n";
        return FlushedOutput() ? 0 : 1;
    }

    if (args.history)
        return History(args.state ? FolderPrefix(*args.state) : ChooseStateDirectory());
    if (args.undo)
        return Undo(args.state ? FolderPrefix(*args.state) : ChooseStateDirectory(), BusyOf(args));
    RuleSet rules;
    // Everything from here to the end of the run reports failure by an exception, and the handlers
    // below turn it into a message and a status. The order inside matters: saved state, then rule
    // sources, then command-line options, then the files to process, then the run.
    try {
        std::string directory = args.state ? FolderPrefix(*args.state) : ChooseStateDirectory();
        RequireStateFolder(directory);
        PersistedState state;
        LoadState(directory, state);
        // The lowest layer of the settings: what the window saved. Each later step overwrites only
        // what it was given.
        RunOptions options = RunOptionsOf(state);
        options.stateFolder = directory;
        // Placed before the rule sources and the overrides, so the file gets the saved rules and
        // settings and nothing else.
        if (args.exportRules) {
            ExportRuleSet(state, *args.exportRules, std::cout);
            return FlushedOutput() ? 0 : 1;
        }
        // GatherRules is handed `options` as well, because a rule-set file can carry settings. The
        // command-line overrides must stay below this call: with a saved mask "*.txt", "*.md" in
        // the rule set and "--mask *.log", the run uses "*.log".
        rules =
            args.sources.empty() ? RulesOf(state) : GatherRules(args.sources, options, std::cin);
        if (args.folder)
            options.folder = *args.folder;
        if (args.mask)
            options.mask = *args.mask;
        // Asks whether the option was given, not whether it is true; --no-backup enters too and
        // sets false. The same holds for the other on-off settings here.
        if (args.backup)
            options.backup = *args.backup;
        if (args.caseSensitive)
            options.caseSensitive = *args.caseSensitive;
        if (args.encoding)
            options.encoding = *args.encoding;
        if (args.recursive)
            options.recursive = *args.recursive;
        if (args.keepModified)
            options.keepModified = *args.keepModified;
        if (args.sync)
            options.sync = *args.sync;
        if (args.outputEncoding)
            options.output.encoding = *args.outputEncoding;
        if (args.lineBreaks)
            options.output.lineBreak = *args.lineBreaks;
        std::vector<std::string> listed;
        // Split at NUL with --null, otherwise at line breaks. The list is kept twice:
        // `options.files` serves a run without paths, and `listed` is handed on below when paths
        // are to be added to it.
        if (args.filesFrom)
            options.files = listed =
                SplitFileList(ReadFileList(*args.filesFrom), args.null.has_value());
        // A single folder with no file list becomes the run's folder, as with --folder, so it is
        // processed with the mask and the summary can name both. With two paths, or a path beside
        // --files-from, the folders are turned into a list of files instead.
        if (args.paths.size() == 1 && !args.filesFrom && IsFolderPath(args.paths[0]))
            options.folder = args.paths[0];
        else if (!args.paths.empty())
            options.files = FilesOfPaths(args.paths, std::move(listed), options);
        if (args.jobs)
            options.threads = *args.jobs;
        if (args.dryRun) {
            // With auto, colour depends on descriptor 1, standard output, because that is where
            // the diff goes. The third value is off whenever --diff is on: in "--files-from - -z
            // --dry-run --diff" the NUL option describes the list read, not the output.
            const DryRunStyle style{
                args.diff, args.color == "always" || (args.color == "auto" && ::isatty(1) == 1),
                args.null.has_value() && !args.diff, args.verbose};
            const PreviewSummary summary = PrintDryRun(options, rules, style, std::cout, std::cerr);
            // A file the run would stop at gives status 1, although the files that would change
            // were listed as usual. The flush keeps this last line below that list when both
            // streams share a terminal.
            if (summary.failed > 0) {
                std::cout.flush();
                std::cerr << "quillswap-cli: " << DryRunFailuresText(summary.failed) << "\n";
                return 1;
            }
        } else {
            // Declared in this scope so that the lock is still held while RunBatch works; inside
            // the branch below it would be released before the first file.
            std::optional<RunLock> lock;
            // With --no-undo no lock is taken either, since the lock guards the record: such a run
            // neither waits for another one nor fails because of it.
            if (args.undoRecord.value_or(true)) {
                options.undoFolder = UndoFolderOf(directory);
                lock = LockForRun(options.undoFolder, BusyOf(args), SayWaiting);
                // The record goes into the folder locked, never into whatever
                // its path names by the time the run comes to it.
                options.undoFolderFd = lock ? lock->folder() : -1;
            }
            // Built once all options are final, as it copies the text for the summary and the
            // output form; later changes to `options` would not reach it.
            PrintingReporter reporter(RunPlaceText(options), args.verbose, options.output);
            RunBatch(options, rules, reporter);
        }
    } catch (const ERuleSetFileError& error) {
        // Flushed first in each of these handlers, so that lines already printed come before the
        // error where both streams end up in one place. A rule-set file that cannot be used counts
        // as a usage error, hence 2 and not 1.
        std::cout.flush();
        // It starts with the file's name as given, which a shell may have
        // expanded from a folder another user writes.
        std::cerr << "quillswap-cli: " << ShownPath(error.what()) << "\n";
        return 2;
    } catch (const Exception& error) {
        std::cout.flush();
        std::cerr << "quillswap-cli: " << Describe(error) << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        // Stands before the std::exception handler, which would catch this one too and print the
        // library's own wording. The message is a fixed text, so printing it builds no string.
        std::cout.flush();
        std::cerr << "quillswap-cli: メモリが足りません\n";
        return 1;
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "quillswap-cli: " << error.what() << "\n";
        return 1;
    }
    // Reached after a run or dry run that threw nothing and reported no failure. Output that could
    // not be written still makes it 1, even though the files themselves were processed.
    return FlushedOutput() ? 0 : 1;
}
