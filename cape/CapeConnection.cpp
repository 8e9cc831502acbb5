/*
 * Makes the cape's COM object, opens the cape and prepares its effects, then hands everything to
 * the caller in one CapeConnection; the close at exit is here too. After the open, the status
 * picks one of two paths. An open cape has its effects made and loaded at once, each usable one
 * then registered with the keeper through Track. An absent one has them only promised through
 * AwaitEffect, and the keeper makes them later. Failures of the shake effect are shown in a box,
 * those of the other effects only logged.
 */
#include "cape/CapeConnection.h"

#include <string>

#include "platform/AppError.h"
#include "platform/Text.h"

namespace tremblet {
namespace {

constexpr std::string_view kOpenFailed = "Ошибка при программном открытии вибронакидки";

std::string_view StatusText(int32_t status) {
    switch (status) {
        case kCapeControllerNotConnected:
            return "Не удалось открыть накидку:   Контроллер не подключен.";
        case kCapeTimerFault:
            return "Не удалось открыть накидку:   Проблема с таймером вибронакидки.";
        case kCapeUnsupportedProtocol:
            return "Не удалось открыть накидку:   Неподдерживаемая версия протокола накидки.";
        default:
            return "Не удалось открыть накидку:   Неизвестная ошибка.";
    }
}

// Whether the shake effect loaded; a failure is shown, and the effect played all the same.
bool LoadEffect(IQuorvane& cape, int32_t effect, const std::wstring& shakeFile,
                CapeConnectionView& view) {
    const HRESULT result = LoadEffectFromFile(cape, effect, shakeFile);
    if (FAILED(result)) {
        view.ShowMessage("Failed qvLoadEffectFromFile [0x" + HresultHex(result) + "].");
        return false;
    }
    return true;
}

// A weapon's effect, or none after a failure, which goes to the log alone: the shake effect
// is what the program is for, and the guns must not hold up its start with a box.
std::optional<int32_t> CreateOtherEffect(IQuorvane& cape, const EffectName& name,
                                         const std::wstring& file, CapeConnectionView& view) {
    const auto failed = [&](const char* call, HRESULT result) {
        view.AppendLog(EffectCallFailedLine(name, call, result));
        return std::nullopt;
    };
    int32_t effect = 0;
    if (const HRESULT result = cape.qvCreateEffect(&effect); FAILED(result)) {
        return failed("qvCreateEffect", result);
    }
    // When the load fails, the handle just created is not returned, so the caller does not Track
    // it and the keeper will not make this effect again when a lost cape returns.
    if (const HRESULT result = LoadEffectFromFile(cape, effect, file); FAILED(result)) {
        return failed("qvLoadEffectFromFile", result);
    }
    return effect;
}

}  // namespace

CapeConnection ConnectCape(const std::wstring& shakeFile, CapeConnectionView& view,
                           const std::array<std::optional<std::wstring>, kWeaponCount>& weaponFiles,
                           const CLSID& classId, const std::vector<OtherEffectFile>& otherFiles) {
    ComPtr<IQuorvane> object;
    const HRESULT created = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IQuorvane,
                                             object.ReleaseAndGetAddressOf());
    // Tested before the general failure check, because this code is a failure too and would
    // otherwise be thrown as a plain AppError.
    if (created == REGDB_E_CLASSNOTREG) {
        throw CapeClassNotRegistered(OleErrorText(created));
    }
    if (FAILED(created)) {
        throw AppError(OleErrorText(created));
    }
    CapeConnection connection;
    if (!object) {
        return connection;
    }
    // The keeper logs through this lambda, which holds the view by reference, so the view must
    // outlive the CapeEffects.
    connection.cape = std::make_unique<CapeEffects>(
        std::move(object), [&view](std::string_view line) { view.AppendLog(line); });
    IQuorvane& cape = connection.cape->Object();
    CapeKeeper& keeper = connection.cape->Keeper();

    // Starts as open so that a qvOpen that fails without writing a status shows one box, not two;
    // the steps below then still run, with closeRequested set.
    int32_t status = kCapeOpen;
    if (FAILED(cape.qvOpen(&status))) {
        view.AppendLog(kOpenFailed);
        view.ShowErrorDialog(kOpenFailed);
        connection.closeRequested = true;
    }
    if (status != kCapeOpen) {
        view.ShowErrorDialog(StatusText(status));
        // A cape not plugged in yet is looked for while the program polls, its effects made
        // once it is there.
        if (status == kCapeControllerNotConnected && !connection.closeRequested) {
            keeper.AwaitCape();
            connection.effect = keeper.AwaitEffect(shakeFile);
            connection.effectCreated = true;
            for (size_t i = 0; i < kWeaponCount; ++i) {
                if (weaponFiles[i]) {
                    connection.weaponEffects[i] = keeper.AwaitEffect(*weaponFiles[i], i);
                }
            }
            for (const OtherEffectFile& other : otherFiles) {
                connection.otherEffects.emplace_back(keeper.AwaitEffect(other.path, other.name));
            }
        }
        return connection;
    }

    uint32_t version = 0;
    // The result is not checked: a call that writes nothing leaves 0, logged as "SDK ver: 0.0".
    cape.qvGetVersion(&version);
    view.AppendLog("SDK ver: " + VersionText(version));

    if (FAILED(cape.qvCreateEffect(&connection.effect))) {
        view.ShowMessage("Failed qvCreateEffect");
    } else {
        connection.effectCreated = true;
        const bool loaded = LoadEffect(cape, connection.effect, shakeFile, view);
        // Tracked even when the file was refused: nullopt marks the shake effect, whose calls the
        // keeper passes on whether or not it loaded.
        keeper.Track(connection.effect, shakeFile, std::nullopt, loaded);
    }
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weaponFiles[i]) {
            connection.weaponEffects[i] =
                CreateOtherEffect(cape, WeaponEffectName(i), *weaponFiles[i], view);
            if (connection.weaponEffects[i]) {
                keeper.Track(*connection.weaponEffects[i], *weaponFiles[i], i);
            }
        }
    }
    for (const OtherEffectFile& other : otherFiles) {
        const std::optional<int32_t> effect = CreateOtherEffect(cape, other.name, other.path, view);
        if (effect) {
            keeper.Track(*effect, other.path, other.name);
        }
        // A failed effect is pushed as an empty entry, so that index n here still belongs to
        // otherFiles[n].
        connection.otherEffects.push_back(effect);
    }
    return connection;
}

void CloseCape(CapeEffects* cape, CapeConnectionView& view) {
    // The close goes through the keeper, which marks itself closed before calling qvClose and so
    // drops effect calls that come while that runs.
    if (cape && FAILED(cape->CloseAtExit())) {
        view.ShowMessage("Failed qvClose");
    }
}

}  // namespace tremblet
