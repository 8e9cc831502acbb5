// The settings steps of start-up against real files in a temporary folder, with the real
// file chooser answered from a second thread.
#include "app/StartupSettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/SettingsPaths.h"
#include "app/UnknownSettings.h"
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
using testing::Utf16File;
using testing::WriteBytes;

// Answers the file chooser the way a user would: finds the dialog among this process's
// windows, then cancels it, or types a name into its file-name field and confirms.
class ChooserDriver {
public:
    // With no name the chooser is cancelled.
    explicit ChooserDriver(std::optional<std::wstring> typedName = std::nullopt)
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
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typedName_->c_str()));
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

    std::optional<std::wstring> typedName_;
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
    explicit RemovedAtEnd(std::wstring path) : path_(std::move(path)) {}
    ~RemovedAtEnd() { DeleteFileW(path_.c_str()); }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::wstring path_;
};

class StartupSettingsTest : public ::testing::Test {
protected:
    // Step "DeviceLink address" with the chooser answered by a driver (cancelled when
    // typedName is empty). True when the chooser was shown.
    bool SetUpAddress(const std::wstring& confPath,
                      std::optional<std::wstring> typedName = std::nullopt) {
        ChooserDriver driver(std::move(typedName));
        address = SetUpDeviceLinkAddress(settings, confPath, chooser, nullptr);
        return driver.Finish();
    }

    // No conf.ini: the client keeps its own address.
    void ExpectNoAddress() const { EXPECT_FALSE(address.has_value()); }

    TempFolder folder;
    std::wstring exe = folder / L"qvDevLink.exe";
    IniFile settings{folder / L"qvDevLink.ini"};
    std::optional<DeviceLinkAddress> address;
    OpenDialog chooser;
};

