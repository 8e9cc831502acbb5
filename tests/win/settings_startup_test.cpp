// The settings steps of start-up against real files in a temporary folder, with the real
// file chooser answered from a second thread.
#include "app/StartupSettings.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/SettingsPaths.h"
#include "app/mrzUtils.h"
#include "platform/AppError.h"
#include "settings_test_files.h"

namespace tremblet {
namespace {

using testing::CurrentFolder;
using testing::CurrentFolderPath;
using testing::LastWriteTime;
using testing::LockedFolder;
using testing::PathExists;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Answers the file chooser the way a user would: finds the dialog among this process's
// windows, then cancels it, or types a name into its file-name field and confirms.
class ChooserDriver {
public:
    // With no name the chooser is cancelled.
    explicit ChooserDriver(std::optional<AnsiString> typedName = std::nullopt)
        : typedName_(std::move(typedName)), thread_([this] { Watch(); }) {}
    ~ChooserDriver() { Finish(); }
    ChooserDriver(const ChooserDriver&) = delete;
    ChooserDriver& operator=(const ChooserDriver&) = delete;

    // Stops watching. True when a chooser came and was answered.
    bool Finish() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return answered_;
    }

private:
    static constexpr int kFileNameField = 0x47C;

    static BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char className[16] = {};
        GetClassNameA(window, className, sizeof className);
        if (process == GetCurrentProcessId() && std::string(className) == "#32770" &&
            IsWindowVisible(window)) {
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        }
        return TRUE;
    }

    // The field is an Edit inside a ComboBox inside the ComboBoxEx32 of that ID.
    static HWND FileNameEdit(HWND dialog) {
        HWND comboEx = GetDlgItem(dialog, kFileNameField);
        HWND combo = comboEx ? FindWindowExA(comboEx, nullptr, "ComboBox", nullptr) : nullptr;
        return combo ? FindWindowExA(combo, nullptr, "Edit", nullptr) : nullptr;
    }

    bool Answer(HWND dialog) {
        if (!typedName_) {
            return PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        HWND edit = FileNameEdit(dialog);
        if (!edit) {
            return false;
        }
        SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typedName_->c_str()));
        return PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }

    void Watch() {
        while (!stop_) {
            HWND dialog = nullptr;
            EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&dialog));
            if (dialog && Answer(dialog)) {
                answered_ = true;
                return;
            }
            Sleep(10);
        }
    }

    std::optional<AnsiString> typedName_;
    std::atomic<bool> stop_ = false;
    bool answered_ = false;  // read only after the join
    std::thread thread_;     // last, so that it starts after the members it uses
};

// The lines of an INI text, compared the way the profile functions may rewrite them: Wine
// drops blank lines and the blanks at the ends of a line and around its first "=";
// Windows keeps every byte.
std::vector<std::string> ProfileLines(const std::string& text) {
    constexpr const char* kBlanks = " \t\r";
    const auto trimmed = [&](std::string part) {
        part.erase(0, part.find_first_not_of(kBlanks));
        part.erase(part.find_last_not_of(kBlanks) + 1);
        return part;
    };
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const size_t equals = line.find('=');
        if (!line.starts_with('[') && equals != std::string::npos) {
            line = trimmed(line.substr(0, equals)) + "=" + trimmed(line.substr(equals + 1));
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool HasOnlyCrLfLineEnds(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
    }
    return text.ends_with("\r\n");
}

// A simulator's conf.ini as users have it, [DeviceLink] in the middle; the host and port
// lines go in as given.
std::string GameConfIni(const std::string& hostLine, const std::string& portLine) {
    return "; Flight simulator settings. Close the game before you edit them.\r\n"
           "[window]\r\n"
           "width=1280\r\n"
           "height=1024\r\n"
           "ColourBits=32\r\n"
           "FullScreen=1\r\n"
           "\r\n"
           "[GLPROVIDER]\r\n"
           "GL=Opengl32.dll\r\n"
           "\r\n"
           "[NET]\r\n"
           "speed=5000\r\n"
           "localPort=21000\r\n"
           "remoteHost=\r\n"
           "; the name other pilots see = your call sign\r\n"
           "serverName=\xcf\xe8\xeb\xee\xf2\xfb \xd1\xe5\xe2\xe5\xf0\xe0\r\n"
           "\r\n"
           "[MaxLag]\r\n"
           "farMaxLagTime=10.0\r\n"
           "nearMaxLagTime = 2.0\r\n"
           "\r\n"
           "[DeviceLink]\r\n"
           "; where the game answers DeviceLink requests\r\n"
           ";host=10.0.0.1\r\n"
           ";port=21100\r\n" +
           hostLine + "\r\n" + "IPS=127.0.0.1 192.168.0.10\r\n" + portLine +
           "\r\n"
           "[rts]\r\n"
           "mouseUse=1\r\n"
           "joyUse=1\r\n"
           "MaxFPS=60.0\r\n"
           "\r\n"
           "[HotKey gunner]\r\n"
           "Ctrl F1=fire\r\n"
           "  MouseLeft   =   fire\r\n"
           "\r\n"
           "[sound]\r\n"
           "SoundUse=1\r\n"
           "Engine=DirectX\r\n"
           "MusicVolume=0.4\r\n"
           "; end of file\r\n";
}

// Deletes a file that the test may leave behind outside its temporary folder.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(AnsiString path) : path_(std::move(path)) {}
    ~RemovedAtEnd() { DeleteFileA(path_.c_str()); }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    AnsiString path_;
};

