// quillswap-cli --version: the version first, as scripts and help2man read
// it, then the state folder a run without --state would use.
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

TEST(CliVersion, PrintsTheVersionAndTheStateFolder) {
    test::TempDir dir;
    const int status = test::Wait(test::Spawn({QUILLSWAP_CLI, "--version"},
                                              {.output = dir / "out", .errors = dir / "err"}))
                           .status;
    EXPECT_EQ(status, 0) << test::ReadBytes(dir / "err");
    // Built in a folder it can write and not installed: the state is beside it.
    const std::string program = QUILLSWAP_CLI;
    EXPECT_EQ(test::ReadBytes(dir / "out"),
              std::string("quillswap-cli ") + QUILLSWAP_VERSION +
                  "\nstate: " + program.substr(0, program.rfind('/') + 1) + "\n");
}

} // namespace
} // namespace quillswap
