/*
 * Converts between TOML text and RuleSetFile in both directions. Reading checks the bytes, has
 * toml++ parse them and walks the table with a Reader; the first problem ends it through Fail,
 * which puts the place in front of the message. Writing takes the active rules and settings from a
 * saved state and lays them out as text, with Quoted choosing a string form for each value. The
 * two directions must agree on keys and defaults: whatever the writer leaves out, the reader has
 * to fill in with the same value.
 */
#include "state/RuleSetFile.h"

#include "encoding/EncodingSetting.h"
#include "encoding/Utf8Scan.h"
#include "substitution/Expression.h"
#include "substitution/Transliteration.h"

#include <toml++/toml.h>

#include <cstdio>

namespace quillswap {
namespace {

struct Place {
    std::size_t line = 1;
    std::size_t column = 1;
};

// Being noreturn, this lets String and Bool end in a call to it without returning a value. A
// message comes out as "rules.toml:3:5: ...".
[[noreturn]] void Fail(const std::string& name, Place at, const std::string& what) {
    throw ERuleSetFileError(name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                            ": " + what);
}

Place PlaceOf(const toml::source_region& region) {
    return Place{region.begin.line, region.begin.column};
}

// The line and column (in characters, from 1) of byte `offset` of `text`.
Place PlaceOfByte(std::string_view text, std::size_t offset) {
    Place at;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++at.column;
        }
    }
    return at;
}

// Holds only a reference to the name, so the string passed in must outlive the Reader.
class Reader {
public:
    explicit Reader(const std::string& name) : name_(name) {}

    RuleSetFile Read(const toml::table& root) {
        RuleSetFile file;
        // toml++ keeps a table sorted by key, so with several mistakes the one reported first need
        // not be the first in the file. A key that is absent leaves its optional empty, which
        // GatherRules takes as "keep the current option".
        for (const auto& [key, node] : root) {
            const std::string_view k = key.str();
            if (k == "mask")
                file.mask = String(node, k);
            else if (k == "encoding") {
                // Stored as written once it passes the check, whereas output_encoding below stores
                // what OutputEncodingSetting returns.
                file.encoding = String(node, k);
                if (!IsEncodingSetting(*file.encoding))
                    Fail(name_, PlaceOf(node.source()),
                         "unknown encoding '" + *file.encoding + "'");
            } else if (k == "backup")
                file.backup = Bool(node, k);
            else if (k == "recursive")
                file.recursive = Bool(node, k);
            else if (k == "case")
                file.caseSensitive = Bool(node, k);
            else if (k == "keep_mtime")
                file.keepModified = Bool(node, k);
            else if (k == "output_encoding") {
                // Kept apart from the result, because a failed conversion leaves the optional
                // empty and the message still has to quote the text.
                const std::string text = String(node, k);
                file.outputEncoding = OutputEncodingSetting(text);
                if (!file.outputEncoding)
                    Fail(name_, PlaceOf(node.source()), "unknown output encoding '" + text + "'");
            } else if (k == "line_breaks") {
                const std::string text = String(node, k);
                file.lineBreaks = OutputLineBreakSetting(text);
                if (!file.lineBreaks)
                    Fail(name_, PlaceOf(node.source()),
                         "line_breaks must be keep, LF or CRLF, not '" + text + "'");
            } else if (k == "rule")
                file.rules = Rules(node);
            else
                Fail(name_, PlaceOf(key.source()), "unknown key '" + std::string(k) + "'");
        }
        return file;
    }

private:
    std::string String(const toml::node& node, std::string_view key) const {
        if (const auto* value = node.as_string())
            return value->get();
        Fail(name_, PlaceOf(node.source()), "'" + std::string(key) + "' must be a string");
    }

    bool Bool(const toml::node& node, std::string_view key) const {
        if (const auto* value = node.as_boolean())
            return value->get();
        Fail(name_, PlaceOf(node.source()), "'" + std::string(key) + "' must be true or false");
    }

