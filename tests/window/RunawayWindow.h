// A window whose rule 1 backtracks without end and whose run clock reads past
// the progress dialog's delay from its second reading on: a run or a preview
// then sits in one file's match with the dialog shown.
#pragma once

#include "TestSupport.h"
#include "window/Unit1.h"

#include <QPlainTextEdit>
#include <chrono>
#include <cstddef>

namespace quillswap::test {

// `readings` counts the clock's readings; it must outlive the run.
inline void EnterRunawayRule(TForm1& form, std::size_t& readings) {
    form.Memo1->setPlainText(QString::fromStdString(kRunawayRule.pattern));
    form.Memo2->setPlainText(QString::fromStdString(kRunawayRule.replacement));
    form.SetRunClock([&readings] {
        return std::chrono::steady_clock::time_point{} +
               std::chrono::milliseconds(readings++ == 0 ? 0 : 600);
    });
}

} // namespace quillswap::test
