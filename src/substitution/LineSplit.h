// One large text on several cores: a rule whose matches stay within a line
// (TBRegExp::LineLocal) is applied to pieces of the text cut after LFs, each
// on a core of its own, and the pieces put back together, with the same
// bytes and counts as one pass over the whole text.
#pragma once

#include "regex/BRegExp.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillswap {

// The cores that the files of a run may lend each other: shared by its
// workers, each of which holds a core while it works on a file, so that a
// file takes helpers only while other cores are idle of files of their own.
class LineSplitting {
public:
    // Pieces are never shorter than this, so that the threads and compiles
    // of a split are lost in the matching.
    static constexpr std::size_t kLeastPiece = std::size_t{1} << 20;

    // `cores`: the threads that may match at one time, the workers and
    // their helpers together; `leastPiece`: the shortest piece (a test
    // makes it small).
    explicit LineSplitting(unsigned cores, std::size_t leastPiece = kLeastPiece)
        : cores_(static_cast<int>(cores)), spare_(static_cast<int>(cores)),
          leastPiece_(leastPiece == 0 ? 1 : leastPiece) {}

    // A worker's own core, held while it works on a file. It is taken even
    // when helpers hold every core meanwhile: they give theirs back when
    // their pieces are done.
    class Working {
    public:
        explicit Working(LineSplitting* splitting) noexcept : splitting_(splitting) {
            if (splitting_) {
                --splitting_->spare_;
                ++splitting_->working_;
            }
        }
        ~Working() {
            if (splitting_) {
                ++splitting_->spare_;
                --splitting_->working_;
            }
        }
        Working(const Working&) = delete;
        Working& operator=(const Working&) = delete;

    private:
        LineSplitting* splitting_;
    };

    std::size_t LeastPiece() const noexcept { return leastPiece_; }

    // Up to `wanted` helpers, as many as are spare and no more than a fair
    // share: the cores divided among the workers at work, so that the first
    // of several large files does not take every spare core while the
    // others go without. Give back the same.
    unsigned Take(unsigned wanted) noexcept;
    void GiveBack(unsigned helpers) noexcept;

    // How many rule applications went in pieces, for a test to tell.
    std::size_t Splits() const noexcept { return splits_.load(); }
    void CountSplit() noexcept { ++splits_; }

private:
    const int cores_;
    // Below zero while helpers finish the pieces of cores taken back.
    std::atomic<int> spare_;
    std::atomic<int> working_{0}; // workers holding their own core
    std::size_t leastPiece_;
    std::atomic<std::size_t> splits_{0};
};

// What the pieces of one text's rules keep from one rule to the next: their
// buffers and the engines that matched them, whose memory is there already.
// Together they hold about the text's size; they go with it.
class PieceScratch {
private:
    friend std::optional<std::size_t> SubstInPieces(TBRegExp&, SubjectKind,
                                                    const std::shared_ptr<const std::atomic<bool>>&,
                                                    LineSplitting&, PieceScratch&,
                                                    const std::string&, std::string&, std::size_t,
                                                    Utf8Form&, LineBreak);
    std::vector<std::string> buffers_;
    std::vector<std::unique_ptr<TBRegExp>> engines_;
};

// `command` (line-local, see TBRegExp::LineLocal) applied to `text`, well-formed
// UTF-8 (or bytes of it) whose lines end as `lines` says, in pieces on `engine`'s
// thread and on helpers of `splitting`, with what `scratch` keeps, within `limit` bytes of result
// and what is left of `engine`'s budget, which the pieces then take from it. Answers the
// replacements made, and sets `form` as Subst would; answers nothing and leaves `text` as it was
// where one pass over the whole text must decide (no helper spare, a text too short for two pieces,
// a piece past its share of `limit`). Throws what Subst throws.
std::optional<std::size_t> SubstInPieces(TBRegExp& engine, SubjectKind subjects,
                                         const std::shared_ptr<const std::atomic<bool>>& cancel,
                                         LineSplitting& splitting, PieceScratch& scratch,
                                         const std::string& command, std::string& text,
                                         std::size_t limit, Utf8Form& form,
                                         LineBreak lines = LineBreak::LF);

} // namespace quillswap
