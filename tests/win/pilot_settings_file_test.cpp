// The pilot's settings written back into real program settings files: only the keys that
// changed, every other line kept, the file's encoding by the profile functions' rules.
#include "app/PilotSettingsFile.h"

#include <string>
#include <vector>

#include "settings_test_files.h"

namespace tremblet {
namespace {

using testing::LockedFolder;
using testing::ReadBytes;
using testing::TempFolder;
using testing::Utf16File;
using testing::WriteBytes;

using Lines = std::vector<std::wstring>;

// The file as its lines, each byte of an ANSI line taken as one character (the files here
// hold ASCII only there), a UTF-16 file's after its mark. Blank lines are left out: Wine
// drops them at every write, Windows keeps them.
Lines FileLines(const std::string& bytes) {
    std::wstring text;
    if (bytes.starts_with("\xFF\xFE")) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8);
        }
    } else {
        text.assign(bytes.begin(), bytes.end());
    }
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find(L"\r\n", start), text.size());
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 2;
    }
    return lines;
}

std::wstring Joined(const Lines& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) {
        text += line + L"\r\n";
    }
    return text;
}

// A settings file as a pilot keeps it: comments, other sections, blank lines, a key the
// program does not know, the keys in an order of the pilot's own.
const Lines kBefore = {
    L"; Tremblet's settings",
    L"[Window]",
    L"Left=100",
    L"",
    L"[Main]",
    L"; the effect beside the program",
    L"ShakeEff=shake.qve",
    L"ConfIni=C:\\Games\\IL-2\\conf.ini",
    L"Colour=blue",
    L"",
    L"ShakeGain=150",
    L"Weapon0Eff=guns.qve",
    L";Weapon1Eff=rockets.qve",
    L"StopWhenPaused=0",
    L"",
    L"[After]",
    L"; the end",
    L"x=1",
};

class PilotSettingsFileTest : public ::testing::Test {
protected:
    // The file's settings read, changed by `change`, and written back.
    template <typename Change>
    std::string ReadChangeAndWrite(IniFile& file, Change change) {
        before = ReadPilotSettings(file);
        after = before;
        change(after);
        return WriteChangedSettings(file, before, after);
    }

    // kBefore with the changes that every test makes: the gain, a weapon off, a key added at
    // the end of [Main], the pause watch on. Each other line stays as it was.
    static Lines ChangedLines(const std::wstring& shakeLine) {
        return {
            L"; Tremblet's settings",
            L"[Window]",
            L"Left=100",
            L"[Main]",
            L"; the effect beside the program",
            shakeLine,
            L"ConfIni=C:\\Games\\IL-2\\conf.ini",
            L"Colour=blue",
            L"ShakeGain=200",
            L"Weapon0Eff=",
            L";Weapon1Eff=rockets.qve",
            L"StopWhenPaused=1",
            L"GearLevel=30",
            L"[After]",
            L"; the end",
            L"x=1",
        };
    }

    static void Change(PilotSettings& settings) {
        settings.shake.level = 200;
        settings.weapons[0].file.clear();
        settings.gear.level = 30;
        settings.stopWhenPaused = true;
    }

    TempFolder folder;
    PilotSettings before, after;
};

TEST_F(PilotSettingsFileTest, ReadAsTheFileHoldsItAKeyInAnyCase) {
    WriteBytes(folder / L"qvDevLink.ini",
               "[main]\r\nshakeeff=shake.qve\r\nSHAKEGAIN=250\r\nWeapon1Level=1\r\n"
               "PollInterval=\r\nEngineEff=D:\\engine.qve\r\n");
    IniFile file(folder / L"qvDevLink.ini");
    PilotSettings expected;
    expected.shake = {L"shake.qve", 250};
    expected.engine.file = L"D:\\engine.qve";
    EXPECT_EQ(ReadPilotSettings(file), expected);
}

TEST_F(PilotSettingsFileTest, OnlyTheChangedKeysAreWrittenEveryOtherLineKept) {
    const struct {
        const char* name;
        std::string bytes;
    } rows[] = {
        {"ANSI", WideToAnsi(Joined(kBefore))},
        {"UTF-16", Utf16File(Joined(kBefore))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder / L"qvDevLink.ini";
        WriteBytes(path, row.bytes);
        IniFile file(path);
        EXPECT_EQ(ReadChangeAndWrite(file, Change), "");
        const std::string bytes = ReadBytes(path);
        EXPECT_EQ(bytes.starts_with("\xFF\xFE"), row.bytes.starts_with("\xFF\xFE"));
        EXPECT_EQ(FileLines(bytes), ChangedLines(L"ShakeEff=shake.qve"));
        EXPECT_EQ(ReadPilotSettings(file), after);
    }
}

TEST_F(PilotSettingsFileTest, NothingChangedWritesNothing) {
    const std::wstring path = folder / L"qvDevLink.ini";
    WriteBytes(path, WideToAnsi(Joined(kBefore)));
    IniFile file(path);
    EXPECT_EQ(ReadChangeAndWrite(file, [](PilotSettings&) {}), "");
    EXPECT_EQ(ReadBytes(path), WideToAnsi(Joined(kBefore)));  // blank lines and all
}

TEST_F(PilotSettingsFileTest, ACyrillicPathTurnsAnAnsiFileIntoUtf16EveryLineKept) {
    const std::wstring path = folder / L"qvDevLink.ini";
    WriteBytes(path, WideToAnsi(Joined(kBefore)));
    IniFile file(path);
    const std::wstring shake = L"C:\\Users\\Дмитрий\\Эффекты\\тряска.qve";
    EXPECT_EQ(ReadChangeAndWrite(file,
                                 [&](PilotSettings& settings) {
                                     Change(settings);
                                     settings.shake.file = shake;
                                 }),
              "");
    const std::string bytes = ReadBytes(path);
    EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
    EXPECT_EQ(FileLines(bytes), ChangedLines(L"ShakeEff=" + shake));
    EXPECT_EQ(ReadPilotSettings(file).shake.file, shake);
}

TEST_F(PilotSettingsFileTest, AFileThatMayNotBeWrittenIsToldAndLeftByteForByte) {
    ASSERT_FALSE(LockedFolder().empty())
        << "TREMBLET_LOCKED_DIR is not set: run the test through CTest";
    const std::wstring path = LockedFolder() + L"settings.ini";
    const std::string locked = ReadBytes(path);
    ASSERT_FALSE(locked.empty());
    IniFile file(path);
    EXPECT_EQ(ReadChangeAndWrite(file, Change), "Unable to write to " + WideToUtf8(path));
    EXPECT_EQ(ReadBytes(path), locked);
    // A path the code page cannot hold: the file's turn into UTF-16 is refused the same way.
    EXPECT_EQ(ReadChangeAndWrite(file,
                                 [](PilotSettings& settings) {
                                     settings.shake.file = L"C:\\Эффекты\\тряска.qve";
                                 }),
              "Unable to write to " + WideToUtf8(path));
    EXPECT_EQ(ReadBytes(path), locked);
}

}  // namespace
}  // namespace tremblet
