#include "substitution/Streaming.h"

#include "encoding/EncodingSetting.h"
#include "encoding/TableStream.h"
#include "encoding/Utf8Scan.h"
#include "platform/ShownPath.h"
#include "regex/EngineMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <openssl/evp.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace quillswap {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsContinuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// `at` moved back to the start of the character it is in.
std::size_t CharacterStart(std::string_view text, std::size_t at) noexcept {
    for (int k = 0; k < 3 && at > 0 && at < text.size() && IsContinuation(text[at]); ++k)
        --at;
    return at;
}

// SHA-256 over pieces, for the undo record's fingerprint.
class Sha256 {
public:
    Sha256() : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    void Add(std::string_view bytes) {
        if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
            throw std::runtime_error("SHA-256 failed");
    }
    std::string Digest() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1)
            throw std::runtime_error("SHA-256 failed");
        return std::string(reinterpret_cast<const char*>(digest), length);
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// The line breaks of a text seen piece by piece: what LineBreakOf would say
// of all of it.
struct LineBreakWatch {
    bool lf = false;
    bool bareLf = false;
    char last = 0;
    void See(std::string_view piece) noexcept {
        for (std::size_t at = piece.find('\n'); at != std::string_view::npos;
             at = piece.find('\n', at + 1)) {
            lf = true;
            if ((at == 0 ? last : piece[at - 1]) != '\r')
                bareLf = true;
        }
        if (!piece.empty())
            last = piece.back();
    }
    LineBreak Of() const noexcept { return lf && !bareLf ? LineBreak::CRLF : LineBreak::LF; }
};

constexpr const char* kStreamedEncodings =
    "少しずつ置換できるのは UTF-8、Shift_JIS、EUC-JP とバイト列のファイルだけです";
constexpr const char* kAutoStreamed = "文字コードが自動のとき少しずつ置換できるのは UTF-8 "
                                      "のファイルだけです (Shift_JIS と EUC-JP "
                                      "は文字コードを指定すれば置換できます)";

// Whether the bytes of a file read in a legacy encoding, seen piece by
// piece, are well-formed UTF-8 with some character outside ASCII: a file
// that is, is left alone, as its bytes often read as nonsense there too.
struct LegacyWatch {
    bool utf8 = true;
    bool high = false;
    std::string carried;
    std::optional<EConversionError> failure; // where it first did not read
    void See(std::string_view piece, bool last) {
        if (!utf8)
            return;
        carried.append(piece);
        const std::size_t whole = last ? carried.size() : WholeUtf8End(carried);
        const std::string_view text = std::string_view(carried).substr(0, whole);
        utf8 = ScanUtf8(text).valid;
        high = high || std::any_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        carried.erase(0, whole);
    }
};

bool SameContent(int a, int b, std::uint64_t size) {
    std::string x(std::size_t{1} << 20, '\0');
    std::string y(x.size(), '\0');
    for (std::uint64_t at = 0; at < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(x.size(), size - at));
        const ssize_t got = ::pread(a, x.data(), want, static_cast<off_t>(at));
        const ssize_t other = ::pread(b, y.data(), want, static_cast<off_t>(at));
        if (got <= 0 || got != other ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(got)) != 0)
            return false;
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

StreamLimits StreamLimitsFor(std::uint64_t room) {
    StreamLimits limits;
    limits.windowBytes = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(room / 8, 1024, std::uint64_t{32} << 20));
    limits.pieceBytes = std::clamp<std::size_t>(limits.windowBytes / 8, 64, std::size_t{1} << 20);
    return limits;
}

std::uint64_t StreamingBytes(const StreamLimits& limits, std::size_t rules) {
    return std::uint64_t{rules + 1} * (limits.windowBytes + 4 * limits.pieceBytes);
}

EStreamRefused::EStreamRefused(const std::string& path, std::uint64_t size, const std::string& why)
    : Exception("ファイル " + ShownPath(path) + " (" + std::to_string(size) +
                    " バイト) はメモリに収まらず、少しずつ置換することもできません: " + why,
                path) {}

// The rules of a transformer over a text given piece by piece.
class RuleStream {
public:
    using Sink = std::function<void(std::string_view piece, bool last)>;

