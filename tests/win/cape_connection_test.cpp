// The cape connection against the virtual cape, created through COM as the program creates
// the real one. The virtual cape writes every call it receives to a trace file.
#include "cape/CapeConnection.h"

#include <windows.h>

#include <fstream>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AppError.h"
#include "platform/ComLibrary.h"
#include "tests/win/FileLines.h"
#include "tests/win/VirtualCapeEnvironment.h"

namespace tremblet {
namespace {

using testing::LastLine;
using testing::Lines;
using testing::ReadLines;

// Expected twice for one failed open, in the log and then in a dialog. A negative qvOpen result
// brings it up, whatever the status says.
constexpr const char* kOpenFailed = "Ошибка при программном открытии вибронакидки";
// Expected for the statuses without a text of their own, here 1, 5 and -1; 2, 3 and 4 each name
// their cause.
constexpr const char* kUnknownError = "Не удалось открыть накидку:   Неизвестная ошибка.";
// C:\Полёты\тряска.qve: 20 characters, and the NUL the string's length counts.
constexpr const char* kLoadCall = "qvLoadEffectFromFile 1 21 C:\\Полёты\\тряска.qve";

// What the window shows, in order, each line marked with where it went.
class RecordingView final : public CapeConnectionView {
public:
    // One list for all three outlets, so a comparison also checks the order between log lines and
    // boxes.
    Lines shown;

    void AppendLog(std::string_view text) override { Add("log: ", text); }
    void ShowErrorDialog(std::string_view text) override { Add("error dialog: ", text); }
    void ShowMessage(std::string_view text) override { Add("message: ", text); }

private:
    void Add(const char* where, std::string_view text) {
        shown.push_back(where + std::string(text));
    }
};

// Each test starts from the state Fresh leaves. Tests that loop over cases call Fresh again per
// case and set the cape's variables only after it.
class CapeConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the Cyrillic path and
        // texts are not compared under another ANSI code page.
        ASSERT_EQ(GetACP(), 1251u) << "the test runs under a Russian locale";
        Fresh();
    }

    void TearDown() override { DeleteFileA(trace_.c_str()); }

    // A clean cape behaviour, trace, window and view for the next case.
    void Fresh() {
        // Deletes the previous case's trace, so it has to run while trace_ still holds the old
        // name. On the first call the name is empty and the ignored result hides that nothing was
        // deleted.
        TearDown();
        // Drops the cape reference if the last case kept one, as the WeaponEffects cases do,
        // before the next trace file is named.
        connection_ = CapeConnection{};
        view_.shown.clear();
        testing::ClearVirtualCapeVariables();
        char folder[MAX_PATH];
        // The returned folder ends in a backslash, so the file name can be appended directly.
        GetTempPathA(MAX_PATH, folder);
        // Counts through all tests of the process. With the process ID in the name, neither a
        // later case nor a test process running at the same time shares a trace file.
        static int run = 0;
        trace_ = std::string(folder) + "cape-connection-" + std::to_string(GetCurrentProcessId()) +
                 "-" + std::to_string(++run) + ".txt";
        SetEnvironmentVariableA("VIRTUAL_CAPE_TRACE", trace_.c_str());
        shakeFile_ = L"C:\\Полёты\\тряска.qve";
    }

