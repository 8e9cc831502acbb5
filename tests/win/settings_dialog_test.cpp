// qvDevLink.exe's settings dialog, driven as a pilot would: opened from the window menu, a
// gain and a file changed and applied (the cape's calls at once, the file's lines after),
// cancelled, refused, written to a file that may not be written, one effect tested, the keys
// of a dialog, and the program closed with the dialog or its chooser open. Also the status
// line while the cape is not there, lost, and tested.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Text.h"
#include "tests/win/CapeTrace.h"
#include "tests/win/ProgramFixture.h"
#include "tests/win/SimulatorPeer.h"
#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"
#include "ui/SettingsDialogIds.h"

namespace tremblet::testing {
namespace {

constexpr wchar_t kSettingsCaption[] = L"Tremblet settings";
constexpr int kShakeRow = 0;
constexpr int kWeapon0Row = 1;

std::string BytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Lines CallsOf(const std::vector<TimedCall>& calls) {
    Lines names;
    for (const TimedCall& call : calls) {
        names.push_back(call.call);
    }
    return names;
}

class SettingsDialogTest : public ProgramFixture {
protected:
    void SetUp() override {
        PrepareFolder("dialog", peer_.Port());
        SetEnv("VIRTUAL_CAPE_TRACE_TIME", "1");
        WriteText(dir_ / "guns.qve", "guns");
    }

    // The settings file as a pilot keeps it: comments, a key of another section.
    void WriteCommentedSettings(const std::string& mainLines) {
        settingsText_ =
            "; Tremblet, set by hand\r\n[Main]\r\nConfIni=" + (dir_ / "conf.ini").string() +
            "\r\nShakeEff=" + (dir_ / "effect.qve").string() + "\r\n; a little stronger\r\n" +
            mainLines + "[Other]\r\n; kept\r\nKey=Value\r\n";
        WriteText(settings_, settingsText_);
    }

    void StartPolling(const std::string& shake) {
        peer_.SetShakeValue(shake);
        Start();
        window_ = program_.MainWindow();
        ASSERT_TRUE(window_);
        ASSERT_TRUE(
            WaitFor([&] { return program_.ControlText(kIdLabel7) == "Shake level: " + shake; }));
    }

    // The program's dialogs (#32770) of the given caption, or its file choosers when caption is
    // null.
    std::vector<HWND> Dialogs(const wchar_t* caption) const {
        std::vector<HWND> found = program_.TopWindows(L"#32770");
        std::erase_if(found, [caption](HWND dialog) {
            return caption ? Utf8ToWide(TextOf(dialog)) != caption : !FileNameField(dialog);
        });
        return found;
    }

    // Chosen from the window menu: the dialog, once it is on the screen.
    HWND OpenSettings() {
        PostMessageW(window_, WM_SYSCOMMAND, kIdSettingsCommand, 0);
        HWND dialog = nullptr;
        WaitFor([&] {
            const auto found = Dialogs(kSettingsCaption);
            dialog = found.empty() ? nullptr : found.front();
            return dialog != nullptr;
        });
        return dialog;
    }

