// The virtual cape itself: its trace, its configured failures, its state window and its
// registration.
#include <windows.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ComLibrary.h"
#include "tests/win/FileLines.h"
#include "tests/win/VirtualCapeEnvironment.h"
#include "tools/virtual-cape/CapeState.h"
#include "tools/virtual-cape/Interface.h"

namespace tremblet {
namespace {

// The virtual cape's own view of the interface, which names its methods in every position.
using virtual_cape::IQuorvane;

using testing::Lines;
using testing::ReadLines;

// Drives the virtual cape through COM the way a program would and checks three outward signs of
// its work: the values its calls return, the lines it leaves in a trace file, and the text and
// pixels of its state window. A test first puts its settings in environment variables, then calls
// Create(), makes its calls, and drops the cape before it reads the trace, since the release adds
// a line of its own. The variables and the trace file are shared by the whole process, so SetUp
// resets both. The tests at the end work without this fixture, on the window's model alone or on
// the DLL's registration.
class VirtualCapeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Environment variables belong to the process, so a setting made by an earlier test would
        // otherwise still hold here.
        testing::ClearVirtualCapeVariables();
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps test processes that run side by side out of each other's trace.
        // GetTempPathA ends its path with a backslash, so none is added.
        trace_ =
            std::string(folder) + "virtual-cape-" + std::to_string(GetCurrentProcessId()) + ".txt";
        // Tests in one process reuse the same name, and lines left by an earlier run would spoil
        // the exact comparisons. A file that isn't there is no error.
        DeleteFileA(trace_.c_str());
        SetEnvironmentVariableA("VIRTUAL_CAPE_TRACE", trace_.c_str());
    }
    // Runs after the test body's own variables are gone, so a cape held there has been released
    // even when an ASSERT ended the test early.
    void TearDown() override { DeleteFileA(trace_.c_str()); }

    // EXPECT_EQ doesn't leave the function, so a failed creation comes back as a null pointer and
    // callers assert on it before the first call. The server is in-process, which lets it see this
    // process's environment variables.
    ComPtr<IQuorvane> Create() {
        ComPtr<IQuorvane> cape;
        EXPECT_EQ(CoCreateInstance(CLSID_Quorvane, nullptr, CLSCTX_INPROC_SERVER, IID_IQuorvane,
                                   cape.ReleaseAndGetAddressOf()),
                  S_OK);
        return cape;
    }

    Lines Trace() const { return ReadLines(trace_); }

    // Constructed before SetUp and destroyed after TearDown, so it outlasts the interface pointers
    // held in test bodies.
    ComLibrary com_;
    // Kept even when a test removes the variable, so that the test can check that no file appeared
    // at this path.
    std::string trace_;
};

