// devlink-sim run as a program: the ports it answers on, the reply coming from the port the
// request went to (qvDevLink.exe drops anything else), and what it says when it starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SimCore.h"

extern char** environ;

namespace {

// A loopback address of its own, so that a simulator on 127.0.0.1 (a Wine test of the same
// run, say) never takes these ports.
constexpr const char* kAddress = "127.0.0.71";
const std::string kRequest = "R/54/180/182";

// devlink-sim with the given arguments, its standard output on a pipe; ended with SIGTERM.
class Simulator {
public:
    explicit Simulator(std::vector<std::string> arguments) {
        // The program's path has to come first, as argv[0] and as the file to spawn; the test's
        // own arguments follow the bind address.
        arguments.insert(arguments.begin(), {DEVLINK_SIM_PATH, "--bind", kAddress});
        std::vector<char*> argv;
        for (std::string& a : arguments) {
            // These point into the strings themselves, so arguments must not change from here
            // until the spawn.
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) {
            // pid_ stays 0 and output_ -1, so Stop gives -1, the destructor closes nothing and
            // StartText runs to its deadline and returns an empty text.
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            // A failed spawn leaves the pid unspecified; 0 marks that there is no child to signal.
            pid_ = 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child holds its own copy of the write end. Were this one left open, read would never
        // report the end of the output after the child has exited.
        close(out[1]);
        output_ = out[0];
    }
    ~Simulator() {
        Stop();
        if (output_ >= 0) {
            close(output_);
        }
    }

    // The lines printed before it took requests: up to and including "listening on".
    std::string StartText() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{output_, POLLIN, 0};
            // Waits in steps of 100 ms, so the 10 second deadline is still looked at while nothing
            // is printed.
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<size_t>(got));
            const size_t listening = text.find("listening on");
            // The text can arrive in pieces, so the line counts as complete only with a newline
            // behind the phrase.
            if (listening != std::string::npos && text.find('\n', listening) != std::string::npos) {
                // The explanation, if any, is printed right after; give it a moment.
                if (poll(&p, 1, 200) > 0) {
                    const ssize_t more = read(output_, buffer, sizeof buffer);
                    // A failed read gives -1, which as a size_t would be a huge length; max turns
                    // it into nothing appended.
                    text.append(buffer, static_cast<size_t>(std::max<ssize_t>(more, 0)));
                }
                break;
            }
        }
        return text;
    }

    // The exit status after SIGTERM.
    int Stop() {
        // Covers a failed start and the destructor's second call after a test has already stopped
        // the program. Without it, kill with pid 0 would signal the test's whole process group.
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        // An exit by itself gives its own status; death by the signal gives 128 plus its number,
        // 143 for SIGTERM. The tests expect 0, so the program has to handle the signal and end
        // normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
};

struct Answer {
    std::string datagram;
    int fromPort = 0;
};

// Sends one read request to the port and waits for the answer.
std::optional<Answer> Ask(int port, int waitMs) {
    // Left unconnected, so the socket takes a datagram from any port and the caller can check
    // where the answer came from; a connected one would drop the strangers.
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kAddress, &to.sin_addr);
    sendto(s, kRequest.data(), kRequest.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Stays empty on a timeout, a failed receive or an empty datagram.
    std::optional<Answer> answer;
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, waitMs) > 0) {
        char buffer[1024];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got > 0) {
            answer = Answer{std::string(buffer, static_cast<size_t>(got)), ntohs(from.sin_port)};
        }
    }
    close(s);
    return answer;
}

// Sends a request to the port from a socket of its own and takes in every datagram that comes
// back within listenMs.
std::vector<Answer> AskAndListen(int port, const std::string& request, int listenMs) {
    const int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, kAddress, &to.sin_addr);
    sendto(s, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<Answer> answers;
    // The whole time is listened through even after an answer, since the callers count datagrams
    // or expect none.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(listenMs);
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        pollfd p{s, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The remaining time is cut to whole milliseconds, so the last fraction would give a
        // timeout of 0 and a busy loop; the added 1 waits past the end instead.
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) {
            continue;
        }
        char buffer[1024];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got > 0) {
            answers.push_back(
                {std::string(buffer, static_cast<size_t>(got)), ntohs(from.sin_port)});
        }
    }
    close(s);
    return answers;
}