    static HWND Row(HWND dialog, int row, int part) {
        return GetDlgItem(dialog, SETTINGS_ROW_ID(row, part));
    }
    // The level's track bar moved as the pilot would: the number beside it follows.
    static void SetLevel(HWND dialog, int row, int level) {
        HWND bar = Row(dialog, row, SETTINGS_PART_LEVEL);
        SendMessageW(bar, TBM_SETPOS, TRUE, level);
        SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, level),
                     reinterpret_cast<LPARAM>(bar));
    }
    static void SetText(HWND control, const std::wstring& text) {
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    static void Click(HWND dialog, int id) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static void Check(HWND dialog, int id, bool on) {
        SendMessageW(GetDlgItem(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        Click(dialog, id);
    }

    Lines Calls() { return CallsOf(TimedCalls(ReadLines(trace_))); }
    Lines CallsSince(size_t from) {
        const Lines all = Calls();
        return from < all.size() ? Lines(all.begin() + static_cast<long>(from), all.end())
                                 : Lines{};
    }
    bool Called(size_t from, const std::string& call) {
        const Lines calls = CallsSince(from);
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // The cape object closed and its last reference given up, the trace's times aside.
    void ExpectClosedAndReleased() {
        const Lines calls = Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"qvClose", "Release 0"}));
    }
    // A key sent as the keyboard would, through the program's message loop.
    void Key(WPARAM key) {
        const HWND focus = GuiThreadInfo(program_.WindowThreadId()).hwndFocus;
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    }

    SimulatorPeer peer_;
    HWND window_ = nullptr;
    std::string settingsText_;
};

// The item opens one dialog with the settings as the file holds them; chosen again, the same.
TEST_F(SettingsDialogTest, OpensFromTheWindowMenuOnceWithTheFilesSettings) {
    WriteCommentedSettings("ShakeGain=150\r\nWeapon1Eff=" + (dir_ / "guns.qve").string() +
                           "\r\nWeapon1Level=40\r\nPollInterval=30\r\nStopWhenPaused=1\r\n");
    StartPolling("0.30");
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), window_);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(dialog) != FALSE; }));
    RECT mainRect{}, dialogRect{}, overlap{};
    GetWindowRect(window_, &mainRect);
    GetWindowRect(dialog, &dialogRect);
    EXPECT_FALSE(IntersectRect(&overlap, &mainRect, &dialogRect))
        << "beside the window: its status line stays in sight";
    EXPECT_EQ(TextOf(Row(dialog, kShakeRow, SETTINGS_PART_FILE)), (dir_ / "effect.qve").string());
    EXPECT_EQ(TextOf(Row(dialog, kShakeRow, SETTINGS_PART_NUMBER)), "150");
    EXPECT_EQ(TextOf(Row(dialog, kWeapon0Row, SETTINGS_PART_NAME)), "Weapon &1 (key 180)");
    EXPECT_EQ(SendMessageW(Row(dialog, kWeapon0Row, SETTINGS_PART_NAME), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(Row(dialog, kWeapon0Row, SETTINGS_PART_FILE)));
    EXPECT_EQ(SendMessageW(Row(dialog, 2, SETTINGS_PART_NAME), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(TextOf(Row(dialog, 2, SETTINGS_PART_NUMBER)), "40");
    EXPECT_EQ(SendMessageW(Row(dialog, kShakeRow, SETTINGS_PART_LEVEL), TBM_GETRANGEMAX, 0, 0),
              400);
    EXPECT_EQ(SendMessageW(Row(dialog, 2, SETTINGS_PART_LEVEL), TBM_GETRANGEMIN, 0, 0), 2);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_POLL_INTERVAL)), "30");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_ENGINE_RPM)), "3000");
    EXPECT_EQ(SendMessageW(GetDlgItem(dialog, IDC_SETTINGS_STOP_WHEN_PAUSED), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_CONF_INI)), (dir_ / "conf.ini").string());
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_ADDRESS)),
              "127.0.0.1:" + std::to_string(peer_.Port()));
    EXPECT_TRUE(WaitFor([&] {
        return IsWindowEnabled(Row(dialog, kShakeRow, SETTINGS_PART_TEST));
    })) << "the cape answers: the shake can be tested";

    PostMessageW(window_, WM_SYSCOMMAND, kIdSettingsCommand, 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Dialogs(kSettingsCaption), std::vector<HWND>{dialog});
    EXPECT_EQ(BytesOf(settings_), settingsText_) << "opening writes nothing";
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