TEST_F(VirtualCapeTest, TracesEveryCallWithItsArgumentsInDecimal) {
    // A handle that differs from the usual first one, 1, shows that the variable decides it, and
    // makes it easy to spot in the trace.
    SetEnvironmentVariableA("VIRTUAL_CAPE_EFFECT", "7");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    // Starting status at 5 makes the 0 expected after qvOpen proof that the call wrote it.
    int32_t status = 5, effect = 0, level = 0, state = 0, result = 0;
    uint32_t version = 0;
    EXPECT_EQ(cape->qvOpen(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cape->qvGetVersion(&version), S_OK);
    EXPECT_EQ(version, 100u);
    EXPECT_EQ(cape->qvCreateEffect(&effect), S_OK);
    EXPECT_EQ(effect, 7);
    // Three characters for the drive and backslash, six letters, four for the extension and the
    // NUL make 14. The trace must report that full length but print the text without the NUL.
    BSTR path = SysAllocStringLen(L"C:\\тряска.qve", 14);  // with the NUL in its length
    EXPECT_EQ(cape->qvLoadEffectFromFile(effect, path, &result), S_OK);
    EXPECT_EQ(cape->qvSaveEffectToFile(effect, path), S_OK);
    // A BSTR passed in stays the caller's, so one string serves both calls and is freed here.
    SysFreeString(path);
    cape->qvSetEffectLevel(effect, 35);
    cape->qvGetEffectLevel(effect, &level);
    EXPECT_EQ(level, 35);
    cape->qvPlayEffect(effect, -1);
    cape->qvStopEffect(effect);
    cape->qvGetEffectState(effect, &state);
    EXPECT_EQ(state, 0);
    // The lowest int32_t is written as a subtraction because 2147483648 doesn't fit an int before
    // the minus sign applies. It checks that the mask is traced as a signed number.
    cape->qvSetZoneMask(effect, -2147483647 - 1);
    cape->qvClose();
    // Drops the last reference, which adds the closing line with the count left, 0. It has to
    // happen before the trace is read.
    cape.Reset();

    // Out parameters leave no mark in the trace: qvGetEffectLevel shows its handle but not the 35
    // it returned.
    EXPECT_EQ(
        Trace(),
        (Lines{"qvOpen", "qvGetVersion", "qvCreateEffect",
               "qvLoadEffectFromFile 7 14 C:\\тряска.qve", "qvSaveEffectToFile 7 14 C:\\тряска.qve",
               "qvSetEffectLevel 7 35", "qvGetEffectLevel 7", "qvPlayEffect 7 -1", "qvStopEffect 7",
               "qvGetEffectState 7", "qvSetZoneMask 7 -2147483648", "qvClose", "Release 0"}));
}

TEST_F(VirtualCapeTest, ConfiguredResultsAndFailures) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_OPEN_RESULT", "0x80004005");
    SetEnvironmentVariableA("VIRTUAL_CAPE_STATUS", "-1");
    SetEnvironmentVariableA("VIRTUAL_CAPE_VERSION", "none");
    // The blanks around the first name check that the list is trimmed as it is split at the
    // commas.
    SetEnvironmentVariableA("VIRTUAL_CAPE_FAIL", " qvCreateEffect ,qvStopEffect");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    // 42 is a value the cape isn't configured to give, so finding it afterwards shows that nothing
    // was written.
    int32_t status = 0, effect = 42;
    uint32_t version = 42;
    EXPECT_EQ(cape->qvOpen(&status), E_FAIL);
    EXPECT_EQ(status, -1) << "written whatever the result";
    EXPECT_EQ(cape->qvGetVersion(&version), S_OK);
    EXPECT_EQ(version, 42u) << "nothing written";
    EXPECT_EQ(cape->qvCreateEffect(&effect), E_FAIL);
    EXPECT_EQ(effect, 42) << "a failing call writes nothing";
    // No effect exists, as its creation has just failed. Without the strict settings the cape
    // doesn't check handles, so the failure here comes from the list, and qvPlayEffect accepts the
    // same 0.
    EXPECT_EQ(cape->qvStopEffect(0), E_FAIL);
    EXPECT_EQ(cape->qvPlayEffect(0, -1), S_OK);
    cape.Reset();
    // Five calls and the release. Three of the calls failed and still count.
    EXPECT_EQ(Trace().size(), 6u) << "failing calls are traced too";
}

TEST_F(VirtualCapeTest, TimestampsPrefixTheLinesOnRequest) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_TRACE_TIME", "1");
    // No method is called between creation and release, so the single line also shows that
    // creation itself isn't traced.
    Create().Reset();
    const Lines lines = Trace();
    ASSERT_EQ(lines.size(), 1u);
    const size_t space = lines[0].find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_GT(space, 0u);
    // The first character that isn't a digit is the space, so the whole prefix is a number. The
    // check above rules out an empty prefix.
    EXPECT_EQ(lines[0].find_first_not_of("0123456789"), space);
    EXPECT_EQ(lines[0].substr(space), " Release 0");
}

// Reads the text of the window's child with id 100. The buffer has one character more than the
// text for the NUL that GetWindowTextW writes, and the resize cuts it off again. With no window
// both handles are null and the lengths 0, so the marker text is returned and can't be confused
// with an empty view.
std::wstring StateText() {
    HWND window = FindWindowW(L"VirtualCapeState", nullptr);
    const HWND view = GetDlgItem(window, 100);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(view)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(view, text.data(), static_cast<int>(text.size()))));
    return window ? text : L"(no window)";
}