TEST_F(StartupSettingsTest, NoArgumentAndNoSettingsFileCreateNothing) {
    {
        const ProgramSettingsModule module(ProgramSettingsPath(L"", exe));
        EXPECT_THROW(ProgramSettingsModule another(L"other.ini"), std::logic_error);
        EXPECT_EQ(ProgramSettings().Path(), folder / L"qvDevLink.ini");

        const StartupPaths paths = ResolveSettingsPaths(ProgramSettings(), exe);
        EXPECT_EQ(paths.confPath, folder / L"conf.ini");
        EXPECT_EQ(paths.shakeFile, folder.Path());
        EXPECT_FALSE(FileExists(paths.shakeFile));
    }
    EXPECT_THROW(ProgramSettings(), std::logic_error);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(StartupSettingsTest, ShakeEffWithoutAFolderIsLookedForBesideTheExecutable) {
    const struct {
        const wchar_t* value;
        std::wstring expected;
    } rows[] = {
        {L"shake.ifr", folder / L"shake.ifr"},
        {L"fx/shake.ifr", folder / L"fx/shake.ifr"},
        {L"", folder.Path()},
        {L"fx\\shake.ifr", L"fx\\shake.ifr"},
        {L"..\\fx\\shake.ifr", L"..\\fx\\shake.ifr"},
        {L"D:shake.ifr", L"D:shake.ifr"},
        {L"C:\\IL-2\\fx\\shake.ifr", L"C:\\IL-2\\fx\\shake.ifr"},
    };
    // A file of the bare name in the current folder must not win.
    const TempFolder elsewhere;
    WriteBytes(elsewhere / L"shake.ifr", "effect");
    const CurrentFolder current(elsewhere.Path());
    for (const auto& row : rows) {
        settings.WriteString("Main", "ShakeEff", row.value);
        EXPECT_EQ(ResolveSettingsPaths(settings, exe).shakeFile, row.expected)
            << WideToUtf8(row.value);
    }
}

TEST_F(StartupSettingsTest, ConfIniNamingNoExistingFileFallsBackBesideTheExecutable) {
    const TempFolder game;
    WriteBytes(game / L"conf.ini", "[DeviceLink]\r\n");
    WriteBytes(game / L"vanished.ini", "");
    DeleteFileW((game / L"vanished.ini").c_str());
    CreateDirectoryW((game / L"sub").c_str(), nullptr);
    WriteBytes(game / L"sub\\conf.ini", "");
    CreateDirectoryW((game / L"folder.ini").c_str(), nullptr);
    const CurrentFolder current(game.Path());

    const std::wstring fallback = folder / L"conf.ini";
    const struct {
        std::wstring value;
        std::wstring expected;
    } rows[] = {
        {game / L"conf.ini", game / L"conf.ini"},
        {L"sub\\conf.ini", L"sub\\conf.ini"},  // relative to the current folder
        {L"conf.ini", L"conf.ini"},
        {game / L"vanished.ini", fallback},
        {game / L"folder.ini", fallback},
        {game / L"sub", fallback},
        {L"none.ini", fallback},
        {L"", fallback},
    };
    for (const auto& row : rows) {
        settings.WriteString("Main", "ConfIni", row.value);
        EXPECT_EQ(ResolveSettingsPaths(settings, exe).confPath, row.expected)
            << WideToUtf8(row.value);
    }
}

TEST_F(StartupSettingsTest, FillingInHostAndPortKeepsEveryOtherLineOfConfIni) {
    const std::wstring conf = folder / L"conf.ini";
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
    const std::wstring conf = folder / L"conf.ini";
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
        const std::wstring conf = folder / (L"conf" + std::to_wstring(n++) + L".ini");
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
    const std::wstring conf = game / L"conf.ini";
    WriteBytes(conf, "[DeviceLink]\r\nhost=10.0.0.9\r\nport=21300\r\n");
    const std::wstring currentBefore = CurrentFolderPath();

    EXPECT_TRUE(SetUpAddress(folder / L"conf.ini", conf));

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
    const std::wstring typed = game / L"missing.ini";
    const std::optional<std::wstring> answers[] = {std::nullopt, typed};
    for (const auto& answer : answers) {
        EXPECT_TRUE(SetUpAddress(folder / L"conf.ini", answer))
            << WideToUtf8(answer.value_or(L"cancel"));
        EXPECT_EQ(chooser.FileName(), answer.value_or(L""));
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        EXPECT_TRUE(std::filesystem::is_empty(game.Path()));
        ExpectNoAddress();
    }
}

// The existence check finds a bare name in the current folder; the profile functions would
// look in the Windows folder instead. The file found is the file written.
TEST_F(StartupSettingsTest, ABareConfIniNameIsTheFileInTheCurrentFolder) {
    wchar_t windows[MAX_PATH + 1];
    const std::wstring inWindows =
        std::wstring(windows, GetWindowsDirectoryW(windows, MAX_PATH + 1)) + L"\\conf.ini";
    ASSERT_FALSE(PathExists(inWindows));
    const RemovedAtEnd strayFile(inWindows);  // should the step wrongly make one
    const TempFolder game;
    WriteBytes(game / L"conf.ini", "[DeviceLink]\r\nhost=10.1.1.1\r\n");
    const CurrentFolder current(game.Path());

    EXPECT_FALSE(SetUpAddress(L"conf.ini"));

    EXPECT_EQ(ProfileLines(ReadBytes(game / L"conf.ini")),
              (std::vector<std::string>{"[DeviceLink]", "host=10.1.1.1", "port=21200"}));
    EXPECT_FALSE(PathExists(inWindows));
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), L"conf.ini");
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->host, "10.1.1.1");
    EXPECT_EQ(address->port, 21200);
}

