// aurovel-cli as a user runs it: exit status, messages, and the files it writes
// checked with sox and Python's aifc module.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"

using namespace aurovel::test;

namespace {

int countLines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

TEST(Cli, UsageErrorsExitWithTwo)
{
    const std::vector<std::string> cases{"", "frobnicate", "info", "info a b", "info --bogus x",
                                         "convert onlyone", "convert a.aif b.xyz", "convert a.aif b.aif --type"};
    for (const std::string& args : cases) {
        EXPECT_EQ(cli(args).status, 2) << args;
    }
}

TEST(Cli, EveryCommandHasHelp)
{
    for (const std::string command : {"info", "convert"}) {
        CliResult r = cli(command + " --help");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("usage: aurovel-cli " + command), std::string::npos) << r.out;
    }
    EXPECT_EQ(cli("--help").status, 0);
}

TEST(Cli, FileErrorsExitWithOneAndNameTheFile)
{
    TempDir dir;
    writeFileBytes(dir.file("junk.aif"), std::vector<uint8_t>(64, 'j'));
    const std::vector<std::string> cases{
        "info " + shellQuote(dir.file("missing.aif")),
        "info " + shellQuote(dir.file("junk.aif")),
        "convert " + shellQuote(dir.file("junk.aif")) + " " + shellQuote(dir.file("out.aif")),
    };
    for (const std::string& args : cases) {
        CliResult r = cli(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(countLines(r.out), 1) << r.out;
        EXPECT_NE(r.out.find(dir.path()), std::string::npos) << r.out;
    }
}

TEST(Cli, ConvertWritesWhatSoxAndPythonRead)
{
    if (!toolAvailable("sox") || !toolAvailable("python3")) GTEST_SKIP() << "needs sox and python3";
    TempDir dir;
    const std::string in = dir.file("in.aiff"), out = dir.file("out.aif");   // aifc writes AIFF-C unless ".aiff"
    // A stereo 24-bit file with two markers, written by Python's aifc.
    const std::string make =
        "python3 -W ignore -c \"import aifc, struct\n"
        "f = aifc.open('" + in + "', 'wb')\n"
        "f.setnchannels(2); f.setsampwidth(3); f.setframerate(48000)\n"
        "f.setmark(1, 10, b'first'); f.setmark(2, 300, b'second')\n"
        "f.writeframes(b''.join(struct.pack('>i', (i * 4099) % 8388607)[1:] * 2 for i in range(500)))\n"
        "f.close()\"";
    ASSERT_EQ(runCommand(make), 0);

    CliResult info = cli("info --json " + shellQuote(in));
    ASSERT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(info.out,
              "{\"type\": \"AIFF Audio\", \"channels\": 2, \"sampleRate\": 48000.0, \"sampleSize\": 24, \"frames\": 500, "
              "\"markers\": [{\"position\": 10, \"name\": \"first\"}, {\"position\": 300, \"name\": \"second\"}]}\n");

    ASSERT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(out)).status, 0);
    std::string original, copy;
    ASSERT_EQ(runCommand("sox " + shellQuote(in) + " -t s32 - | md5sum", &original), 0);
    ASSERT_EQ(runCommand("sox " + shellQuote(out) + " -t s32 - | md5sum", &copy), 0);
    EXPECT_FALSE(original.empty());
    EXPECT_EQ(original, copy);

    std::string markers;
    ASSERT_EQ(runCommand("python3 -W ignore -c \"import aifc; f = aifc.open('" + out +
                             "'); print(f.getnframes(), f.getsampwidth(), [(p, n.decode()) for _, p, n in f.getmarkers()])\"",
                         &markers),
              0);
    EXPECT_EQ(markers, "500 3 [(10, 'first'), (300, 'second')]\n");
}

TEST(Cli, ConvertOntoItselfKeepsTheFile)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string path = dir.file("same.aif");
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 1 " + shellQuote(path) + " synth 0.5 sine 300"), 0);
    std::string before, after;
    runCommand("sox " + shellQuote(path) + " -t s16 - | md5sum", &before);
    CliResult r = cli("convert " + shellQuote(path) + " " + shellQuote(path));
    ASSERT_EQ(r.status, 0) << r.out;
    runCommand("sox " + shellQuote(path) + " -t s16 - | md5sum", &after);
    EXPECT_EQ(before, after);
}

