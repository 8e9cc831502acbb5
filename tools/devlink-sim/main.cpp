// devlink-sim: a stand-in for the flight simulator's DeviceLink interface. Answers read
// requests on a UDP port with values from a built-in flight or a CSV profile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SimCore.h"
#include "tools/common/Microseconds.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) {
    closesocket(s);
}
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
using Socket = int;
constexpr Socket kNoSocket = -1;
void CloseSocket(Socket s) {
    close(s);
}
#endif

namespace {

using namespace devlink_sim;
using tremblet::Microseconds;

const char kUsage[] =
    "usage: devlink-sim [options]\n"
    "  --port N          UDP port to listen on (default: from --conf, else both 21100 and\n"
    "                    21200, the ports qvDevLink.exe asks on when nothing names one)\n"
    "  --conf FILE       take the port from FILE's [DeviceLink] section, as the simulator does\n"
    "  --bind ADDRESS    local address to listen on (default 127.0.0.1)\n"
    "  --profile FILE    values from a CSV file: seconds,shake[,trigger0,trigger1]\n"
    "                    (shake \"silent\": no reply; empty: no key 54)\n"
    "  --silent          never answer\n"
    "  --no-shake        answer without key 54\n"
    "  --malformed       send the shake value as 1.2.3\n"
    "  --huge            send the shake value as 99999999999.99\n"
    "  --second-sender   after each reply, send another from a second socket\n"
    "  --slow MS         send every answer MS milliseconds late\n"
    "  --late-every N:MS send every N-th answer MS milliseconds late\n"
    "  --jitter MS       send each answer late by a random 0 to MS milliseconds\n"
    "                    (late answers go out in order: one held back holds up the next;\n"
    "                    requests without key 54 are answered at once)\n"
    "  --seed N          the jitter's random sequence (default 1)\n"
    "  --bench           every reply with key 54 carries the next value of 0.30, 0.31 ...\n"
    "                    0.99, 0.30 ..., so each asks for a new level; profile silences apply\n"
    "  --log FILE        a line per event: microseconds (QueryPerformanceCounter on Windows,\n"
    "                    else the steady clock), then \"in\" for a datagram taken in or \"out\"\n"
    "                    for a reply about to go (\"out2\": the second sender's), the peer's\n"
    "                    port and the datagram\n"
    "  --duration S      stop after S seconds (default: run until interrupted)\n"
    "  --quiet           print only the summary\n";

struct Options {
    std::vector<int> ports;
    std::string bind = "127.0.0.1";
    std::string profile;
    bool silent = false, noShake = false, malformed = false, huge = false;
    bool secondSender = false, quiet = false, bench = false;
    double duration = 0;
    std::string log;
    DelayOptions delays;
};

std::atomic<bool> g_stop{false};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "devlink-sim: %s\n", message.c_str());
    std::exit(2);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

double Milliseconds(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(value >= 0 && value <= 60000)) {
        Fail(option + " takes milliseconds, 0 to 60000");
    }
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    int port = 0;
    std::optional<std::string> conf;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Fail(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--port") {
            port = std::atoi(next().c_str());
            if (port <= 0 || port > 65535) {
                Fail("--port takes 1 to 65535");
            }
        } else if (arg == "--conf") {
            conf = next();
        } else if (arg == "--bind") {
            o.bind = next();
        } else if (arg == "--profile") {
            o.profile = next();
        } else if (arg == "--silent") {
            o.silent = true;
        } else if (arg == "--no-shake") {
            o.noShake = true;
        } else if (arg == "--malformed") {
            o.malformed = true;
        } else if (arg == "--huge") {
            o.huge = true;
        } else if (arg == "--second-sender") {
            o.secondSender = true;
        } else if (arg == "--slow") {
            o.delays.slowMs = Milliseconds(arg, next());
        } else if (arg == "--jitter") {
            o.delays.jitterMs = Milliseconds(arg, next());
        } else if (arg == "--seed") {
            o.delays.seed = static_cast<unsigned>(std::strtoul(next().c_str(), nullptr, 10));
        } else if (arg == "--late-every") {
            const auto late = ParseLateEvery(next());
            if (!late) {
                Fail("--late-every takes N:MS, N at least 1");
            }
            o.delays.lateEvery = late->lateEvery;
            o.delays.lateMs = late->lateMs;
        } else if (arg == "--bench") {
            o.bench = true;
        } else if (arg == "--log") {
            o.log = next();
        } else if (arg == "--duration") {
            o.duration = std::atof(next().c_str());
        } else if (arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            std::fputs(kUsage, stderr);
            Fail("unknown option " + arg);
        }
    }
    std::optional<std::string> confText;
    if (port == 0 && conf) {
        confText = ReadFile(*conf);
    }
    o.ports = ListenPorts(port, confText);
    return o;
}

