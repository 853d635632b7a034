// Text fixtures in the encodings the batch run reads, made with iconv from
// UTF-8 literals, and a reporter that records skipped files.
#pragma once

#include "substitution/RunBatch.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <vector>

namespace quillswap::test {

// `text` (UTF-8) in `charset`; fails the test when it does not convert.
inline std::string Encoded(const std::string& text, const char* charset) {
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv does not know " << charset;
        return {};
    }
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    if (::iconv(cd, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        ADD_FAILURE() << "fixture does not convert to " << charset << " at byte "
                      << text.size() - inLeft;
    ::iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

struct SkipRecorder : RunReporter {
    std::vector<std::string> skipped; // "<path>: <reason>"
    std::size_t count = SIZE_MAX;
    void OnSkipped(const std::string& path, const std::string& reason) override {
        skipped.push_back(path + ": " + reason);
    }
    void OnSummary(std::size_t n, const std::string&) override { count = n; }
};

// A few lines of everyday Japanese, enough for the detector to be sure.
inline const std::string kJapaneseLines = "吾輩は猫である。名前はまだ無い。\n"
                                          "どこで生れたかとんと見当がつかぬ。\n"
                                          "表示の設定を変更すると、ソフトの能力が上がります。\n";

} // namespace quillswap::test