TEST_F(VirtualCapeTest, WithoutATraceAWindowShowsTheCapeAtWork) {
    // SetUp has set the variable, and a null value removes it. With no trace the window appears by
    // itself; tests that keep the trace must ask for it with VIRTUAL_CAPE_WINDOW.
    SetEnvironmentVariableA("VIRTUAL_CAPE_TRACE", nullptr);
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    EXPECT_EQ(StateText(), L"Cape: not opened yet");
    int32_t status = 0, effect = 0, result = 0;
    cape->qvOpen(&status);
    cape->qvCreateEffect(&effect);
    BSTR path = SysAllocString(L"C:\\effects\\shake.qve");
    cape->qvLoadEffectFromFile(effect, path, &result);
    SysFreeString(path);
    // Setting a level starts the effect: the text says it is playing though qvPlayEffect wasn't
    // called.
    cape->qvSetEffectLevel(effect, 35);
    EXPECT_EQ(StateText(), L"Cape: open\nEffect 1: playing at level 35\nFile: shake.qve");
    cape->qvStopEffect(effect);
    // The level leaves the text with the stop, while the file stays.
    EXPECT_EQ(StateText(), L"Cape: open\nEffect 1: stopped\nFile: shake.qve");
    // A weapon's effect beside it, each effect with its own lines.
    int32_t gun = 0;
    cape->qvCreateEffect(&gun);
    path = SysAllocString(L"C:\\effects\\guns.qve");
    cape->qvLoadEffectFromFile(gun, path, &result);
    SysFreeString(path);
    cape->qvPlayEffect(gun, -1);
    cape->qvSetEffectLevel(gun, 100);
    EXPECT_EQ(StateText(),
              L"Cape: open\nEffect 1: stopped\nFile: shake.qve\nEffect 2: playing at level "
              L"100\nFile: guns.qve");
    // The window lives as long as the cape and must be gone when the last reference is.
    cape.Reset();
    EXPECT_EQ(StateText(), L"(no window)");
    EXPECT_FALSE(std::ifstream(trace_)) << "no trace file without a trace";
}

// The colours down the middle of the bars beside the strips, as the state window's view draws
// itself: a run for each effect whose bar shows a level, the window's and the strips' ground
// left out.
std::vector<COLORREF> BarColours() {
    // The view is drawn into a bitmap in memory, so the result doesn't depend on whether other
    // windows cover it. One column of pixels is then read from top to bottom, and a colour is
    // noted where it begins.
    const HWND view = GetDlgItem(FindWindowW(L"VirtualCapeState", nullptr), 100);
    RECT area{};
    GetClientRect(view, &area);
    const HDC screen = GetDC(view);
    const HDC memory = CreateCompatibleDC(screen);
    // Made from the screen's context because a new memory context holds a monochrome bitmap, and
    // one compatible with that would lose the colours.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // SendMessageW returns after the view has handled the message, so the pixels can be read
    // straight away.
    SendMessageW(view, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const int x = area.right - 14;  // the bars end 8 pixels in from the edge and are 12 wide
    std::vector<COLORREF> runs;
    // Equal to no real pixel colour, so a bar that began in the very first row would count too.
    COLORREF above = CLR_INVALID;
    for (int y = 0; y < area.bottom; ++y) {
        const COLORREF colour = GetPixel(memory, x, y);
        if (colour != above && colour != GetSysColor(COLOR_BTNFACE) && colour != RGB(40, 40, 40)) {
            runs.push_back(colour);
        }
        // Ground colours are remembered as well, so two bars of the same colour with ground
        // between them give two runs, while the pixels of one bar give one.
        above = colour;
    }
    // A bitmap can't be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(view, screen);
    return runs;
}

// The place is in screen coordinates, which lets the tests compare it with the work area and with
// earlier places.
RECT StateWindowPlace() {
    RECT place{};
    GetWindowRect(FindWindowW(L"VirtualCapeState", nullptr), &place);
    return place;
}

// The shake, two guns, the engine and the gear: a row each, the window grown upwards by one
// row for each effect made, and each bar in a colour of its own.
TEST_F(VirtualCapeTest, TheWindowShowsEveryEffectInARowOfItsOwn) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_WINDOW", "1");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    int32_t status = 0, result = 0;
    cape->qvOpen(&status);
    const struct {
        const wchar_t* file;
        int32_t level;
    } effects[] = {{L"shake.qve", 57},
                   {L"guns.qve", 100},
                   {L"guns2.qve", 100},
                   {L"engine.qve", 38},
                   {L"gear.qve", 60}};
    // places[0] is the window before the first effect, and places[n] the window after n of them.
    std::vector<RECT> places = {StateWindowPlace()};
    std::wstring expected = L"Cape: open";
    for (const auto& effect : effects) {
        int32_t handle = 0;
        cape->qvCreateEffect(&handle);
        const std::wstring path = std::wstring(L"C:\\effects\\") + effect.file;
        BSTR bstr = SysAllocString(path.c_str());
        cape->qvLoadEffectFromFile(handle, bstr, &result);
        SysFreeString(bstr);
        cape->qvSetEffectLevel(handle, effect.level);
        places.push_back(StateWindowPlace());
        expected += L"\nEffect " + std::to_wstring(handle) + L": playing at level " +
                    std::to_wstring(effect.level) + L"\nFile: " + effect.file;
    }
    EXPECT_EQ(StateText(), expected);
    // The height of a row is measured from the first growth, not fixed here. If the window went
    // from 100 to 150 pixels, a row is 50 and three effects must give 250.
    const LONG row = (places[1].bottom - places[1].top) - (places[0].bottom - places[0].top);
    // Without a lower bound a window that didn't grow at all would give a row of 0 and pass the
    // loop below.
    EXPECT_GT(row, 30);
    for (size_t n = 1; n < places.size(); ++n) {
        SCOPED_TRACE(std::to_string(n) + " effects");
        EXPECT_EQ(places[n].bottom - places[n].top, places[0].bottom - places[0].top + n * row);
        EXPECT_EQ(places[n].right, places[0].right);  // growing upwards from its corner
        EXPECT_EQ(places[n].bottom, places[0].bottom);
    }
    const std::vector<COLORREF> bars = BarColours();
    // Fatal on a mismatch, because the lines below index all five bars.
    ASSERT_EQ(bars.size(), 5u);
    for (size_t a = 0; a < bars.size(); ++a) {
        for (size_t b = a + 1; b < bars.size(); ++b) {
            EXPECT_NE(bars[a], bars[b]) << "effects " << a + 1 << " and " << b + 1;
        }
    }
    // A stopped effect keeps its row, with an empty bar.
    cape->qvStopEffect(4);
    EXPECT_NE(StateText().find(L"\nEffect 4: stopped\nFile: engine.qve\n"), std::wstring::npos);
    // Handles count from 1, so effect 4 is bars[3]. Its run is missing and the other four keep
    // their colours and order.
    EXPECT_EQ(BarColours(), (std::vector<COLORREF>{bars[0], bars[1], bars[2], bars[4]}));
    // The window doesn't shrink when an effect stops.
    EXPECT_EQ(StateWindowPlace().top, places.back().top);
}