// Apply: the shake at once at its level scaled anew, the new gun's file made and loaded, and
// in the file only the two keys, every other line and comment kept.
TEST_F(SettingsDialogTest, AGainAndAFileAppliedAtOnceAndOnlyTheirKeysWritten) {
    WriteCommentedSettings("ShakeGain=150\r\nPollInterval=50\r\n");
    StartPolling("0.30");
    ASSERT_TRUE(WaitFor([&] { return Called(0, "qvSetEffectLevel 7 45"); }));
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    const size_t before = Calls().size();
    SetLevel(dialog, kShakeRow, 200);
    EXPECT_EQ(TextOf(Row(dialog, kShakeRow, SETTINGS_PART_NUMBER)), "200");
    Check(dialog, SETTINGS_ROW_ID(kWeapon0Row, SETTINGS_PART_NAME), true);
    SetText(Row(dialog, kWeapon0Row, SETTINGS_PART_FILE), (dir_ / "guns.qve").wstring());
    Click(dialog, IDC_SETTINGS_APPLY);

    ASSERT_TRUE(WaitFor([&] { return Called(before, "qvSetEffectLevel 7 60"); }, 3s))
        << JoinLines(CallsSince(before));
    const std::string guns = (dir_ / "guns.qve").string();
    ASSERT_TRUE(WaitFor(
        [&] {
            const Lines calls = CallsSince(before);
            return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
                return call.starts_with("qvLoadEffectFromFile 8 ") && call.ends_with(guns);
            });
        },
        3s))
        << JoinLines(CallsSince(before));
    EXPECT_TRUE(IsWindow(dialog)) << "Apply leaves the dialog open";
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_MESSAGE)), "");

    const Lines expected = {
        "; Tremblet, set by hand",
        "[Main]",
        "ConfIni=" + (dir_ / "conf.ini").string(),
        "ShakeEff=" + (dir_ / "effect.qve").string(),
        "; a little stronger",
        "ShakeGain=200",
        "PollInterval=50",
        "Weapon0Eff=" + guns,
        "[Other]",
        "; kept",
        "Key=Value",
    };
    Lines lines = ReadLines(settings_);
    std::erase(lines, "");  // the system may set a section apart
    EXPECT_EQ(lines, expected) << JoinLines(ReadLines(settings_));
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

// From Apply to the cape's first call at the new level, several times: the figures printed.
TEST_F(SettingsDialogTest, FromApplyToTheFirstCallAtTheNewLevel) {
    WriteCommentedSettings("");
    StartPolling("0.30");
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    std::vector<double> delays;
    for (int i = 0; i < 9; ++i) {
        const int gain = i % 2 ? 100 : 300;  // the shake at 30, then at 90
        const std::string call = "qvSetEffectLevel 7 " + std::to_string(30 * gain / 100);
        SetLevel(dialog, kShakeRow, gain);
        std::this_thread::sleep_for(100ms);
        // The button's handle first: GetDlgItem across processes takes milliseconds here.
        HWND apply = GetDlgItem(dialog, IDC_SETTINGS_APPLY);
        const long long posted = Microseconds();
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_SETTINGS_APPLY, BN_CLICKED),
                     reinterpret_cast<LPARAM>(apply));
        std::optional<TimedCall> first;
        ASSERT_TRUE(WaitFor(
            [&] {
                first = FirstCallFrom(TimedCalls(ReadLines(trace_)), call, posted);
                return first.has_value();
            },
            3s))
            << call;
        delays.push_back((first->at - posted) / 1000.0);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("Apply to the first call at the new level: median %.2f ms, worst %.2f ms (%zu)\n",
                delays[delays.size() / 2], delays.back(), delays.size());
    CloseAndExpectExitCodeZero();
}

// Cancel (Esc, through the program's loop) after changes: no write, no call. Tab moves on.
TEST_F(SettingsDialogTest, CancelChangesNothingAndTheKeysWork) {
    WriteCommentedSettings("ShakeGain=150\r\n");
    StartPolling("0.30");
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    const size_t before = Calls().size();
    ASSERT_TRUE(WaitFor([&] {
        return GuiThreadInfo(program_.WindowThreadId()).hwndFocus ==
               Row(dialog, kShakeRow, SETTINGS_PART_FILE);
    })) << "the focus starts in the shake's file";
    Key(VK_TAB);
    EXPECT_TRUE(WaitFor([&] {
        return GuiThreadInfo(program_.WindowThreadId()).hwndFocus ==
               Row(dialog, kShakeRow, SETTINGS_PART_BROWSE);
    })) << "Tab goes to Browse...";
    SetLevel(dialog, kShakeRow, 300);
    Check(dialog, SETTINGS_ROW_ID(kWeapon0Row, SETTINGS_PART_NAME), true);
    SetText(Row(dialog, kWeapon0Row, SETTINGS_PART_FILE), (dir_ / "guns.qve").wstring());
    Key(VK_ESCAPE);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Esc cancels";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(CallsSince(before), Lines{});
    EXPECT_EQ(BytesOf(settings_), settingsText_);

    // Enter is OK: nothing changed, so nothing is written.
    dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(WaitFor([&] {
        return GuiThreadInfo(program_.WindowThreadId()).hwndFocus ==
               Row(dialog, kShakeRow, SETTINGS_PART_FILE);
    }));
    Key(VK_RETURN);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "Enter is OK";
    EXPECT_EQ(BytesOf(settings_), settingsText_);
    CloseAndExpectExitCodeZero();
}