    RuleStream(FileTransformer& rules, const std::string& path, std::uint64_t size,
               const StreamLimits& limits, const std::vector<LineBreak>& lines, Sink sink)
        : rules_(rules), path_(path), size_(size), limits_(limits),
          resultLimit_(TBRegExp::ResultLimit(static_cast<std::size_t>(size))),
          sink_(std::move(sink)) {
        // A file decoded to UTF-8 is well-formed; it stays so for as long as
        // every rule before keeps it so.
        bool wellFormed = !rules.bytes_;
        for (const FileTransformer::ActiveCommand& active : rules.commands_) {
            Stage stage;
            stage.active = &active;
            stage.lines = lines[stages_.size()];
            stage.wellFormed = wellFormed;
            if (!active.transliteration) {
                stage.lookBehind = rules.engine_.LookBehindBytes(active.command, stage.lines);
                wellFormed = wellFormed && rules.engine_.KeepsUtf8(active.command);
            }
            stages_.push_back(std::move(stage));
        }
        rules.engine_.StartBudget(
            static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
    }

    void Feed(std::string_view piece, bool last) { Feed(0, piece, last); }

    // What the input of each rule turned out to be.
    std::vector<LineBreak> LinesSeen() const {
        std::vector<LineBreak> seen;
        for (const Stage& stage : stages_)
            seen.push_back(stage.seen.Of());
        return seen;
    }
    void AddCounts(RuleCounts& counts) const {
        for (const Stage& stage : stages_) {
            const auto at = static_cast<std::size_t>(stage.active->rule - 1);
            if (at >= counts.size())
                counts.resize(at + 1);
            counts[at] += stage.replaced;
        }
    }

private:
    struct Stage {
        const FileTransformer::ActiveCommand* active = nullptr;
        TBRegExp::PieceState state;
        std::string held; // the text the rule has not done with
        std::string out;
        std::size_t lookBehind = 0;
        LineBreak lines = LineBreak::LF;
        bool wellFormed = false;
        std::size_t replaced = 0;
        std::size_t produced = 0;
        LineBreakWatch seen;
    };

    EBRegExpError RuleError(const Stage& stage, const std::string& what) const {
        return EBRegExpError("ルール " + std::to_string(stage.active->rule) + " (" +
                             ShownPath(path_) + "): " + what);
    }

    void Feed(std::size_t k, std::string_view data, bool last) {
        if (k == stages_.size()) {
            sink_(data, last);
            return;
        }
        Stage& stage = stages_[k];
        // In pieces, so that what one rule makes of a piece does not reach
        // the next at once, however much longer it became.
        std::size_t at = 0;
        do {
            const std::string_view piece = data.substr(at, limits_.pieceBytes);
            at += piece.size();
            const bool end = last && at >= data.size();
            stage.seen.See(piece);
            stage.held.append(piece);
            try {
                Step(stage, end);
            } catch (const EBRegExpError& error) {
                throw RuleError(stage, error.what());
            } catch (const std::bad_alloc&) {
                throw RuleError(stage, "メモリが足りません");
            }
            Feed(k + 1, stage.out, end);
        } while (at < data.size());
    }

    // The rule over what its stage holds: the result that is sure goes to
    // `out`, and only what a match may still need stays held.
    void Step(Stage& stage, bool end) {
        stage.out.clear();
        const std::size_t usable = end ? stage.held.size() : WholeUtf8End(stage.held);
        const std::string_view text(stage.held.data(), usable);
        if (const auto& transliteration = stage.active->transliteration) {
            std::string part(text);
            stage.replaced +=
                transliteration->Apply(part, resultLimit_ - stage.produced, rules_.cancel_.get());
            stage.out = std::move(part);
            stage.held.erase(0, usable);
        } else {
            stage.replaced +=
                rules_.engine_.SubstPiece(stage.active->command, text, end, stage.state, stage.out,
                                          stage.wellFormed, stage.lines);
            TBRegExp::PieceState& state = stage.state;
            std::size_t keep = std::min(state.start, state.copied);
            keep =
                CharacterStart(stage.held, keep > stage.lookBehind ? keep - stage.lookBehind : 0);
            if (keep > 0) {
                stage.held.erase(0, keep);
                state.start -= keep;
                state.copied -= keep;
                state.atTextStart = false;
            }
            if (!end && stage.held.size() > limits_.windowBytes + stage.lookBehind)
                throw EStreamRefused(path_, size_,
                                     "ルール " + std::to_string(stage.active->rule) + ": 一致が " +
                                         std::to_string(limits_.windowBytes) +
                                         " バイトの窓を越えて伸びます");
        }
        stage.produced += stage.out.size();
        if (stage.produced > resultLimit_)
            throw EBRegExpError(ResultLimitText(resultLimit_));
    }

    FileTransformer& rules_;
    const std::string& path_;
    std::uint64_t size_;
    StreamLimits limits_;
    std::size_t resultLimit_;
    Sink sink_;
    std::vector<Stage> stages_;
};

// Thrown out of the writing of a temporary that is not wanted after all: a
// file left alone, or one whose rules replaced nothing.
struct NothingToWrite {};

// One streamed file, from its source to its temporary.
class FileStreamer {
public:
    // The transformer for `file`: its own when it is read in another setting.
    static FileTransformer& For(FileTransformer& rules, const FileAt& file) {
        if (!rules.fileEncodings_.empty())
            if (const auto found = rules.fileEncodings_.find(file.path);
                found != rules.fileEncodings_.end())
                return rules.WithEncoding(found->second);
        return rules;
    }