// Markers written by other programs survive a conversion to either writable type.
TEST(Cli, ConvertKeepsMarkersAcrossTypes)
{
    if (!corpusAvailable()) GTEST_SKIP() << "needs the shared corpus";
    TempDir dir;
    const std::string markers =
        "\"markers\": [{\"position\": 29616, \"name\": \"01\"}, {\"position\": 74592, \"name\": \"02\"}, "
        "{\"position\": 121200, \"name\": \"03\"}]}";
    for (const std::string out : {"copy.wav", "copy.aif", "again.wav"}) {
        const std::string in = out == "again.wav" ? dir.file("copy.aif") : corpusPath("STE-000.wav");
        CliResult r = cli("convert " + shellQuote(in) + " " + shellQuote(dir.file(out)));
        ASSERT_EQ(r.status, 0) << r.out;
        CliResult info = cli("info --json " + shellQuote(dir.file(out)));
        EXPECT_NE(info.out.find("\"frames\": 242624"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(markers), std::string::npos) << out << ": " << info.out;
    }
    CliResult info = cli("info --json " + shellQuote(dir.file("copy.wav")));
    EXPECT_EQ(info.out.rfind("{\"type\": \"Wave Audio\"", 0), 0u) << info.out;
}

TEST(Cli, SplitResampleAndMixdown)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("tone.wav");
    ASSERT_EQ(runCommand("sox -n -r 44100 -b 16 -c 2 " + shellQuote(in) + " synth 1 sine 1000"), 0);

    ASSERT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("r.aif")) + " --rate 22050 --mix mono").status, 0);
    std::string soxi;
    const std::string r = shellQuote(dir.file("r.aif"));
    runCommand("soxi -r " + r + "; soxi -c " + r + "; soxi -s " + r, &soxi);
    EXPECT_EQ(soxi, "22050\n1\n22050\n");
    std::string stat;
    runCommand("sox " + r + " -n stat 2>&1 | sed -n 's/Rough   frequency: *//p'", &stat);
    EXPECT_NEAR(std::atof(stat.c_str()), 1000.0, 20.0) << stat;   // still a 1 kHz tone

    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("x.aif")) + " --mix quad").status, 2);
    EXPECT_EQ(cli("convert " + shellQuote(in) + " " + shellQuote(dir.file("x.aif")) + " --rate 0").status, 2);

    // No markers: the whole sound under its own name.
    std::filesystem::create_directory(dir.file("parts"));
    CliResult split = cli("split " + shellQuote(in) + " --into " + shellQuote(dir.file("parts")));
    EXPECT_EQ(split.status, 0) << split.out;
    EXPECT_EQ(split.out, dir.file("parts/01 tone.aif") + "\n");
    EXPECT_EQ(cli("split " + shellQuote(in) + " --into " + shellQuote(dir.file("missing"))).status, 1);
    EXPECT_EQ(cli("split " + shellQuote(in)).status, 2);
}

TEST(Cli, WhatIsNotARegularFileIsRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.file("f.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer once kept every reader waiting; the outer timeout
    // turns a hang into a failure instead of a stuck test.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{fifo, "not a regular file"}, {dir.path(), "it is a folder"}, {"/dev/null", "not a regular file"}};
    for (const auto& c : cases) {
        for (const std::string& command : {std::string("info "), std::string("convert ")}) {
            std::string arguments = command + shellQuote(c.path);
            if (command == "convert ") arguments += " " + shellQuote(dir.file("out.wav"));
            std::string output;
            const int status =
                runCommand("timeout 20 " + shellQuote(AUROVEL_CLI_PATH) + " " + arguments + " 2>&1", &output);
            EXPECT_EQ(status, 1) << arguments << ": " << output;
            EXPECT_NE(output.find(c.reason), std::string::npos) << arguments << ": " << output;
        }
    }
}

TEST(Cli, VersionIsTheProjects)
{
    for (const std::string option : {"--version", "-V"}) {
        const CliResult r = cli(option);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, std::string("aurovel-cli ") + AUROVEL_VERSION + "\n") << option;
    }
}

// An option given twice is refused, whichever form each takes: which one was
// meant cannot be told. Nothing is written.
TEST(Cli, AnOptionGivenTwiceIsRefused)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = shellQuote(dir.file("in.wav")), out = shellQuote(dir.file("out.wav"));
    ASSERT_EQ(runCommand("sox -n -r 8000 -b 16 -c 1 " + in + " synth 0.1 sine 300"), 0);
    const struct {
        std::string arguments;
        const char* message;
    } cases[] = {
        {"apply " + in + " " + out + " --effect Invert --effect Backwards", "option --effect is given twice"},
        {"apply " + in + " " + out + " --effect=Invert --effect Invert", "option --effect is given twice"},
        {"apply " + in + " " + out + " --effect AmplifyVolume --set Gain=-6 --set Gain=-3",
         "the setting \"Gain\" is given twice"},
        {"convert " + in + " " + out + " --rate 16000 --rate=22050", "option --rate is given twice"},
        {"generate " + out + " --tone --frequency 100 --frequency 200", "option --frequency is given twice"},
    };
    for (const auto& c : cases) {
        const CliResult r = cli(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << ": " << r.out;
    }
    EXPECT_NE(runCommand("test -e " + out), 0) << "a refused command writes nothing";
}