// A field out of range is refused beside it, and nothing is applied or written.
TEST_F(SettingsDialogTest, ARefusedFieldIsNamedAndNothingApplied) {
    WriteCommentedSettings("ShakeGain=150\r\n");
    StartPolling("0.30");
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    const size_t before = Calls().size();
    SetLevel(dialog, kShakeRow, 300);
    SetText(GetDlgItem(dialog, IDC_SETTINGS_POLL_INTERVAL), L"5");
    Check(dialog, SETTINGS_ROW_ID(kWeapon0Row, SETTINGS_PART_NAME), true);
    SetText(Row(dialog, kWeapon0Row, SETTINGS_PART_FILE), (dir_ / "missing.qve").wstring());
    Click(dialog, IDOK);
    EXPECT_TRUE(
        WaitFor([&] { return !TextOf(GetDlgItem(dialog, IDC_SETTINGS_POLL_REFUSAL)).empty(); }));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_POLL_REFUSAL)), "From 10 to 50");
    EXPECT_EQ(TextOf(Row(dialog, kWeapon0Row, SETTINGS_PART_REFUSAL)), "No such file");
    EXPECT_EQ(TextOf(Row(dialog, kShakeRow, SETTINGS_PART_REFUSAL)), "");
    EXPECT_TRUE(IsWindow(dialog)) << "OK refused keeps the dialog";
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(CallsSince(before), Lines{});
    EXPECT_EQ(BytesOf(settings_), settingsText_);
    CloseAndExpectExitCodeZero();
}

// A settings file that may not be written: the refusal in the dialog, the gain applied all
// the same, the file as it was.
TEST_F(SettingsDialogTest, AReadOnlyFileSaysSoAndTheValuesStillApply) {
    char locked[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableA("TREMBLET_LOCKED_DIR", locked, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH) << "TREMBLET_LOCKED_DIR";
    const fs::path folder = locked;
    WriteText(folder / "conf.ini",
              "[DeviceLink]\r\nhost=127.0.0.1\r\nport=" + std::to_string(peer_.Port()) + "\r\n");
    const fs::path settings = folder / "qvDevLink.ini";
    const std::string bytes = BytesOf(settings);
    peer_.SetShakeValue("0.30");
    program_.Start(g_program, L"\"" + settings.wstring() + L"\"");
    window_ = program_.MainWindow();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(WaitFor([&] { return Called(0, "qvSetEffectLevel 7 30"); }));
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    const size_t before = Calls().size();
    SetLevel(dialog, kShakeRow, 200);
    Click(dialog, IDOK);
    EXPECT_TRUE(WaitFor([&] { return Called(before, "qvSetEffectLevel 7 60"); }));
    EXPECT_TRUE(WaitFor([&] { return !TextOf(GetDlgItem(dialog, IDC_SETTINGS_MESSAGE)).empty(); }));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_SETTINGS_MESSAGE))
                  .find("Unable to write to " + settings.string()),
              0u)
        << TextOf(GetDlgItem(dialog, IDC_SETTINGS_MESSAGE));
    EXPECT_TRUE(IsWindow(dialog)) << "the refusal stays in sight";
    EXPECT_EQ(BytesOf(settings), bytes);
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

// "Test" of weapon 0 at the level shown: that effect alone for its second, the status line
// saying so meanwhile, then back.
TEST_F(SettingsDialogTest, TestOfOneEffectAtTheLevelShown) {
    WriteCommentedSettings("Weapon0Eff=" + (dir_ / "guns.qve").string() + "\r\n");
    peer_.SetReply(std::nullopt);
    Start();
    window_ = program_.MainWindow();
    ASSERT_TRUE(window_);
    ASSERT_TRUE(WaitFor([&] { return !Calls().empty() && Calls().back() == "qvStopEffect 7"; }));
    const std::string status = program_.ControlText(kIdLabel10);  // the silence's
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    HWND test = Row(dialog, kWeapon0Row, SETTINGS_PART_TEST);
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(test) != FALSE; }));
    const size_t before = Calls().size();
    SetLevel(dialog, kWeapon0Row, 60);
    Click(dialog, SETTINGS_ROW_ID(kWeapon0Row, SETTINGS_PART_TEST));
    EXPECT_TRUE(
        WaitFor([&] { return program_.ControlText(kIdLabel10) == "Testing the cape..."; }, 2s));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(test); }, 2s)) << "no second test meanwhile";
    const Lines expected = {"qvPlayEffect 8 -1", "qvSetEffectLevel 8 60", "qvStopEffect 8"};
    ASSERT_TRUE(WaitFor([&] { return CallsSince(before).size() >= expected.size(); }, 5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(CallsSince(before), expected) << JoinLines(CallsSince(before));
    EXPECT_TRUE(WaitFor([&] { return program_.ControlText(kIdLabel10) == status; }))
        << program_.ControlText(kIdLabel10);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(test) != FALSE; }));
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

