// qvDevLink.exe as a pilot meets it: started with a settings file, polling a simulator on
// loopback, driving the virtual cape, showing its boxes, closed by the user.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/win/CapeTrace.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"

namespace tremblet::testing {
namespace {

std::wstring g_virtualCape;  // the virtual cape's DLL
std::wstring g_artifacts;    // where screenshots go

// Saves what the screen shows of a window as a 24-bit BMP.
void SaveScreenshot(HWND hwnd, const fs::path& file) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const int stride = (width * 3 + 3) & ~3;
    std::string pixels(static_cast<size_t>(stride) * height, '\0');
    GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out << pixels;
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

class AppTest : public ProgramFixture {
protected:
    void SetUp() override { PrepareFolder("e2e", peer_.Port()); }

    // Lets the program poll a few times with the peer's current answer.
    void LetItPoll(int requests = 3) {
        const int target = peer_.Requests() + requests;
        ASSERT_TRUE(WaitFor([&] { return peer_.Requests() >= target; }, 10s));
    }

    // Starts with a settings file of the locked folder, whose conf.ini is pointed at the peer:
    // no box comes, and the program polls and plays what the peer says.
    void StartFromTheLockedFolderAndExpectPolling(const std::wstring& settings);

    SimulatorPeer peer_;
};

TEST_F(AppTest, NormalStartFollowsTheSimulatorTickByTick) {
    peer_.SetReply(std::nullopt);
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(TextOf(window), "Tremblet. Ver: 1.0.0.0");
    EXPECT_FALSE(program_.WaitBox(300ms)) << "a normal start shows no box";

    LetItPoll(2);
    EXPECT_EQ(peer_.LastRequest(), "R/54/180/182");
    const Lines opening = ReadLines(trace_);
    ASSERT_GE(opening.size(), 5u);
    EXPECT_EQ(opening[0], "qvOpen");
    EXPECT_EQ(opening[3].rfind("qvLoadEffectFromFile 7 ", 0), 0u);
    EXPECT_EQ(opening[4], "qvStopEffect 7");  // the first silent tick stops the effect
    EXPECT_EQ(program_.ControlText(kIdLabel7), "Shake level: --.--");
    EXPECT_EQ(program_.ControlText(kIdLabel10), "");

    struct Step {
        const char* value;
        Lines calls;
        const char* label7;
    } const steps[] = {
        {"0.00", {"qvStopEffect 7"}, "Shake level: 0.00"},
        {"0.35", {"qvPlayEffect 7 -1", "qvSetEffectLevel 7 35"}, "Shake level: 0.35"},
        {"0.351", {}, "Shake level: 0.35"},
        {"0.36", {"qvSetEffectLevel 7 36"}, "Shake level: 0.36"},
        {"0.01", {"qvStopEffect 7"}, "Shake level: 0.01"},
        {"0.00", {}, "Shake level: 0.01"},
        {"0.36", {"qvPlayEffect 7 -1"}, "Shake level: 0.01"},
        {"0.40", {"qvSetEffectLevel 7 40"}, "Shake level: 0.40"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        const size_t before = ReadLines(trace_).size();
        peer_.SetShakeValue(step.value);
        LetItPoll();
        EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == step.label7; }, 3s))
            << program_.ControlText(kIdLabel7);
        EXPECT_EQ(TraceSince(before), step.calls);
        EXPECT_EQ(program_.ControlText(kIdLabel10), "Reading...");
    }

    const size_t before = ReadLines(trace_).size();
    CloseAndExpectExitCodeZero();
    const Lines closing = TraceSince(before);
    ASSERT_FALSE(closing.empty());
    EXPECT_EQ(closing.front(), "qvClose");
    EXPECT_EQ(closing.back(), "Release 0");
}

// Both guns on, the simulator in online play (no shake value, the triggers answered): each
// trigger plays and stops its own effect and shows its label while held; polling stays fast;
// silence stops the guns. Effect handles: 7 shake, 8 weapon 0, 9 weapon 1.
TEST_F(AppTest, OnlineTheGunsFollowTheTriggers) {
    WriteText(dir_ / "guns0.qve", "guns");
    WriteText(dir_ / "guns1.qve", "cannon");
    WriteText(settings_, "[Main]\r\nConfIni=" + (dir_ / "conf.ini").string() +
                             "\r\nShakeEff=" + (dir_ / "effect.qve").string() +
                             "\r\nWeapon0Eff=" + (dir_ / "guns0.qve").string() + "\r\nWeapon1Eff=" +
                             (dir_ / "guns1.qve").string() + "\r\nWeapon1Level=60\r\n");
    peer_.SetReply("A/180\\0/182\\0");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    LetItPoll(2);
    const Lines opening = ReadLines(trace_);
    ASSERT_GE(opening.size(), 9u);
    EXPECT_EQ(opening[4], "qvCreateEffect");
    EXPECT_EQ(opening[5].rfind("qvLoadEffectFromFile 8 ", 0), 0u);
    EXPECT_NE(opening[5].find("guns0.qve"), std::string::npos);
    EXPECT_EQ(opening[7].rfind("qvLoadEffectFromFile 9 ", 0), 0u);
    EXPECT_EQ(opening[8], "qvStopEffect 7");  // no shake value: stopped once
    EXPECT_EQ(program_.ControlText(kIdLabel7), "Shake level: --.--");
    HWND weapon0 = GetDlgItem(window, kIdLbWeapon0);
    HWND weapon1 = GetDlgItem(window, kIdLbWeapon1);

    struct Step {
        const char* reply;
        Lines calls;
        bool shown0, shown1;
    } const steps[] = {
        {"A/180\\1/182\\0", {"qvPlayEffect 8 -1", "qvSetEffectLevel 8 100"}, true, false},
        {"A/180\\1/182\\1", {"qvPlayEffect 9 -1", "qvSetEffectLevel 9 60"}, true, true},
        {"A/180\\1/182\\1", {}, true, true},
        {"A/182\\1", {"qvStopEffect 8"}, false, true},  // key 180 left out: released
    };
    const auto labelsShow = [&](bool shown0, bool shown1) {
        return WaitFor(
            [&] {
                return (IsWindowVisible(weapon0) != FALSE) == shown0 &&
                       (IsWindowVisible(weapon1) != FALSE) == shown1;
            },
            3s);
    };
    // A stop of the shake effect (qvStopEffect 7) during a step is silence called while the
    // simulator answered: it stops and restarts the guns, so the step's calls are not its
    // own. The step is tried again from the step before it, and a few such stops fail the
    // test.
    constexpr int kTries = 3;
    const char* previous = "A/180\\0/182\\0";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.reply);
        Lines calls;
        int falseStops = 0;
        for (; falseStops < kTries; ++falseStops) {
            if (falseStops > 0) {
                peer_.SetReply(previous);
                LetItPoll();
            }
            const size_t before = ReadLines(trace_).size();
            peer_.SetReply(step.reply);
            LetItPoll();
            EXPECT_TRUE(labelsShow(step.shown0, step.shown1));
            calls = TraceSince(before);
            if (std::find(calls.begin(), calls.end(), "qvStopEffect 7") == calls.end()) {
                break;
            }
        }
        ASSERT_LT(falseStops, kTries)
            << "the shake effect stopped in every try, the last with: " << JoinLines(calls);
        EXPECT_EQ(calls, step.calls) << JoinLines(calls);
        previous = step.reply;
    }
    // Online replies are answers: the poll stays at 20 a second.
    const int requests = peer_.Requests();
    std::this_thread::sleep_for(1s);
    EXPECT_GE(peer_.Requests() - requests, 12);

    const size_t before = ReadLines(trace_).size();
    peer_.SetReply(std::nullopt);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(weapon1); }, 3s));
    EXPECT_EQ(TraceSince(before), (Lines{"qvStopEffect 7", "qvStopEffect 9"}));
    EXPECT_FALSE(IsWindowVisible(weapon0));
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