// Notepad's UTF-8, with its byte order mark or without it, becomes UTF-16 before the first
// read, every line kept, so that the system's profile functions read what the pilot wrote. A
// file in the ANSI code page, an ASCII one and one in UTF-16 already stay byte for byte.
TEST_F(StartupSettingsTest, AProgramSettingsFileInUtf8BecomesUtf16EveryLineKept) {
    ASSERT_EQ(GetACP(), 1252u) << "the test runs under a Western code page";
    const std::wstring text =
        L"; Tremblet\r\n[Main]\r\nShakeEff=C:\\Users\\Дмитрий\\Эффекты\\shake.qve\r\n"
        L"\r\nWeapon0Level = 80\r\n[Notes]\r\nx=ソ\r\n";
    const std::string ascii = "[Main]\r\nShakeEff=shake.qve\r\n";
    const std::string ansi = "[Main]\r\nShakeEff=Caf\xE9.qve\r\n";
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } rows[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + WideToUtf8(text), Utf16File(text)},
        {"UTF-8 without a mark", WideToUtf8(text), Utf16File(text)},
        {"UTF-8 mark, ASCII after it", "\xEF\xBB\xBF" + ascii,
         Utf16File(std::wstring(ascii.begin(), ascii.end()))},
        {"ASCII", ascii, ascii},
        {"ANSI", ansi, ansi},
        {"UTF-16", Utf16File(text), Utf16File(text)},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder / L"qvDevLink.ini";
        WriteBytes(path, row.before);
        IniFile file(path);
        EXPECT_EQ(ConvertUtf8ProgramSettings(file).rewritten, row.after != row.before);
        EXPECT_EQ(ReadBytes(path), row.after);
        EXPECT_FALSE(PathExists(path + L".new"));
    }
    {
        IniFile file(folder / L"qvDevLink.ini");
        WriteBytes(file.Path(), WideToUtf8(text));
        ConvertUtf8ProgramSettings(file);
        EXPECT_EQ(file.ReadString("Main", "ShakeEff"), L"C:\\Users\\Дмитрий\\Эффекты\\shake.qve");
        EXPECT_EQ(file.ReadString("Notes", "x"), L"ソ");
    }
    // No file: nothing made.
    IniFile missing(folder / L"none.ini");
    EXPECT_FALSE(ConvertUtf8ProgramSettings(missing).rewritten);
    EXPECT_FALSE(PathExists(folder / L"none.ini"));
}

// After a UTF-8 mark, a line an older program wrote in the code page keeps its letters: the
// rewrite takes each line in the encoding it is in.
TEST_F(StartupSettingsTest, AnAnsiLineAfterTheUtf8MarkKeepsItsLetters) {
    ASSERT_EQ(GetACP(), 1252u) << "the test runs under a Western code page";
    const std::wstring path = folder / L"qvDevLink.ini";
    WriteBytes(path,
               "\xEF\xBB\xBF; \xD0\xA2\xD1\x80\xD0\xB5\xD0\xBC\xD0\xB1\xD0\xBB\xD0\xB5\r\n"
               "[Main]\r\nConfIni=C:\\Pilotes_\xE9t\xE9\\conf.ini\r\nShakeEff=a.qve\r\n");
    IniFile file(path);
    EXPECT_TRUE(ConvertUtf8ProgramSettings(file).rewritten);
    EXPECT_EQ(ReadBytes(path),
              Utf16File(L"; Трембле\r\n[Main]\r\nConfIni=C:\\Pilotes_été\\conf.ini\r\n"
                        L"ShakeEff=a.qve\r\n"));
    EXPECT_EQ(file.ReadString("Main", "ConfIni"), L"C:\\Pilotes_été\\conf.ini");
}

// The simulator's conf.ini named as the argument (dropped on the program) has no "Main": it
// is no settings file of the program's, and stays byte for byte whatever its encoding.
TEST_F(StartupSettingsTest, AFileWithoutMainIsNeverRewritten) {
    const std::wstring path = folder / L"conf.ini";
    for (const std::string& bytes :
         {std::string("; \xD0\xAD\xD1\x84\r\n[DeviceLink]\r\nport=21200\r\n"),
          std::string("\xEF\xBB\xBF[DeviceLink]\r\nport=21200\r\n")}) {
        WriteBytes(path, bytes);
        IniFile file(path);
        const EncodingSettings encoding = ConvertUtf8ProgramSettings(file);
        EXPECT_FALSE(encoding.rewritten);
        EXPECT_TRUE(encoding.log.empty());
        EXPECT_EQ(ReadBytes(path), bytes);
    }
}