// More effects than fit the screen at the strips' full height (a program that made its
// effects again after the cape came back, say): the strips get shorter and the window stays
// within the work area, every effect's row in it.
TEST_F(VirtualCapeTest, ManyEffectsShareAWindowThatStaysOnTheScreen) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_WINDOW", "1");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    int32_t status = 0;
    cape->qvOpen(&status);
    constexpr int kEffects = 16;
    for (int n = 0; n < kEffects; ++n) {
        int32_t handle = 0;
        cape->qvCreateEffect(&handle);
        // The full level fills the bars, so that each shows in the scanned column even when the
        // strips are short.
        cape->qvSetEffectLevel(handle, 100);
    }
    RECT work{};
    // The work area is the primary screen without the taskbar.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const RECT place = StateWindowPlace();
    EXPECT_GE(place.top, work.top);
    EXPECT_LE(place.bottom, work.bottom);
    // A window that stayed small and dropped rows would also fit the screen, so the height has a
    // lower limit too.
    EXPECT_GT(place.bottom - place.top, (work.bottom - work.top) / 2) << "it still grew";
    const std::wstring text = StateText();
    EXPECT_NE(text.find(L"\nEffect 16: playing at level 100"), std::wstring::npos) << text.size();
    // Counts the runs but doesn't compare their colours, so with this many effects a colour may
    // come back as long as neighbouring bars stay apart.
    EXPECT_EQ(BarColours().size(), static_cast<size_t>(kEffects));
}