// Settings for the guns and the poll that cannot be taken as they are: a log line each, and
// the program runs on with the shake effect.
TEST_F(AppTest, BadWeaponSettingsAreLoggedAndTheProgramRunsOn) {
    WriteText(dir_ / "guns1.qve", "guns");
    const std::string missing = (dir_ / "nothere.qve").string();
    WriteText(settings_, "[Main]\r\nConfIni=" + (dir_ / "conf.ini").string() + "\r\nShakeEff=" +
                             (dir_ / "effect.qve").string() + "\r\nWeapon0Eff=" + missing +
                             "\r\nWeapon1Eff=" + (dir_ / "guns1.qve").string() +
                             "\r\nWeapon1Level=abc\r\nPollInterval=fast\r\n");
    peer_.SetShakeValue("0.35");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(program_.WaitBox(300ms)) << "no box for the guns";
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.35"; }));
    EXPECT_EQ(program_.ControlText(kIdMemo1),
              "Weapon 0 off (Weapon0Eff), file not found: " + missing +
                  "\r\nWeapon1Level: 100 used, \"abc\" is not a whole number 2-100"
                  "\r\nPollInterval: 50 used, \"fast\" is not a whole number 10-50"
                  "\r\nSDK ver: 100\r\n");
    const size_t before = ReadLines(trace_).size();
    peer_.SetReply("A/54\\0.35/180\\1/182\\1");
    LetItPoll();
    EXPECT_TRUE(WaitFor([&] { return TraceSince(before).size() >= 2; }, 3s));
    EXPECT_EQ(TraceSince(before), (Lines{"qvPlayEffect 8 -1", "qvSetEffectLevel 8 100"}));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdLbWeapon0)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, kIdLbWeapon1)));
    CloseAndExpectExitCodeZero();
}

// Keys the program does not read, misspelt ones among them: a log line each, before the other
// warnings, and the log box shows its first line however many there are.
TEST_F(AppTest, UnknownKeysAreNamedAndTheLogShowsItsFirstLine) {
    WriteText(dir_ / "guns.qve", "guns");
    extraSettings_ =
        "PolInterval=16\r\nWeapon1Ef=guns.qve\r\nVolume=3\r\npollinterval=20\r\n"
        "POLINTERVAL=5\r\nweapon0eff=" +
        (dir_ / "guns.qve").string() + "\r\nWeapon0Level=1\r\n";
    WriteSettings(dir_ / "conf.ini");
    peer_.SetShakeValue("0.35");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    EXPECT_FALSE(program_.WaitBox(300ms)) << "no box for the settings";
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.35"; }));
    EXPECT_EQ(program_.ControlText(kIdMemo1),
              "PolInterval is not a setting; PollInterval?"
              "\r\nWeapon1Ef is not a setting; Weapon1Eff?"
              "\r\nVolume is not a setting"
              "\r\nWeapon0Level: 100 used, \"1\" is not a whole number 2-100"
              "\r\nSDK ver: 100\r\n");
    HWND memo = GetDlgItem(program_.MainWindow(), kIdMemo1);
    EXPECT_GT(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 4) << "more lines than the box shows";
    EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // The known keys in any case are taken: the guns' effect is made, the poll is every 20 ms.
    EXPECT_EQ(FirstLine(TraceSince(0)), "qvOpen");
    const int before = peer_.Requests();
    std::this_thread::sleep_for(1s);
    std::printf("requests in 1 s with pollinterval=20: %d\n", peer_.Requests() - before);
    CloseAndExpectExitCodeZero();
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& line) {
                                return line.starts_with("qvLoadEffectFromFile") &&
                                       line.ends_with("guns.qve");
                            }),
              1);
}

TEST_F(AppTest, MissingEffectFileClosesAtTheFirstTick) {
    fs::remove(dir_ / "effect.qve");
    fs::remove(settings_);
    WriteText(settings_, "[Main]\r\nShakeEff=" + (dir_ / "effect.qve").string() + "\r\n");
    const auto settingsBefore = fs::last_write_time(settings_);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "Shake file not found: " + (dir_ / "effect.qve").string());
    EXPECT_EQ(box->caption, "qvdevlink");
    EXPECT_EQ(box->buttons, Lines{"OK"});
    program_.Press(*box, IDOK);

    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code) << "the window did not close by itself";
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(fs::exists(trace_)) << "no cape object is made";
    EXPECT_EQ(fs::last_write_time(settings_), settingsBefore);
    // The closing tick still polls, but the design-time port: conf.ini was never read.
    EXPECT_EQ(peer_.Requests(), 0);
}

TEST_F(AppTest, NoArgumentAndNoSettingsFileCreatesNothing) {
    // The program's own folder holds no qvDevLink.ini in the build tree.
    const fs::path beside = fs::path(g_program).replace_extension(".ini");
    ASSERT_FALSE(fs::exists(beside));
    program_.Start(g_program, L"");
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text,
              "Shake file not found: " + fs::path(g_program).parent_path().string() + "\\");
    program_.Press(*box, IDOK);
    ASSERT_TRUE(program_.WaitExit(10s));
    EXPECT_FALSE(fs::exists(beside));
}

TEST_F(AppTest, AFailedOpenClosesAtTheFirstTickAndStillClosesTheCape) {
    SetEnv("VIRTUAL_CAPE_OPEN_RESULT", "-2147467259");  // E_FAIL
    SetEnv("VIRTUAL_CAPE_STATUS", "3");
    peer_.SetShakeValue("0.5");
    Start();
    const std::optional<Box> general = program_.WaitBox();
    ASSERT_TRUE(general);
    EXPECT_EQ(general->caption, "Error");
    EXPECT_EQ(general->text, "Ошибка при программном открытии вибронакидки");
    EXPECT_EQ(general->buttons, Lines{"&Abort"});
    program_.Press(*general, IDABORT);
    const std::optional<Box> status = program_.WaitBox();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, "Не удалось открыть накидку:   Проблема с таймером вибронакидки.");
    program_.Press(*status, IDABORT);

    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code) << "the window did not close at the first tick";
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(FirstLine(ReadLines(trace_)), "qvOpen");
    ExpectCapeClosedAndReleased();
}

