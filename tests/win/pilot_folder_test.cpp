// qvDevLink.exe unzipped into a folder whose name the ANSI code page cannot hold, as a pilot
// whose user name is Cyrillic on a Western Windows has it ("Дмитрий" under code page 1252), or,
// under code page 932, with names whose second byte there is that of "\" ("ソ" is 0x83 0x5C,
// "表" 0x95 0x5C), the effect files' bare names among them. Started from that folder without
// an argument and with a settings path as the argument, it finds, reads and writes its files
// there, names them whole in its messages and gives the cape the effect's path whole.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

// Starting a program takes long under emulation (the 32-bit build).
constexpr auto kStartTimeout = 30s;

// Under code page 932 the names fit the code page, and a file whose values fit stays in it.
bool DoubleByteCodePage() {
    return GetACP() == 932;
}

// The names of the pilot's files, for the code page the test runs under.
struct Names {
    std::wstring folder, effect, guns, settings, game;
};
Names NamesForTheCodePage() {
    if (DoubleByteCodePage()) {
        return {L"ソフト", L"ソ.qve", L"表.qve", L"設定 ソ.ini", L"ソフト 表"};
    }
    return {L"Дмитрий", L"effect.qve", L"guns.qve", L"Мои настройки.ini", L"Ил-2 Штурмовик"};
}

