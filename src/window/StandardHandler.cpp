#include "window/StandardHandler.h"

#include "platform/ErrorText.h"
#include "platform/Errors.h"

#include <QtGlobal>
#include <exception>
#include <string>

namespace quillswap {
namespace {

// The error box's text: the message, and on a line of its own the file it
// concerns when the message does not name it.
std::string CurrentText() {
    try {
        throw;
    } catch (const Exception& error) {
        const std::string path = UnnamedPath(error);
        return ErrorBoxText(error.what()) + (path.empty() ? "" : "\n" + path);
    } catch (const std::exception& error) {
        return ErrorBoxText(error.what());
    } catch (...) {
        return ErrorBoxText("不明な例外が発生しました");
    }
}

} // namespace

void ShowCurrentException(Dialogs& dialogs) noexcept {
    try {
        const std::string text = CurrentText();
        try {
            dialogs.ShowError(QString::fromUtf8(kApplicationTitle), QString::fromUtf8(text));
        } catch (...) {
            // The box itself failed (out of memory, most likely); standard
            // error is the only place left to say what happened.
            qCritical("%s", text.c_str());
        }
    } catch (...) {
        qCritical("%s: an error could not be shown", kApplicationTitle);
    }
}

} // namespace quillswap