TEST_F(AppTest, AnUnregisteredCapeLeavesTheWindowIdle) {
    ASSERT_EQ(RunAndWait(L"regsvr32 /s /u \"" + g_virtualCape + L"\""), 0u);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    // Put the class back before anything can fail.
    const DWORD registered = RunAndWait(L"regsvr32 /s \"" + g_virtualCape + L"\"");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, "OLE error 80040154.");
    EXPECT_EQ(box->caption, "qvdevlink");
    program_.Press(*box, IDOK);
    ASSERT_EQ(registered, 0u);

    ASSERT_TRUE(program_.MainWindow());
    // After the box, the log says what is missing and what runs without a cape.
    EXPECT_TRUE(WaitFor([&] {
        return program_.ControlText(kIdMemo1) ==
               "No cape software: regsvr32 VirtualCape.dll runs without a cape\r\n";
    })) << program_.ControlText(kIdMemo1);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(peer_.Requests(), 0) << "nothing is polled";
    EXPECT_EQ(program_.ControlText(kIdLabel10), "");
    CloseAndExpectExitCodeZero();
    EXPECT_FALSE(program_.WaitBox(200ms));
    EXPECT_FALSE(fs::exists(trace_));
}

// One program at a time: a second start brings the first one's window to the front,
// restored, and ends at once with exit code 0, having made no cape object and polled nothing.
TEST_F(AppTest, ASecondStartBringsTheFirstWindowToTheFrontAndEnds) {
    peer_.SetShakeValue("0.35");
    Start();
    HWND first = program_.MainWindow();
    ASSERT_TRUE(first);
    LetItPoll();
    // The first minimised, and a window of this test in front.
    ShowWindowAsync(first, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(first) != FALSE; }));
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    SetForegroundWindow(other);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == other; }, 3s));

    const fs::path secondTrace = dir_ / "second-trace.txt";
    SetEnv("VIRTUAL_CAPE_TRACE", secondTrace.string().c_str());
    ProgramDriver second;
    const int64_t started = Microseconds();
    second.Start(g_program, L"\"" + settings_.wstring() + L"\"");
    const std::optional<DWORD> code = second.WaitExit(30s);  // the 32-bit build under QEMU too
    const double tookMs = (Microseconds() - started) / 1000.0;
    SetEnv("VIRTUAL_CAPE_TRACE", trace_.string().c_str());
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_EQ(*code, 0u);
    std::printf("second start ended after %.0f ms\n", tookMs);

    EXPECT_TRUE(WaitFor([&] { return !IsIconic(first) && GetForegroundWindow() == first; }, 15s))
        << "iconic " << IsIconic(first) << ", foreground " << GetForegroundWindow();
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_FALSE(fs::exists(secondTrace)) << "the second start made no cape object";
    LetItPoll();
    EXPECT_EQ(peer_.RequesterPorts().size(), 1u) << "one program polls";
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "qvOpen"), 1);
    DestroyWindow(other);
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

