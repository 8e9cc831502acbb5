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

// Versions below 100 are minor numbers of version 0: 7 is "0.7".
std::string VersionText(uint32_t version) {
    const std::string digits = std::to_string(version);
    return version < 100 ? "0." + digits : digits;
}

void LoadEffect(IQuorvane& cape, const FormFields& fields, CapeConnectionView& view) {
    // The SDK expects the path's own NUL inside the string's length.
    std::string path = fields.FShakeFile;
    path += '\0';
    const Bstr widePath(AnsiToWide(path));
    int32_t unread = 0;
    const HRESULT result = cape.qvLoadEffectFromFile(fields.FEffect, widePath.Get(), &unread);
    if (FAILED(result)) {
        view.ShowMessage("Failed qvLoadEffectFromFile [0x" + HresultHex(result) + "].");
    }
}

}  // namespace

void ConnectCape(ComPtr<IQuorvane>& cape, FormFields& fields, CapeConnectionView& view,
                 const CLSID& classId) {
    const HRESULT created = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IQuorvane,
                                             cape.ReleaseAndGetAddressOf());
    if (FAILED(created)) {
        cape.Reset();
        throw AppError(OleErrorText(created));
    }
    if (!cape) {
        return;
    }

    int32_t status = kCapeOpen;
    if (FAILED(cape->qvOpen(&status))) {
        view.AppendLog(kOpenFailed);
        view.ShowErrorDialog(kOpenFailed);
        fields.FCloseRequested = true;
    }
    if (status != kCapeOpen) {
        view.ShowErrorDialog(StatusText(status));
        return;
    }

    uint32_t version = 0;
    cape->qvGetVersion(&version);
    view.AppendLog("SDK ver: " + VersionText(version));

    if (FAILED(cape->qvCreateEffect(&fields.FEffect))) {
        view.ShowMessage("Failed qvCreateEffect");
        return;
    }
    LoadEffect(*cape.Get(), fields, view);
}

void CloseCape(IQuorvane* cape, CapeConnectionView& view) {
    if (cape && FAILED(cape->qvClose())) {
        view.ShowMessage("Failed qvClose");
    }
}

}  // namespace tremblet
