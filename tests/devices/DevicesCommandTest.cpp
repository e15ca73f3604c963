#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace aurovel {
namespace {

using test::runCommand;

struct CommandCase {
    std::string arguments;
    int status;
    const char* expectedOutput;   // a line or fragment of stdout; empty: not looked at
};

TEST(DevicesCommandTest, ExitStatusAndOutput)
{
    // PULSE_SERVER points at nothing, so "pulse" finds no server whatever runs here.
    const std::string cli = "PULSE_SERVER=unix:/nonexistent/aurovel/native " + std::string(AUROVEL_CLI_PATH) + " devices";
    const CommandCase cases[] = {
        {"--help", 0, "usage: aurovel-cli devices"},
        {"--backend null", 0, "output  null:output"},
        {"--backend null", 0, "input   null:input"},
        {"--backend null --json",
         0,
         "{\"backend\": \"null\", \"devices\": [{\"identifier\": \"null:output\", \"name\": \"Null Output\", \"side\": "
         "\"output\", \"channels\": 2, \"sampleRate\": 44100.0, \"default\": true}, {\"identifier\": \"null:input\", "
         "\"name\": \"Null Input\", \"side\": \"input\", \"channels\": 2, \"sampleRate\": 44100.0, \"default\": true}]}"},
        {"", 0, "Back end: null"},   // no server: the automatic choice falls back to null
        {"--backend pulse", 1, ""},
        {"--backend bogus", 2, ""},
        {"extra", 2, ""},
        {"--loud", 2, ""},
    };
    for (const CommandCase& c : cases) {
        std::string out;
        const int status = runCommand(cli + " " + c.arguments + " 2>/dev/null", &out);
        EXPECT_EQ(status, c.status) << c.arguments << "\n" << out;
        if (*c.expectedOutput) {
            EXPECT_NE(out.find(c.expectedOutput), std::string::npos) << c.arguments << "\n" << out;
        }
    }
}

} // namespace
} // namespace aurovel