// The folder of the fixture's settings files that may not be written.
std::string LockedFolder() {
    char locked[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("TREMBLET_LOCKED_DIR", locked, MAX_PATH);
    return std::string(locked, length < MAX_PATH ? length : 0);
}

void AppTest::StartFromTheLockedFolderAndExpectPolling(const std::wstring& settings) {
    WriteText(fs::path(LockedFolder()) / "conf.ini",
              "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" + std::to_string(peer_.Port()) + "\r\n");
    peer_.SetShakeValue("0.35");
    program_.Start(g_program, L"\"" + settings + L"\"");
    ASSERT_TRUE(program_.MainWindow());
    const std::optional<Box> box = program_.WaitBox(500ms);
    EXPECT_FALSE(box) << box->text;
    LetItPoll(3);
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: 0.35"; }, 3s))
        << program_.ControlText(kIdLabel7);
}

// A settings file that may not be written, whose conf.ini is gone: the one the pilot picks
// must be written back, and the refusal stops start-up.
TEST_F(AppTest, ARefusedConfIniWriteLeavesTheWindowIdle) {
    ASSERT_FALSE(LockedFolder().empty()) << "TREMBLET_LOCKED_DIR";
    const std::string settings = LockedFolder() + "\\stale.ini";
    program_.Start(g_program, L"\"" + Utf8ToWide(settings) + L"\"");
    const std::optional<Box> chooser = program_.WaitBox();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(FileNameField(chooser->hwnd)) << "not the file chooser: " << chooser->text;
    program_.AnswerChooser(*chooser, Utf8ToWide(LockedFolder() + "\\conf.ini"));
    ExpectWriteRefusedAndIdle(settings);
}

// A pilot protects the settings file (or runs from a CD): its ConfIni is right, so nothing
// needs writing, and the program polls as from any other file.
TEST_F(AppTest, AReadOnlySettingsFileWithTheRightConfIniStartsAndPolls) {
    ASSERT_FALSE(LockedFolder().empty()) << "TREMBLET_LOCKED_DIR";
    const fs::path folder = LockedFolder();
    const std::string settings = (folder / "qvDevLink.ini").string();
    const Lines before = ReadLines(settings);
    StartFromTheLockedFolderAndExpectPolling(Utf8ToWide(settings));
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(ReadLines(settings), before);
}

// The file's bytes, whole.
std::string BytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text in UTF-16 LE with its byte order mark, as the rewrite leaves a settings file.
std::string Utf16Bytes(std::wstring_view text) {
    std::string bytes = "\xFF\xFE";
    for (const wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Notepad's UTF-8 in a file that may not be written: nothing needs writing, so the program
// reads it as it stands and polls, with one line in the log to say so.
TEST_F(AppTest, AReadOnlyUtf8SettingsFileIsReadAsItStandsAndPolls) {
    ASSERT_FALSE(LockedFolder().empty()) << "TREMBLET_LOCKED_DIR";
    const fs::path folder = LockedFolder();
    const fs::path settings = folder / "utf8.ini";
    const std::string before = BytesOf(settings);
    ASSERT_TRUE(before.starts_with("\xEF\xBB\xBF"));
    StartFromTheLockedFolderAndExpectPolling(settings.wstring());
    const std::string log = program_.ControlText(kIdMemo1);
    // The reason first, then the path.
    const std::string start = "Settings file left in UTF-8 (";
    const size_t at = log.find(start);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(start, at + 1), std::string::npos) << "one line";
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    EXPECT_TRUE(line.ends_with("): " + WideToUtf8(settings.wstring()))) << line;
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
    EXPECT_EQ(BytesOf(settings), before);
    EXPECT_EQ(ReadLines(trace_).at(3).find("qvLoadEffectFromFile"), 0u);
    EXPECT_NE(ReadLines(trace_).at(3).find("\xD0\xAD\xD1\x84\xD1\x84\xD0\xB5\xD0\xBA\xD1\x82"),
              std::string::npos)
        << "the effect file's Cyrillic folder: " << ReadLines(trace_).at(3);
}

// After Notepad's UTF-8 mark, a ConfIni that an older program wrote in the code page: the
// program finds its conf.ini, and the rewrite keeps the path's letters.
TEST_F(AppTest, AnAnsiConfIniAfterTheUtf8MarkIsFoundAndKept) {
    ASSERT_EQ(GetACP(), 1252u) << "the test runs under a Western code page";
    const fs::path game = dir_ / L"Pilotes_été";
    fs::create_directories(game);
    WriteText(game / "conf.ini",
              "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" + std::to_string(peer_.Port()) + "\r\n");
    const std::wstring effect = (dir_ / "effect.qve").wstring();
    WriteText(settings_,
              "\xEF\xBB\xBF; \xD0\xA2\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB1\xD0\xBB\xD0\xB5\r\n"
              "[Main]\r\nConfIni=" +
                  WideToAnsi((game / "conf.ini").wstring()) + "\r\nShakeEff=" + WideToUtf8(effect) +
                  "\r\n");
    peer_.SetShakeValue("0.35");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    const std::optional<Box> box = program_.WaitBox(500ms);
    EXPECT_FALSE(box) << "no chooser: " << box->text;
    LetItPoll(3);
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(BytesOf(settings_),
              Utf16Bytes(L"; Трембле\r\n[Main]\r\nConfIni=" + (game / "conf.ini").wstring() +
                         L"\r\nShakeEff=" + effect + L"\r\n"));
}

// A settings file the pilot hid stays hidden once it has become UTF-16.
TEST_F(AppTest, AHiddenSettingsFileIsStillHiddenAfterItsRewrite) {
    const std::string text =
        "; \xD0\xAD\xD1\x84\r\n[Main]\r\nConfIni=" + (dir_ / "conf.ini").string() +
        "\r\nShakeEff=" + (dir_ / "effect.qve").string() + "\r\n";
    WriteText(settings_, text);
    ASSERT_TRUE(SetFileAttributesW(settings_.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(GetFileAttributesW(settings_.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(3);
    CloseAndExpectExitCodeZero();
    EXPECT_EQ(BytesOf(settings_), Utf16Bytes(Utf8ToWide(text)));
    const DWORD attributes = GetFileAttributesW(settings_.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN))
        << std::hex << attributes;
    EXPECT_FALSE(fs::exists(settings_.wstring() + L".replaced"));
    SetFileAttributesW(settings_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The simulator's conf.ini dropped on the program is its first argument: no settings file of
// the program's, so it is left byte for byte, whatever it holds.
TEST_F(AppTest, AConfIniNamedAsTheArgumentIsLeftByteForByte) {
    const fs::path conf = dir_ / "conf.ini";
    const std::string before =
        "; \xD0\x9D\xD0\xB0\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD0\xBA\xD0\xB8\r\n"
        "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" +
        std::to_string(peer_.Port()) + "\r\n";
    WriteText(conf, before);
    program_.Start(g_program, L"\"" + conf.wstring() + L"\"");
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind("Shake file not found: ", 0), 0u) << box->text;
    program_.Press(*box, IDOK);
    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(BytesOf(conf), before);
}

// Closed, and started again at once (to reload the settings) while the cape's SDK takes 2 s to
// let the cape go: the second start waits for the first to end, then runs as usual.
TEST_F(AppTest, ASecondStartWhileTheFirstClosesRunsOnceTheFirstHasEnded) {
    SetEnv("VIRTUAL_CAPE_CLOSE_MS", "2000");
    peer_.SetShakeValue("0.35");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll();
    const fs::path secondTrace = dir_ / "second-trace.txt";
    program_.CloseMainWindow();
    SetEnv("VIRTUAL_CAPE_TRACE", secondTrace.string().c_str());
    SetEnv("VIRTUAL_CAPE_CLOSE_MS", nullptr);
    ProgramDriver second;
    const int64_t started = Microseconds();
    second.Start(g_program, L"\"" + settings_.wstring() + L"\"");
    const std::optional<DWORD> firstCode = program_.WaitExit(15s);
    const double firstEndedMs = (Microseconds() - started) / 1000.0;
    SetEnv("VIRTUAL_CAPE_TRACE", trace_.string().c_str());
    ASSERT_TRUE(firstCode) << "the first did not end";
    EXPECT_EQ(*firstCode, 0u);
    ExpectCapeClosedAndReleased();
    HWND window = second.MainWindow(20s);
    const double secondShownMs = (Microseconds() - started) / 1000.0;
    ASSERT_TRUE(window) << "the second start came up";
    EXPECT_TRUE(second.Running());
    const size_t ports = peer_.RequesterPorts().size();
    LetItPoll(3);
    EXPECT_GT(peer_.RequesterPorts().size(), ports) << "the second start polls";
    EXPECT_TRUE(WaitFor([&] { return second.ControlText(kIdLabel7) == "Shake level: 0.35"; }, 5s))
        << second.ControlText(kIdLabel7);
    std::printf(
        "first ended %.0f ms after the second start; the second's window %.0f ms after it\n",
        firstEndedMs, secondShownMs);
    second.CloseMainWindow();
    const std::optional<DWORD> secondCode = second.WaitExit(10s);
    ASSERT_TRUE(secondCode);
    EXPECT_EQ(*secondCode, 0u);
    const Lines trace = ReadLines(secondTrace);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "qvOpen"), 1);
}

// A first program that does not answer and does not end (here its cape's SDK holds it in
// qvClose for 14 s): after about 10 s the second start says so in a box, instead of silence.
TEST_F(AppTest, ASecondStartThatCannotReachTheFirstSaysItIsAlreadyRunning) {
    SetEnv("VIRTUAL_CAPE_CLOSE_MS", "14000");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll();
    program_.CloseMainWindow();
    SetEnv("VIRTUAL_CAPE_CLOSE_MS", nullptr);
    const fs::path secondTrace = dir_ / "second-trace.txt";
    SetEnv("VIRTUAL_CAPE_TRACE", secondTrace.string().c_str());
    ProgramDriver second;
    const int64_t started = Microseconds();
    second.Start(g_program, L"\"" + settings_.wstring() + L"\"");
    const std::optional<Box> box = second.WaitBox(13s);
    const double boxMs = (Microseconds() - started) / 1000.0;
    SetEnv("VIRTUAL_CAPE_TRACE", trace_.string().c_str());
    ASSERT_TRUE(box) << "no box from the second start";
    EXPECT_EQ(box->text, "Tremblet is already running.");
    EXPECT_EQ(box->caption, "qvdevlink");
    std::printf("the second start's box after %.0f ms\n", boxMs);
    second.Press(*box, IDOK);
    const std::optional<DWORD> code = second.WaitExit(5s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    EXPECT_FALSE(fs::exists(secondTrace)) << "the second start made no cape object";
    const std::optional<DWORD> firstCode = program_.WaitExit(10s);
    ASSERT_TRUE(firstCode);
    EXPECT_EQ(*firstCode, 0u);
    ExpectCapeClosedAndReleased();
}

// A start-up box (here: the effect file missing) behind another program's window: a second
// start brings that box to the front, though the main window is not shown yet.
TEST_F(AppTest, ASecondStartBringsAStartUpBoxToTheFront) {
    WriteText(settings_, "[Main]\r\nConfIni=" + (dir_ / "conf.ini").string() +
                             "\r\nShakeEff=" + (dir_ / "missing.qve").string() + "\r\n");
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text.rfind("Shake file not found: ", 0), 0u) << box->text;
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(other);
    SetForegroundWindow(other);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == other; }, 3s));

    ProgramDriver second;
    second.Start(g_program, L"\"" + settings_.wstring() + L"\"");
    const std::optional<DWORD> code = second.WaitExit(30s);
    ASSERT_TRUE(code) << "the second start did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == box->hwnd; }, 5s))
        << "foreground " << GetForegroundWindow() << ", the box " << box->hwnd;
    DestroyWindow(other);
    program_.Press(*box, IDOK);
    const std::optional<DWORD> firstCode = program_.WaitExit(10s);
    ASSERT_TRUE(firstCode);
    EXPECT_EQ(*firstCode, 0u);
}

TEST_F(AppTest, AFailedCloseDoesNotHoldUpTheExit) {
    SetEnv("VIRTUAL_CAPE_FAIL", "qvClose");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(1);
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();
}

TEST_F(AppTest, LayoutAt96Dpi) {
    peer_.SetReply(std::nullopt);
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 367);
    EXPECT_EQ(client.bottom, 135);

    auto expectRect = [&](int id, RECT expected) {
        const RECT r = program_.ControlRect(id);
        EXPECT_EQ(r.left, expected.left) << id;
        EXPECT_EQ(r.top, expected.top) << id;
        EXPECT_EQ(r.right, expected.right) << id;
        EXPECT_EQ(r.bottom, expected.bottom) << id;
    };
    expectRect(kIdLabel10, {0, 0, 367, 23});
    expectRect(kIdLabel7, {0, 23, 367, 46});
    expectRect(kIdMemo1, {0, 76, 367, 135});
    // The weapon labels side by side in the band between the level line and the log box.
    expectRect(kIdLbWeapon0, {8, 49, 104, 72});
    expectRect(kIdLbWeapon1, {112, 49, 208, 72});
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdLbWeapon0)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, kIdLbWeapon1)));
    LetItPoll(1);
    if (!g_artifacts.empty()) {
        SaveScreenshot(window, fs::path(g_artifacts) / "main-window.bmp");
    }

    // Taller: only the free band grows.
    RECT frame;
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + 100,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(WaitFor([&] { return program_.ControlRect(kIdMemo1).top == 176; }, 3s));
    expectRect(kIdLabel7, {0, 23, 367, 46});
    expectRect(kIdMemo1, {0, 176, 367, 235});

    CloseAndExpectExitCodeZero();
}

