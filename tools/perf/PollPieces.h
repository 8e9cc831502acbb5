// What the benchmark's two comparison programs (naive-poll.exe and floor-poll.exe) share: the
// settings they are started with, the cape opened with its shake effect loaded, a UDP socket
// to the simulator and the shake value of a reply. Each runs as the program does, from a
// qvDevLink.ini given as its argument, and shows a window of the program's class, so that
// perf-probe finds it, times it and closes it as it does the program.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cape/Quorvane.h"
#include "ui/ControlIds.h"

namespace poll_pieces {

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s failed\n", what);
    std::exit(2);
}

inline std::wstring ProfileString(const std::wstring& file, const wchar_t* section,
                                  const wchar_t* key, const wchar_t* fallback) {
    wchar_t value[1024];
    GetPrivateProfileStringW(section, key, fallback, value, static_cast<DWORD>(std::size(value)),
                             file.c_str());
    return value;
}

struct Settings {
    sockaddr_in simulator{};
    std::wstring shakeEffect;
};

// From qvDevLink.ini: the effect file, and the simulator's address from its conf.ini (a
// dotted IPv4 host).
inline Settings ReadSettings(const wchar_t* iniPath) {
    Settings settings;
    const std::wstring conf = ProfileString(iniPath, L"Main", L"ConfIni", L"");
    settings.shakeEffect = ProfileString(iniPath, L"Main", L"ShakeEff", L"");
    const std::wstring host = ProfileString(conf, L"DeviceLink", L"host", L"127.0.0.1");
    const std::wstring port = ProfileString(conf, L"DeviceLink", L"port", L"21100");
    std::string hostText(host.begin(), host.end());
    settings.simulator.sin_family = AF_INET;
    settings.simulator.sin_port =
        htons(static_cast<u_short>(std::wcstol(port.c_str(), nullptr, 10)));
    settings.simulator.sin_addr.s_addr = inet_addr(hostText.c_str());
    return settings;
}

// The settings named by the command line's one argument, as the program is started.
inline Settings SettingsFromCommandLine() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        Fail("reading the command line (PROGRAM SETTINGS)");
    }
    Settings settings = ReadSettings(argv[1]);
    LocalFree(argv);
    return settings;
}

struct Cape {
    IQuorvane* object = nullptr;
    int32_t effect = 0;
};

// CoInitialize, the object, qvOpen, qvGetVersion, qvCreateEffect, qvLoadEffectFromFile.
inline Cape OpenCape(const std::wstring& effectFile) {
    Cape cape;
    if (FAILED(CoInitialize(nullptr)) ||
        FAILED(CoCreateInstance(CLSID_Quorvane, nullptr, CLSCTX_INPROC_SERVER, IID_IQuorvane,
                                reinterpret_cast<void**>(&cape.object)))) {
        Fail("the cape object");
    }
    int32_t status = 0;
    uint32_t version = 0;
    if (FAILED(cape.object->qvOpen(&status)) || status != kCapeOpen) {
        Fail("qvOpen");
    }
    cape.object->qvGetVersion(&version);
    if (FAILED(cape.object->qvCreateEffect(&cape.effect))) {
        Fail("qvCreateEffect");
    }
    // The path's length counts one trailing NUL of its own.
    BSTR path = SysAllocStringLen(effectFile.c_str(), static_cast<UINT>(effectFile.size() + 1));
    int32_t loaded = 0;
    const HRESULT result = cape.object->qvLoadEffectFromFile(cape.effect, path, &loaded);
    SysFreeString(path);
    if (FAILED(result)) {
        Fail("qvLoadEffectFromFile");
    }
    return cape;
}

inline void CloseCape(Cape& cape) {
    cape.object->qvClose();
    cape.object->Release();
    CoUninitialize();
}

inline SOCKET OpenSocket() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        Fail("WSAStartup");
    }
    const SOCKET udp = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (udp == INVALID_SOCKET) {
        Fail("socket");
    }
    return udp;
}

// One datagram within the wait, or the empty text.
inline std::string Receive(SOCKET udp, int waitMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(udp, &readable);
    timeval wait{0, waitMs * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) {
        return {};
    }
    char buffer[8192];
    const int got = recv(udp, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// The run of digits and full stops right behind the first "/54\".
inline std::string_view ShakeText(std::string_view reply) {
    const size_t marker = reply.find("/54\\");
    if (marker == std::string_view::npos) {
        return {};
    }
    const size_t from = marker + 4;
    size_t to = from;
    while (to < reply.size() && (reply[to] == '.' || (reply[to] >= '0' && reply[to] <= '9'))) {
        ++to;
    }
    return reply.substr(from, to - from);
}

// The value times 100, the product in extended precision, rounded half to even.
inline int32_t LevelOf(std::string_view text) {
    const double value = std::strtod(std::string(text).c_str(), nullptr);
    return static_cast<int32_t>(std::llrint(static_cast<long double>(value) * 100.0L));
}

// The window of the program's class, whose timer's ticks call the given function; closed,
// it ends the message loop.
using TickFunction = void (*)(HWND window);
inline constexpr UINT_PTR kTickTimer = 1;
inline TickFunction tickFunction = nullptr;

inline LRESULT CALLBACK TickingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kTickTimer) {
                tickFunction(window);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

inline HWND MakeTickingWindow(const wchar_t* title, DWORD style, int width, int height,
                              TickFunction tick) {
    tickFunction = tick;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TickingWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = tremblet::kMainWindowClass;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, tremblet::kMainWindowClass, title, style, CW_USEDEFAULT,
                           CW_USEDEFAULT, width, height, nullptr, nullptr, windowClass.hInstance,
                           nullptr);
}

inline void RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace poll_pieces
