// The connection to the cape at start-up and its close at exit. Runs on the user-interface
// thread, inside an apartment that ComLibrary has set up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cape/CapeCalls.h"
#include "cape/CapeEffects.h"
#include "cape/Quorvane.h"
#include "platform/AppError.h"
#include "platform/Text.h"

namespace tremblet {

// The parts of the main window the connection reports to. Texts are UTF-8.
class CapeConnectionView {
public:
    virtual ~CapeConnectionView() = default;
    virtual void AppendLog(std::string_view text) = 0;        // a line at the end of Memo1
    virtual void ShowErrorDialog(std::string_view text) = 0;  // the error dialog
    virtual void ShowMessage(std::string_view text) = 0;      // the plain message box
};

// The cape object could not be made because its class is not registered
// (REGDB_E_CLASSNOTREG): the cape's software is not installed. Its text is the error's, as
// for any other failed creation.
class CapeClassNotRegistered : public AppError {
public:
    using AppError::AppError;
};

// The log line that follows the error box for that failure.
inline constexpr std::string_view kCapeSoftwareMissing =
    "No cape software: regsvr32 VirtualCape.dll runs without a cape";

// What the connection leaves behind, for start-up to take over: the cape in the state it
// reached, the effect handle, and whether the program must end.
struct CapeConnection {
    std::unique_ptr<CapeEffects> cape;  // none when the creation gave no object
    // What qvCreateEffect wrote, 0 when it did not run; for a cape not connected yet, the
    // handle the keeper maps to the effect it makes once the cape is there.
    int32_t effect = 0;
    bool effectCreated = false;   // qvCreateEffect ran and succeeded, or the keeper will make it
    bool closeRequested = false;  // the open failed: the first tick closes the window
    // The weapons' effects, created and loaded; none for a weapon that is off or failed.
    std::array<std::optional<int32_t>, kWeaponCount> weaponEffects;
    // The other effects' (the engines', the gear's), in the order of their files; none for one
    // that failed.
    std::vector<std::optional<int32_t>> otherEffects;
};

// An effect besides the shake and the guns, made and loaded at start like theirs, and named in
// the log by its label and setting when a call fails.
struct OtherEffectFile {
    EffectName name;  // "Engine", "EngineEff"
    std::wstring path;
};

// Creates the cape object, opens the cape, logs the SDK version, creates the effect and
// loads it from shakeFile; then, where those steps ran (the cape opened with status 0), an
// effect for each weapon file given, weapon 0 first. A failed creation throws AppError
// (CapeClassNotRegistered when the class is not registered); every
// other failure is reported through `view` and leaves the cape in the state reached. A
// weapon's failure is only logged, and turns that weapon off. A cape not plugged in (status 2)
// is looked for later: the effect handles given are the keeper's until it is found. The other
// effects' files follow the weapons', as a weapon's do.
CapeConnection ConnectCape(
    const std::wstring& shakeFile, CapeConnectionView& view,
    const std::array<std::optional<std::wstring>, kWeaponCount>& weaponFiles = {},
    const CLSID& classId = CLSID_Quorvane, const std::vector<OtherEffectFile>& otherFiles = {});

// Closes the cape, if there is one. The effect is not stopped or freed by a call of its own, and
// nothing reaches the cape afterwards.
void CloseCape(CapeEffects* cape, CapeConnectionView& view);

}  // namespace tremblet