// The cape not there at first (after start-up's box), then lost for a while: the status line
// says so, the dialog opens all the same with "Test" greyed, and "Reading..." comes back with
// the cape.
TEST_F(SettingsDialogTest, TheStatusLineWhileTheCapeIsNotThereAndLost) {
    WriteCommentedSettings("");
    SetEnv("VIRTUAL_CAPE_ABSENT_MS", "4000");
    SetEnv("VIRTUAL_CAPE_UNPLUG", "3000:2500");
    // A shake that changes at every answer: a call at each, so the loss is met at once.
    std::vector<std::vector<std::string>> changing;
    for (int level = 30; level < 40; ++level) {
        changing.push_back({ShakeReply("0." + std::to_string(level))});
    }
    peer_.SetReplySequence(changing, 0ms);
    Start();
    const std::optional<Box> box = program_.WaitBox();
    ASSERT_TRUE(box);
    program_.Press(*box, IDABORT);
    window_ = program_.MainWindow();
    ASSERT_TRUE(window_);
    const auto statusIs = [&](const std::string& text, std::chrono::milliseconds timeout) {
        return WaitFor([&] { return program_.ControlText(kIdLabel10) == text; }, timeout);
    };
    EXPECT_TRUE(statusIs("Waiting for the cape...", 3s)) << program_.ControlText(kIdLabel10);
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog) << "the dialog opens while the cape is not there";
    HWND test = Row(dialog, kShakeRow, SETTINGS_PART_TEST);
    EXPECT_FALSE(IsWindowEnabled(test));
    EXPECT_TRUE(statusIs("Reading...", 8s)) << program_.ControlText(kIdLabel10);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(test) != FALSE; })) << "the cape is there";
    EXPECT_TRUE(statusIs("Cape lost, retrying...", 6s)) << program_.ControlText(kIdLabel10);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowEnabled(test); })) << "greyed while it is lost";
    EXPECT_TRUE(statusIs("Reading...", 8s)) << program_.ControlText(kIdLabel10);
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(test) != FALSE; })) << "back with the cape";
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

// Closed with the dialog open, and with its chooser open: the program ends as at any close,
// the cape closed and released.
TEST_F(SettingsDialogTest, ClosedWithTheDialogOpen) {
    WriteCommentedSettings("");
    StartPolling("0.30");
    ASSERT_TRUE(OpenSettings());
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

TEST_F(SettingsDialogTest, ClosedWithItsChooserOpen) {
    WriteCommentedSettings("");
    StartPolling("0.30");
    HWND dialog = OpenSettings();
    ASSERT_TRUE(dialog);
    Click(dialog, SETTINGS_ROW_ID(kShakeRow, SETTINGS_PART_BROWSE));
    HWND chooser = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        const auto found = Dialogs(nullptr);
        chooser = found.empty() ? nullptr : found.front();
        return chooser != nullptr;
    }));
    EXPECT_EQ(GetWindow(chooser, GW_OWNER), dialog);
    const int requests = peer_.Requests();
    EXPECT_TRUE(WaitFor([&] { return peer_.Requests() >= requests + 3; }, 3s))
        << "the simulator is asked while the chooser is up";
    CloseAndExpectExitCodeZero();
    ExpectClosedAndReleased();
}

}  // namespace
}  // namespace tremblet::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings_dialog_test PROGRAM\n");
        return 2;
    }
    tremblet::testing::g_program = tremblet::testing::WindowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