// Generated sound is checked as scripts check it, in the same words: no level
// above full scale, no frequency above half the rate.
TEST(Cli, GenerateRefusesClippingAndAliasingAsScriptsDo)
{
    TempDir dir;
    const std::string out = shellQuote(dir.file("out.wav"));
    const struct {
        std::string generate;   // arguments after OUT
        std::string script;     // the same request from a script, on a document of that rate
        std::string message;
    } cases[] = {
        {"--tone --frequency 30000", "sel:insertTone{Duration = 1, Frequency = 30000}",
         "Frequency must lie between 0 and 22050, not 30000"},
        {"--tone --amplitude 6", "sel:insertTone{Duration = 1, Frequency = 440, Amplitude = 6}",
         "Amplitude must lie between -120 and 0, not 6"},
        {"--noise --amplitude -130 --rate 8000", "sel:insertNoise{Duration = 1, Amplitude = -130}",
         "Amplitude must lie between -120 and 0, not -130"},
        {"--fm --carrier 5000 --rate 8000", "sel:insertFM{Duration = 1, Carrier = 5000, Modulation = 1, Deviation = 1}",
         "Carrier must lie between 0 and 4000, not 5000"},
        {"--fm --deviation 4000.5 --rate 8000",
         "sel:insertFM{Duration = 1, Carrier = 440, Modulation = 1, Deviation = 4000.5}",
         "Deviation must lie between 0 and 4000, not 4000.5"},
    };
    for (const auto& c : cases) {
        const CliResult generated = cli("generate " + out + " " + c.generate);
        EXPECT_EQ(generated.status, 2) << c.generate << ": " << generated.out;
        std::string option = c.message;
        option[0] = static_cast<char>(std::tolower(option[0]));
        EXPECT_NE(generated.out.find("aurovel-cli generate: --" + option), std::string::npos)
            << c.generate << ": " << generated.out;

        const std::string script = dir.file("request.lua");
        const std::string rate = c.generate.find("--rate 8000") != std::string::npos ? "8000" : "44100";
        std::ofstream(script) << "local doc = aurovel.new{Rate = " << rate << "}\nlocal sel = doc:selection()\n"
                              << c.script << "\n";
        const CliResult scripted = cli("run " + shellQuote(script));
        EXPECT_EQ(scripted.status, 1) << c.script << ": " << scripted.out;
        EXPECT_NE(scripted.out.find(script + ":3: " + c.script.substr(4, c.script.find('{') - 4) + ": " + c.message),
                  std::string::npos)
            << c.script << ": " << scripted.out;
    }
    EXPECT_NE(runCommand("test -e " + out), 0) << "a refused command writes nothing";
    // At the edge: half the rate, full scale.
    EXPECT_EQ(cli("generate " + out + " --tone --frequency 4000 --amplitude 0 --rate 8000 --duration 0.01").status, 0);
}

// Names in a file are the file's author's: plain info shows their control
// characters escaped, so they cannot drive the terminal; --json escapes them as JSON does.
TEST(Cli, InfoEscapesControlCharactersInNames)
{
    if (!toolAvailable("python3")) GTEST_SKIP() << "needs python3";
    TempDir dir;
    const std::string path = dir.file("hostile\x1b[2J.aiff");
    const std::string make =
        "python3 -W ignore -c \"import aifc, sys\n"
        "f = aifc.open(sys.argv[1], 'wb')\n"
        "f.setnchannels(1); f.setsampwidth(2); f.setframerate(8000)\n"
        "f.setmark(1, 10, b'\\x1b]0;owned\\x07title'); f.setmark(2, 20, b'tab\\there\\x7f')\n"
        "f.writeframes(bytes(200))\n"
        "f.close()\" " + shellQuote(path);
    ASSERT_EQ(runCommand(make), 0);

    const CliResult plain = cli("info " + shellQuote(path));
    ASSERT_EQ(plain.status, 0) << plain.out;
    EXPECT_NE(plain.out.find("File:        " + dir.path() + "/hostile\\x1b[2J.aiff\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("s  \\x1b]0;owned\\x07title\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("s  tab\\x09here\\x7f\n"), std::string::npos) << plain.out;
    const CliResult json = cli("info --json " + shellQuote(path));
    ASSERT_EQ(json.status, 0) << json.out;
    EXPECT_NE(json.out.find("\"name\": \"\\u001b]0;owned\\u0007title\""), std::string::npos) << json.out;
    for (const CliResult* r : {&plain, &json}) {
        const bool text = r == &plain;   // JSON may carry 0x7f as it is
        const auto control = std::find_if(r->out.begin(), r->out.end(), [text](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || (text && c == 0x7f);
        });
        EXPECT_EQ(control, r->out.end()) << r->out;
    }
}