    // Accepts an array whose elements are all tables, so an inline array of tables works as well
    // as [[rule]], and an empty array gives no rules. The order of the array is the order of the
    // rules.
    std::vector<SubstitutionRule> Rules(const toml::node& node) const {
        const auto* array = node.as_array();
        if (!array)
            Fail(name_, PlaceOf(node.source()), "'rule' must be tables written as [[rule]]");
        std::vector<SubstitutionRule> rules;
        for (const toml::node& element : *array) {
            const auto* table = element.as_table();
            if (!table)
                Fail(name_, PlaceOf(element.source()), "'rule' must be tables written as [[rule]]");
            rules.push_back(Rule(*table));
        }
        return rules;
    }

    // Collects all keys first and checks how they fit together afterwards, since which flags and
    // choices are allowed depends on the kind. The places are remembered so that those later
    // errors can still point at the right spot.
    SubstitutionRule Rule(const toml::table& table) const {
        SubstitutionRule rule;
        // Tracked apart from the text because an empty pattern is accepted, while a missing one is
        // an error.
        bool hasPattern = false;
        std::optional<Place> flagsAt;
        std::optional<Place> choiceAt; // of fixed, word or keep_case
        for (const auto& [key, node] : table) {
            const std::string_view k = key.str();
            if (k == "pattern") {
                rule.pattern = String(node, k);
                hasPattern = true;
            } else if (k == "replacement") {
                rule.replacement = String(node, k);
            } else if (k == "flags") {
                rule.flags = String(node, k);
                flagsAt = PlaceOf(node.source());
            } else if (k == "kind") {
                const std::string kind = String(node, k);
                if (kind == "tr")
                    rule.kind = RuleKind::Transliteration;
                else if (kind != "s")
                    Fail(name_, PlaceOf(node.source()),
                         "unknown kind '" + kind + "' (kinds are \"s\" and \"tr\")");
            } else if (k == "fixed" || k == "word" || k == "keep_case") {
                (k == "fixed"  ? rule.fixed
                 : k == "word" ? rule.word
                               : rule.keepCase) = Bool(node, k);
                // Set whatever the value is, so even `fixed = false` is refused in a "tr" rule.
                choiceAt = PlaceOf(key.source());
            } else {
                Fail(name_, PlaceOf(key.source()),
                     "unknown key '" + std::string(k) + "' in a [[rule]]");
            }
        }
        if (!hasPattern)
            Fail(name_, PlaceOf(table.source()), "a [[rule]] without 'pattern'");
        // The kind may come after the flags, and tells which they may be.
        const bool tr = rule.kind == RuleKind::Transliteration;
        if (tr && choiceAt)
            Fail(name_, *choiceAt, "'fixed', 'word' and 'keep_case' are for \"s\" rules only");
        // A new SubstitutionRule starts with the flags of an "s" rule, which would not pass the
        // check below for a "tr" rule.
        if (!flagsAt && tr)
            rule.flags.clear();
        // Only membership is checked, so a repeated flag passes. Reading *flagsAt in the error
        // relies on flags that were left out being valid: empty for "tr", "g" for "s". A change of
        // that default must keep this true.
        const std::string_view allowed = tr ? kTransliterationFlags : kExpressionFlags;
        for (const char flag : rule.flags)
            if (allowed.find(flag) == std::string_view::npos)
                Fail(name_, *flagsAt,
                     "unknown flag '" + std::string(1, flag) +
                         (tr ? "' (flags of a \"tr\" rule are c, d, s and r)"
                             : "' (flags are g, i, m, s and x)"));
        return rule;
    }

    const std::string& name_;
};

// Whether `text` can be a literal string: no control character but tab
// (and line feed where it spans lines), no "'''" that would end it, and no
// quote at its end, which would run into the closing quotes.
bool FitsLiteral(std::string_view text, bool multiline) {
    // Bytes from 0x80 up pass, as parts of multi-byte characters; Quoted has already made sure
    // that the text is UTF-8.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && !(multiline && c == '\n')) || byte == 0x7F)
            return false;
    }
    if (multiline)
        return text.find("'''") == std::string_view::npos && !text.ends_with('\'');
    return text.find('\'') == std::string_view::npos;
}

