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
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "SimCore.h"
#include "tools/common/Microseconds.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using socklen_t = int;
using Socket = SOCKET;
// Winsock's SOCKET is an unsigned type, so a test such as s < 0 would never be true there.
// Comparing with kNoSocket works on both platforms.
constexpr Socket kNoSocket = INVALID_SOCKET;
void CloseSocket(Socket s) {
    closesocket(s);
}
#else
#include <arpa/inet.h>
#include <fcntl.h>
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
    "                    (shake \"silent\": no reply; empty: no key 54), timed from the start;\n"
    "                    a header line that names engines, rpm0, rpm1 ..., gear_left,\n"
    "                    gear_right or gear_centre names every column after the shake (keys\n"
    "                    28, 64\\N, 56, 58 and 60; an empty field leaves its key out)\n"
    "  --start-now       the built-in flight starts with devlink-sim (default: at the first\n"
    "                    request, so that the program meets it from its beginning)\n"
    "  --silent          never answer\n"
    "  --no-shake        answer without key 54\n"
    "  --online          answer as in online play: the instrument readings (keys 54, 56 to\n"
    "                    60 and 64) left out of every reply, 20, 28, 180 and 182 answered; a\n"
    "                    request for none of those gets no reply at all\n"
    "  --malformed       send the shake value as 1.2.3\n"
    "  --huge            send the shake value as 99999999999.99\n"
    "  --second-sender   after each reply, send another from a second socket\n"
    "  --slow MS         send every answer MS milliseconds late\n"
    "  --late-every N:MS send every N-th answer MS milliseconds late\n"
    "  --jitter MS       send each answer late by a random 0 to MS milliseconds\n"
    "                    (late answers go out in order: one held back holds up the next;\n"
    "                    requests without key 54 are answered at once)\n"
    "  --seed N          the jitter's random sequence (default 1)\n"
    "  --frame-fps N     answer from a frame loop of N frames a second (1 to 1000), frames\n"
    "                    counted from the start: every request taken in during a frame is\n"
    "                    answered at its end, in order (12: 0-83 ms after the request);\n"
    "                    the delays above come first, then the wait for the frame's end\n"
    "  --twice MS        answer each request for key 54 a second time MS milliseconds (0 or\n"
    "                    more) after the first, from the same socket; the second reply is\n"
    "                    built when it goes (with --bench: the next value)\n"
    "  --flood RATE      once the first request for key 54 has come in, a stranger's stream:\n"
    "                    RATE datagrams a second (0: as fast as it can) of A/54\\0.99 from a\n"
    "                    socket of its own to the requester's address and port, which must be\n"
    "                    a loopback one; its own thread, so answers keep their timing\n"
    "  --flood-for S     end the stream after S seconds (default: at the end of the run)\n"
    "  --flood-own       the stream from the port the request came in on, the simulator's\n"
    "                    own, of A/ (two bytes, no reply): a connected requester takes it in\n"
    "  --pause AT:FOR    the game paused AT seconds into the run for FOR seconds: the time\n"
    "                    of day (key 20) and every value held, answers going on; --log\n"
    "                    gets \"pause 1\" as it starts, \"pause 0\" as it ends\n"
    "  --time-scale X    the game's time X times as fast (0.01 to 100): the flight and its\n"
    "                    time of day; 8 as the game's time acceleration, 0.25 slow motion\n"
    "  --game-tick MS    the game moves in ticks of MS milliseconds of its time (1 to\n"
    "                    1000; 33.333 for 1/30 s): its time of day and values step with them\n"
    "  --bench           every reply with key 54 carries the next value of 0.30, 0.31 ...\n"
    "                    0.99, 0.30 ..., so each asks for a new level; profile silences apply\n"
    "  --bench-triggers  the triggers in place of the flight's: trigger 0 (key 180) held 307\n"
    "                    ms from 307 ms after the start, then released 307 ms, and so on;\n"
    "                    trigger 1 (key 182) the same 150 ms later. An answer carries the\n"
    "                    triggers of the moment it goes (with --frame-fps, of the end of\n"
    "                    its frame: a change is seen only at a frame)\n"
    "  --log FILE        a line per event: microseconds (QueryPerformanceCounter on Windows,\n"
    "                    else the steady clock), then \"in\" for a datagram taken in or \"out\"\n"
    "                    for a reply about to go (\"out2\": the second sender's), the peer's\n"
    "                    port and the datagram; \"flood-start\" and \"flood-end\" with the\n"
    "                    requester's port and the datagram or the number sent; with\n"
    "                    --bench-triggers \"trigger0 1\" (or 0, or trigger1) when one changes\n"
    "  --duration S      stop after S seconds (default: run until interrupted)\n"
    "  --quiet           print only the summary\n"
    "Key 20, the time of day in hours as the game's Java code writes it (\"12.508333\"), runs\n"
    "with the flight from 12.5 h; the built-in flight's game stands still 13 to 15 s into each\n"
    "50 s lap.\n"
    "The built-in flight's aircraft has two engines (key 28: 2), each one's rpm read with key\n"
    "64 and its index (R/64\\0/64\\1, A/64\\0\\2700.0/64\\1\\2680.0): off at the start, idle\n"
    "(about 700) while taxiing, full (about 2700) from 8 s, cruise (about 2300) from 18 s,\n"
    "idle after the landing at 42 s, off from 43.6 s. Its gear legs (keys 56, 58 and 60,\n"
    "left, right and centre: 1.0 down, 0.0 up) go up from 16.5 s and down from 37.6 s,\n"
    "about 4 s each.\n";

