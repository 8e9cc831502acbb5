#include "app/StartupSequence.h"

#include <array>
#include <exception>
#include <optional>
#include <utility>

#include "app/UnknownSettings.h"
#include "app/mrzUtils.h"
#include "link/PollExchange.h"
#include "link/ShakeLevel.h"
#include "platform/Dialogs.h"
#include "platform/Text.h"
#include "platform/VersionInfo.h"

namespace tremblet {
namespace {

BOOL CALLBACK FindOpenBox(HWND window, LPARAM found) {
    auto* box = reinterpret_cast<HWND*>(found);
    if (window != box[0] && IsWindowVisible(window) && IsWindowEnabled(window)) {
        box[1] = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

StartupSequence::Outcome StartupSequence::Run() {
    Outcome outcome;
    running_ = true;
    try {
        outcome.end = RunSteps();
    } catch (const CapeClassNotRegistered& escaped) {
        outcome.error = escaped.what();
        outcome.capeSoftwareMissing = true;
    } catch (const std::exception& escaped) {
        outcome.error = escaped.what();
    }
    running_ = false;
    if (closed_) {
        outcome.end = End::kEnded;
    }
    return outcome;
}

StartupSequence::End StartupSequence::RunSteps() {
    AppendVersionToTitle();

    // Values from the simulator are read with "." whatever the locale: the parser is
    // locale-independent, so there is no process-wide separator to set.
    window_.SetStatusText("");

    const EncodingSettings encoding = ConvertUtf8ProgramSettings(ProgramSettings());
    const StartupPaths paths = ResolveSettingsPaths(ProgramSettings(), exePath_);
    FShakeFile = paths.shakeFile;
    if (!FileExists(FShakeFile)) {
        ShowPlainMessage("Shake file not found: " + WideToUtf8(FShakeFile));
        return End::kCloseAtFirstTick;
    }
    AppendLogLines(encoding.log);
    // A misspelt key changes nothing: said first, before any step that may fail.
    AppendLogLines(UnknownSettingLines(ProgramSettings()));

    // Each step that may show a box or the chooser is followed by a look at whether the
    // window was closed meanwhile (the Restart Manager's close comes during them too).
    const std::optional<DeviceLinkAddress> address = SetUpDeviceLinkAddress(
        ProgramSettings(), paths.confPath, window_.Chooser(), window_.Handle());
    if (closed_) {
        return End::kEnded;
    }
    if (address) {
        window_.ConnectTo(*address);
    }

    const WeaponSettings weapons = ReadWeaponSettings(ProgramSettings(), exePath_);
    AppendLogLines(weapons.log);
    const PollSettings poll = ReadPollSettings(ProgramSettings(), kFastInterval);
    AppendLogLines(poll.log);
    window_.SetFastInterval(poll.fastInterval);
    const ShakeGainSettings gain = ReadShakeGainSettings(ProgramSettings(), kDefaultShakeGain);
    AppendLogLines(gain.log);
    window_.SetShakeGain(gain.gain);
    const PauseSettings pause = ReadPauseSettings(ProgramSettings());
    AppendLogLines(pause.log);
    if (pause.stopWhenPaused) {
        window_.StopWhenPaused();
    }
    const ReadingEffectSettings readings = ReadReadingEffectSettings(ProgramSettings(), exePath_);
    AppendLogLines(readings.log);

    std::array<std::optional<std::wstring>, kWeaponCount> weaponFiles;
    for (size_t i = 0; i < kWeaponCount; ++i) {
        if (weapons.weapons[i]) {
            weaponFiles[i] = weapons.weapons[i]->path;
        }
    }

    CapeConnection connection =
        ConnectCape(FShakeFile, window_, weaponFiles, CLSID_Quorvane, ReadingEffectFiles(readings));
    if (closed_) {
        // The close found no cape yet: the one opened meanwhile is closed here.
        CloseCape(connection.cape.get(), window_);
        return End::kEnded;
    }
    const bool closeRequested = connection.closeRequested;
    window_.TakeCape(std::move(connection), weapons, readings);
    return closeRequested ? End::kCloseAtFirstTick : End::kPolling;
}

void StartupSequence::AppendVersionToTitle() {
    const std::wstring version = ReadFileVersion(exePath_);
    if (!version.empty()) {
        window_.AppendToTitle(L". Ver: " + version);
    }
}

void StartupSequence::AppendLogLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        window_.AppendLog(line);
    }
}

void StartupSequence::Close() {
    closed_ = true;
    PostQuitMessage(0);
}

void StartupSequence::EndSession(bool closeApp) {
    closed_ = true;
    CloseBoxes();
    if (closeApp) {
        PostQuitMessage(0);
    }
}

void StartupSequence::CloseBoxes() noexcept {
    // The boxes and the chooser of start-up are dialogs of this thread; each ends on
    // IDCANCEL (a message box with an OK button alone takes it as OK), and start-up then goes
    // on to its next step, which sees the close.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) CALLBACK -> BOOL {
            wchar_t name[8] = {};
            if (GetClassNameW(window, name, 8) && lstrcmpW(name, L"#32770") == 0) {
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
            }
            return TRUE;
        },
        0);
}

HWND StartupSequence::OpenBox(HWND mainWindow) {
    HWND found[2] = {mainWindow, nullptr};
    EnumThreadWindows(GetWindowThreadProcessId(mainWindow, nullptr), &FindOpenBox,
                      reinterpret_cast<LPARAM>(found));
    return found[1];
}

}  // namespace tremblet