// Unplugged for 600 ms from 300 ms after the open: effect calls refused, qvOpen says "not
// connected", and the window says so. Back, an SDK of the first kind takes its old handles
// again; one of the second needs qvOpen again and refuses the old handles for good.
TEST_F(VirtualCapeTest, AnUnpluggedCapeRefusesEffectCallsUntilItIsBack) {
    // 0x8007 marks a Win32 error carried in an HRESULT, and 0x048F is 1167,
    // ERROR_DEVICE_NOT_CONNECTED.
    constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x8007048F);
    // Each mode gets a cape of its own. The pointer's scope ends with the pass, which closes the
    // window before the next one is looked up.
    for (const char* mode : {"resume", "reopen"}) {
        SCOPED_TRACE(mode);
        const bool reopen = std::string(mode) == "reopen";
        SetEnvironmentVariableA("VIRTUAL_CAPE_UNPLUG", "300:600");
        SetEnvironmentVariableA("VIRTUAL_CAPE_UNPLUG_MODE", mode);
        SetEnvironmentVariableA("VIRTUAL_CAPE_WINDOW", "1");
        ComPtr<IQuorvane> cape = Create();
        ASSERT_TRUE(cape);
        int32_t status = -1, effect = 0;
        ASSERT_EQ(cape->qvOpen(&status), S_OK);
        EXPECT_EQ(status, 0);
        cape->qvCreateEffect(&effect);
        EXPECT_EQ(cape->qvSetEffectLevel(effect, 35), S_OK);

        // The cape is away from 300 to 900 ms after the open, so this wakes about 200 ms into the
        // gap and leaves some 400 ms for the calls below.
        Sleep(500);
        EXPECT_EQ(cape->qvSetEffectLevel(effect, 40), kNotConnected);
        EXPECT_EQ(cape->qvPlayEffect(effect, -1), kNotConnected);
        EXPECT_EQ(cape->qvStopEffect(effect), kNotConnected);
        EXPECT_EQ(cape->qvOpen(&status), S_OK);
        // An absent cape is reported through the status while the HRESULT is S_OK, so a caller has
        // to look at both.
        EXPECT_EQ(status, 2);
        // The effect was playing when the cape went, and shows as stopped although the stop call
        // was refused.
        EXPECT_EQ(StateText(), L"Cape: unplugged\nEffect 1: stopped");

        // About 1200 ms after the open, some 300 ms past the return.
        Sleep(700);
        if (!reopen) {
            EXPECT_EQ(cape->qvSetEffectLevel(effect, 45), S_OK);
            EXPECT_EQ(StateText(), L"Cape: open\nEffect 1: playing at level 45");
        } else {
            // The cape is back, but the qvOpen made while it was away doesn't count as opening it
            // again.
            EXPECT_EQ(cape->qvSetEffectLevel(effect, 45), kNotConnected) << "not opened again";
            EXPECT_EQ(cape->qvOpen(&status), S_OK);
            EXPECT_EQ(status, 0);
            // The error changes from "not connected" to a bad handle, which tells a caller to make
            // its effects again, not to wait.
            EXPECT_EQ(cape->qvSetEffectLevel(effect, 45), E_HANDLE) << "an old handle";
            int32_t fresh = 0;
            cape->qvCreateEffect(&fresh);
            EXPECT_EQ(cape->qvSetEffectLevel(fresh, 50), S_OK);
            // Numbering goes on at 2, so the new handle can't be mistaken for the refused one, and
            // the old effect has left the window.
            EXPECT_EQ(StateText(), L"Cape: open\nEffect 2: playing at level 50");
        }
    }
}