// A rewrite that cannot be made leaves the file byte for byte, says why in one line, and the
// values are read as written, from a copy that goes with the file object.
TEST_F(StartupSettingsTest, AUtf8FileThatCannotBeRewrittenIsReadAsItStands) {
    const std::wstring path = folder / L"qvDevLink.ini";
    const std::string bytes =
        "\xEF\xBB\xBF; x\r\n[Main]\r\nShakeEff=C:\\\xD0\xAD\xD1\x84\\a.qve\r\n";
    const std::wstring shakeEff = L"C:\\Эф\\a.qve";
    std::wstring copy;
    {
        // Read-only.
        WriteBytes(path, bytes);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
        IniFile file(path);
        const EncodingSettings encoding = ConvertUtf8ProgramSettings(file);
        EXPECT_FALSE(encoding.rewritten);
        EXPECT_EQ(encoding.log,
                  std::vector<std::string>{"Settings file left in UTF-8 (read-only): " +
                                           WideToUtf8(path)});
        EXPECT_EQ(file.ReadString("Main", "ShakeEff"), shakeEff);
        EXPECT_EQ(ReadBytes(path), bytes);
        copy = file.ReadPath();
        EXPECT_NE(copy, path);
        EXPECT_TRUE(PathExists(copy)) << "the copy in the temporary folder";
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    EXPECT_FALSE(PathExists(copy)) << "the copy is removed";
    {
        // Held open by another program that lets others only read it, for longer than the tries
        // last.
        WriteBytes(path, bytes);
        const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        IniFile file(path);
        const auto started = std::chrono::steady_clock::now();
        const EncodingSettings encoding = ConvertUtf8ProgramSettings(file);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
        CloseHandle(held);
        std::printf("a held file given up after %lld ms\n", static_cast<long long>(tookMs));
        EXPECT_FALSE(encoding.rewritten);
        ASSERT_EQ(encoding.log.size(), 1u);
        EXPECT_EQ(encoding.log[0], "Settings file left in UTF-8 (held open by another program): " +
                                       WideToUtf8(path));
        EXPECT_EQ(file.ReadString("Main", "ShakeEff"), shakeEff);
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_FALSE(PathExists(path + L".new"));
        EXPECT_FALSE(PathExists(path + L".replaced"));
    }
    {
        // Held for a moment only: the rewrite is made.
        WriteBytes(path, bytes);
        const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread release([held] {
            Sleep(150);
            CloseHandle(held);
        });
        IniFile file(path);
        const EncodingSettings encoding = ConvertUtf8ProgramSettings(file);
        release.join();
        EXPECT_TRUE(encoding.rewritten);
        EXPECT_TRUE(encoding.log.empty());
        EXPECT_EQ(ReadBytes(path), Utf16File(L"; x\r\n[Main]\r\nShakeEff=" + shakeEff + L"\r\n"));
        EXPECT_FALSE(PathExists(path + L".replaced"));
    }
}

// The rewrite keeps what the file was: hidden stays hidden.
TEST_F(StartupSettingsTest, TheRewriteKeepsTheFilesAttributes) {
    const std::wstring path = folder / L"qvDevLink.ini";
    WriteBytes(path, "\xEF\xBB\xBF[Main]\r\nShakeEff=a.qve\r\n");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    IniFile file(path);
    EXPECT_TRUE(ConvertUtf8ProgramSettings(file).rewritten);
    EXPECT_EQ(ReadBytes(path), Utf16File(L"[Main]\r\nShakeEff=a.qve\r\n"));
    EXPECT_TRUE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A settings file whose ConfIni already names the conf.ini found is not written: the profile
// functions would rewrite it (Wine drops its blank lines then), a read-only one would refuse.
TEST_F(StartupSettingsTest, AnUnchangedConfIniIsNotWrittenBack) {
    const std::wstring conf = folder / L"conf.ini";
    WriteBytes(conf, "[DeviceLink]\r\nhost=127.0.0.1\r\nport=21200\r\n");
    const std::string before = "[Main]\r\n\r\nConfIni = " + WideToUtf8(conf) + "\r\n\r\n";
    WriteBytes(settings.Path(), before);
    const ULONGLONG written = LastWriteTime(settings.Path());

    EXPECT_FALSE(SetUpAddress(conf));

    EXPECT_EQ(ReadBytes(settings.Path()), before);
    EXPECT_EQ(LastWriteTime(settings.Path()), written);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->port, 21200);
}

TEST_F(StartupSettingsTest, ARefusedConfIniWriteStopsBeforeConfIniIsRead) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const std::wstring locked = LockedFolder() + L"settings.ini";
    IniFile lockedSettings(locked);
    const std::wstring conf = folder / L"conf.ini";
    const std::string before = "[DeviceLink]\r\nhost=\r\n";
    WriteBytes(conf, before);
    ChooserDriver driver;

    try {
        address = SetUpDeviceLinkAddress(lockedSettings, conf, chooser, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(locked));
    }
    EXPECT_FALSE(driver.Finish());
    EXPECT_EQ(ReadBytes(conf), before);
    ExpectNoAddress();
}

