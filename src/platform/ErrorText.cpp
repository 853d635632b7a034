#include "platform/ErrorText.h"

namespace quillswap {

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as an unsigned byte, so that every byte of a UTF-8 sequence
    // counts as sorting after ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace quillswap