class StartupSettingsTest : public ::testing::Test {
protected:
    // Step "DeviceLink address" with the chooser answered by a driver (cancelled when
    // typedName is empty). True when the chooser was shown.
    bool SetUpAddress(const AnsiString& confPath,
                      std::optional<AnsiString> typedName = std::nullopt) {
        ChooserDriver driver(std::move(typedName));
        address = SetUpDeviceLinkAddress(settings, confPath, chooser, nullptr);
        return driver.Finish();
    }

    // No conf.ini: the client keeps its own address.
    void ExpectNoAddress() const { EXPECT_FALSE(address.has_value()); }

    TempFolder folder;
    AnsiString exe = folder / "qvDevLink.exe";
    IniFile settings{folder / "qvDevLink.ini"};
    std::optional<DeviceLinkAddress> address;
    OpenDialog chooser;
};

TEST_F(StartupSettingsTest, NoArgumentAndNoSettingsFileCreateNothing) {
    {
        const ProgramSettingsModule module(ProgramSettingsPath("", exe));
        EXPECT_THROW(ProgramSettingsModule another("other.ini"), std::logic_error);
        EXPECT_EQ(ProgramSettings().Path(), folder / "qvDevLink.ini");

        const StartupPaths paths = ResolveSettingsPaths(ProgramSettings(), exe);
        EXPECT_EQ(paths.confPath, folder / "conf.ini");
        EXPECT_EQ(paths.shakeFile, folder.Path());
        EXPECT_FALSE(FileExists(paths.shakeFile));
    }
    EXPECT_THROW(ProgramSettings(), std::logic_error);
    EXPECT_TRUE(std::filesystem::is_empty(AnsiToWide(folder.Path())));
}

TEST_F(StartupSettingsTest, ShakeEffWithoutAFolderIsLookedForBesideTheExecutable) {
    const struct {
        const char* value;
        AnsiString expected;
    } rows[] = {
        {"shake.ifr", folder / "shake.ifr"},
        {"fx/shake.ifr", folder / "fx/shake.ifr"},
        {"", folder.Path()},
        {"fx\\shake.ifr", "fx\\shake.ifr"},
        {"..\\fx\\shake.ifr", "..\\fx\\shake.ifr"},
        {"D:shake.ifr", "D:shake.ifr"},
        {"C:\\IL-2\\fx\\shake.ifr", "C:\\IL-2\\fx\\shake.ifr"},
    };
    // A file of the bare name in the current folder must not win.
    const TempFolder elsewhere;
    WriteBytes(elsewhere / "shake.ifr", "effect");
    const CurrentFolder current(elsewhere.Path());
    for (const auto& row : rows) {
        settings.WriteString("Main", "ShakeEff", row.value);
        EXPECT_EQ(ResolveSettingsPaths(settings, exe).shakeFile, row.expected) << row.value;
    }
}

TEST_F(StartupSettingsTest, ConfIniNamingNoExistingFileFallsBackBesideTheExecutable) {
    const TempFolder game;
    WriteBytes(game / "conf.ini", "[DeviceLink]\r\n");
    WriteBytes(game / "vanished.ini", "");
    DeleteFileA((game / "vanished.ini").c_str());
    CreateDirectoryA((game / "sub").c_str(), nullptr);
    WriteBytes(game / "sub\\conf.ini", "");
    CreateDirectoryA((game / "folder.ini").c_str(), nullptr);
    const CurrentFolder current(game.Path());

    const AnsiString fallback = folder / "conf.ini";
    const struct {
        AnsiString value;
        AnsiString expected;
    } rows[] = {
        {game / "conf.ini", game / "conf.ini"},
        {"sub\\conf.ini", "sub\\conf.ini"},  // relative to the current folder
        {"conf.ini", "conf.ini"},
        {game / "vanished.ini", fallback},
        {game / "folder.ini", fallback},
        {game / "sub", fallback},
        {"none.ini", fallback},
        {"", fallback},
    };
    for (const auto& row : rows) {
        settings.WriteString("Main", "ConfIni", row.value);
        EXPECT_EQ(ResolveSettingsPaths(settings, exe).confPath, row.expected) << row.value;
    }
}

