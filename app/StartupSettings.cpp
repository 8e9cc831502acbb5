#include "app/StartupSettings.h"

#include "app/PilotSettingsModel.h"
#include "app/SettingsEncoding.h"
#include "app/SettingsPaths.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

constexpr const char* kMain = "Main";
constexpr const char* kDeviceLink = "DeviceLink";

// The existence check takes a bare name from the current folder, while the profile
// functions would take it from the Windows folder. The file opened is the one found.
std::wstring ProfilePath(const std::wstring& path) {
    if (HasDirectoryPart(path)) {
        return path;
    }
    // With no buffer the call returns the size needed, terminating null included; on success the
    // second call returns the length without it. A length not below size thus means that the path
    // did not fit, for instance because the current folder changed in between.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) {
        // The ".\" gives the name a directory part, so even without a full path the profile
        // functions do not turn to the Windows folder.
        return L".\\" + path;
    }
    full.resize(length);
    return full;
}

}  // namespace

bool FileExists(const std::wstring& path) {
    if (path.empty()) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder has valid attributes too, so its flag must be tested: an effect setting of ""
    // resolves to the executable's folder and must not pass for a file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

EncodingSettings ConvertUtf8ProgramSettings(IniFile& programSettings) {
    EncodingSettings settings;
    // A file that cannot be read is left to the profile functions, as before.
    const std::optional<std::string> bytes = programSettings.ReadFileBytes();
    // A file without the program's section is some other file named on the command line
    // (the simulator's conf.ini dropped on the program): it is never changed.
    if (!bytes || !HasSection(*bytes, kMain)) {
        return settings;
    }
    std::wstring text;
    switch (SettingsEncodingOf(*bytes)) {
        case SettingsEncoding::kUtf8WithMark:
            text = MarkedUtf8ToWide(std::string_view(*bytes).substr(3));
            break;
        case SettingsEncoding::kUtf8:
            text = Utf8ToWide(*bytes);
            break;
        case SettingsEncoding::kUtf16:
        case SettingsEncoding::kAnsi:
            return settings;
    }
    // Nothing needs the rewrite but the reads: a file that cannot be rewritten is read as it
    // stands, through a copy, and start-up goes on.
    const unsigned long error = programSettings.TryReplaceWithUtf16(text);
    if (error == 0) {
        settings.rewritten = true;
        return settings;
    }
    programSettings.ReadFromUtf16Copy(text);
    settings.log.push_back(
        "Settings file left in UTF-8, not rewritten: " + WideToUtf8(programSettings.Path()) + " (" +
        RewriteRefusalText(error) + ")");
    return settings;
}

StartupPaths ResolveSettingsPaths(const IniFile& programSettings,
                                  const std::wstring& executablePath) {
    const std::wstring folder = ExecutableDirectory(executablePath);
    StartupPaths paths;
    paths.confPath = programSettings.ReadString(kMain, "ConfIni");
    if (!FileExists(paths.confPath)) {
        // This path is a proposal and is not checked here; SetUpDeviceLinkAddress tests it and
        // offers the chooser if it names no file.
        paths.confPath = folder + L"conf.ini";
    }
    paths.shakeFile = EffectFilePath(programSettings.ReadString(kMain, "ShakeEff"), executablePath);
    return paths;
}

std::optional<DeviceLinkAddress> SetUpDeviceLinkAddress(IniFile& programSettings,
                                                        std::wstring confPath, OpenDialog& chooser,
                                                        HWND owner) {
    if (!FileExists(confPath) && chooser.Execute(owner)) {
        confPath = chooser.FileName();
    }
    // Checked again because the chooser may have been cancelled, or may have returned a name that
    // does not exist. Leaving here comes before the first write, so both files stay untouched.
    if (!FileExists(confPath)) {
        return std::nullopt;
    }
    // An unchanged path is not written: a read-only settings file stays usable, and no
    // VirtualStore copy is made under Program Files.
    if (programSettings.ReadString(kMain, "ConfIni") != confPath) {
        programSettings.WriteString(kMain, "ConfIni", confPath);
    }

    // The settings keep the path as it was given; only the file access goes through ProfilePath.
    IniFile conf(ProfilePath(confPath));
    std::wstring host = conf.ReadString(kDeviceLink, "host");
    if (host.empty()) {
        host = kDefaultDeviceLinkHost;
        conf.WriteString(kDeviceLink, "host", host);
    }
    // Here -1 stands for "no usable port", so a conf.ini that holds -1 itself is also given the
    // default.
    int port = conf.ReadInteger(kDeviceLink, "port", -1);
    if (port == -1) {
        port = kDefaultDeviceLinkPort;
        conf.WriteInteger(kDeviceLink, "port", port);
    }
    // Winsock's look-up takes the host in the ANSI code page; a name or an address is ASCII.
    return DeviceLinkAddress{WideToAnsi(host), port};
}

WeaponSettings ReadWeaponSettings(const IniFile& programSettings,
                                  const std::wstring& executablePath) {
    WeaponSettings settings;
    for (size_t i = 0; i < settings.weapons.size(); ++i) {
        const std::string weapon = "Weapon" + std::to_string(i);
        const std::string fileKey = weapon + "Eff";
        const std::wstring file = programSettings.ReadString(kMain, fileKey);
        if (file.empty()) {
            continue;
        }
        WeaponEffectFile effect{EffectFilePath(file, executablePath)};
        if (!FileExists(effect.path)) {
            // The path may be the one tried beside the program: the key says which weapon.
            settings.log.push_back("Weapon file not found: " + WideToUtf8(effect.path) + " (" +
                                   fileKey + ")");
            continue;
        }
        const std::string levelKey = weapon + "Level";
        const std::wstring level = programSettings.ReadString(kMain, levelKey);
        if (!level.empty()) {
            if (const std::optional<int32_t> parsed = ParseWeaponLevel(level)) {
                effect.level = *parsed;
            } else {
                settings.log.push_back(levelKey + " \"" + WideToUtf8(level) +
                                       "\" is not a whole number from " + RangeText(kLevelRange) +
                                       ": 100 is used");
            }
        }
        settings.weapons[i] = std::move(effect);
    }
    return settings;
}

PollSettings ReadPollSettings(const IniFile& programSettings, unsigned defaultInterval) {
    PollSettings settings{defaultInterval, {}};
    const std::wstring interval = programSettings.ReadString(kMain, "PollInterval");
    if (interval.empty()) {
        return settings;
    }
    if (const std::optional<unsigned> parsed = ParsePollInterval(interval)) {
        settings.fastInterval = *parsed;
    } else {
        settings.log.push_back("PollInterval \"" + WideToUtf8(interval) +
                               "\" is not a whole number from " + RangeText(kPollIntervalRange) +
                               ": " + std::to_string(defaultInterval) + " is used");
    }
    return settings;
}

ShakeGainSettings ReadShakeGainSettings(const IniFile& programSettings, int32_t defaultGain) {
    ShakeGainSettings settings{defaultGain, {}};
    const std::wstring gain = programSettings.ReadString(kMain, "ShakeGain");
    if (gain.empty()) {
        return settings;
    }
    if (const std::optional<int32_t> parsed = ParseShakeGain(gain)) {
        settings.gain = *parsed;
    } else {
        settings.log.push_back("ShakeGain \"" + WideToUtf8(gain) +
                               "\" is not a whole number from " + RangeText(kShakeGainRange) +
                               ": " + std::to_string(defaultGain) + " is used");
    }
    return settings;
}

PauseSettings ReadPauseSettings(const IniFile& programSettings) {
    PauseSettings settings;
    const std::wstring text = programSettings.ReadString(kMain, "StopWhenPaused");
    if (text.empty()) {
        return settings;
    }
    // This tests whether a value was parsed, not the value itself: "0" yields an optional holding
    // false, which enters this branch and is not logged.
    if (const std::optional<bool> parsed = ParseSwitch(text)) {
        settings.stopWhenPaused = *parsed;
    } else {
        settings.log.push_back("StopWhenPaused \"" + WideToUtf8(text) +
                               "\" is not 1 or 0: 0 is used");
    }
    return settings;
}

}  // namespace tremblet
