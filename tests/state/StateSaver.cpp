// Test helper: saves two different states into the folder given, one after
// the other, until it is killed.
#include "state/State.h"

#include <string>

using namespace quillswap;

PersistedState Variant(char name, std::size_t size) {
    PersistedState state;
    for (int n = 1; n <= kRuleTextCount; ++n)
        state.texts[static_cast<std::size_t>(n - 1)] = std::string(size, name) + std::to_string(n);
    state.folder = std::string("/folder-") + name;
    state.backup = name == 'A';
    return state;
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const std::string directory = FolderPrefix(argv[1]);
    const PersistedState a = Variant('A', 300'000), b = Variant('B', 200'000);
    for (;;) {
        SaveState(directory, b);
        SaveState(directory, a);
    }
}