TEST(DevlinkSimRun, AnswersOnItsPortsFromThePortAsked) {
    const std::string conf = ::testing::TempDir() + "devlink_sim_run_conf.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before any
    // simulator reads it.
    std::ofstream(conf) << "[DeviceLink]\r\nhost=127.0.0.1\r\nport=21301\r\n";
    struct Row {
        std::vector<std::string> arguments;
        std::vector<int> answering;
        std::vector<int> silent;
        std::vector<std::string> said;  // in what it prints when it starts
    } const rows[] = {
        {{},
         {21100, 21200},
         {21301},
         {"listening on 127.0.0.71:21100 and 127.0.0.71:21200",
          "21100 is where qvDevLink.exe asks without a conf.ini",
          "the built-in flight starts at the first request\n"}},
        {{"--port", "21307", "--start-now"}, {21307}, {}, {"the built-in flight has started\n"}},
        {{"--port", "21302"}, {21302}, {21100, 21200}, {"listening on 127.0.0.71:21302\n"}},
        {{"--conf", conf}, {21301}, {21100, 21200}, {"listening on 127.0.0.71:21301\n"}},
    };
    for (const Row& row : rows) {
        std::string name = "devlink-sim";
        for (const std::string& a : row.arguments) {
            name += " " + a;
        }
        SCOPED_TRACE(name);
        Simulator simulator(row.arguments);
        const std::string said = simulator.StartText();
        // A text ending in a newline also checks that nothing follows on that line, such as a
        // second address.
        for (const std::string& text : row.said) {
            EXPECT_NE(said.find(text), std::string::npos) << "it said: " << said;
        }
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), devlink_sim::kConsoleWidth) << line;
        }
        for (int port : row.answering) {
            const auto answer = Ask(port, 3000);
            ASSERT_TRUE(answer) << "no answer on " << port;
            EXPECT_EQ(answer->datagram.rfind("A/54\\", 0), 0u) << answer->datagram;
            EXPECT_EQ(answer->fromPort, port);
        }
        for (int port : row.silent) {
            EXPECT_FALSE(Ask(port, 300)) << "an answer on " << port;
        }
        EXPECT_EQ(simulator.Stop(), 0);
    }
}

TEST(DevlinkSimRun, TwiceAnswersEachRequestAgainWithTheNextValue) {
    Simulator simulator({"--port", "21303", "--bench", "--twice", "40", "--quiet"});
    // Called for its wait: a request sent before the port is open would be lost.
    simulator.StartText();
    // The repeat's 40 ms lie well inside the 300 ms, and a third datagram would be caught too.
    const std::vector<Answer> answers = AskAndListen(21303, kRequest, 300);
    ASSERT_EQ(answers.size(), 2u);
    for (const Answer& answer : answers) {
        EXPECT_EQ(answer.fromPort, 21303);
    }
    EXPECT_EQ(answers[0].datagram, "A/54\\0.30/180\\0/182\\0");
    EXPECT_EQ(answers[1].datagram, "A/54\\0.31/180\\0/182\\0");
    EXPECT_EQ(simulator.Stop(), 0);
}

TEST(DevlinkSimRun, FloodStreamsToTheRequesterFromAnotherPortForItsTime) {
    Simulator simulator({"--port", "21304", "--flood", "1000", "--flood-for", "0.2", "--quiet"});
    simulator.StartText();
    // A request without key 54, a ping, starts no stream.
    const std::vector<Answer> ping = AskAndListen(21304, "R/180/182", 100);
    ASSERT_EQ(ping.size(), 1u);
    EXPECT_EQ(ping[0].fromPort, 21304);

    // Listening for twice the stream's 0.2 s shows that it ends: at 1000 a second, 400 ms of it
    // would bring about 400 datagrams, over the limit of 260.
    const std::vector<Answer> got = AskAndListen(21304, kRequest, 400);
    const auto answers =
        std::count_if(got.begin(), got.end(), [](const Answer& a) { return a.fromPort == 21304; });
    EXPECT_EQ(answers, 1);
    const auto stranger = std::count_if(got.begin(), got.end(), [](const Answer& a) {
        return a.fromPort != 21304 && a.datagram == "A/54\\0.99";
    });
    // 1000 a second for 0.2 s: about 200, all from one other port, none after the stream.
    EXPECT_GT(stranger, 100);
    EXPECT_LT(stranger, 260);
    EXPECT_EQ(answers + stranger, static_cast<long>(got.size()));
    ASSERT_FALSE(got.empty());
    // The one answer is expected before the stream is over, so the last datagram stands for the
    // stream's port and all others must share it or be the answer.
    for (const Answer& a : got) {
        EXPECT_TRUE(a.fromPort == 21304 || a.fromPort == got.back().fromPort) << a.fromPort;
    }
    EXPECT_EQ(simulator.Stop(), 0);
}