TEST_F(StartupSettingsTest, FillingInHostAndPortKeepsEveryOtherLineOfConfIni) {
    const AnsiString conf = folder / "conf.ini";
    const std::string before = GameConfIni("Host =", "");
    WriteBytes(conf, before);

    EXPECT_FALSE(SetUpAddress(conf));

    std::vector<std::string> expected = ProfileLines(before);
    const auto host = std::find(expected.begin(), expected.end(), "Host=");
    ASSERT_NE(host, expected.end());
    *host = "Host=127.0.0.1";
    const auto ips = std::find(expected.begin(), expected.end(), "IPS=127.0.0.1 192.168.0.10");
    ASSERT_NE(ips, expected.end());
    expected.insert(ips + 1, "port=21200");

    const std::string after = ReadBytes(conf);
    EXPECT_EQ(ProfileLines(after), expected);
    EXPECT_TRUE(HasOnlyCrLfLineEnds(after));
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "127.0.0.1");
    EXPECT_EQ(address->port, 21200);
}

TEST_F(StartupSettingsTest, AStartThatNeedsNoWriteLeavesConfIniUntouched) {
    const AnsiString conf = folder / "conf.ini";
    const std::string before = GameConfIni("HOST = 192.168.0.10", "Port = 21111\r\n");
    WriteBytes(conf, before);
    const ULONGLONG written = LastWriteTime(conf);

    EXPECT_FALSE(SetUpAddress(conf));

    EXPECT_EQ(ReadBytes(conf), before);
    EXPECT_EQ(LastWriteTime(conf), written);
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "192.168.0.10");
    EXPECT_EQ(address->port, 21111);
}

// Only a missing or empty host and a port that is missing, not an integer or -1 are
// written; the lines expected afterwards are empty when the file must stay untouched.
TEST_F(StartupSettingsTest, HostAndPortAreWrittenOnlyWhenMissingOrInvalid) {
    using Lines = std::vector<std::string>;
    const Lines filledPort = {"[DeviceLink]", "host=10.0.0.7", "port=21200", "[NET]",
                              "localPort=21000"};
    const struct {
        std::string content;
        Lines expected;
        const char* host;
        int port;
    } rows[] = {
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=-1\r\n[NET]\r\nlocalPort=21000\r\n", filledPort,
         "10.0.0.7", 21200},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=\r\n[NET]\r\nlocalPort=21000\r\n", filledPort,
         "10.0.0.7", 21200},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=abc\r\n[NET]\r\nlocalPort=21000\r\n", filledPort,
         "10.0.0.7", 21200},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=0x52D0\r\n[NET]\r\nlocalPort=21000\r\n", filledPort,
         "10.0.0.7", 21200},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=2147483648\r\n[NET]\r\nlocalPort=21000\r\n",
         filledPort, "10.0.0.7", 21200},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\n[NET]\r\nlocalPort=21000\r\n", filledPort, "10.0.0.7",
         21200},
        {"[DeviceLink]\r\nhost=\r\nport=21100\r\n",
         {"[DeviceLink]", "host=127.0.0.1", "port=21100"},
         "127.0.0.1",
         21100},
        {"[NET]\r\nlocalPort=21000\r\n",
         {"[NET]", "localPort=21000", "[DeviceLink]", "host=127.0.0.1", "port=21200"},
         "127.0.0.1",
         21200},
        {"", {"[DeviceLink]", "host=127.0.0.1", "port=21200"}, "127.0.0.1", 21200},
        // No write: any integer but -1 goes to the client as it is.
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=21100\r\n", {}, "10.0.0.7", 21100},
        {"[devicelink]\r\nHOST=localhost\r\nPort=+21105\r\n", {}, "localhost", 21105},
        {"[DeviceLink]\r\nhost=sim.local\r\nport=0\r\n", {}, "sim.local", 0},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=-2\r\n", {}, "10.0.0.7", -2},
        {"[DeviceLink]\r\nhost=10.0.0.7\r\nport=70000\r\n", {}, "10.0.0.7", 70000},
    };
    int n = 0;
    for (const auto& row : rows) {
        const AnsiString conf = folder / AsciiToAnsi("conf" + std::to_string(n++) + ".ini");
        WriteBytes(conf, row.content);
        const ULONGLONG written = LastWriteTime(conf);
        OpenDialog rowChooser;
        ChooserDriver driver;

        const std::optional<DeviceLinkAddress> rowAddress =
            SetUpDeviceLinkAddress(settings, conf, rowChooser, nullptr);

        EXPECT_FALSE(driver.Finish()) << row.content;
        if (row.expected.empty()) {
            EXPECT_EQ(ReadBytes(conf), row.content);
            EXPECT_EQ(LastWriteTime(conf), written) << row.content;
        } else {
            EXPECT_EQ(ProfileLines(ReadBytes(conf)), row.expected) << row.content;
        }
        EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
        ASSERT_TRUE(rowAddress.has_value()) << row.content;
        EXPECT_EQ(rowAddress->host, row.host) << row.content;
        EXPECT_EQ(rowAddress->port, row.port) << row.content;
    }
}

