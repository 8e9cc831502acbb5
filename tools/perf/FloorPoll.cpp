// floor-poll.exe: the least a poll can do, for the benchmark to measure the program against.
// A hidden window's 50 ms timer; each tick sends the request, waits for the answer in
// select (up to 8 ms), reads it, takes key 54's value and makes one cape call,
// qvSetEffectLevel. Nothing else: no texts, no pending request, no play or stop. After a tick
// whose answer came too late the next one first reads what is queued, so that each tick takes
// its own answer.
#include <string>

#include "tools/perf/PollPieces.h"

namespace {

using namespace poll_pieces;

const char kRequest[] = "R/54/180/182";

SOCKET udp = INVALID_SOCKET;
sockaddr_in simulator{};
Cape cape;
bool missed = false;  // the last tick's answer had not come within the wait

void Tick(HWND) {
    while (missed && !Receive(udp, 0).empty()) {
    }
    sendto(udp, kRequest, sizeof kRequest - 1, 0, reinterpret_cast<const sockaddr*>(&simulator),
           sizeof simulator);
    const std::string reply = Receive(udp, 8);
    missed = reply.empty();
    const std::string_view value = ShakeText(reply);
    if (!value.empty()) {
        cape.object->qvSetEffectLevel(cape.effect, LevelOf(value));
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const Settings settings = SettingsFromCommandLine();
    simulator = settings.simulator;
    udp = OpenSocket();
    cape = OpenCape(settings.shakeEffect);

    // Never shown: perf-probe finds it by its class, sends it WM_NULL and closes it.
    HWND window = MakeTickingWindow(L"floor-poll", WS_OVERLAPPED, 100, 100, &Tick);
    SetTimer(window, kTickTimer, 50, nullptr);
    RunMessageLoop();
    CloseCape(cape);
    closesocket(udp);
    WSACleanup();
    return 0;
}