// The fallback for texts that no literal string can hold, such as one with a carriage return or
// one that ends in a quote. Every text can be written this way, at the cost of doubling each
// backslash in a pattern.
std::string Basic(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
                out += code;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A TOML string that reads back as `text`.
std::string Quoted(std::string_view text, const char* what) {
    if (!ScanUtf8(text).valid)
        throw ERuleSetFileError(std::string(what) +
                                " is not UTF-8, which a rule-set file cannot hold");
    if (text.find('\n') == std::string_view::npos && FitsLiteral(text, false))
        return "'" + std::string(text) + "'";
    if (FitsLiteral(text, true))
        // A line break right after the opening quotes is not part of the text.
        return "'''\n" + std::string(text) + "'''";
    return Basic(text);
}

} // namespace

RuleSetFile ParseRuleSetFile(std::string_view text, const std::string& name) {
    // Checked before parsing, so that a wrong byte is reported with a place worked out here.
    if (const Utf8Scan scan = ScanUtf8(text); !scan.valid)
        Fail(name, PlaceOfByte(text, scan.invalidAt), "not UTF-8");
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& error) {
        Fail(name, PlaceOf(error.source()), std::string(error.description()));
    }
    return Reader(name).Read(root);
}

// The settings must come before the first [[rule]], because TOML assigns every key after such a
// header to that table.
std::string RuleSetFileText(const RuleSetFile& file) {
    std::string out;
    if (file.mask)
        out += "mask = " + Quoted(*file.mask, "the mask") + "\n";
    if (file.encoding)
        out += "encoding = " + Quoted(*file.encoding, "the encoding") + "\n";
    // An empty optional writes nothing. The rules below use this too, turning false into an empty
    // optional so that only true is written.
    auto flag = [&](const char* key, const std::optional<bool>& value) {
        if (value)
            out += std::string(key) + " = " + (*value ? "true" : "false") + "\n";
    };
    flag("backup", file.backup);
    flag("recursive", file.recursive);
    flag("case", file.caseSensitive);
    flag("keep_mtime", file.keepModified);
    if (file.outputEncoding)
        out += "output_encoding = " + Quoted(*file.outputEncoding, "the output encoding") + "\n";
    if (file.lineBreaks)
        out += "line_breaks = '" + std::string(OutputLineBreakValue(*file.lineBreaks)) + "'\n";
    for (const SubstitutionRule& rule : file.rules) {
        const bool tr = rule.kind == RuleKind::Transliteration;
        out += "\n[[rule]]\n";
        if (tr)
            out += "kind = \"tr\"\n";
        out += "pattern = " + Quoted(rule.pattern, "a pattern") + "\n";
        out += "replacement = " + Quoted(rule.replacement, "a replacement") + "\n";
        // An "s" rule with no flags at all gets an explicit empty string, since leaving the key
        // out would read back as "g".
        if (rule.flags != (tr ? "" : "g"))
            out += "flags = " + Quoted(rule.flags, "flags") + "\n";
        // Rule refuses these keys in a "tr" rule, so writing them would make a file that cannot be
        // loaded.
        if (!tr) {
            flag("fixed", rule.fixed ? std::optional(true) : std::nullopt);
            flag("word", rule.word ? std::optional(true) : std::nullopt);
            flag("keep_case", rule.keepCase ? std::optional(true) : std::nullopt);
        }
    }
    return out;
}

// Folder, sync and undo depth are not carried over. The settings from mask to keepModified are
// always set, even at their defaults, so loading the exported file overrides those of the run.
RuleSetFile RuleSetFileOf(const PersistedState& state) {
    RuleSetFile file;
    for (const SubstitutionRule& rule : RulesOf(state))
        if (IsActive(rule))
            file.rules.push_back(rule);
    file.mask = state.mask;
    file.encoding = state.encoding;
    file.backup = state.backup;
    file.recursive = state.recursive;
    file.caseSensitive = state.caseSensitive;
    file.keepModified = state.keepModified;
    // Only when set, so that a state that never converts exports as before.
    if (state.output.encoding != kKeepOutput)
        file.outputEncoding = state.output.encoding;
    if (state.output.lineBreak != OutputLineBreak::Keep)
        file.lineBreaks = state.output.lineBreak;
    return file;
}

} // namespace quillswap