// The bytes of a settings file as the program leaves it: in the ANSI code page while its text
// fits it, otherwise UTF-16 LE with its byte order mark.
std::string SettingsFileBytes(std::wstring_view text) {
    if (DoubleByteCodePage()) {
        return WideToAnsi(text);
    }
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The virtual cape's trace line for a load: the effect, the string's length with its NUL, and
// the path, UTF-8.
std::string LoadCall(int effect, const fs::path& file) {
    const std::wstring path = file.wstring();
    return "qvLoadEffectFromFile " + std::to_string(effect) + " " +
           std::to_string(path.size() + 1) + " " + WideToUtf8(path);
}

class PilotFolderTest : public ProgramFixture {
protected:
    void SetUp() override {
        PrepareFolder("pilot", peer_.Port());
        if (!DoubleByteCodePage()) {
            ASSERT_FALSE(FitsAnsiCodePage(names_.folder))
                << "code page " << GetACP() << " holds the name";
        }
        pilot_ = dir_ / names_.folder;
        ASSERT_TRUE(CreateDirectoryW(pilot_.c_str(), nullptr)) << GetLastError();
        exe_ = pilot_ / L"qvDevLink.exe";
        fs::copy_file(g_program, exe_);
    }

    const Names names_ = NamesForTheCodePage();
    SimulatorPeer peer_;
    fs::path pilot_;  // the pilot's folder, where the program is
    fs::path exe_;
};

// As the release zip's README.txt has it: the program, its qvDevLink.ini with bare effect file
// names and the simulator's conf.ini side by side.
TEST_F(PilotFolderTest, StartedWithoutAnArgument) {
    const fs::path settings = pilot_ / L"qvDevLink.ini";
    const std::wstring effects =
        L"ShakeEff=" + names_.effect + L"\r\nWeapon0Eff=" + names_.guns + L"\r\n";
    WriteText(settings, WideToAnsi(L"[Main]\r\nConfIni=\r\n" + effects));
    const std::string port = std::to_string(peer_.Port());
    WriteText(pilot_ / L"conf.ini",
              "[DeviceLink]\r\nport=" + port + "\r\n[sound]\r\nSoundUse=1\r\n");

    // The effect file missing: the message names it whole.
    program_.Start(exe_.wstring(), L"");
    const std::optional<Box> box = program_.WaitBox(kStartTimeout);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Shake file not found: " + WideToUtf8((pilot_ / names_.effect).wstring()));
    program_.Press(*box, IDOK);
    ASSERT_TRUE(program_.WaitExit(kStartTimeout));

    WriteText(pilot_ / names_.effect, "effect");
    WriteText(pilot_ / names_.guns, "guns");
    peer_.SetShakeValue("0.35");
    program_.Start(exe_.wstring(), L"");
    ASSERT_TRUE(program_.MainWindow(kStartTimeout));
    EXPECT_FALSE(program_.WaitBox(300ms)) << "a normal start shows no box";
    EXPECT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.35"; }, 20s))
        << program_.ControlText(kIdLabel7);
    const Lines trace = ReadLines(trace_);
    ASSERT_GE(trace.size(), 6u) << JoinLines(trace);
    EXPECT_EQ(trace[3], LoadCall(7, pilot_ / names_.effect));
    EXPECT_EQ(trace[5], LoadCall(8, pilot_ / names_.guns));
    CloseAndExpectExitCodeZero();

    // conf.ini was found and read there, and the host written into it; qvDevLink.ini got the
    // path of conf.ini whole, every other line kept.
    EXPECT_EQ(FileBytes(pilot_ / L"conf.ini"),
              "[DeviceLink]\r\nport=" + port + "\r\nhost=127.0.0.1\r\n[sound]\r\nSoundUse=1\r\n");
    EXPECT_EQ(FileBytes(settings),
              SettingsFileBytes(L"[Main]\r\nConfIni=" + (pilot_ / L"conf.ini").wstring() + L"\r\n" +
                                effects));
}

// The settings named on the command line, in the pilot's folder; the simulator's conf.ini in
// a folder of its own, picked in the file chooser at the first start and found through
// "ConfIni" at the second.
TEST_F(PilotFolderTest, StartedWithASettingsPathTwice) {
    const fs::path settings = pilot_ / names_.settings;
    WriteText(settings, WideToAnsi(L"[Main]\r\nShakeEff=" + names_.effect + L"\r\n"));
    WriteText(pilot_ / names_.effect, "effect");
    const fs::path game = dir_ / names_.game;
    ASSERT_TRUE(CreateDirectoryW(game.c_str(), nullptr)) << GetLastError();
    const fs::path conf = game / L"conf.ini";
    const std::string confText =
        "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" + std::to_string(peer_.Port()) + "\r\n";
    WriteText(conf, confText);
    const std::wstring argument = L"\"" + settings.wstring() + L"\"";
    const std::string settingsAfter = SettingsFileBytes(L"[Main]\r\nShakeEff=" + names_.effect +
                                                        L"\r\nConfIni=" + conf.wstring() + L"\r\n");
    peer_.SetShakeValue("0.40");

    program_.Start(exe_.wstring(), argument);
    const std::optional<Box> chooser = program_.WaitBox(kStartTimeout);
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(FileNameField(chooser->hwnd)) << "not the file chooser: " << chooser->text;
    program_.AnswerChooser(*chooser, conf.wstring());
    ASSERT_TRUE(program_.MainWindow(kStartTimeout));
    EXPECT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.40"; }, 20s))
        << program_.ControlText(kIdLabel7);
    EXPECT_EQ(ReadLines(trace_).at(3), LoadCall(7, pilot_ / names_.effect));
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(FileBytes(settings), settingsAfter);
    EXPECT_EQ(FileBytes(conf), confText);

    const int requests = peer_.Requests();
    program_.Start(exe_.wstring(), argument);
    ASSERT_TRUE(program_.MainWindow(kStartTimeout));
    EXPECT_FALSE(program_.WaitBox(500ms)) << "no chooser: ConfIni read back whole";
    EXPECT_TRUE(WaitFor([&] { return peer_.Requests() >= requests + 3; }, 20s));
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(FileBytes(settings), settingsAfter);
    EXPECT_EQ(FileBytes(conf), confText);
}

// qvDevLink.ini saved by Notepad as UTF-8, as it does by default since Windows 10 1903, or as
// "UTF-8 with BOM", naming the effect file in the pilot's folder. Windows' profile functions
// would read the first through the ANSI code page and lose the "[Main]" after the second's
// mark: the program turns either into UTF-16 before its first read, every line kept, and
// the cape gets the effect's path whole.
class Utf8SettingsTest : public PilotFolderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Utf8SettingsTest, BecomesUtf16AndTheCapeGetsTheWholePath) {
    const bool withMark = GetParam();
    const fs::path settings = pilot_ / L"qvDevLink.ini";
    const fs::path effect = pilot_ / names_.effect;
    WriteText(effect, "effect");
    const std::wstring text = L"[Main]\r\nConfIni=" + (dir_ / L"conf.ini").wstring() +
                              L"\r\nShakeEff=" + effect.wstring() + L"\r\n[Pilot]\r\nName=" +
                              names_.folder + L"\r\n";
    WriteText(settings, (withMark ? "\xEF\xBB\xBF" : "") + WideToUtf8(text));
    peer_.SetShakeValue("0.35");

    program_.Start(exe_.wstring(), L"");
    ASSERT_TRUE(program_.MainWindow(kStartTimeout));
    const std::optional<Box> box = program_.WaitBox(300ms);
    EXPECT_FALSE(box) << box->text;
    EXPECT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.35"; }, 20s))
        << program_.ControlText(kIdLabel7);
    const Lines trace = ReadLines(trace_);
    ASSERT_GE(trace.size(), 4u) << JoinLines(trace);
    EXPECT_EQ(trace[3], LoadCall(7, effect));
    CloseAndExpectExitCodeZero();

    std::string utf16 = "\xFF\xFE";
    for (const wchar_t c : text) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(FileBytes(settings), utf16);
}

INSTANTIATE_TEST_SUITE_P(Notepad, Utf8SettingsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithBom" : "WithoutBom");
                         });

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pilot_folder_test PROGRAM\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    std::printf("ANSI code page %u\n", GetACP());
    // A run meant for another code page that did not get it would prove nothing.
    if (const char* wanted = std::getenv("TREMBLET_CODE_PAGE");
        wanted && GetACP() != static_cast<UINT>(std::atoi(wanted))) {
        std::fprintf(stderr, "the test was to run under code page %s\n", wanted);
        return 1;
    }
    return RUN_ALL_TESTS();
}