Socket OpenSocket(const std::string& address, int port) {
    Socket s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<unsigned short>(port));
    if (s == kNoSocket || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        Fail("cannot listen on " + address + ":" + std::to_string(port));
    }
    return s;
}

// The first of the sockets with a datagram waiting, or nothing after the wait.
std::optional<Socket> WaitReadable(const std::vector<Socket>& sockets, long microseconds) {
#ifdef _WIN32
    fd_set readable;
    FD_ZERO(&readable);
    for (Socket s : sockets) {
        FD_SET(s, &readable);
    }
    timeval wait{microseconds / 1000000, microseconds % 1000000};
    if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
        for (Socket s : sockets) {
            if (FD_ISSET(s, &readable)) {
                return s;
            }
        }
    }
#else
    std::vector<pollfd> polls;
    for (Socket s : sockets) {
        polls.push_back({s, POLLIN, 0});
    }
    if (poll(polls.data(), polls.size(), static_cast<int>((microseconds + 999) / 1000)) > 0) {
        for (const pollfd& p : polls) {
            if (p.revents & POLLIN) {
                return p.fd;
            }
        }
    }
#endif
    return std::nullopt;
}

std::string Printable(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    return text;
}

void LogEvent(std::FILE* log, long long at, const char* event, const sockaddr_in& peer,
              const std::string& datagram) {
    if (log) {
        std::fprintf(log, "%lld %s %d %s\n", at, event, ntohs(peer.sin_port),
                     Printable(datagram).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    Profile profile = Profile::Builtin();
    if (!options.profile.empty()) {
        try {
            profile = Profile::FromCsv(ReadFile(options.profile));
        } catch (const std::exception& error) {
            Fail(error.what());
        }
    }
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });

    std::vector<Socket> listeners;
    std::string where;
    for (int port : options.ports) {
        listeners.push_back(OpenSocket(options.bind, port));
        where += (where.empty() ? "" : " and ") + options.bind + ":" + std::to_string(port);
    }
    const Socket second = options.secondSender ? OpenSocket(options.bind, 0) : kNoSocket;
    std::FILE* log = nullptr;
    if (!options.log.empty()) {
        log = std::fopen(options.log.c_str(), "w");
        if (!log) {
            Fail("cannot write " + options.log);
        }
        // Written out in large blocks, so that logging stays off the reply's path.
        std::setvbuf(log, nullptr, _IOFBF, 1 << 20);
    }
    std::printf("devlink-sim: listening on %s\n", where.c_str());
    if (options.ports.size() > 1) {
        std::printf(
            "devlink-sim: %d is where qvDevLink.exe asks without a conf.ini, %d the port"
            " it writes into a conf.ini that names none\n",
            options.ports[0], options.ports[1]);
    }
    std::fflush(stdout);

    long requests = 0, replies = 0, unanswered = 0, others = 0, benchReplies = 0;
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Answers waiting for their time (all of them at once without delays), in order.
    struct Answer {
        double dueMs;
        Socket via;  // the socket the request came in on: the reply must come from its port
        sockaddr_in to;
        std::vector<std::string> keys;
        Sample sample;
        std::string reply;
    };
    std::deque<Answer> outbox;
    AnswerSchedule schedule(options.delays);
    auto sendDue = [&] {
        while (!outbox.empty() && outbox.front().dueMs <= elapsed() * 1000) {
            const Answer& answer = outbox.front();
            const long long sentAt = Microseconds();
            sendto(answer.via, answer.reply.data(), static_cast<int>(answer.reply.size()), 0,
                   reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to);
            LogEvent(log, sentAt, "out", answer.to, answer.reply);
            ++replies;
            if (second != kNoSocket) {
                Sample stranger = answer.sample;
                stranger.shake = "1.00";
                const std::string other = BuildReply(answer.keys, stranger);
                LogEvent(log, Microseconds(), "out2", answer.to, other);
                sendto(second, other.data(), static_cast<int>(other.size()), 0,
                       reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to);
            }
            outbox.pop_front();
        }
    };
    char buffer[65536];
    while (!g_stop && (options.duration <= 0 || elapsed() < options.duration)) {
        sendDue();
        long waitUs = 100000;
        if (!outbox.empty()) {
            const double untilDue = outbox.front().dueMs * 1000 - elapsed() * 1000000;
            waitUs = std::clamp(static_cast<long>(untilDue), 0L, waitUs);
        }
        const std::optional<Socket> listener = WaitReadable(listeners, waitUs);
        if (!listener) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const int got = static_cast<int>(recvfrom(*listener, buffer, sizeof buffer, 0,
                                                  reinterpret_cast<sockaddr*>(&from), &fromSize));
        if (got <= 0) {
            continue;
        }
        const std::string datagram(buffer, static_cast<size_t>(got));
        LogEvent(log, Microseconds(), "in", from, datagram);
        const double now = elapsed();
        const auto keys = ParseRequest(datagram);
        if (!keys) {
            ++others;
            if (!options.quiet) {
                std::printf("%9.3f  ignored %s\n", now, Printable(datagram).c_str());
            }
            continue;
        }
        ++requests;
        Sample sample = profile.At(now);
        if (options.silent || sample.silent) {
            ++unanswered;
            if (!options.quiet) {
                std::printf("%9.3f  <- %s  (no answer)\n", now, Printable(datagram).c_str());
            }
            continue;
        }
        if (options.bench && std::find(keys->begin(), keys->end(), "54") != keys->end()) {
            sample.shake = BenchShake(benchReplies++);
        }
        if (options.noShake) {
            sample.shake.reset();
        } else if (options.malformed) {
            sample.shake = "1.2.3";
        } else if (options.huge) {
            sample.shake = "99999999999.99";
        }
        const std::string reply = BuildReply(*keys, sample);
        // The delays are the shake value's: a request without key 54 (a benchmark's ping of
        // the loopback) is answered at once.
        const bool asksForShake = std::find(keys->begin(), keys->end(), "54") != keys->end();
        if (asksForShake) {
            outbox.push_back({schedule.DueAt(now * 1000), *listener, from, *keys, sample, reply});
        } else {
            outbox.push_front({0, *listener, from, *keys, sample, reply});
        }
        sendDue();
        if (!options.quiet) {
            std::printf("%9.3f  <- %s  -> %s\n", now, Printable(datagram).c_str(),
                        Printable(reply).c_str());
        }
        std::fflush(stdout);
    }
    std::printf("devlink-sim: %ld requests, %ld replies, %ld unanswered, %ld other datagrams\n",
                requests, replies, unanswered, others);
    if (log) {
        std::fclose(log);
    }
    for (Socket listener : listeners) {
        CloseSocket(listener);
    }
    if (second != kNoSocket) {
        CloseSocket(second);
    }
    return 0;
}