// Larger text on the system: the window, its controls and fonts grow in proportion.
TEST_F(AppTest, LayoutScalesWithTheSystemDpi) {
    HKEY desktop = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_SET_VALUE, &desktop),
        ERROR_SUCCESS);
    const DWORD dpi = 120;
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                   sizeof dpi);
    peer_.SetReply(std::nullopt);
    Start();
    HWND window = program_.MainWindow();
    // Only the program's start reads the setting: put it back at once.
    RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);
    ASSERT_TRUE(window);

    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 459);  // 367 and 135 at 120 dots per inch
    EXPECT_EQ(client.bottom, 169);
    const RECT status = program_.ControlRect(kIdLabel10);
    const RECT level = program_.ControlRect(kIdLabel7);
    const RECT memo = program_.ControlRect(kIdMemo1);
    EXPECT_EQ(level.top, status.bottom);
    EXPECT_GE(level.bottom - level.top, 28) << "the 19-pixel font is 24 pixels now";
    EXPECT_EQ(memo.bottom - memo.top, 74);
    EXPECT_EQ(memo.bottom, client.bottom);
    EXPECT_EQ(memo.right, client.right);
    CloseAndExpectExitCodeZero();
}

TEST_F(AppTest, AWrappedStatusLinePushesTheLevelLineDown) {
    // A port no datagram can go to: every send fails, and the status line says so.
    WriteText(dir_ / "conf.ini", "[DeviceLink]\r\nhost=127.0.0.1\r\nport=70000\r\n");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel10) == "Try to read data..."; }, 5s));
    RECT frame;
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, 150, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(WaitFor([&] { return program_.ControlRect(kIdLabel7).top == 46; }, 3s))
        << program_.ControlRect(kIdLabel7).top;
    EXPECT_EQ(program_.ControlRect(kIdLabel10).bottom, 46);
    const RECT memo = program_.ControlRect(kIdMemo1);
    EXPECT_EQ(memo.bottom - memo.top, 59);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(memo.bottom, client.bottom);
    if (!g_artifacts.empty()) {
        SaveScreenshot(window, fs::path(g_artifacts) / "main-window-narrow.bmp");
    }
    CloseAndExpectExitCodeZero();
}

// The levels the cape was given, in order.
std::vector<int> LevelsSet(const Lines& trace) {
    const std::string call = "qvSetEffectLevel 7 ";
    std::vector<int> levels;
    for (const std::string& line : trace) {
        if (line.rfind(call, 0) == 0) {
            levels.push_back(std::stoi(line.substr(call.size())));
        }
    }
    return levels;
}

// The cape's effect calls handle window messages for 6 ms, as a real SDK's may while they
// wait, and the simulator answers each request twice, 2 ms apart: the newer answer arrives
// while the older one's cape calls run, and so do ticks. Handled inside the running handler,
// the newer answer would find the older one half done: a second qvPlayEffect with no stop
// between, then the older level set over the newer one.
TEST_F(AppTest, EventsDuringAPumpingCapeCallAreHandledAfterItInOrder) {
    SetEnv("VIRTUAL_CAPE_PUMP_MS", "6");
    // Each request's two values, older first, every level used once. A pause (0.00) makes the
    // next request's older value start the effect with qvPlayEffect.
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"0.31", "0.00"}, {"0.42", "0.53"}, {"0.34", "0.00"}, {"0.45", "0.56"},
        {"0.67", "0.78"}, {"0.37", "0.00"}, {"0.48", "0.59"}, {"0.61", "0.72"},
    };
    const auto level = [](const std::string& value) { return std::stoi(value.substr(2)); };
    std::vector<std::vector<std::string>> replies;
    for (const auto& [older, newer] : answers) {
        replies.push_back({ShakeReply(older), ShakeReply(newer)});
    }
    peer_.SetReplySequence(replies, 2ms);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(80);
    CloseAndExpectExitCodeZero();
    ExpectCapeClosedAndReleased();

    const Lines trace = ReadLines(trace_);
    int playsWithoutStop = 0;
    bool started = false;
    for (const std::string& line : trace) {
        if (line.rfind("qvPlayEffect ", 0) == 0) {
            playsWithoutStop += started ? 1 : 0;
            started = true;
        } else if (line.rfind("qvStopEffect ", 0) == 0) {
            started = false;
        }
    }
    EXPECT_EQ(playsWithoutStop, 0) << "qvPlayEffect again with no qvStopEffect between";

    // Within a request's answers the newer level must be the last one set. Both levels in
    // turn show that the two answers were handled apart, which the case needs to mean much.
    const std::vector<int> levels = LevelsSet(trace);
    int olderOverNewer = 0, handledApart = 0;
    for (size_t i = 1; i < levels.size(); ++i) {
        for (const auto& [older, newer] : answers) {
            if (level(newer) < 2) {
                continue;  // a pause: no level
            }
            olderOverNewer += levels[i - 1] == level(newer) && levels[i] == level(older);
            handledApart += levels[i - 1] == level(older) && levels[i] == level(newer);
        }
    }
    EXPECT_EQ(olderOverNewer, 0) << "an older answer's level set after the newer one's";
    EXPECT_GE(handledApart, 10) << "the answers of a request were seldom handled apart";
    std::printf("%zu levels set, %d requests' answers handled apart\n", levels.size(),
                handledApart);
}