    FileStreamer(FileTransformer& rules, const FileAt& file, const StreamLimits& limits)
        : rules_(rules), file_(file), limits_(limits) {
        const std::string& setting = rules_.setting_;
        if (setting != kAutoEncoding && setting != kBytesEncoding) {
            charsets_ = CharsetsForName(setting);
            table_ = FastTableFor(charsets_.front());
        }
    }

    // Before the file is read: what makes its rules or its setting refuse
    // to stream.
    void Check(std::uint64_t size) {
        const std::string& setting = rules_.setting_;
        if (setting != kAutoEncoding && setting != kBytesEncoding && setting != "UTF-8" && !table_)
            throw EStreamRefused(file_.path, size, kStreamedEncodings);
        if (rules_.output_.Converts())
            throw EStreamRefused(file_.path, size,
                                 "書き出しの文字コードや改行を変える置換は少しずつできません");
        for (const FileTransformer::ActiveCommand& active : rules_.commands_) {
            std::string why;
            if (active.transliteration) {
                if (active.transliteration->Squeezes())
                    why = "s (連続を1つに) の連続はどこで区切っても続きます";
            } else {
                why = rules_.engine_.PieceRefusal(active.command);
                for (const LineBreak lines : {LineBreak::LF, LineBreak::CRLF})
                    if (why.empty() &&
                        rules_.engine_.LookBehindBytes(active.command, lines) > limits_.windowBytes)
                        why = "後読みが窓より長くなります";
            }
            if (!why.empty())
                throw EStreamRefused(file_.path, size,
                                     "ルール " + std::to_string(active.rule) + ": " + why);
        }
    }

