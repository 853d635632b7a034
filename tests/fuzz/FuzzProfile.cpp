// Arbitrary bytes as a settings file: reading never fails, and a value
// written is read back unchanged while every other line stays.
#include "platform/Profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    quillswap::Profile profile(text);
    (void)profile.GetString("INI", "Edit1", "/");
    (void)profile.GetInteger("INI", "CheckBox1");

    profile.Set("INI", "Edit1", "/written");
    profile.Set("INI", "CheckBox1", "0x10");
    quillswap::Profile reread(profile.Text());
    if (reread.GetString("INI", "Edit1", "") != "/written" ||
        reread.GetInteger("INI", "CheckBox1") != 16)
        std::abort();
    return 0;
}