TEST_F(StartupSettingsTest, TheChooserConfirmedWithAnExistingFileGivesTheConfPath) {
    const TempFolder game;
    const AnsiString conf = game / "conf.ini";
    WriteBytes(conf, "[DeviceLink]\r\nhost=10.0.0.9\r\nport=21300\r\n");
    const AnsiString currentBefore = CurrentFolderPath();

    EXPECT_TRUE(SetUpAddress(folder / "conf.ini", conf));

    EXPECT_EQ(chooser.FileName(), conf);
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "10.0.0.9");
    EXPECT_EQ(address->port, 21300);
    EXPECT_EQ(CurrentFolderPath(), currentBefore);
}

// A typed name of no existing file counts as a cancel: nothing is written anywhere and the
// client keeps its default address, 127.0.0.1 port 21100.
TEST_F(StartupSettingsTest, TheChooserCancelledOrGivenAMissingNameChangesNothing) {
    const TempFolder game;
    const AnsiString typed = game / "missing.ini";
    const std::optional<AnsiString> answers[] = {std::nullopt, typed};
    for (const auto& answer : answers) {
        EXPECT_TRUE(SetUpAddress(folder / "conf.ini", answer)) << answer.value_or("cancel");
        EXPECT_EQ(chooser.FileName(), answer.value_or(""));
        EXPECT_TRUE(std::filesystem::is_empty(AnsiToWide(folder.Path())));
        EXPECT_TRUE(std::filesystem::is_empty(AnsiToWide(game.Path())));
        ExpectNoAddress();
    }
}

// The existence check finds a bare name in the current folder; the profile functions would
// look in the Windows folder instead. The file found is the file written.
TEST_F(StartupSettingsTest, ABareConfIniNameIsTheFileInTheCurrentFolder) {
    char windows[MAX_PATH + 1];
    const AnsiString inWindows =
        AnsiString(windows, GetWindowsDirectoryA(windows, sizeof windows)) + "\\conf.ini";
    ASSERT_FALSE(PathExists(inWindows));
    const RemovedAtEnd strayFile(inWindows);  // should the step wrongly make one
    const TempFolder game;
    WriteBytes(game / "conf.ini", "[DeviceLink]\r\nhost=10.1.1.1\r\n");
    const CurrentFolder current(game.Path());

    EXPECT_FALSE(SetUpAddress("conf.ini"));

    EXPECT_EQ(ProfileLines(ReadBytes(game / "conf.ini")),
              (std::vector<std::string>{"[DeviceLink]", "host=10.1.1.1", "port=21200"}));
    EXPECT_FALSE(PathExists(inWindows));
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), "conf.ini");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "10.1.1.1");
    EXPECT_EQ(address->port, 21200);
}

TEST_F(StartupSettingsTest, ARefusedConfIniWriteStopsBeforeConfIniIsRead) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const AnsiString locked = LockedFolder() + "settings.ini";
    IniFile lockedSettings(locked);
    const AnsiString conf = folder / "conf.ini";
    const std::string before = "[DeviceLink]\r\nhost=\r\n";
    WriteBytes(conf, before);
    ChooserDriver driver;

    try {
        address = SetUpDeviceLinkAddress(lockedSettings, conf, chooser, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + AnsiToUtf8(locked));
    }
    EXPECT_FALSE(driver.Finish());
    EXPECT_EQ(ReadBytes(conf), before);
    ExpectNoAddress();
}

TEST_F(StartupSettingsTest, ARefusedDefaultInConfIniGivesNoAddress) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const AnsiString conf = LockedFolder() + "conf.ini";
    try {
        SetUpAddress(conf);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + AnsiToUtf8(conf));
    }
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
    ExpectNoAddress();
}

}  // namespace
}  // namespace tremblet