TEST_F(VirtualCapeTest, ACapePluggedInLaterAnswersQvOpenOnceItIsThere) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_ABSENT_MS", "400");
    SetEnvironmentVariableA("VIRTUAL_CAPE_WINDOW", "1");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    int32_t status = -1, effect = 0;
    EXPECT_EQ(cape->qvOpen(&status), S_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(StateText(), L"Cape: unplugged");
    EXPECT_EQ(cape->qvCreateEffect(&effect), static_cast<HRESULT>(0x8007048F));
    // Past the 400 ms of absence, with 200 ms to spare.
    Sleep(600);
    EXPECT_EQ(cape->qvOpen(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cape->qvCreateEffect(&effect), S_OK);
    EXPECT_EQ(cape->qvSetEffectLevel(effect, 35), S_OK);
    // The refused creation used up no number: the first effect made is still 1.
    EXPECT_EQ(StateText(), L"Cape: open\nEffect 1: playing at level 35");
}

// What the tests of the program need of an SDK stricter than the default: the modes are
// opt-in, so that every call above answers as it always did.
TEST_F(VirtualCapeTest, AStrictCapeRefusesWhatARealSdkMayRefuse) {
    constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x8007048F);
    // 0x04DF is 1247, ERROR_ALREADY_INITIALIZED, in the same HRESULT form.
    constexpr HRESULT kAlreadyOpen = static_cast<HRESULT>(0x800704DF);
    // Three separate refusals: stopping an effect that isn't playing, using a handle that wasn't
    // given out, and answering the methods traced as unlisted, which return E_NOTIMPL.
    SetEnvironmentVariableA("VIRTUAL_CAPE_REFUSE", "idle-stop,unknown-handle,unlisted");
    SetEnvironmentVariableA("VIRTUAL_CAPE_UNPLUG", "300:600");
    SetEnvironmentVariableA("VIRTUAL_CAPE_UNPLUG_MODE", "strict");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    int32_t status = -1, effect = 0, level = 0, result = 0;
    ASSERT_EQ(cape->qvOpen(&status), S_OK);
    ASSERT_EQ(cape->qvCreateEffect(&effect), S_OK);
    EXPECT_EQ(cape->qvStopEffect(effect), E_FAIL) << "not playing";
    EXPECT_EQ(cape->qvSetEffectLevel(effect, 35), S_OK);
    EXPECT_EQ(cape->qvStopEffect(effect), S_OK) << "playing";
    EXPECT_EQ(cape->qvSetEffectLevel(0, 35), E_HANDLE) << "never given";
    // Handles are given in rising order, so the next number hasn't been given out yet.
    EXPECT_EQ(cape->qvPlayEffect(effect + 1, -1), E_HANDLE) << "never given";
    EXPECT_EQ(cape->qvGetEffectLevel(effect, &level), E_NOTIMPL);
    EXPECT_EQ(cape->qvDeleteEffect(effect), E_NOTIMPL);

    // Unplugged and back: qvOpen is refused until qvClose, then the old handle for good.
    Sleep(500);
    EXPECT_EQ(cape->qvSetEffectLevel(effect, 40), kNotConnected);
    EXPECT_EQ(cape->qvOpen(&status), kAlreadyOpen);
    // Unlike the other modes, this one fails the call itself, yet the status is still written.
    EXPECT_EQ(status, 2);
    Sleep(600);
    // About 1100 ms after the open the cape is back, so what stands in the way now is the missing
    // qvClose.
    EXPECT_EQ(cape->qvOpen(&status), kAlreadyOpen);
    EXPECT_EQ(cape->qvSetEffectLevel(effect, 40), kNotConnected) << "not opened again";
    EXPECT_EQ(cape->qvClose(), S_OK);
    EXPECT_EQ(cape->qvOpen(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cape->qvSetEffectLevel(effect, 40), E_HANDLE) << "an old handle";
    int32_t fresh = 0;
    ASSERT_EQ(cape->qvCreateEffect(&fresh), S_OK);
    BSTR path = SysAllocString(L"C:\\shake.qve");
    EXPECT_EQ(cape->qvLoadEffectFromFile(fresh, path, &result), S_OK);
    SysFreeString(path);
    EXPECT_EQ(cape->qvSetEffectLevel(fresh, 45), S_OK);
    cape.Reset();
    const Lines trace = Trace();
    // Seven traced calls come before these two: the open, the creation, two stops, two level calls
    // and a play. The refused ones among them count, so a call added above moves these positions.
    EXPECT_EQ(Lines(trace.begin() + 7, trace.begin() + 9), (Lines{"Unlisted 28", "Unlisted 8"}))
        << "each unlisted position traced by its number";
}

// What the state window draws: each effect's state, and its level over the last seconds as
// points of change, pruned as they leave the strip.
TEST(VirtualCapeState, EachEffectKeepsItsStateAndTheLastSecondsOfItsLevel) {
    using virtual_cape::CapeState;
    using virtual_cape::kHistoryMs;
    using Points = std::vector<CapeState::Point>;
    // The moments are passed in as milliseconds, so this test moves its own clock and needs no
    // cape, window or waiting.
    CapeState state;
    state.SetConnection(CapeState::Connection::kOpen, 0);
    state.EffectOf(1).file = L"C:\\effects\\demo.qve";
    state.EffectOf(2).file = L"C:\\effects\\guns.qve";
    state.SetLevel(1, 35, 1000);
    state.SetLevel(1, 72, 1050);
    // A burst of fire: played, its level set in the same millisecond, stopped half a second on.
    state.SetPlaying(2, true, 1100);
    // Replaces the point that SetPlaying made in the same millisecond, so the strip has a single
    // point at 1100, with level 100.
    state.SetLevel(2, 100, 1100);
    state.SetPlaying(2, false, 1600);
    EXPECT_EQ(state.Text(),
              L"Cape: open\nEffect 1: playing at level 72\nFile: demo.qve\nEffect 2: stopped\n"
              L"File: guns.qve");

    // A strip begins with a point at its left edge that carries the level in force there. At 1300
    // + kHistoryMs the edge is 1300; the change at 1100 has left, but its level still holds, so
    // the strip is {1300, 100}, {1600, 0}. An edge before the first change gets level 0.
    const struct Case {
        long long nowMs;
        int32_t handle;
        Points strip;
    } cases[] = {
        {2000, 1, {{2000 - kHistoryMs, 0}, {1000, 35}, {1050, 72}}},
        {2000, 2, {{2000 - kHistoryMs, 0}, {1100, 100}, {1600, 0}}},
        // Scrolling out: the strip starts with the level given at its start.
        {1300 + kHistoryMs, 2, {{1300, 100}, {1600, 0}}},
        {1700 + kHistoryMs, 2, {{1700, 0}}},
        {1700 + kHistoryMs, 1, {{1700, 72}}},
        // Nothing after the moment asked for.
        {1020, 1, {{1020 - kHistoryMs, 0}, {1000, 35}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.handle) + " at " + std::to_string(c.nowMs));
        EXPECT_EQ(state.Strip(state.Effects().at(c.handle), c.nowMs), c.strip);
    }

    // The strips move while something plays, and after that until its stretch has left them.
    EXPECT_TRUE(state.Moving(1700 + kHistoryMs));
    state.SetPlaying(1, false, 2000);
    const auto& history = state.Effects().at(1).history;
    // The history holds the changes alone, without the edge point that Strip adds. Asking above
    // for strips of later moments has removed nothing from it.
    EXPECT_EQ(Points(history.begin(), history.end()), (Points{{1000, 35}, {1050, 72}, {2000, 0}}));
    // The edge is at 1999, so one last millisecond at level 72 is still in view. One millisecond
    // later the edge meets the stop and nothing is left to move.
    EXPECT_TRUE(state.Moving(1999 + kHistoryMs));
    EXPECT_FALSE(state.Moving(2000 + kHistoryMs));

    // A level set twenty times a second for a minute keeps only the strip's points.
    for (long long ms = 10000; ms < 70000; ms += 50) {
        // The level alternates, 40 at 10000 and 60 at 10050, so each call is a real change and
        // adds a point.
        state.SetLevel(1, ms % 100 == 0 ? 40 : 60, ms);
    }
    // One point for each 50 ms of the strip and one for the level at its edge. Unpruned, the
    // loop's 1200 changes would all be here.
    EXPECT_LE(state.Effects().at(1).history.size(), static_cast<size_t>(kHistoryMs / 50 + 1));
    // The loop's last call is at 69950. With kHistoryMs a multiple of 100 the edge also falls on a
    // moment ending in 50, where the level was 60; another length can change the expected level.
    EXPECT_EQ(state.Strip(state.Effects().at(1), 69950).front(),
              (CapeState::Point{69950 - kHistoryMs, 60}));
    state.Delete(2);
    state.SetConnection(CapeState::Connection::kClosed, 0);
    // Effect 1 is still playing from the loop. StopAll stops it but keeps its entry and file,
    // where Delete removed effect 2 altogether.
    state.StopAll(70000);
    EXPECT_EQ(state.Text(), L"Cape: closed\nEffect 1: stopped\nFile: demo.qve");
}

// A window of this thread that a message is posted to: its handler makes a cape call of its
// own, whose trace line shows when the message was handled.
struct Receiver {
    // A plain pointer that takes no reference, so the release in the test still brings the count
    // to 0. It must be set before the message is posted.
    IQuorvane* cape = nullptr;
    bool handled = false;
    HWND hwnd = nullptr;

    Receiver() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"VirtualCapeTestReceiver";
        RegisterClassW(&windowClass);
        // A message-only window isn't shown, but it takes posted messages from this thread's queue
        // like any other.
        hwnd = CreateWindowExW(0, windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, windowClass.hInstance, nullptr);
        // The window keeps a pointer to this object, so the object must stay where it is until the
        // destructor has destroyed the window.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() { DestroyWindow(hwnd); }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<Receiver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Messages sent during CreateWindowExW arrive before the pointer is stored and find it
        // null, so they get the default handling.
        if (message != WM_APP || !self) {
            return DefWindowProcW(hwnd, message, wParam, lParam);
        }
        self->handled = true;
        int32_t level = 0;
        // The line this call traces stands after that of the effect call during which it runs.
        self->cape->qvGetEffectLevel(7, &level);
        return 0;
    }
};

