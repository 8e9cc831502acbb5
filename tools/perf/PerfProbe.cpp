// perf-probe: runs qvDevLink.exe for the benchmark and watches it from outside. Beside the
// program's polling it pings devlink-sim with requests of its own (the bare loopback round
// trip) and keeps a bare window timer at the poll interval (the timer's own spacing); it
// samples the program's CPU time and memory, times how long the program's window takes to
// answer a message sent to it while it polls, and at the end closes the program as a user
// would. What it sees goes to a log of "keyword values..." lines; times are microseconds of
// QueryPerformanceCounter, the clock devlink-sim and the virtual cape stamp their lines with.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/Microseconds.h"
#include "ui/ControlIds.h"

namespace {

using tremblet::Microseconds;

const char kUsage[] =
    "usage: perf-probe --program EXE --settings INI --port N --log FILE [options]\n"
    "  --run S             close the program S seconds after its start (default 85)\n"
    "  --cpu-from S        the CPU window opens S seconds after the start (default 5)\n"
    "  --cpu-for S         and stays open S seconds (default 60)\n"
    "  --every MS          one ping to devlink-sim every MS milliseconds, and a bare window\n"
    "                      timer at that interval beside them (default 50)\n"
    "  --wineserver PID    also read that Unix process's CPU time (Wine's server) from /proc\n"
    "  --respond MS        send WM_NULL to the program's window every MS milliseconds on\n"
    "                      average (0.7 to 1.3 MS apart, at random) and time each round trip,\n"
    "                      and the same to the bare timer's window (default 0: none)\n"
    "  --respond-from S    the first of those S seconds after the start (default 0), so\n"
    "                      that the CPU window can close before they begin\n";

struct Options {
    std::string program, settings, log;
    int port = 0;
    double run = 85, cpuFrom = 5, cpuFor = 60;
    int every = 50;
    int wineserver = 0;
    int respond = 0;
    double respondFrom = 0;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "perf-probe: %s\n", message.c_str());
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            Fail(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--program") {
            o.program = value;
        } else if (arg == "--settings") {
            o.settings = value;
        } else if (arg == "--log") {
            o.log = value;
        } else if (arg == "--port") {
            o.port = std::atoi(value.c_str());
        } else if (arg == "--run") {
            o.run = std::atof(value.c_str());
        } else if (arg == "--cpu-from") {
            o.cpuFrom = std::atof(value.c_str());
        } else if (arg == "--cpu-for") {
            o.cpuFor = std::atof(value.c_str());
        } else if (arg == "--every") {
            o.every = std::atoi(value.c_str());
        } else if (arg == "--wineserver") {
            o.wineserver = std::atoi(value.c_str());
        } else if (arg == "--respond") {
            o.respond = std::atoi(value.c_str());
        } else if (arg == "--respond-from") {
            o.respondFrom = std::atof(value.c_str());
        } else {
            std::fputs(kUsage, stderr);
            Fail("unknown option " + arg);
        }
    }
    if (o.program.empty() || o.settings.empty() || o.log.empty() || o.port <= 0 || o.port > 65535 ||
        o.every <= 0 || o.respond < 0 || o.cpuFrom + o.cpuFor > o.run) {
        std::fputs(kUsage, stderr);
        Fail("missing or inconsistent options");
    }
    return o;
}

// Sleeps until the given moment; returns early (false) when the process has ended.
bool WaitUntil(long long microseconds, HANDLE process) {
    const long long left = microseconds - Microseconds();
    if (left <= 0) {
        return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    }
    return WaitForSingleObject(process, static_cast<DWORD>(left / 1000)) == WAIT_TIMEOUT;
}

// --- the loopback floor: our own requests to devlink-sim, answered like the program's ----

class Pinger {
public:
    explicit Pinger(int port) {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (socket_ == INVALID_SOCKET) {
            Fail("socket failed: " + std::to_string(WSAGetLastError()));
        }
        peer_.sin_family = AF_INET;
        peer_.sin_port = htons(static_cast<u_short>(port));
        peer_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~Pinger() { closesocket(socket_); }
    Pinger(const Pinger&) = delete;
    Pinger& operator=(const Pinger&) = delete;

    struct Ping {
        long sequence;
        long long sent, received;  // received is -1 when no answer came in time
    };

    // One request that names no key 54, so that the simulator's benchmark values are left
    // for the program; its number makes it findable in devlink-sim's log.
    Ping Once(long sequence, int timeoutMs) {
        Drain();
        const std::string request = "R/180/182/p" + std::to_string(sequence);
        Ping ping{sequence, Microseconds(), -1};
        sendto(socket_, request.data(), static_cast<int>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
        if (Readable(timeoutMs) && Receive()) {
            ping.received = Microseconds();
        }
        return ping;
    }

private:
    bool Readable(int timeoutMs) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval wait{timeoutMs / 1000, timeoutMs % 1000 * 1000};
        return select(0, &readable, nullptr, nullptr, &wait) > 0;
    }
    bool Receive() {
        char buffer[512];
        return recv(socket_, buffer, sizeof buffer, 0) > 0;
    }
    // An answer that came too late must not pass for the next one's.
    void Drain() {
        while (Readable(0) && Receive()) {
        }
    }

    SOCKET socket_;
    sockaddr_in peer_{};
};

// --- the timer floor: a bare window timer, re-armed in each tick as the program's is -------

// Runs on its own thread until told to stop; returns the times of its ticks. Its window is
// also the floor of the window round trip: it goes in `shown` once made.
std::vector<long long> TimerTicks(unsigned intervalMs, const std::atomic<bool>& stop,
                                  std::atomic<HWND>& shown) {
    std::vector<long long> ticks;
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    shown = window;
    SetTimer(window, 1, intervalMs, nullptr);
    MSG message;
    while (!stop && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) {
            KillTimer(window, 1);
            ticks.push_back(Microseconds());
            SetTimer(window, 1, intervalMs, nullptr);
        }
    }
    DestroyWindow(window);
    return ticks;
}

