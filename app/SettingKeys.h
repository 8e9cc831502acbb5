// The keys of the program settings' [Main] section, and what a key that is none of them gets
// in the log. Portable: no Windows headers, so the rules run and are tested natively.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tremblet {

// Every key the program reads from [Main], the opt-in ones included. The release check reads
// this list too, to hold the shipped sample settings to it.
inline constexpr std::array<std::string_view, 14> kMainKeys = {
    "ConfIni",      "ShakeEff",     "Weapon0Eff",     "Weapon1Eff", "Weapon0Level",
    "Weapon1Level", "PollInterval", "StopWhenPaused", "ShakeGain",  "EngineEff",
    "EngineLevel",  "EngineRpm",    "GearEff",        "GearLevel",
};

// Whether two key names are the same one: ASCII letters match whatever their case.
bool SameKeyName(std::wstring_view a, std::wstring_view b);

// Whether key is one of kMainKeys; case does not matter, as for the profile functions.
bool IsMainKey(std::wstring_view key);

// The known key one or two letters away from key (a letter added, dropped, changed, or two
// neighbours swapped, each counting one; case aside), the nearest and then the first listed.
// None when no known key is that near.
std::optional<std::string_view> NearMainKey(std::wstring_view key);

// The log line for a key that is none of kMainKeys, the key given as UTF-8:
// "PolInterval is not a setting; PollInterval?", or without a near key "Foo is not a setting".
std::string UnknownKeyLine(std::string_view keyUtf8, std::optional<std::string_view> nearKey);

}  // namespace tremblet
