#include "substitution/LineSplit.h"

#include "platform/HugePages.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <thread>
#include <vector>

namespace quillswap {
namespace {

// The budget counts the matching threads' own CPU time, as the engine does.
std::chrono::nanoseconds ThreadTime() noexcept {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t limit = 0; // its share of the text's limit
    std::string result;
    std::size_t replaced = 0;
    Utf8Form form = Utf8Form::WellFormed;
    std::exception_ptr failure;
};

// Pieces of about `length` bytes, each ending after an LF but the last.
std::vector<Piece> Cut(const std::string& text, std::size_t length, std::size_t limit) {
    std::vector<Piece> pieces;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.size();
        if (text.size() - begin > length) {
            const std::size_t lf = text.find('\n', begin + length - 1);
            if (lf != std::string::npos)
                end = lf + 1;
        }
        // Shares in proportion to the lengths, rounded down: together they
        // never pass the limit.
        const double share = static_cast<double>(limit) * static_cast<double>(end - begin) /
                             static_cast<double>(text.size());
        pieces.push_back(Piece{begin,
                               end,
                               share >= 1 ? static_cast<std::size_t>(share) - 1 : 0,
                               {},
                               0,
                               Utf8Form::WellFormed,
                               {}});
        begin = end;
    }
    return pieces;
}

} // namespace

unsigned LineSplitting::Take(unsigned wanted) noexcept {
    const int share = cores_ / std::max(1, working_.load()) - 1;
    wanted = std::min(wanted, static_cast<unsigned>(std::max(0, share)));
    int spare = spare_.load();
    for (;;) {
        const unsigned taken = spare > 0 ? std::min(static_cast<unsigned>(spare), wanted) : 0;
        if (taken == 0 || spare_.compare_exchange_weak(spare, spare - static_cast<int>(taken)))
            return taken;
    }
}

void LineSplitting::GiveBack(unsigned helpers) noexcept {
    spare_ += static_cast<int>(helpers);
}

std::optional<std::size_t> SubstInPieces(TBRegExp& engine, SubjectKind subjects,
                                         const std::shared_ptr<const std::atomic<bool>>& cancel,
                                         LineSplitting& splitting, PieceScratch& scratch,
                                         const std::string& command, std::string& text,
                                         std::size_t limit, Utf8Form& form, LineBreak lines) {
    const std::size_t least = splitting.LeastPiece();
    if (text.size() / 2 < least)
        return std::nullopt;
    const std::size_t most = text.size() / least - 1;
    const unsigned helpers =
        splitting.Take(static_cast<unsigned>(std::min<std::size_t>(most, 1024)));
    if (helpers == 0)
        return std::nullopt;
    struct Return {
        LineSplitting& splitting;
        unsigned helpers;
        ~Return() { splitting.GiveBack(helpers); }
    } giveBack{splitting, helpers};
    // Several pieces for each thread, so that a slow one does not keep the
    // others waiting, and few enough that each is lost in its matching.
    const std::size_t threads = std::size_t{helpers} + 1;
    std::vector<Piece> pieces = Cut(text, std::max(least, text.size() / (8 * threads)), limit);
    if (pieces.size() < 2)
        return std::nullopt;
    splitting.CountSplit();

    // The buffers and engines of the rules before, whose pages are there
    // already: a large text's every rule would otherwise fault in pages
    // for all its pieces afresh.
    if (scratch.buffers_.size() < pieces.size())
        scratch.buffers_.resize(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        pieces[i].result.swap(scratch.buffers_[i]);
    struct Keep {
        std::vector<Piece>& pieces;
        PieceScratch& scratch;
        ~Keep() {
            for (std::size_t i = 0; i < pieces.size(); ++i)
                pieces[i].result.swap(scratch.buffers_[i]);
        }
    } keep{pieces, scratch};
    while (scratch.engines_.size() < threads) {
        scratch.engines_.push_back(std::make_unique<TBRegExp>(subjects));
        scratch.engines_.back()->SetCancelFlag(cancel);
    }

    const std::chrono::nanoseconds left = engine.BudgetLeft();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::chrono::nanoseconds::rep> spent{0};
    // Each thread matches with an engine of its own, the command compiled
    // there, within the whole of what is left of the budget; what they
    // spent together is taken from it afterwards.
    auto work = [&](std::size_t k) {
        const std::chrono::nanoseconds started = ThreadTime();
        TBRegExp& own = *scratch.engines_[k];
        try {
            own.Compile(command);
            own.ResumeBudget(left);
            for (std::size_t i = next++; i < pieces.size() && !failed; i = next++) {
                Piece& piece = pieces[i];
                try {
                    piece.result.assign(text, piece.begin, piece.end - piece.begin);
                    piece.replaced =
                        own.Subst(command, piece.result, piece.limit, piece.form, lines);
                } catch (...) {
                    piece.failure = std::current_exception();
                    failed = true;
                }
            }
        } catch (...) {
            // The command compiled once already: only memory can fail here.
            if (!failed.exchange(true))
                pieces.front().failure = std::current_exception();
        }
        spent += (ThreadTime() - started).count();
    };
    {
        std::vector<std::jthread> helping;
        try {
            for (std::size_t k = 1; k < threads; ++k)
                helping.emplace_back(work, k);
        } catch (const std::system_error&) {
            // Fewer threads than hoped: the pieces are shared among those there are.
        }
        work(0);
    }

    for (Piece& piece : pieces) {
        if (!piece.failure)
            continue;
        try {
            std::rethrow_exception(piece.failure);
        } catch (const EResultLimit&) {
            // Its share was too small, not the limit: the whole text decides.
            return std::nullopt;
        }
    }
    if (left != std::chrono::nanoseconds::max()) {
        const std::chrono::nanoseconds used(spent.load());
        if (used > left)
            throw TBRegExp::BudgetSpent();
        engine.ResumeBudget(left - used);
    }

    std::size_t replaced = 0;
    std::size_t size = 0;
    bool wellFormed = true;
    for (const Piece& piece : pieces) {
        replaced += piece.replaced;
        size += piece.result.size();
        wellFormed = wellFormed && piece.form == Utf8Form::WellFormed;
    }
    if (replaced == 0)
        return 0;
    form = wellFormed ? form : Utf8Form::Unknown;
    // Put together in the text's own buffer where it has room; the pieces'
    // buffers stay in `scratch` for the next rule.
    if (size > text.capacity()) {
        std::string().swap(text);
        text.reserve(size);
        PreferHugePages(text.data(), text.capacity());
    }
    text.resize(size);
    char* at = text.data();
    for (const Piece& piece : pieces)
        at = std::copy(piece.result.begin(), piece.result.end(), at);
    return replaced;
}

} // namespace quillswap