    static void Set(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

    // Start-up's connection, then exit's close and the release of the reference.
    void ConnectAndClose() {
        // Kept in the fixture so that a test can still check effect, effectCreated and
        // closeRequested after the close; only the cape reference is reset below.
        connection_ = ConnectCape(shakeFile_, view_);
        // CloseCape gets a plain pointer and the reference stays in connection_. The reset must
        // follow, which is why the traces end in qvClose and then Release 0.
        CloseCape(connection_.cape.get(), view_);
        connection_.cape.reset();
    }

    // Reads the file anew at each call, so a test can look at the trace between two steps.
    Lines Trace() const { return ReadLines(trace_); }

    // Declared before connection_ and therefore destroyed after it: a cape reference still held at
    // the end of a test is released while COM is initialised.
    ComLibrary com_;
    std::wstring shakeFile_;
    CapeConnection connection_;
    RecordingView view_;
    std::string trace_;
};

TEST_F(CapeConnectionTest, OpensTheCapeAndLoadsTheEffectFromTheWholePath) {
    Set("VIRTUAL_CAPE_EFFECT", "1");
    connection_ = ConnectCape(shakeFile_, view_);

    ASSERT_TRUE(connection_.cape);
    EXPECT_EQ(connection_.effect, 1);
    EXPECT_FALSE(connection_.closeRequested);
    EXPECT_EQ(view_.shown, Lines{"log: SDK ver: 100"});
    // The extra parentheses keep the macro from splitting the braced list at its commas; the
    // one-element list above has none.
    EXPECT_EQ(Trace(), (Lines{"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall}));

    CloseCape(connection_.cape.get(), view_);
    // Checked before the reset, while the reference is still held, to show that closing does not
    // itself release the cape.
    EXPECT_EQ(LastLine(Trace()), "qvClose");
    connection_.cape.reset();
    EXPECT_EQ(LastLine(Trace()), "Release 0") << "the last reference is gone";
    // Still only the version line: a close that succeeds shows nothing.
    EXPECT_EQ(view_.shown.size(), 1u);
}

// Two values steer the outcome. The sign of qvOpen's result decides the open-failed texts and
// closeRequested; the status alone decides whether the version, create and load steps follow. So
// 0x80004005 with status 0 reports a failure and yet loads the effect.
TEST_F(CapeConnectionTest, OpenOutcomes) {
    const Lines opened = {"qvOpen",  "qvGetVersion", "qvCreateEffect",
                          kLoadCall, "qvClose",      "Release 0"};
    // A cape whose status stopped the start is still closed and released at exit.
    const Lines notOpened = {"qvOpen", "qvClose", "Release 0"};
    struct Case {
        const char* openResult;
        const char* status;
        Lines shown;
        Lines trace;
        bool closeRequested;
    };
    const Case cases[] = {
        {"0x80004005",
         "3",
         {std::string("log: ") + kOpenFailed, std::string("error dialog: ") + kOpenFailed,
          "error dialog: Не удалось открыть накидку:   Проблема с таймером вибронакидки."},
         notOpened,
         true},
        // A failed open that leaves the status at 0 still goes through every later step.
        {"0x80004005",
         "0",
         {std::string("log: ") + kOpenFailed, std::string("error dialog: ") + kOpenFailed,
          "log: SDK ver: 100"},
         opened,
         true},
        {"0",
         "2",
         {"error dialog: Не удалось открыть накидку:   Контроллер не подключен."},
         notOpened,
         false},
        {"0",
         "4",
         {"error dialog: Не удалось открыть накидку:   Неподдерживаемая версия протокола "
          "накидки."},
         notOpened,
         false},
        {"0", "1", {std::string("error dialog: ") + kUnknownError}, notOpened, false},
        {"0", "5", {std::string("error dialog: ") + kUnknownError}, notOpened, false},
        {"0", "-1", {std::string("error dialog: ") + kUnknownError}, notOpened, false},
        // Only the sign of the result counts.
        {"1", "0", {"log: SDK ver: 100"}, opened, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("result ") + c.openResult + ", status " + c.status);
        Fresh();
        Set("VIRTUAL_CAPE_OPEN_RESULT", c.openResult);
        Set("VIRTUAL_CAPE_STATUS", c.status);
        ConnectAndClose();
        EXPECT_EQ(view_.shown, c.shown);
        EXPECT_EQ(Trace(), c.trace);
        EXPECT_EQ(connection_.closeRequested, c.closeRequested);
        // A cape not connected is looked for later, under the keeper's handle until then.
        const bool awaited = std::string(c.status) == "2" && !c.closeRequested;
        // Result 0 with status 2 expects -1, the keeper's handle; result 0 with status 4 expects
        // 0, as nothing is awaited. A full open expects 1, the cape's own handle.
        EXPECT_EQ(connection_.effect, c.trace == opened ? 1 : awaited ? -1 : 0);
        EXPECT_EQ(connection_.effectCreated, c.trace == opened || awaited);
    }
}

// Versions from 1 to 99 are put after "0." without padding, so 7 reads 0.7 and not 0.07; from 100
// on the number stands alone. 4294967295 would print as -1 if the value were treated as signed.
TEST_F(CapeConnectionTest, VersionLine) {
    const struct {
        const char* version;
        const char* line;
    } cases[] = {
        {"7", "SDK ver: 0.7"},    {"99", "SDK ver: 0.99"},
        {"100", "SDK ver: 100"},  {"4294967295", "SDK ver: 4294967295"},
        {"none", "SDK ver: 0.0"}, {"0", "SDK ver: 0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Fresh();
        Set("VIRTUAL_CAPE_VERSION", c.version);
        ConnectAndClose();
        EXPECT_EQ(view_.shown, Lines{std::string("log: ") + c.line});
    }
}

TEST_F(CapeConnectionTest, FailedCallsAfterTheOpen) {
    struct Case {
        const char* failing;
        Lines shown;
        Lines trace;
        // The handle expected after the close. It is 0 only where creation failed, which also
        // skips the load; a failed load keeps handle 1.
        int32_t effect;
    };
    const Case cases[] = {
        // The version call's result is not looked at; it wrote nothing.
        {"qvGetVersion",
         {"log: SDK ver: 0.0"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvClose", "Release 0"},
         1},
        {"qvCreateEffect",
         {"log: SDK ver: 100", "message: Failed qvCreateEffect"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", "qvClose", "Release 0"},
         0},
        {"qvLoadEffectFromFile",
         {"log: SDK ver: 100", "message: Failed qvLoadEffectFromFile [0x80004005]."},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvClose", "Release 0"},
         1},
        // Shutdown goes on: the reference is still released.
        {"qvClose",
         {"log: SDK ver: 100", "message: Failed qvClose"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvClose", "Release 0"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        Fresh();
        Set("VIRTUAL_CAPE_FAIL", c.failing);
        ConnectAndClose();
        EXPECT_EQ(view_.shown, c.shown);
        EXPECT_EQ(Trace(), c.trace);
        EXPECT_EQ(connection_.effect, c.effect);
        // Only a created effect is the shake's: a failed creation's handle may be a gun's.
        EXPECT_EQ(connection_.effectCreated, std::string_view(c.failing) != "qvCreateEffect");
        // Unlike a failed qvOpen, no later failure asks the program to close.
        EXPECT_FALSE(connection_.closeRequested);
    }
}

// The weapons' effects come after the shake effect's steps and only where they run; a
// weapon's failure is a log line, never a box, and turns that weapon off.
TEST_F(CapeConnectionTest, WeaponEffects) {
    const std::array<std::optional<std::wstring>, kWeaponCount> both = {L"C:\\g0.qve",
                                                                        L"C:\\g1.qve"};
    // Handles follow the order of creation, not the weapon's number. With weapon 0 left out,
    // weapon 1 gets 2 instead of 3, so load1 does not fit that case and its load line is written
    // out.
    const std::array<std::optional<std::wstring>, kWeaponCount> second = {std::nullopt,
                                                                          L"C:\\g1.qve"};
    // 10 is the 9 characters of the path plus the NUL.
    const std::string load0 = "qvLoadEffectFromFile 2 10 C:\\g0.qve";
    const std::string load1 = "qvLoadEffectFromFile 3 10 C:\\g1.qve";
    struct Case {
        const char* name;
        std::array<std::optional<std::wstring>, kWeaponCount> files;
        const char* failing;
        const char* status;
        Lines shown;
        Lines trace;
        // Empty for a weapon without a file and for one turned off by a failure.
        std::array<std::optional<int32_t>, kWeaponCount> effects;
    };
    const Case cases[] = {
        {"both",
         both,
         "",
         "0",
         {"log: SDK ver: 100"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvCreateEffect", load0,
          "qvCreateEffect", load1},
         {2, 3}},
        {"weapon 1 alone",
         second,
         "",
         "0",
         {"log: SDK ver: 100"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvCreateEffect",
          "qvLoadEffectFromFile 2 10 C:\\g1.qve"},
         {std::nullopt, 2}},
        {"creation fails",
         both,
         "qvCreateEffect",
         "0",
         {"log: SDK ver: 100", "message: Failed qvCreateEffect",
          "log: Weapon 0 off (Weapon0Eff): qvCreateEffect 0x80004005",
          "log: Weapon 1 off (Weapon1Eff): qvCreateEffect 0x80004005"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", "qvCreateEffect", "qvCreateEffect"},
         {std::nullopt, std::nullopt}},
        {"loading fails",
         both,
         "qvLoadEffectFromFile",
         "0",
         {"log: SDK ver: 100", "message: Failed qvLoadEffectFromFile [0x80004005].",
          "log: Weapon 0 off (Weapon0Eff): qvLoadEffectFromFile 0x80004005",
          "log: Weapon 1 off (Weapon1Eff): qvLoadEffectFromFile 0x80004005"},
         {"qvOpen", "qvGetVersion", "qvCreateEffect", kLoadCall, "qvCreateEffect", load0,
          "qvCreateEffect", load1},
         {std::nullopt, std::nullopt}},
        // Looked for later: the keeper's handles until the cape is there.
        {"not connected: no weapon steps yet",
         both,
         "",
         "2",
         {"error dialog: Не удалось открыть накидку:   Контроллер не подключен."},
         {"qvOpen"},
         {-2, -3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Set("VIRTUAL_CAPE_FAIL", c.failing);
        Set("VIRTUAL_CAPE_STATUS", c.status);
        // The cape is not closed here, so the traces end with the last start-up step.
        connection_ = ConnectCape(shakeFile_, view_, c.files);
        EXPECT_EQ(view_.shown, c.shown);
        EXPECT_EQ(Trace(), c.trace);
        // After a failed load a weapon's handle is given up, although creation had succeeded; the
        // shake effect keeps its handle in the same situation.
        EXPECT_EQ(connection_.weaponEffects, c.effects);
    }
}

TEST_F(CapeConnectionTest, ClassNotRegistered) {
    // {5B1F0C53-2B4E-4C8A-9D7E-3F6A1B2C4D5E}: registered by nobody.
    const CLSID unknown = {
        0x5B1F0C53, 0x2B4E, 0x4C8A, {0x9D, 0x7E, 0x3F, 0x6A, 0x1B, 0x2C, 0x4D, 0x5E}};
    try {
        // The call throws before the assignment, so connection_ keeps the empty value from Fresh,
        // which the checks after the catch rely on.
        connection_ = ConnectCape(shakeFile_, view_, {}, unknown);
        FAIL() << "no error raised";
    } catch (const AppError& error) {
        // 80040154 is REGDB_E_CLASSNOTREG, in the form OleErrorText gives where the system has no
        // text for the code.
        EXPECT_STREQ(error.what(), "OLE error 80040154");
    }
    EXPECT_FALSE(connection_.cape);
    EXPECT_FALSE(connection_.closeRequested);
    // The pointer is null here; closing without a cape has to return quietly and show nothing.
    CloseCape(connection_.cape.get(), view_);
    EXPECT_TRUE(view_.shown.empty());
}

}  // namespace
}  // namespace tremblet