// The message loop ends other than by a close of the window: the session ends (the process
// is ended once WM_ENDSESSION has been answered), or another program posts WM_QUIT to the
// window's thread. Either way the cape is closed, and nothing reaches it afterwards.
void EndTheSession(ProgramDriver& program) {
    // As Windows does at logoff: asks, ends the session, then ends the process.
    HWND window = program.MainWindow();
    DWORD_PTR answer = 0;
    EXPECT_TRUE(
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(answer) << "the program refused to let the session end";
    EXPECT_TRUE(
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    program.Terminate();
}

void PostQuitToTheWindowThread(ProgramDriver& program) {
    EXPECT_TRUE(PostThreadMessageW(program.WindowThreadId(), WM_QUIT, 0, 0));
}

struct Ending {
    const char* name;
    void (*end)(ProgramDriver&);
    bool exitsByItself;  // else the test ends the process, as Windows does
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class EndingTest : public AppTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, ClosesTheCapeAndNothingReachesItAfterwards) {
    const Ending& ending = GetParam();
    // A level change at every poll: a cape call at every answer.
    peer_.SetReplySequence({{ShakeReply("0.35")}, {ShakeReply("0.00")}, {ShakeReply("0.47")}}, 0ms);
    Start();
    ASSERT_TRUE(program_.MainWindow());
    LetItPoll(10);
    const Lines polling = ReadLines(trace_);
    ASSERT_EQ(std::count(polling.begin(), polling.end(), "qvClose"), 0);

    ending.end(program_);
    if (ending.exitsByItself) {
        const std::optional<DWORD> code = program_.WaitExit(10s);
        ASSERT_TRUE(code) << "the program did not end";
        EXPECT_EQ(*code, 0u);
    }
    const Lines trace = ReadLines(trace_);
    const auto close = std::find(trace.begin(), trace.end(), "qvClose");
    ASSERT_TRUE(close != trace.end()) << "the cape was not closed; last call: " << LastLine(trace);
    const Lines after(close + 1, trace.end());
    if (ending.exitsByItself) {
        EXPECT_EQ(after, Lines{"Release 0"});
    } else {
        // The process may be ended before or after the last reference is given up.
        EXPECT_TRUE(after.empty() || after == Lines{"Release 0"}) << LastLine(after);
    }
}

INSTANTIATE_TEST_SUITE_P(Loop, EndingTest,
                         ::testing::Values(Ending{"EndSession", &EndTheSession, false},
                                           Ending{"QuitMessage", &PostQuitToTheWindowThread, true}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------
// Cape calls that handle window messages, modal loops, and the Restart Manager.

// A modal loop of the window's thread that the pilot starts: how it is started, how it shows,
// and the key that ends it.
struct PilotLoop {
    const char* name;
    void (*start)(HWND window);
    bool (*running)(DWORD thread);
    HWND (*endTo)(HWND window);  // where the Escape goes
};

void PrintTo(const PilotLoop& loop, std::ostream* out) {
    *out << loop.name;
}

const PilotLoop kPilotLoops[] = {
    {"Move", [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0); },
     [](DWORD thread) { return (GuiThreadInfo(thread).flags & GUI_INMOVESIZE) != 0; },
     [](HWND window) { return window; }},
    {"LogBoxMenu",
     [](HWND window) {
         HWND memo = GetDlgItem(window, kIdMemo1);
         RECT box;
         GetWindowRect(memo, &box);
         PostMessageW(memo, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(memo),
                      MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2));
     },
     [](DWORD thread) {
         return (GuiThreadInfo(thread).flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0;
     },
     [](HWND window) { return GetDlgItem(window, kIdMemo1); }},
};

// Weapon 0 on (effect 8) besides the shake (effect 7).
void WriteSettingsWithWeapon0(const fs::path& dir, const fs::path& settings) {
    WriteText(dir / "guns0.qve", "guns");
    WriteText(settings, "[Main]\r\nConfIni=" + (dir / "conf.ini").string() +
                            "\r\nShakeEff=" + (dir / "effect.qve").string() +
                            "\r\nWeapon0Eff=" + (dir / "guns0.qve").string() + "\r\n");
}

// The cape's effect calls handle window messages for 200 ms, and the pilot starts to move the
// window (or opens the log box's menu) while the program is inside one of them. The loop must
// not run inside that call: it would hold up every tick and answer until it ends. It starts
// once the handler is over, and while it runs a released trigger's gun stops within 400 ms.
class PilotLoopTest : public AppTest, public ::testing::WithParamInterface<PilotLoop> {};

TEST_P(PilotLoopTest, StartedInsideACapeCallWaitsForTheHandlerAndTheGunsGoOn) {
    const PilotLoop& loop = GetParam();
    SetEnv("VIRTUAL_CAPE_PUMP_MS", "200");
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
    WriteSettingsWithWeapon0(dir_, settings_);
    const std::string released = "A/54\\0.50/180\\0/182\\0";
    peer_.SetReply(released);
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto traced = [&](const std::string& call, long long from = 0) {
        return FirstCallFrom(TimedCalls(ReadLines(trace_)), call, from);
    };
    ASSERT_TRUE(WaitFor([&] { return traced("qvSetEffectLevel 7 50").has_value(); }));
    std::this_thread::sleep_for(500ms);

    peer_.SetReply("A/54\\0.50/180\\1/182\\0");
    ASSERT_TRUE(WaitFor([&] { return traced("qvPlayEffect 8 -1").has_value(); }, 5s));
    // The program is inside qvPlayEffect for 200 ms from its trace line on.
    loop.start(window);
    const bool started = WaitFor([&] { return loop.running(thread); }, 3s);
    std::this_thread::sleep_for(500ms);

    const long long releasedAt = Microseconds();
    peer_.SetReply(released);
    WaitFor([&] { return traced("qvStopEffect 8", releasedAt).has_value(); }, 3s);
    const bool stillRunning = loop.running(thread);
    // An Escape that a cape call's own message handling takes is lost to the loop.
    for (int tries = 0; tries < 20 && loop.running(thread); ++tries) {
        PostMessageW(loop.endTo(window), WM_KEYDOWN, VK_ESCAPE, 0);
        WaitFor([&] { return !loop.running(thread); }, 500ms);
    }
    EXPECT_FALSE(loop.running(thread)) << "the loop did not end";

    EXPECT_TRUE(started) << "the loop never started";
    EXPECT_TRUE(stillRunning) << "the loop ended early";
    const std::optional<TimedCall> stop = traced("qvStopEffect 8", releasedAt);
    ASSERT_TRUE(stop) << "the gun never stopped";
    EXPECT_LE((stop->at - releasedAt) / 1000.0, 400) << "ms from the release to the stop";
    std::printf("%s: gun stopped %.1f ms after its trigger's release, in the loop\n", loop.name,
                (stop->at - releasedAt) / 1000.0);
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", nullptr);
    CloseAndExpectExitCodeZero();
}

INSTANTIATE_TEST_SUITE_P(InsideACapeCall, PilotLoopTest, ::testing::ValuesIn(kPilotLoops),
                         [](const ::testing::TestParamInfo<PilotLoop>& info) {
                             return std::string(info.param.name);
                         });

// A close (Task Manager's End task, a second click on the close box) that comes inside a
// modal loop: a move, the window menu, the log box's context menu. Started by the pilot 1 s
// before the close, each loop is ended by the test (Escape) 2.5 s after its start unless the
// close ended it: the program must end by itself within 1.5 s of the loop's end, exit code 0,
// with qvClose the last cape call; the cape closed at once, so that it never plays on unpolled.
const PilotLoop kCloseLoops[] = {
    kPilotLoops[0],
    {"WindowMenu", [](HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE); },
     [](DWORD thread) {
         return (GuiThreadInfo(thread).flags &
                 (GUI_INMENUMODE | GUI_SYSTEMMENUMODE | GUI_POPUPMENUMODE)) != 0;
     },
     [](HWND window) { return window; }},
    kPilotLoops[1],
};

class CloseInsideALoopTest : public AppTest, public ::testing::WithParamInterface<PilotLoop> {};

TEST_P(CloseInsideALoopTest, EndsTheProgramAndClosesTheCapeAtOnce) {
    const PilotLoop& loop = GetParam();
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
    peer_.SetReplySequence({{ShakeReply("0.57")}, {ShakeReply("0.58")}}, 0ms);
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    LetItPoll(5);

    const long long startedAt = Microseconds();
    loop.start(window);
    ASSERT_TRUE(WaitFor([&] { return loop.running(thread); }, 3s)) << "the loop never started";
    std::this_thread::sleep_for(std::chrono::microseconds(startedAt + 1'000'000 - Microseconds()));
    const long long closedAt = Microseconds();
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The loop ends with the close, or the test ends it at 2.5 s.
    long long loopEndAt = 0;
    while (!loopEndAt) {
        if (!program_.Running() || !loop.running(thread)) {
            loopEndAt = Microseconds();
        } else if (Microseconds() >= startedAt + 2'500'000) {
            PostMessageW(loop.endTo(window), WM_KEYDOWN, VK_ESCAPE, 0);
            loopEndAt = Microseconds();
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    const std::optional<DWORD> code = program_.WaitExit(1500ms);
    const long long endedAt = Microseconds();
    ASSERT_TRUE(code) << "still running 1.5 s after the loop's end";
    EXPECT_EQ(*code, 0u);
    const std::vector<TimedCall> calls = TimedCalls(ReadLines(trace_));
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].call, "qvClose") << "the last cape call";
    EXPECT_EQ(calls.back().call, "Release 0");
    const std::optional<TimedCall> close = FirstCallFrom(calls, "qvClose");
    ASSERT_TRUE(close);
    std::printf(
        "%s: the close ended the loop after %.0f ms, qvClose %.0f ms and the program's "
        "end at most %.0f ms after the close (%.0f ms after the loop's end)\n",
        loop.name, (loopEndAt - closedAt) / 1000.0, (close->at - closedAt) / 1000.0,
        (endedAt - closedAt) / 1000.0, (endedAt - loopEndAt) / 1000.0);
    SetEnv("VIRTUAL_CAPE_TRACE_TIME", nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modal, CloseInsideALoopTest, ::testing::ValuesIn(kCloseLoops),
                         [](const ::testing::TestParamInfo<PilotLoop>& info) {
                             return std::string(info.param.name);
                         });

// The Restart Manager (an installer, Windows Update) asks the program to close itself with
// ENDSESSION_CLOSEAPP, and does not end the process for it: it closes as at a normal close.
void CloseForTheRestartManager(ProgramDriver& program) {
    HWND window = program.MainWindow();
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(answer) << "the program refused to close";
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
}

INSTANTIATE_TEST_SUITE_P(RestartManager, EndingTest,
                         ::testing::Values(Ending{"CloseApp", &CloseForTheRestartManager, true}),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                             return std::string(info.param.name);
                         });

// The Restart Manager's close while start-up waits for the pilot, in the file chooser or in a
// box shown after the cape was opened: start-up goes no further, nothing is polled, every
// cape opened is closed, and the program ends by itself with exit code 0.
struct StartupWait {
    const char* name;
    const char* failingCall;  // for VIRTUAL_CAPE_FAIL, or nullptr
    bool confIniGone;         // the chooser asks for conf.ini
    bool (*isTheWait)(const Box& box);
};

void PrintTo(const StartupWait& wait, std::ostream* out) {
    *out << wait.name;
}

const StartupWait kStartupWaits[] = {
    {"Chooser", nullptr, true, [](const Box& box) { return FileNameField(box.hwnd) != nullptr; }},
    {"LoadFailureBox", "qvLoadEffectFromFile", false,
     [](const Box& box) { return box.text == "Failed qvLoadEffectFromFile [0x80004005]."; }},
};

class RestartManagerDuringStartupTest : public AppTest,
                                        public ::testing::WithParamInterface<StartupWait> {};

TEST_P(RestartManagerDuringStartupTest, EndsTheProgramAndClosesEveryCapeOpened) {
    const StartupWait& wait = GetParam();
    if (wait.failingCall) {
        SetEnv("VIRTUAL_CAPE_FAIL", wait.failingCall);
    }
    if (wait.confIniGone) {
        WriteSettings(dir_ / "gone" / "conf.ini");
    }
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(wait.isTheWait(*box)) << box->caption << ": " << box->text;
    HWND window = program_.HiddenMainWindow();
    ASSERT_TRUE(window);
    EXPECT_FALSE(IsWindowVisible(window));

    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(answer) << "the program refused to close";
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP,
                                    SMTO_ABORTIFHUNG, 5000, &answer));
    const std::optional<DWORD> code = program_.WaitExit(10s);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 0u);
    EXPECT_EQ(peer_.Requests(), 0) << "something was polled";
    const Lines trace = ReadLines(trace_);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "qvOpen"),
              std::count(trace.begin(), trace.end(), "qvClose"))
        << JoinLines(trace);
    if (wait.failingCall) {
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(FirstLine(trace), "qvOpen");
        ExpectCapeClosedAndReleased();
    } else {
        EXPECT_FALSE(fs::exists(trace_)) << "no cape object before conf.ini is known";
    }
}