    StreamedFile Stream(const BackupChoice* backup, const ReplacementOptions& writing,
                        bool fingerprint,
                        const std::function<void(int fd, FileStatus& status)>& beforeWrite) {
        StreamedFile result;
        std::uint64_t size = 0;
        result.source = OpenRegularFile(file_, &result.status, FollowLinks::No, &size);
        size_ = size;
        Check(size);
        if (beforeWrite)
            beforeWrite(result.source.get(), result.status);
        std::uint64_t written = 0;
        std::optional<PendingWriteBack> pending;
        try {
            pending.emplace(PrepareWriteBack(
                file_,
                [&](int fd) {
                    // The rules' line breaks are guessed from the start of the
                    // file; a guess the text belies is put right and the file
                    // streamed again, at most once for each rule.
                    std::vector<LineBreak> lines;
                    for (std::size_t attempt = 0;; ++attempt) {
                        result.counts = RuleCounts{};
                        result.skipped.clear();
                        if (attempt > 0 &&
                            (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0))
                            throw EWriteError(file_.path, errno);
                        const std::vector<LineBreak> seen =
                            Once(result, fd, lines, fingerprint, written);
                        if (!result.skipped.empty())
                            throw NothingToWrite{};
                        if (seen == lines) {
                            // Neither synced nor given attributes only to be removed.
                            if (std::all_of(result.counts.begin(), result.counts.end(),
                                            [](std::size_t n) { return n == 0; }))
                                throw NothingToWrite{};
                            return;
                        }
                        lines = seen;
                        if (attempt > rules_.commands_.size())
                            throw std::logic_error("line breaks of a streamed file do not settle");
                    }
                },
                result.status, backup, result.source.get(), writing));
        } catch (const NothingToWrite&) {
            result.source.reset();
            return result;
        }
        bool changed = true;
        if (written == size) {
            FileDescriptor temp(::openat(file_.at(), pending->replacement.temporary().c_str(),
                                         O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            changed = temp.get() < 0 || !SameContent(temp.get(), result.source.get(), size);
        }
        if (!changed) {
            result.source.reset();
            return result;
        }
        result.written.size = static_cast<off_t>(written);
        result.written.sha256 = std::move(sha_);
        result.writeBack = std::move(pending);
        return result;
    }

private:
    // The file read, through the rules, into `fd` once, with `lines` for
    // the rules (empty: guessed). Answers the line breaks each rule met.
    std::vector<LineBreak> Once(StreamedFile& result, int fd, std::vector<LineBreak>& lines,
                                bool fingerprint, std::uint64_t& written) {
        const int source = result.source.get();
        const std::string& path = file_.path;
        const bool bytes = rules_.bytes_;
        const bool autoSetting = rules_.setting_ == kAutoEncoding;
        std::optional<Sha256> sha;
        if (fingerprint)
            sha.emplace();
        written = 0;
        FileEncoding encoding;
        std::string carried;    // the bytes of a character cut by the read
        std::string outCarried; // the same of the result, for its check
        std::uint64_t offset = 0;
        std::uint64_t readSoFar = 0;
        unsigned breaks = 0;
        std::string breakCarry;
        auto write = [&](std::string_view bytesOut) {
            if (!WriteAll(fd, bytesOut))
                throw EWriteError(path, errno);
            if (sha)
                sha->Add(bytesOut);
            written += bytesOut.size();
        };
        std::optional<RuleStream> stream;
        std::optional<TableStreamDecoder> decoder;
        std::optional<TableStreamEncoder> encoder;
        LegacyWatch legacy;
        auto sink = [&](std::string_view piece, bool last) {
            if (encoder) {
                write(encoder->Encode(piece, last));
                return;
            }
            if (rules_.checkUtf8_ && !bytes) {
                outCarried.append(piece);
                const std::size_t whole = last ? outCarried.size() : WholeUtf8End(outCarried);
                const Utf8Scan scan = ScanUtf8(std::string_view(outCarried).substr(0, whole));
                if (!scan.valid)
                    throw EUnencodableCharacter(path, outCarried, scan.invalidAt, "");
                write(std::string_view(outCarried).substr(0, whole));
                outCarried.erase(0, whole);
                return;
            }
            write(piece);
        };
        std::string piece(limits_.pieceBytes, '\0');
        std::string text; // what is read, then what the rules are given
        bool first = true;
        for (;;) {
            if (rules_.cancel_ && rules_.cancel_->load(std::memory_order_relaxed))
                throw EMatchCancelled();
            ssize_t got =
                ::pread(source, piece.data(), piece.size(), static_cast<off_t>(readSoFar));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw InOutErrorFromErrno(errno, path);
            }
            readSoFar += static_cast<std::uint64_t>(got);
            const bool last = got == 0;
            text.assign(carried).append(piece, 0, static_cast<std::size_t>(got));
            carried.clear();
            if (first && !bytes) {
                // A mark of UTF-16 or UTF-32 needs a conversion that is not
                // streamed; UTF-8's goes back in front of the result.
                if (text.size() < 4 && !last) {
                    carried = std::move(text);
                    continue;
                }
                if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
                    text.compare(0, 4, std::string_view("\0\0\xFE\xFF", 4)) == 0)
                    throw EStreamRefused(path, size_,
                                         "UTF-16 と UTF-32 のファイルは少しずつ置換できません");
                if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
                    encoding.bom = kUtf8Bom;
                    text.erase(0, kUtf8Bom.size());
                    offset = kUtf8Bom.size();
                    write(kUtf8Bom);
                }
                // A byte-order mark decides, whatever the setting.
                if (table_ && encoding.bom.empty()) {
                    decoder.emplace(*table_, charsets_.front());
                    encoder.emplace(*table_, path, charsets_.front());
                    encoding.charset = charsets_.front();
                }
            }
            if (!bytes && !decoder) {
                const std::size_t whole = last ? text.size() : WholeUtf8End(text);
                carried = text.substr(whole);
                text.resize(whole);
                const Utf8Scan scan = ScanUtf8(text);
                if (!scan.valid && !autoSetting) {
                    result.skipped = "UTF-8 として読めません (バイト " +
                                     std::to_string(offset + scan.invalidAt) + ")";
                    return lines;
                }
                if (autoSetting && !scan.valid && !encoding.bom.empty()) {
                    result.skipped = "UTF-8 (BOM) として読めません";
                    return lines;
                }
                if (autoSetting && scan.hasNul) {
                    result.skipped = kBinaryFileReason;
                    return lines;
                }
                if (autoSetting && (!scan.valid || (scan.hasIso2022Escape && encoding.bom.empty())))
                    throw EStreamRefused(path, size_, kAutoStreamed);
            } else if (decoder) {
                legacy.See(text, last);
                if (!legacy.failure) {
                    try {
                        text = decoder->Decode(text, last);
                    } catch (const EConversionError& error) {
                        legacy.failure = error;
                    }
                }
                if (legacy.failure) {
                    // What a file that does not read is, is known only once
                    // it is read to its end, or to where it is not UTF-8.
                    if (!last && legacy.utf8) {
                        first = false;
                        continue;
                    }
                    Unreadable(result, *legacy.failure, legacy.utf8 && legacy.high);
                    return lines;
                }
            }
            offset += text.size();
            if (!bytes) {
                // The line breaks as the file holds them, for showing; a CR
                // at the end waits for what follows it.
                breakCarry += text;
                std::size_t upTo = breakCarry.size();
                if (!last && upTo > 0 && breakCarry.back() == '\r')
                    --upTo;
                breaks |= LineBreakKinds(std::string_view(breakCarry).substr(0, upTo));
                breakCarry.erase(0, upTo);
            }
            if (!stream) {
                if (lines.empty())
                    lines.assign(rules_.commands_.size(), LineBreakOf(text));
                stream.emplace(rules_, path, size_, limits_, lines, sink);
            }
            stream->Feed(text, last);
            first = false;
            if (last)
                break;
        }
        if (decoder && legacy.utf8 && legacy.high) {
            Unreadable(result, std::nullopt, true);
            return lines;
        }
        result.reading = {bytes, encoding, bytes ? 0U : breaks};
        if (sha)
            sha_ = sha->Digest();
        stream->AddCounts(result.counts);
        return stream->LinesSeen();
    }