TEST_F(VirtualCapeTest, APumpingEffectCallHandlesPostedMessagesBeforeItReturns) {
    Receiver receiver;
    ASSERT_TRUE(receiver.hwnd);
    struct Case {
        const char* pumpMs;
        std::function<HRESULT(IQuorvane&)> call;
        Lines trace;
    } const cases[] = {
        {"6",
         [](IQuorvane& c) { return c.qvPlayEffect(7, -1); },
         {"qvPlayEffect 7 -1", "qvGetEffectLevel 7", "Release 0"}},
        {"6",
         [](IQuorvane& c) { return c.qvStopEffect(7); },
         {"qvStopEffect 7", "qvGetEffectLevel 7", "Release 0"}},
        {"6",
         [](IQuorvane& c) { return c.qvSetEffectLevel(7, 35); },
         {"qvSetEffectLevel 7 35", "qvGetEffectLevel 7", "Release 0"}},
        // Without the variable the call returns at once: the message is still queued.
        {nullptr,
         [](IQuorvane& c) { return c.qvSetEffectLevel(7, 35); },
         {"qvSetEffectLevel 7 35", "Release 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace.front());
        // SetUp doesn't run between cases, and each case compares the whole trace.
        DeleteFileA(trace_.c_str());
        // A null value removes the variable, which makes the last case the one without pumping.
        SetEnvironmentVariableA("VIRTUAL_CAPE_PUMP_MS", c.pumpMs);
        ComPtr<IQuorvane> cape = Create();
        ASSERT_TRUE(cape);
        receiver.cape = cape.Get();
        receiver.handled = false;
        // Posted to this thread, the message waits until something on the thread pumps. The test
        // doesn't before the call, so the cape alone can have it handled.
        ASSERT_TRUE(PostMessageW(receiver.hwnd, WM_APP, 0, 0));
        EXPECT_EQ(c.call(*cape.Get()), S_OK);
        EXPECT_EQ(receiver.handled, c.pumpMs != nullptr);
        MSG left;
        // Takes out a message still queued without dispatching it, so the handler doesn't run late
        // and the next case starts with an empty queue.
        while (PeekMessageW(&left, receiver.hwnd, 0, 0, PM_REMOVE)) {
        }
        cape.Reset();
        EXPECT_EQ(Trace(), c.trace);
    }
}

TEST_F(VirtualCapeTest, AQuitMetWhilePumpingIsLeftForTheCallersLoop) {
    SetEnvironmentVariableA("VIRTUAL_CAPE_PUMP_MS", "6");
    ComPtr<IQuorvane> cape = Create();
    ASSERT_TRUE(cape);
    // A pump that took the quit message and kept it would leave the program's own loop running for
    // good.
    PostQuitMessage(3);
    EXPECT_EQ(cape->qvStopEffect(7), S_OK);
    MSG quit{};
    // Looks for the quit message alone, with no window given since it belongs to none. Removing it
    // keeps it from ending a later message loop on this thread.
    ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 3u);
}

// The registration: the class names this DLL, an apartment-model in-process server.
std::wstring RegisteredValue(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    // The size is in bytes and leaves out the last character, so the zero-filled buffer stays
    // terminated.
    DWORD size = sizeof value - sizeof(wchar_t);
    // A null name reads the key's default value, the server's path. HKEY_CLASSES_ROOT merges the
    // user's and the machine's classes, so it doesn't matter here which of them the DLL writes to.
    RegGetValueW(HKEY_CLASSES_ROOT,
                 L"CLSID\\{22420DBA-2927-4D71-B6B8-028982A62B72}\\InprocServer32", name,
                 RRF_RT_REG_SZ, nullptr, value, &size);
    return value;
}

// Calls the DLL's two entry points directly and changes the real registry, so a run cut short can
// leave the other path registered.
TEST(VirtualCapeRegistration, UnregisteringLeavesAnotherServerAlone) {
    wchar_t dll[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"VIRTUAL_CAPE_DLL", dll, MAX_PATH), 0u);
    HMODULE server = LoadLibraryW(dll);
    ASSERT_TRUE(server);
    using Entry = HRESULT(STDAPICALLTYPE*)();
    const auto registerServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    const auto unregisterServer = reinterpret_cast<Entry>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllUnregisterServer")));
    ASSERT_TRUE(registerServer && unregisterServer);

    ASSERT_EQ(registerServer(), S_OK);
    wchar_t loaded[MAX_PATH] = {};
    // The path as the loader knows it, which the variable may spell differently, is what the
    // registration is compared with.
    GetModuleFileNameW(server, loaded, MAX_PATH);
    EXPECT_EQ(RegisteredValue(nullptr), loaded);
    EXPECT_EQ(RegisteredValue(L"ThreadingModel"), L"Apartment");

    // A real SDK installed over it keeps its registration.
    const wchar_t other[] = L"C:\\Program Files\\Cape\\RealSdk.dll";
    // The size is in bytes and includes the closing NUL, as a REG_SZ value requires.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT,
                              L"CLSID\\{22420DBA-2927-4D71-B6B8-028982A62B72}\\InprocServer32",
                              nullptr, REG_SZ, other, sizeof other),
              ERROR_SUCCESS);
    // Leaving another server's entry in place still counts as success.
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(RegisteredValue(nullptr), other);

    // Registering takes the entry over from the other path. The unregistering that follows then
    // finds its own path and does remove it.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_EQ(RegisteredValue(nullptr), L"");
    EXPECT_EQ(registerServer(), S_OK) << "registered again for the tests after this one";
    // The two function pointers point into the DLL, so it is freed after their last use.
    FreeLibrary(server);
}

}  // namespace
}  // namespace tremblet
