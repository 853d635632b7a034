// A temporary folder holding a state folder and a folder of files, for the
// tests that run the built quillswap-cli.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace quillswap::test {

class CliFixture : public ::testing::Test {
protected:
    CliFixture() {
        for (const std::string& folder : {state, state + "/log", data})
            ::mkdir(folder.c_str(), 0755);
    }

    // Rule k (1 to 7) of the saved rules.
    void Rule(int k, const std::string& pattern, const std::string& replacement) {
        WriteBytes(state + "/log/log" + std::to_string(2 * k - 1) + ".txt", pattern);
        WriteBytes(state + "/log/log" + std::to_string(2 * k) + ".txt", replacement);
    }

    // The saved settings: `lines` under the settings file's one section.
    void Settings(const std::string& lines) {
        WriteBytes(state + "/IniFile.ini", "[INI]\n" + lines);
    }

    // quillswap-cli with `arguments`, started in the temporary folder.
    Output Cli(std::vector<std::string> arguments, const std::string& input = "/dev/null") {
        arguments.insert(arguments.begin(), QUILLSWAP_CLI);
        return RunCapturing(arguments, dir.path(), input);
    }

    // The same, with `--state` naming the state folder first.
    Output CliWithState(std::vector<std::string> arguments,
                        const std::string& input = "/dev/null") {
        arguments.insert(arguments.begin(), {"--state", state});
        return Cli(std::move(arguments), input);
    }

    // What the summary of a run over `folder` ends with: the folder and the mask.
    static std::string Place(const std::string& folder, const std::string& mask = "*.txt",
                             bool below = false) {
        return "（フォルダ " + folder + (below ? " とその下" : "") + "、マスク " + mask + "）";
    }

    // What quillswap-cli writes on standard error for a usage error that
    // says `message`.
    static std::string UsageError(const std::string& message) {
        return "quillswap-cli: " + message + "\nTry 'quillswap-cli --help' for more information.\n";
    }

    TempDir dir;
    const std::string state = dir / "state";
    const std::string data = dir / "data";
};

} // namespace quillswap::test
