// naive-poll.exe: the poll written the plain way, for the benchmark to measure the program
// against. A 50 ms window timer whose tick stops the timer, sends the request unless it is
// pending, blocks up to 8 ms in the receive, takes key 54's value, makes the play, stop and
// level calls on the cape, sets the status and level lines (each a plain static, repainted
// at every text that differs from the one shown), and starts the timer again; a silent simulator is
// asked once a second.
#include <string>

#include "tools/perf/PollPieces.h"

namespace {

using namespace poll_pieces;

constexpr UINT kFast = 50, kSlow = 1000;
const char kRequest[] = "R/54/180/182";

struct Poll {
    SOCKET udp = INVALID_SOCKET;
    sockaddr_in simulator{};
    Cape cape;
    HWND status = nullptr, level = nullptr;
    std::string statusText, levelText;  // what each line shows now
    bool pending = false, paused = false;
    int32_t lastLevel = 0;
    UINT interval = kFast;
};
Poll poll;

// A text equal to the one shown is left alone, as a label component does.
void SetText(HWND label, std::string& shown, const std::string& text) {
    if (text != shown) {
        shown = text;
        SetWindowTextA(label, text.c_str());
    }
}

void Tick(HWND window) {
    KillTimer(window, kTickTimer);
    if (!poll.pending) {
        poll.pending = true;
        sendto(poll.udp, kRequest, sizeof kRequest - 1, 0,
               reinterpret_cast<const sockaddr*>(&poll.simulator), sizeof poll.simulator);
    }
    const std::string reply = Receive(poll.udp, 8);
    if (reply.size() > 2) {
        SetText(poll.status, poll.statusText, "Reading...");
        const std::string value(ShakeText(reply));
        if (!value.empty()) {
            poll.pending = false;
            const int32_t level = LevelOf(value);
            if (level <= 1) {
                if (!poll.paused) {
                    poll.cape.object->qvStopEffect(poll.cape.effect);
                    SetText(poll.level, poll.levelText, "Shake level: " + value);
                }
                poll.paused = true;
            } else {
                if (poll.paused) {
                    poll.cape.object->qvPlayEffect(poll.cape.effect, -1);
                }
                poll.paused = false;
                if (level != poll.lastLevel) {
                    poll.lastLevel = level;
                    poll.cape.object->qvSetEffectLevel(poll.cape.effect, level);
                    SetText(poll.level, poll.levelText, "Shake level: " + value);
                }
            }
        } else {
            SetText(poll.level, poll.levelText, "Shake level: --.--");
            if (!poll.paused) {
                poll.cape.object->qvStopEffect(poll.cape.effect);
            }
        }
        poll.interval = kFast;
    } else {
        poll.pending = false;
        if (poll.interval != kSlow) {
            poll.interval = kSlow;
            SetText(poll.level, poll.levelText, "Shake level: --.--");
            poll.cape.object->qvStopEffect(poll.cape.effect);
        }
    }
    SetTimer(window, kTickTimer, poll.interval, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const Settings settings = SettingsFromCommandLine();
    poll.simulator = settings.simulator;
    poll.udp = OpenSocket();
    poll.cape = OpenCape(settings.shakeEffect);

    HWND window = MakeTickingWindow(L"naive-poll", WS_OVERLAPPEDWINDOW, 380, 175, &Tick);
    poll.status = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 367,
                                  24, window, nullptr, instance, nullptr);
    poll.level = CreateWindowExW(0, L"STATIC", L"Shake Level:", WS_CHILD | WS_VISIBLE | SS_CENTER,
                                 0, 24, 367, 24, window, nullptr, instance, nullptr);
    CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 76,
                    367, 59, window, nullptr, instance, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetTimer(window, kTickTimer, kFast, nullptr);
    RunMessageLoop();
    CloseCape(poll.cape);
    closesocket(poll.udp);
    WSACleanup();
    return 0;
}