INSTANTIATE_TEST_SUITE_P(Waiting, RestartManagerDuringStartupTest,
                         ::testing::ValuesIn(kStartupWaits),
                         [](const ::testing::TestParamInfo<StartupWait>& info) {
                             return std::string(info.param.name);
                         });

// A press on the title bar while the program is inside a cape call that handles messages:
// the move it starts waits for the call's end, and by then the button is up. Started all the
// same, the move would follow the cursor until the next click; it is dropped.
TEST_F(AppTest, AMoveThatAPressStartedInsideACapeCallIsDroppedOnceTheButtonIsUp) {
    SetEnv("VIRTUAL_CAPE_PUMP_MS", "200");
    WriteSettingsWithWeapon0(dir_, settings_);
    peer_.SetReply("A/54\\0.50/180\\0/182\\0");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    LetItPoll(3);
    ASSERT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0) << "the button is down";
    peer_.SetReply("A/54\\0.50/180\\1/182\\0");
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines trace = ReadLines(trace_);
            return std::find(trace.begin(), trace.end(), "qvPlayEffect 8 -1") != trace.end();
        },
        5s));
    // The program is inside qvPlayEffect for 200 ms from its trace line on.
    RECT frame;
    GetWindowRect(window, &frame);
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION,
                 MAKELPARAM((frame.left + frame.right) / 2, frame.top + 8));
    const bool moving =
        WaitFor([&] { return (GuiThreadInfo(thread).flags & GUI_INMOVESIZE) != 0; }, 1500ms);
    EXPECT_FALSE(moving) << "the window follows the cursor";
    for (int tries = 0; tries < 20 && (GuiThreadInfo(thread).flags & GUI_INMOVESIZE); ++tries) {
        PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
        WaitFor([&] { return (GuiThreadInfo(thread).flags & GUI_INMOVESIZE) == 0; }, 500ms);
    }
    LetItPoll(3);
    CloseAndExpectExitCodeZero();
}