    // Why a file of a legacy encoding is left alone: it is UTF-8
    // (`utf8`), or it does not read as its first charset, at `failure`;
    // one that may be of the setting's other charset is refused.
    void Unreadable(StreamedFile& result, const std::optional<EConversionError>& failure,
                    bool utf8) {
        if (utf8) {
            result.skipped = kUtf8FileReason;
            return;
        }
        const std::string& name = rules_.setting_;
        const std::string where = " (バイト " + std::to_string(failure->offset()) + ")";
        const std::string reason = failure->cause() == EConversionError::Cause::Mismatch
                                       ? name + " では元のバイト列に戻せません" + where
                                       : name + " として読めません" + where;
        if (charsets_.size() > 1)
            throw EStreamRefused(file_.path, size_,
                                 reason + "。" + CharsetLabel(charsets_[1]) +
                                     " として読むファイルは少しずつ置換できません");
        result.skipped = reason;
    }

    FileTransformer& rules_;
    const FileAt& file_;
    StreamLimits limits_;
    std::uint64_t size_ = 0;
    std::string sha_;
    // The charsets of a named setting, and the tables of the first that
    // stream it; null: a file of this setting streams only as UTF-8.
    std::vector<std::string> charsets_;
    const DoubleByteTable* table_ = nullptr;
};

StreamedFile StreamFile(FileTransformer& rules, const FileAt& file, const BackupChoice* backup,
                        const ReplacementOptions& writing, bool fingerprint,
                        const StreamLimits& limits,
                        const std::function<void(int fd, FileStatus& status)>& beforeWrite) {
    try {
        return FileStreamer(FileStreamer::For(rules, file), file, limits)
            .Stream(backup, writing, fingerprint, beforeWrite);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(file.path);
    }
}

} // namespace quillswap
