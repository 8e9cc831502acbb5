// The two settings steps of start-up: where the settings and the effect file are, and the
// simulator's DeviceLink address from its conf.ini. Paths are held whole, in UTF-16, as the
// system's wide functions give them. A write the system refuses throws AppError "Unable to
// write to <path>"; nothing after it runs.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/OpenDialog.h"

namespace tremblet {

// Two default ports, for two situations:
// - 21200, here: a conf.ini was found but has no valid port. The port is written into it and
//   polled, so the simulator and Tremblet agree on it from then on (devlink-sim answers on
//   21200 by default too).
// - 21100, UdpClient::kDefaultPort: no conf.ini was found at all (the chooser was cancelled).
//   The client keeps its own address and nothing is written anywhere.
inline constexpr const wchar_t* kDefaultDeviceLinkHost = L"127.0.0.1";
inline constexpr int kDefaultDeviceLinkPort = 21200;

// Where the simulator answers. The host is ASCII: a name or a dotted address.
struct DeviceLinkAddress {
    std::string host;
    int port = 0;
};

struct StartupPaths {
    std::wstring confPath;   // the simulator's "conf.ini", as far as it is known yet
    std::wstring shakeFile;  // the effect file
};

// A weapon whose trigger plays an effect of its own: its effect file and level.
struct WeaponEffectFile {
    std::wstring path;
    int32_t level = 100;
};

// The weapons as the program settings give them ("Main"/"Weapon0Eff", "Weapon1Eff",
// "Weapon0Level", "Weapon1Level"), and a log line (UTF-8) for each setting that could not be
// taken as it is. Nothing is written back.
struct WeaponSettings {
    std::array<std::optional<WeaponEffectFile>, 2> weapons;  // none: that weapon is off
    std::vector<std::string> log;
};

// The fast poll's interval from "Main"/"PollInterval", and a log line (UTF-8) when the
// setting could not be taken as it is. Nothing is written back.
struct PollSettings {
    unsigned fastInterval = 0;
    std::vector<std::string> log;
};

// The shake's gain in percent from "Main"/"ShakeGain", and a log line (UTF-8) when the
// setting could not be taken as it is. Nothing is written back.
struct ShakeGainSettings {
    int32_t gain = 0;
    std::vector<std::string> log;
};

// "Main"/"StopWhenPaused" (the cape stills while the simulator's clock stands), and a log line
// (UTF-8) when the setting could not be taken as it is. Nothing is written back.
struct PauseSettings {
    bool stopWhenPaused = false;
    std::vector<std::string> log;
};

// True when path names an existing file: false for "", a missing file and a folder. A
// relative path is taken from the current folder.
bool FileExists(const std::wstring& path);

// Whether the settings file was rewritten, and a log line (UTF-8) when it could not be.
struct EncodingSettings {
    bool rewritten = false;
    std::vector<std::string> log;
};

// Step "settings encoding", before the first read: a program settings file saved as UTF-8
// (with its byte order mark, or without it and with letters beyond ASCII) is rewritten as
// UTF-16 with its mark, every line kept (after the mark, a line that is no valid UTF-8 is taken
// in the ANSI code page), so that the system's profile functions read it as written. An ANSI
// or UTF-16 file, and one without a "Main" section, stay as they are. A rewrite that cannot be
// made (a read-only file, one held open by another program, a full disk) leaves the file byte
// for byte and its values are read from a UTF-16 copy in the temporary folder instead: one log
// line says so and why; nothing is thrown.
EncodingSettings ConvertUtf8ProgramSettings(IniFile& programSettings);

// Step "settings paths": reads "Main"/"ConfIni" and "Main"/"ShakeEff". A conf path that
// names no existing file becomes "conf.ini" beside the executable; an effect file without a
// directory part is taken from beside the executable (so "" gives the executable's folder).
StartupPaths ResolveSettingsPaths(const IniFile& programSettings,
                                  const std::wstring& executablePath);

// Step "DeviceLink address": when confPath names no existing file, offers the chooser over
// owner. With an existing conf.ini it writes its path back as "Main"/"ConfIni" when that
// holds another value (a read-only settings file that is right needs no write), reads
// "DeviceLink"/"host" and "port" from it, writes the defaults for the ones missing or
// invalid (and nothing else), and returns the address. Without one, nothing is written and
// there is no address. A bare file name is the file in the current folder, where the
// existence check found it, not one in the Windows folder, where the profile functions
// would look.
std::optional<DeviceLinkAddress> SetUpDeviceLinkAddress(IniFile& programSettings,
                                                        std::wstring confPath, OpenDialog& chooser,
                                                        HWND owner);

// A weapon is on when its effect file is set and exists (a bare name lies beside the
// executable, as for "ShakeEff"); a file that is missing is logged, with its key, and leaves it
// off. A level
// that is not a whole number from 2 to 100 is logged, and 100 is used.
WeaponSettings ReadWeaponSettings(const IniFile& programSettings,
                                  const std::wstring& executablePath);

// Missing or empty: defaultInterval. A value that is not a whole number from 10 to 50 is
// logged, and defaultInterval is used.
PollSettings ReadPollSettings(const IniFile& programSettings, unsigned defaultInterval);

// Missing or empty: defaultGain. A value that is not a whole number from 10 to 400 is logged,
// and defaultGain is used.
ShakeGainSettings ReadShakeGainSettings(const IniFile& programSettings, int32_t defaultGain);

// "1": on. "0", missing or empty: off. Anything else is logged, and off.
PauseSettings ReadPauseSettings(const IniFile& programSettings);

}  // namespace tremblet