// At the end of the session no box may wait for a click: Windows would report the program as
// holding up the logoff. A failed close goes to the log box.
TEST_F(AppTest, AFailedCloseAtTheEndOfTheSessionGoesToTheLogOnly) {
    SetEnv("VIRTUAL_CAPE_FAIL", "qvClose");
    peer_.SetShakeValue("0.35");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    LetItPoll(3);
    DWORD_PTR answer = 0;
    EXPECT_TRUE(
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    const auto sent = std::chrono::steady_clock::now();
    const bool ended =
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - sent;
    const std::optional<Box> box = program_.WaitBox(300ms);
    EXPECT_FALSE(box) << box->text;
    EXPECT_TRUE(ended) << "WM_ENDSESSION was not answered";
    EXPECT_LT(took.count(), 1.0) << "seconds to answer WM_ENDSESSION";
    const std::string log = program_.ControlText(kIdMemo1);
    EXPECT_NE(log.find("Failed qvClose\r\n"), std::string::npos) << log;
    EXPECT_EQ(LastLine(ReadLines(trace_)), "qvClose");
    program_.Terminate();
}

// The session ends while the program is inside a cape call that handles messages (a
// trigger's qvPlayEffect, to be followed by its qvSetEffectLevel): the cape is closed there,
// and neither the handler that made the call nor an event it held back reaches the cape or
// the simulator afterwards.
TEST_F(AppTest, TheSessionEndingInsideACapeCallLeavesNothingAfterTheClose) {
    SetEnv("VIRTUAL_CAPE_PUMP_MS", "200");
    WriteSettingsWithWeapon0(dir_, settings_);
    peer_.SetReply("A/54\\0.50/180\\0/182\\0");
    Start();
    HWND window = program_.MainWindow();
    ASSERT_TRUE(window);
    LetItPoll(3);
    peer_.SetReply("A/54\\0.50/180\\1/182\\0");
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines trace = ReadLines(trace_);
            return std::find(trace.begin(), trace.end(), "qvPlayEffect 8 -1") != trace.end();
        },
        5s));
    DWORD_PTR answer = 0;
    EXPECT_TRUE(
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    EXPECT_TRUE(
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, &answer));
    const int requests = peer_.Requests();
    std::this_thread::sleep_for(1s);  // the handler and its held-back ticks are over
    EXPECT_TRUE(program_.Running()) << "the program crashed";
    EXPECT_EQ(peer_.Requests(), requests) << "a request went out after the end of the session";
    const Lines trace = ReadLines(trace_);
    const auto close = std::find(trace.begin(), trace.end(), "qvClose");
    ASSERT_NE(close, trace.end()) << "the cape was not closed";
    EXPECT_EQ(Lines(close + 1, trace.end()), Lines{}) << "a cape call after the close";
    EXPECT_EQ(*std::prev(close), "qvStopEffect 8") << "the held gun was not stopped first";
    program_.Terminate();
}

// A gun whose trigger is held when the program ends is stopped before the close, however the
// program ends; the shake effect keeps its close alone.
class HeldGunEndingTest : public AppTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(HeldGunEndingTest, StopsTheGunBeforeTheClose) {
    const Ending& ending = GetParam();
    WriteSettingsWithWeapon0(dir_, settings_);
    peer_.SetReply("A/54\\0.50/180\\1/182\\0");
    Start();
    ASSERT_TRUE(program_.MainWindow());
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines trace = ReadLines(trace_);
            return std::find(trace.begin(), trace.end(), "qvSetEffectLevel 8 100") != trace.end();
        },
        5s));
    LetItPoll(3);
    const size_t before = ReadLines(trace_).size();
    ending.end(program_);
    if (ending.exitsByItself) {
        const std::optional<DWORD> code = program_.WaitExit(10s);
        ASSERT_TRUE(code) << "the program did not end";
        EXPECT_EQ(*code, 0u);
    }
    Lines closing = TraceSince(before);
    if (!closing.empty() && closing.back() == "Release 0") {
        closing.pop_back();
    }
    EXPECT_EQ(closing, (Lines{"qvStopEffect 8", "qvClose"})) << JoinLines(closing);
}

void CloseTheWindow(ProgramDriver& program) {
    program.CloseMainWindow();
}

INSTANTIATE_TEST_SUITE_P(
    Exit, HeldGunEndingTest,
    ::testing::Values(Ending{"Close", &CloseTheWindow, true},
                      Ending{"EndSession", &EndTheSession, false},
                      Ending{"RestartManager", &CloseForTheRestartManager, true}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: app_e2e_test PROGRAM VIRTUAL_CAPE_DLL [ARTIFACTS]\n");
        return 2;
    }
    using tremblet::testing::WindowsPath;
    tremblet::testing::g_program = WindowsPath(argv[1]);
    tremblet::testing::g_virtualCape = WindowsPath(argv[2]);
    if (argc > 3) {
        tremblet::testing::g_artifacts = WindowsPath(argv[3]);
    }
    return RUN_ALL_TESTS();
}