// --- the window's responsiveness: how long a message sent to it waits for its thread -------

// Microseconds until the window's thread answered WM_NULL; -1 when it did not within a second.
// SMTO_ABORTIFHUNG: a window that Windows sees as hung gets no wait.
long long RoundTrip(HWND window) {
    const long long sent = Microseconds();
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result)) {
        return -1;
    }
    return Microseconds() - sent;
}

struct Round {
    long long sent, took, bare;  // the program's window, then the bare timer's window
};

// WM_NULL to the program's window at random intervals of 0.7 to 1.3 times the mean, so that the
// sends do not lock to the phase of the program's poll, until told to stop; right after each,
// the same to the bare window, whose thread does nothing but its timer: what a message round
// trip costs here at that moment.
std::vector<Round> WindowRounds(HWND window, HWND bare, int meanMs, const std::atomic<bool>& stop) {
    std::vector<Round> rounds;
    std::mt19937 random(static_cast<unsigned>(Microseconds()));
    std::uniform_int_distribution<int> gap(meanMs * 7 / 10, meanMs * 13 / 10);
    while (!stop) {
        const long long sent = Microseconds();
        const long long took = RoundTrip(window);
        rounds.push_back({sent, took, bare ? RoundTrip(bare) : -1});
        const long long left = sent + gap(random) * 1000LL - Microseconds();
        if (left > 0) {
            Sleep(static_cast<DWORD>(left / 1000));
        }
    }
    return rounds;
}

// --- the program's CPU time and memory ---------------------------------------------------

// CPU times in milliseconds; -1 where there is no figure.
double Milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 10000.0;
}

double ProcessTimes(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return -1;
    }
    return Milliseconds(user) + Milliseconds(kernel);
}

// The sum over the process's live threads. Under Wine 8, GetProcessTimes of another process
// reports the caller's own times, while a thread's times come from the kernel's accounts.
double ThreadTimes(DWORD processId, int& threads) {
    double total = 0;
    threads = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId) {
            continue;
        }
        HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        if (!thread) {
            continue;
        }
        FILETIME created, exited, kernel, user;
        if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
            total += Milliseconds(user) + Milliseconds(kernel);
            ++threads;
        }
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return total;
}

// --- the same seen from the Unix side, when we run under Wine (drive Z: is the Unix root) --

std::string UnixProcFile(int pid, const char* name) {
    std::ifstream in("Z:\\proc\\" + std::to_string(pid) + "\\" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The Unix process that Wine runs a program in: its command line starts with the program's
// path. 0 when there is none (not under Wine).
int UnixPidOf(const std::string& program) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    int found = 0;
    do {
        const int pid = std::atoi(entry.cFileName);
        // The arguments are NUL-separated, so the text ends with the first of them.
        if (pid > 0 && lstrcmpiA(UnixProcFile(pid, "cmdline").c_str(), program.c_str()) == 0) {
            found = pid;
        }
    } while (!found && FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

// Time on a CPU, from /proc/PID/schedstat (nanoseconds).
double UnixCpuMilliseconds(int pid) {
    std::istringstream in(pid > 0 ? UnixProcFile(pid, "schedstat") : "");
    double nanoseconds = -1;
    return in >> nanoseconds ? nanoseconds / 1e6 : -1;
}

// A line of /proc/PID/status in KiB ("VmHWM:" the peak resident set, "VmRSS:" the current
// one); -1 when there is none.
long UnixStatusKib(int pid, const std::string& key) {
    std::istringstream in(pid > 0 ? UnixProcFile(pid, "status") : "");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + key.size());
        }
    }
    return -1;
}

// The probe's own time is there for comparison: its timer and its pings are the bare bones of
// the program's tick.
void LogCpu(std::FILE* log, HANDLE process, DWORD processId, int unixPid, int wineserver) {
    int threads = 0;
    const double summed = ThreadTimes(processId, threads);
    std::fprintf(log, "cpu %lld %.3f %.3f %d %.3f %.3f %.3f\n", Microseconds(),
                 ProcessTimes(process), summed, threads, UnixCpuMilliseconds(unixPid),
                 UnixCpuMilliseconds(wineserver), ProcessTimes(GetCurrentProcess()));
}