// Set by the signal handlers and read by the main loop and the flood's thread, hence atomic.
// Nothing sets it back to false.
std::atomic<bool> g_stop{false};

// Ends the process with status 2. Being noreturn, it lets callers carry on below the call as if
// the failure could not have happened. std::exit does not unwind the stack, so destructors of
// main's locals do not run.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "devlink-sim: %s\n", message.c_str());
    std::exit(2);
}

// Binary mode hands over the bytes as they are, so on Windows a CR LF line end reaches the parsers
// as two characters.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options, with the ports resolved; --help and mistakes end the program here.
struct Setup {
    Options options;
    std::vector<int> ports;
};

// Status 2 with the usage on stderr means a mistake, status 0 with the usage on stdout means
// --help. When it does return, the options have been parsed and the ports chosen, so main has no
// cases of its own to check.
Setup ReadCommandLine(int argc, char** argv) {
    Setup setup;
    try {
        setup.options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::fputs(kUsage, stderr);
        Fail(error.what());
    }
    if (setup.options.help) {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    std::optional<std::string> confText;
    // A port given on the command line wins: the conf file is then not even opened, so one that
    // cannot be read goes unnoticed. Port 0 stands for "not given".
    if (setup.options.port == 0 && setup.options.conf) {
        confText = ReadFile(*setup.options.conf);
    }
    setup.ports = ListenPorts(setup.options.port, confText);
    return setup;
}

// Returns a bound IPv4 UDP socket or ends the program, so callers need not test the result. Port 0
// asks the system for any free port, which is how the second sender and the flood's stranger get
// ports that differ from the listeners'. The address must be in dotted form, as inet_pton does not
// look up host names.
Socket OpenSocket(const std::string& address, int port) {
    Socket s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<unsigned short>(port));
    // The order of the tests matters: inet_pton fills in the address that bind then uses, and
    // neither is reached if the socket could not be made.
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
    // Whole seconds and the rest in microseconds: 1500000 becomes 1 and 500000, and the main
    // loop's longest wait of 100000 becomes 0 and 100000.
    timeval wait{microseconds / 1000000, microseconds % 1000000};
    // Winsock ignores the first argument, which elsewhere is the highest descriptor plus one. On
    // return the set holds only the sockets that are ready; a timeout (0) and an error (negative)
    // both end in nothing found.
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
    // poll counts in milliseconds, so the wait is rounded up: 1 becomes 1 ms, 1000 stays 1 ms,
    // 1001 becomes 2 ms and 0 stays 0. Rounding down would turn the last 999 microseconds before
    // an answer is due into a busy loop of zero waits. The price is waking up to 1 ms late. A
    // signal makes poll return -1, which counts as nothing waiting and takes the main loop back to
    // its g_stop test.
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

// Keeps a datagram on one line of the log or console: a newline byte becomes \x0A, a zero byte
// \x00. A backslash is printable and passes unchanged, so the text cannot always be turned back
// into the exact bytes.
std::string Printable(const std::string& bytes) {
    std::string text;
    // unsigned char matters: where char is signed, a byte such as 0xE9 would be negative and print
    // as FFFFFFE9, too long for the buffer below.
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

// The flood's thread logs too; its lines must not cut into the answers'.
// A line of prose on the console, wrapped between words: one broken in the middle of a word
// is hard to read.
void Say(std::FILE* out, const std::string& text) {
    std::fputs(WrapText(text).c_str(), out);
}

// Held for one line at a time by whoever writes to the log: LogEvent on either thread, and the
// trigger and pause lines in main.
std::mutex g_logLock;

// The caller passes the time instead of having it taken here, so that a line can carry a moment
// earlier than its writing; the "out" lines depend on that. A null log makes the call do nothing.
void LogEvent(std::FILE* log, long long at, const char* event, const sockaddr_in& peer,
              const std::string& datagram) {
    if (log) {
        const std::lock_guard<std::mutex> hold(g_logLock);
        std::fprintf(log, "%lld %s %d %s\n", at, event, ntohs(peer.sin_port),
                     Printable(datagram).c_str());
    }
}

void SetNonBlocking(Socket s) {
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
#else
    // Reads the flags first and adds one, so that those already set are kept.
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
}

// A stream to the requester on a thread of its own, so that the answers keep their timing
// however fast it sends. A stranger's socket never blocks, so it stops as soon as it is told;
// the simulator's own socket, which it shares with the answers, is left as it is (a datagram
// send on loopback does not wait for the reader).
class Flood {
public:
    // stranger: the stranger's socket, owned from here on; none for a stream from own port.
    Flood(const FloodOptions& options, Socket stranger, std::FILE* log)
        : options_(options), stranger_(stranger), log_(log) {
        // Only the stranger's own socket is changed. Making a listener non-blocking would change
        // how the answers are sent too.
        if (stranger_ != kNoSocket) {
            SetNonBlocking(stranger_);
        }
    }
    // The thread must have ended before its socket is closed, or it could send on a closed handle.
    // Joining is needed in any case: destroying a std::thread that is still joinable ends the
    // program.
    ~Flood() {
        Stop();
        if (stranger_ != kNoSocket) {
            CloseSocket(stranger_);
        }
    }

    // own: the socket the request came in on.
    void Start(const sockaddr_in& to, Socket own) {
        // The destination and the socket are set before the thread is created, so the thread sees
        // them without a lock, and they must not change while it runs. Start may be called only
        // once, as assigning to a running std::thread ends the program; main checks Started()
        // first.
        to_ = to;
        socket_ = stranger_ != kNoSocket ? stranger_ : own;
        started_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    // May be called more than once, and without a Start: after the join the thread is no longer
    // joinable. main calls it before the summary and the destructor calls it again.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Started() const { return started_; }
    // Updated after each batch, so the count is final only once Stop has returned; the same goes
    // for Seconds.
    long Sent() const { return sent_; }
    double Seconds() const { return seconds_; }
    const sockaddr_in& To() const { return to_; }

private:
    void Run() {
        const std::string datagram(stranger_ != kNoSocket ? kFloodDatagram : kOwnFloodDatagram);
        // The stream's time counts from here and not from the program's start, so --flood-for
        // measures the stream itself.
        const auto begin = std::chrono::steady_clock::now();
        auto elapsed = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        };
        LogEvent(log_, Microseconds(), "flood-start", to_, datagram);
        long tried = 0;  // the pace counts every try; a full buffer drops the datagram
        // The end of the stream and Ctrl+C are looked at between batches, while stop_ is also
        // looked at before each datagram, so that Stop does not have to wait for a long batch.
        while (!stop_ && !g_stop && !FloodOver(options_, elapsed())) {
            long went = 0;
            // The batch size is worked out once, from the time passed and the tries made so far;
            // raising tried inside the loop affects only the next batch. A sleep that lasts longer
            // than asked is thus made up for by a larger batch.
            for (long due = FloodDue(options_, elapsed(), tried); due > 0 && !stop_; --due) {
                ++tried;
                if (sendto(socket_, datagram.data(), static_cast<int>(datagram.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to_), sizeof to_) > 0) {
                    ++went;
                }
            }
            // Added once a batch, which keeps the shared counter out of the sending loop.
            sent_ += went;
            if (options_.rate > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (went == 0) {
                std::this_thread::yield();  // the send buffer is full: let the others run
            }
        }
        // Stored before the thread ends, so main reads the final value after joining.
        seconds_ = elapsed();
        LogEvent(log_, Microseconds(), "flood-end", to_, std::to_string(sent_.load()));
    }

    // Everything from here to to_ is fixed before the thread starts. The atomics below are what
    // the two threads share while it runs.
    FloodOptions options_;
    Socket stranger_;
    Socket socket_ = kNoSocket;  // the one it sends from
    std::FILE* log_;
    sockaddr_in to_{};
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<long> sent_{0};
    std::atomic<double> seconds_{0};
    std::thread thread_;
};

}  // namespace

// One thread does all the answering: each turn of the loop sends what is due, waits for a datagram
// or the next thing due, and then parses, samples, queues and sends. The lambdas share main's
// locals by reference and take no lock, so they must be called from this thread only; the flood's
// thread shares just the log, g_stop and, with --flood-own, a listener.
int main(int argc, char** argv) {
    const Setup setup = ReadCommandLine(argc, argv);
    const Options& options = setup.options;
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
    // The handlers only set a flag, as little else is allowed in one. The loop sees it after its
    // current wait, which is about 100 ms at most.
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });

    std::vector<Socket> listeners;
    std::string where;
    for (int port : setup.ports) {
        listeners.push_back(OpenSocket(options.bind, port));
        where += (where.empty() ? "" : " and ") + options.bind + ":" + std::to_string(port);
    }
    const Socket second = options.secondSender ? OpenSocket(options.bind, 0) : kNoSocket;
    std::FILE* log = nullptr;
    if (!options.log.empty()) {
        // Opening with "w" empties a log left by an earlier run.
        log = std::fopen(options.log.c_str(), "w");
        if (!log) {
            Fail("cannot write " + options.log);
        }
        // Written out in large blocks, so that logging stays off the reply's path.
        std::setvbuf(log, nullptr, _IOFBF, 1 << 20);
    }
    std::optional<Flood> flood;
    // A negative rate means no flood was asked for; 0 is a valid rate, sending without a pause.
    if (options.flood.rate >= 0) {
        flood.emplace(options.flood,
                      options.flood.fromOwnPort ? kNoSocket : OpenSocket(options.bind, 0), log);
    }
    bool floodRefused = false;
    const bool builtinFlight = options.profile.empty();
    // Only the built-in flight waits for the first request. A CSV profile, or --start-now, runs
    // from the program's start.
    FlightClock flight(builtinFlight && !options.startNow);
    Say(stdout, "devlink-sim: listening on " + where);
    if (setup.ports.size() > 1) {
        Say(stdout, "devlink-sim: " + std::to_string(setup.ports[0]) +
                        " is where qvDevLink.exe asks without a conf.ini, " +
                        std::to_string(setup.ports[1]) +
                        " the port it writes into a conf.ini that names none");
    }
    if (builtinFlight) {
        Say(stdout, options.startNow
                        ? "devlink-sim: the built-in flight has started"
                        : "devlink-sim: the built-in flight starts at the first request");
    }
    // Output to a pipe is buffered in blocks, so without this a program that starts devlink-sim
    // would not see these lines yet. The listeners are already bound at this point.
    std::fflush(stdout);

    long requests = 0, replies = 0, secondReplies = 0, unanswered = 0, others = 0;
    // Numbers the benchmark's shake values. It advances when a sample is taken, so a second reply
    // of --twice uses up a value of its own.
    long benchReplies = 0;
    // The zero of the program's own clock. elapsed() gives seconds, the queue and the triggers
    // count in milliseconds on the same clock, and waits are in microseconds, hence the factors of
    // 1000 and 1000000 below.
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The benchmark's triggers as the replies carry them, changed (and logged) as they are due.
    bool benchHeld[2] = {false, false};
    // The next moment at which either trigger changes. Trigger 0 changes at 307, 614, 921 ms and
    // so on, trigger 1 150 ms after each, so the sequence begins 307, 457, 614, 764.
    double nextTriggerMs = NextBenchTriggerChange(0);
    auto followTriggers = [&] {
        // A loop, since several changes may have come due during a long wait. Each is worked out
        // for its own due time, so none is skipped, but its log line carries the time at which it
        // was noticed.
        for (; options.benchTriggers && elapsed() * 1000 >= nextTriggerMs;
             nextTriggerMs = NextBenchTriggerChange(nextTriggerMs)) {
            for (int trigger = 0; trigger < 2; ++trigger) {
                const bool held = BenchTriggerHeld(trigger, nextTriggerMs);
                // At each step usually just one trigger changes: at 307 ms trigger 0 is logged and
                // trigger 1, still released, is not.
                if (held != benchHeld[trigger]) {
                    benchHeld[trigger] = held;
                    if (log) {
                        const std::lock_guard<std::mutex> hold(g_logLock);
                        std::fprintf(log, "%lld trigger%d %d\n", Microseconds(), trigger, held);
                    }
                }
            }
        }
    };
    // The --pause's start and end, logged ("pause 1", "pause 0") as they come.
    int pauseEdgesPassed = 0;
    auto pauseEdge = [&] {
        return options.time.pauseAt + (pauseEdgesPassed == 0 ? 0 : options.time.pauseFor);
    };
    const bool logPause = log && options.time.pauseFor > 0;
    auto followPause = [&] {
        for (; logPause && pauseEdgesPassed < 2 && flight.At(elapsed()) >= pauseEdge();
             ++pauseEdgesPassed) {
            const std::lock_guard<std::mutex> hold(g_logLock);
            std::fprintf(log, "%lld pause %d\n", Microseconds(), pauseEdgesPassed == 0 ? 1 : 0);
        }
    };
    // What the simulator answers at a moment, or nothing while it is silent.
    auto sampleAt = [&](double now, const std::vector<std::string>& keys) {
        // A pause and a time scale count on the flight's clock, which the built-in flight
        // starts at the first request.
        Sample sample = profile.At(FlightSeconds(options.time, flight.At(now)));
        // Tested before the benchmark value is drawn, so a silent moment does not use one up.
        if (options.silent || sample.silent) {
            return std::optional<Sample>();
        }
        // Only a request that names key 54 draws a value, so pings in between leave no gaps in the
        // sequence.
        if (options.bench && std::find(keys.begin(), keys.end(), "54") != keys.end()) {
            sample.shake = BenchShake(benchReplies++);
        }
        // These come after the benchmark so that they override it, and only the first that is set
        // applies: --no-shake before --malformed before --huge.
        if (options.noShake) {
            sample.shake.reset();
        } else if (options.malformed) {
            sample.shake = "1.2.3";
        } else if (options.huge) {
            sample.shake = "99999999999.99";
        }
        // Replaces the profile's triggers with the state that followTriggers last left, so that
        // must have run shortly before.
        if (options.benchTriggers) {
            sample.trigger0 = benchHeld[0] ? "1" : "0";
            sample.trigger1 = benchHeld[1] ? "1" : "0";
        }
        return std::optional<Sample>(sample);
    };
    // Only online play can yield no reply here; otherwise there is one for any keys.
    auto replyTo = [&](const std::vector<std::string>& keys, const Sample& sample) {
        return options.online ? BuildOnlineReply(keys, sample)
                              : std::optional<std::string>(BuildReply(keys, sample));
    };
    // Answers waiting for their time (all of them at once without delays), in the order they
    // are due.
    struct Answer {
        // Milliseconds since start. 0 is in the past, so such an answer goes at the next sendDue.
        double dueMs;
        Socket via;  // the socket the request came in on: the reply must come from its port
        sockaddr_in to;
        std::vector<std::string> keys;
        Sample sample;
        // Built when the request comes in, so a delayed answer carries the values of that moment,
        // except that --bench-triggers and --twice build it anew on sending.
        std::string reply;
        bool again = false;  // the second reply of --twice: built when it goes
    };
    std::deque<Answer> outbox;
    auto enqueue = [&](Answer answer) {
        // upper_bound places an answer behind those due at the same time, which keeps requests in
        // order: into a queue of 5, 20, 20 a new 20 goes last and a new 0 goes first. The queue
        // must stay sorted, as sendDue looks only at its front.
        const auto later =
            std::upper_bound(outbox.begin(), outbox.end(), answer.dueMs,
                             [](double due, const Answer& queued) { return due < queued.dueMs; });
        outbox.insert(later, std::move(answer));
    };
    AnswerSchedule schedule(options.delays);
    auto sendDue = [&] {
        // Brings the triggers up to date and logs their changes before any reply that carries them
        // is built.
        followTriggers();
        followPause();
        // The clock is read again on every turn, so answers that come due during the sending go
        // out too, including a second reply queued with --twice 0.
        while (!outbox.empty() && outbox.front().dueMs <= elapsed() * 1000) {
            // Taken out of the queue before anything else, since enqueue further down may shift
            // the queue's elements.
            Answer answer = std::move(outbox.front());
            outbox.pop_front();
            if (answer.again) {
                const std::optional<Sample> now = sampleAt(elapsed(), answer.keys);
                const std::optional<std::string> reply =
                    now ? replyTo(answer.keys, *now) : std::nullopt;
                if (!reply) {
                    continue;  // gone silent since: no second reply either
                }
                answer.sample = *now;
                answer.reply = *reply;
                // A second reply is counted here and again in replies, so this is a part of that
                // total.
                ++secondReplies;
            } else if (options.benchTriggers) {
                // As the game reads them when it answers: a trigger's change is timed from
                // the moment it is logged, so no reply may carry a state older than that. A
                // frame loop answers at the end of a frame with the triggers as they were
                // then: a change later than that waits for the next frame's answer.
                const bool framed = options.delays.frameFps > 0;
                for (int trigger = 0; trigger < 2; ++trigger) {
                    // For a frame loop the state is worked out for the due time, not the sending
                    // time: an answer due at 306 ms but sent at 308 still has trigger 0 released,
                    // though benchHeld already has it held.
                    const bool held =
                        framed ? BenchTriggerHeld(trigger, answer.dueMs) : benchHeld[trigger];
                    (trigger == 0 ? answer.sample.trigger0 : answer.sample.trigger1) =
                        held ? "1" : "0";
                }
                answer.reply = replyTo(answer.keys, answer.sample).value_or(answer.reply);
            }
            // Taken before the send, so the logged time is not later than the moment the requester
            // can receive the reply. The line itself is formatted and written after the send, so
            // it does not delay it.
            const long long sentAt = Microseconds();
            sendto(answer.via, answer.reply.data(), static_cast<int>(answer.reply.size()), 0,
                   reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to);
            LogEvent(log, sentAt, "out", answer.to, answer.reply);
            ++replies;
            if (second != kNoSocket) {
                // Same keys and values apart from the shake, from another port. If online play
                // leaves nothing to say, a bare "A" is sent. These datagrams are not counted in
                // replies.
                Sample stranger = answer.sample;
                stranger.shake = "1.00";
                const std::string other = replyTo(answer.keys, stranger).value_or("A");
                LogEvent(log, Microseconds(), "out2", answer.to, other);
                sendto(second, other.data(), static_cast<int>(other.size()), 0,
                       reinterpret_cast<const sockaddr*>(&answer.to), sizeof answer.to);
            }
            // Testing again stops a second reply from queueing a third, and so on without end.
            if (!answer.again && options.twiceMs >= 0 &&
                std::find(answer.keys.begin(), answer.keys.end(), "54") != answer.keys.end()) {
                // Counted from the moment the first reply has gone, not from when it was due.
                answer.dueMs = elapsed() * 1000 + options.twiceMs;
                answer.again = true;
                enqueue(std::move(answer));
            }
        }
    };
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut short.
    char buffer[65536];
    while (!g_stop && (options.duration <= 0 || elapsed() < options.duration)) {
        sendDue();
        // At most 100 ms, so that g_stop and --duration are noticed without traffic. Each event to
        // come can only shorten it: an answer due in 3.2 ms makes it 3200, and one already overdue
        // gives a negative number, clamped to 0, which looks for a datagram without waiting.
        long waitUs = 100000;
        if (!outbox.empty()) {
            const double untilDue = outbox.front().dueMs * 1000 - elapsed() * 1000000;
            waitUs = std::clamp(static_cast<long>(untilDue), 0L, waitUs);
        }
        if (options.benchTriggers) {
            const double untilChange = nextTriggerMs * 1000 - elapsed() * 1000000;
            waitUs = std::clamp(static_cast<long>(untilChange), 0L, waitUs);
        }
        if (logPause && pauseEdgesPassed < 2) {
            // The pause's edges count on the flight's clock, not on elapsed().
            const double untilEdge = (pauseEdge() - flight.At(elapsed())) * 1000000;
            waitUs = std::clamp(static_cast<long>(untilEdge), 0L, waitUs);
        }
        const std::optional<Socket> listener = WaitReadable(listeners, waitUs);
        if (!listener) {
            continue;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const int got = static_cast<int>(recvfrom(*listener, buffer, sizeof buffer, 0,
                                                  reinterpret_cast<sockaddr*>(&from), &fromSize));
        // Errors and empty datagrams are passed over without being logged or counted.
        if (got <= 0) {
            continue;
        }
        const std::string datagram(buffer, static_cast<size_t>(got));
        // Logged before parsing, so datagrams that turn out not to be requests are in the log as
        // well.
        LogEvent(log, Microseconds(), "in", from, datagram);
        // One moment serves for the sample, the due time and the console line of this request.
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
        // Must come before the sampling below, as the first request may be what starts the
        // built-in flight.
        flight.Requested(now);
        // The delays, the second reply and the stream are the shake value's: a request without
        // key 54 (a benchmark's ping of the loopback) is answered at once, and only once.
        const bool asksForShake = std::find(keys->begin(), keys->end(), "54") != keys->end();
        followTriggers();
        followPause();
        const std::optional<Sample> sample = sampleAt(now, *keys);
        const std::optional<std::string> reply = sample ? replyTo(*keys, *sample) : std::nullopt;
        if (reply) {
            // A due time of 0 puts a request without key 54 ahead of answers still being held
            // back, and it does not touch the schedule of the delays.
            enqueue({asksForShake ? schedule.DueAt(now * 1000) : 0, *listener, from, *keys, *sample,
                     *reply});
            // Sent here, before any console output, which can be slow.
            sendDue();
        }
        // After the answer, which keeps its timing.
        if (asksForShake && flood && !flood->Started() && !floodRefused) {
            char address[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            if (IsLoopback(ntohl(from.sin_addr.s_addr))) {
                flood->Start(from, *listener);
                if (!options.quiet) {
                    std::printf("devlink-sim: flooding %s:%d\n", address, ntohs(from.sin_port));
                }
            } else {
                // One refusal holds for the whole run: a later requester on loopback gets no
                // stream either, and the message appears once.
                floodRefused = true;
                Say(stderr, std::string("devlink-sim: --flood targets only loopback requesters; ") +
                                address + " is not one, so no stream");
            }
        }
        if (!reply) {
            ++unanswered;
            if (!options.quiet) {
                std::printf("%9.3f  <- %s  (no answer)\n", now, Printable(datagram).c_str());
            }
            continue;
        }
        if (!options.quiet) {
            std::printf("%9.3f  <- %s  -> %s\n", now, Printable(datagram).c_str(),
                        Printable(*reply).c_str());
        }
        std::fflush(stdout);
    }
    // Must come before the log and the listeners are closed: the thread writes its "flood-end"
    // line as it finishes, and with --flood-own it sends from a listener. It also makes the count
    // printed below final.
    if (flood) {
        flood->Stop();
    }
    // Answers still queued when the loop ends are not sent, so replies may be fewer than the
    // answered requests; with --twice they may be more.
    std::printf("devlink-sim: %ld requests, %ld replies, %ld unanswered, %ld other datagrams\n",
                requests, replies, unanswered, others);
    if (options.twiceMs >= 0) {
        std::printf("devlink-sim: %ld of the replies were second replies\n", secondReplies);
    }
    if (flood && flood->Started()) {
        std::printf("devlink-sim: flood: %ld datagrams sent to port %d in %.1f s\n", flood->Sent(),
                    ntohs(flood->To().sin_port), flood->Seconds());
    } else if (flood) {
        std::printf(
            "devlink-sim: flood: none sent (%s)\n",
            floodRefused ? "the requester was not on loopback" : "no request for key 54 came");
    }
    // Writes out what is still in the large buffer.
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