// From the simulator's own port, the stream reaches a requester that takes only what comes
// from there: two-byte datagrams, with the answer among them.
TEST(DevlinkSimRun, FloodOwnStreamsFromTheSimulatorsPort) {
    Simulator simulator(
        {"--port", "21306", "--flood", "1000", "--flood-for", "0.2", "--flood-own", "--quiet"});
    simulator.StartText();
    const std::vector<Answer> got = AskAndListen(21306, kRequest, 400);
    ASSERT_FALSE(got.empty());
    for (const Answer& a : got) {
        EXPECT_EQ(a.fromPort, 21306);
    }
    // With one port for both, only the text tells them apart: the stream's two bytes hold no key
    // marker.
    const auto answers = std::count_if(got.begin(), got.end(), [](const Answer& a) {
        return a.datagram.find("/54\\") != std::string::npos;
    });
    EXPECT_EQ(answers, 1);
    const auto stream =
        std::count_if(got.begin(), got.end(), [](const Answer& a) { return a.datagram == "A/"; });
    EXPECT_GT(stream, 100);
    EXPECT_LT(stream, 260);
    EXPECT_EQ(answers + stream, static_cast<long>(got.size()));
    EXPECT_EQ(simulator.Stop(), 0);
}

TEST(DevlinkSimRun, OnlineBenchTriggersAreLoggedBeforeEveryReplyCarryingThem) {
    const std::string log = ::testing::TempDir() + "devlink_sim_run_triggers.log";
    Simulator simulator(
        {"--port", "21305", "--online", "--bench-triggers", "--log", log, "--quiet"});
    simulator.StartText();
    // Through the first changes of both triggers (307 to 921 ms), a request every 20 ms.
    for (int n = 0; n < 50; ++n) {
        const auto answer = Ask(21305, 1000);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->datagram.find("/54"), std::string::npos) << answer->datagram;
        usleep(20000);
    }
    EXPECT_TRUE(AskAndListen(21305, "R/54", 200).empty());  // nothing it can read: no reply
    // Stopped before the log is read, so that no line is still to be written.
    EXPECT_EQ(simulator.Stop(), 0);

    std::ifstream lines(log);
    // The last logged state of triggers 0 and 1, both released at the start; the log is replayed
    // against it.
    char held[2] = {'0', '0'};
    int changes[2] = {0, 0}, replies = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string at, event, port, datagram;
        fields >> at >> event >> port >> datagram;
        if (event == "trigger0" || event == "trigger1") {
            const int trigger = event.back() - '0';
            // On a trigger line the third field is the new state, not a port.
            EXPECT_NE(held[trigger], port[0]) << "no change: " << line;
            held[trigger] = port[0];
            ++changes[trigger];
        } else if (event == "out") {
            ++replies;
            // The reply has to match the changes logged above it. After trigger0 goes to 1 the
            // next one must read A/180\1/182\0; a reply sent ahead of its log line would differ.
            EXPECT_EQ(datagram, std::string("A/180\\") + held[0] + "/182\\" + held[1]);
        }
    }
    // One for each answered request; the R/54 at the end adds none.
    EXPECT_EQ(replies, 50);
    EXPECT_GE(changes[0], 2);  // pressed and released
    EXPECT_GE(changes[1], 2);
}

}  // namespace