void LogMemory(std::FILE* log, HANDLE process, int unixPid) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(process, &memory, sizeof memory)) {
        std::fprintf(log, "memory %llu %llu %ld\n",
                     static_cast<unsigned long long>(memory.PeakWorkingSetSize),
                     static_cast<unsigned long long>(memory.WorkingSetSize),
                     UnixStatusKib(unixPid, "VmHWM:"));
    }
}

// What must not grow while the program polls: its working set (and its Wine process's
// resident set) and its handles.
void LogResources(std::FILE* log, HANDLE process, int unixPid) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(process, &memory, sizeof memory);
    DWORD handles = 0;
    GetProcessHandleCount(process, &handles);
    std::fprintf(log, "resources %lld %llu %lu %ld\n", Microseconds(),
                 static_cast<unsigned long long>(memory.WorkingSetSize), handles,
                 UnixStatusKib(unixPid, "VmRSS:"));
}

HWND MainWindowOf(DWORD processId) {
    for (HWND window = FindWindowW(tremblet::kMainWindowClass, nullptr); window;
         window = FindWindowExW(nullptr, window, tremblet::kMainWindowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        Fail("WSAStartup failed");
    }
    std::FILE* log = std::fopen(options.log.c_str(), "w");
    if (!log) {
        Fail("cannot write " + options.log);
    }

    // The simulator must be up before the program's start is timed.
    Pinger pinger(options.port);
    bool ready = false;
    for (long attempt = 0; attempt < 100 && !ready; ++attempt) {
        ready = pinger.Once(-1 - attempt, 200).received >= 0;
    }
    if (!ready) {
        Fail("no answer from devlink-sim on port " + std::to_string(options.port));
    }

    std::string commandLine = "\"" + options.program + "\" \"" + options.settings + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const long long start = Microseconds();
    if (!CreateProcessA(options.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        Fail("cannot start " + options.program + ": error " + std::to_string(GetLastError()));
    }
    std::fprintf(log, "start %lld\n", start);

    std::atomic<bool> stop{false};
    std::vector<long long> ticks;
    std::atomic<HWND> bareWindow{nullptr};
    std::thread timing([&] { ticks = TimerTicks(options.every, stop, bareWindow); });
    std::vector<Pinger::Ping> pings;
    std::thread pinging([&] {
        for (long sequence = 0; !stop; ++sequence) {
            pings.push_back(pinger.Once(sequence, 100));
            const long long next = pings.back().sent + options.every * 1000LL;
            const long long left = next - Microseconds();
            if (left > 0) {
                Sleep(static_cast<DWORD>(left / 1000));
            }
        }
    });

    auto at = [&](double seconds) { return start + static_cast<long long>(seconds * 1e6); };
    HWND window = nullptr;
    while (!window && WaitUntil(Microseconds() + 10000, process.hProcess) &&
           Microseconds() < at(10)) {
        window = MainWindowOf(process.dwProcessId);
    }
    if (window) {
        std::fprintf(log, "window %lld\n", Microseconds());
    }
    const int unixPid = UnixPidOf(options.program);
    std::vector<Round> rounds;
    std::atomic<bool> stopResponding{false};
    std::thread responding;
    if (window && options.respond > 0) {
        responding = std::thread([&] {
            while (!stopResponding && Microseconds() < at(options.respondFrom)) {
                Sleep(10);
            }
            rounds = WindowRounds(window, bareWindow, options.respond, stopResponding);
        });
    }

    bool running = WaitUntil(at(options.cpuFrom), process.hProcess);
    if (running) {
        LogCpu(log, process.hProcess, process.dwProcessId, unixPid, options.wineserver);
        LogResources(log, process.hProcess, unixPid);
        running = WaitUntil(at(options.cpuFrom + options.cpuFor), process.hProcess);
    }
    if (running) {
        LogCpu(log, process.hProcess, process.dwProcessId, unixPid, options.wineserver);
        running = WaitUntil(at(options.run), process.hProcess);
    }
    if (running) {
        LogResources(log, process.hProcess, unixPid);
    }
    // The round trips end first: the bare window must still be there for the last one.
    stopResponding = true;
    if (responding.joinable()) {
        responding.join();
    }
    stop = true;
    pinging.join();
    timing.join();
    for (const Pinger::Ping& ping : pings) {
        std::fprintf(log, "ping %ld %lld %lld\n", ping.sequence, ping.sent, ping.received);
    }
    for (const long long tick : ticks) {
        std::fprintf(log, "tick %lld\n", tick);
    }
    for (const Round& round : rounds) {
        std::fprintf(log, "respond %lld %lld %lld\n", round.sent, round.took, round.bare);
    }

    int result = 0;
    if (running) {
        LogMemory(log, process.hProcess, unixPid);
        const long long closing = Microseconds();
        PostMessageW(window ? window : MainWindowOf(process.dwProcessId), WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "perf-probe: the program did not close; ending it\n");
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, 5000);
            result = 1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        std::fprintf(log, "exit %lu %lld\n", code, Microseconds() - closing);
    } else {
        std::fprintf(stderr, "perf-probe: the program ended before its time\n");
        result = 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::fclose(log);
    WSACleanup();
    return result;
}