TEST_F(StartupSettingsTest, ARefusedDefaultInConfIniGivesNoAddress) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR: the locked files of the CTest fixture";
    const std::wstring conf = LockedFolder() + L"conf.ini";
    try {
        SetUpAddress(conf);
        ADD_FAILURE() << "no error";
    } catch (const AppError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + WideToUtf8(conf));
    }
    EXPECT_EQ(settings.ReadString("Main", "ConfIni"), conf);
    ExpectNoAddress();
}

// The keys of [Main] as the profile functions list them: an ANSI file and a UTF-16 one, the
// other sections left alone, each unknown key once whatever its case.
TEST_F(StartupSettingsTest, UnknownKeysOfMainAreListedOnceEachInTheFilesOrder) {
    const std::string ansi =
        "; a comment\r\n[Other]\r\nVolume=1\r\n[Main]\r\nShakeEff=a.qve\r\nPolInterval=16\r\n"
        "shakeeff=b.qve\r\nVolume=2\r\n;Weapon1Ef=commented\r\nPOLINTERVAL=5\r\n[Next]\r\nX=1\r\n";
    // A file each: the system may hold a file it has read in a cache of its own.
    const IniFile ansiFile(folder / L"ansi.ini");
    WriteBytes(ansiFile.Path(), ansi);
    EXPECT_EQ(UnknownSettingLines(ansiFile),
              (std::vector<std::string>{"PolInterval is not a setting; PollInterval?",
                                        "Volume is not a setting"}));

    // UTF-16 with its byte order mark: a key in Cyrillic is named whole.
    const std::wstring text =
        L"[Main]\r\n\u0413\u0440\u043e\u043c\u043a\u043e\u0441\u0442\u044c=3\r\n"
        L"Weapon1Ef=guns.qve\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const wchar_t c : text) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    const IniFile utf16File(folder / L"utf16.ini");
    WriteBytes(utf16File.Path(), utf16);
    EXPECT_EQ(UnknownSettingLines(utf16File),
              (std::vector<std::string>{
                  "\xd0\x93\xd1\x80\xd0\xbe\xd0\xbc\xd0\xba\xd0\xbe\xd1\x81\xd1\x82\xd1\x8c is "
                  "not a setting",
                  "Weapon1Ef is not a setting; Weapon1Eff?"}));

    // More names than the first buffer holds: all of them.
    std::string many = "[Main]\r\n";
    for (int i = 0; i < 600; ++i) {
        many += "UnknownKey" + std::to_string(1000 + i) + "=1\r\n";
    }
    const IniFile manyFile(folder / L"many.ini");
    WriteBytes(manyFile.Path(), many);
    const std::vector<std::string> lines = UnknownSettingLines(manyFile);
    ASSERT_EQ(lines.size(), 600u);
    EXPECT_EQ(lines.front(), "UnknownKey1000 is not a setting");
    EXPECT_EQ(lines.back(), "UnknownKey1599 is not a setting");

    const IniFile knownFile(folder / L"known.ini");
    WriteBytes(knownFile.Path(), "[Main]\r\nConfIni=\r\nShakeGain=100\r\nStopWhenPaused=1\r\n");
    EXPECT_TRUE(UnknownSettingLines(knownFile).empty());
}

}  // namespace
}  // namespace tremblet
