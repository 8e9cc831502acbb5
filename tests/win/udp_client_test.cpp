// The Winsock client against a real UDP peer on loopback.
#include "platform/UdpClient.h"

#include <ws2tcpip.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tremblet {
namespace {

// A datagram socket on 127.0.0.1 that plays the simulator (or a stranger).
class Peer {
public:
    Peer() {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        int size = sizeof local;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        DWORD timeoutMs = 2000;
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                   sizeof timeoutMs);
    }
    ~Peer() { closesocket(socket_); }

    int Port() const { return port_; }

    // The next datagram and where it came from; empty after two seconds of nothing.
    std::string Take(int* fromPort = nullptr, std::string* fromHost = nullptr) {
        char buffer[65536];
        sockaddr_in from{};
        int size = sizeof from;
        const int got =
            recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got < 0) {
            return {};
        }
        if (fromPort) {
            *fromPort = ntohs(from.sin_port);
        }
        if (fromHost) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            *fromHost = text;
        }
        return std::string(buffer, static_cast<size_t>(got));
    }

    void SendTo(int port, std::string_view bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<u_short>(port));
        const int sent = sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
                                reinterpret_cast<sockaddr*>(&to), sizeof to);
        EXPECT_EQ(sent, static_cast<int>(bytes.size()));
    }

private:
    WinsockSession winsock_;
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

class UdpClientTest : public ::testing::Test {
protected:
    UdpClientTest() {
        client.SetPort(simulator.Port());
        client.Activate();
    }
    // Sends the request so that the simulator knows where to answer.
    void Ask() {
        client.Send("R/54/180/182");
        ASSERT_EQ(simulator.Take(), "R/54/180/182");
    }
    // Receives until a datagram comes or a second has passed: delivery on loopback under
    // Wine is quick but not instant.
    std::string ReceiveSoon() {
        for (int i = 0; i < 100; ++i) {
            std::string got = client.Receive();
            if (!got.empty()) {
                return got;
            }
        }
        return {};
    }

    Peer simulator;
    UdpClient client;
};

TEST_F(UdpClientTest, DesignTimeSettings) {
    UdpClient fresh;
    EXPECT_EQ(fresh.Host(), "127.0.0.1");
    EXPECT_EQ(fresh.Port(), 21100);
    EXPECT_FALSE(fresh.Active());
}

TEST_F(UdpClientTest, TheRequestIsTwelveBytesInOneDatagram) {
    client.Send("R/54/180/182");
    int fromPort = 0;
    std::string fromHost;
    const std::string got = simulator.Take(&fromPort, &fromHost);
    EXPECT_EQ(got, std::string("\x52\x2F\x35\x34\x2F\x31\x38\x30\x2F\x31\x38\x32", 12));
    EXPECT_EQ(fromHost, "127.0.0.1");
    EXPECT_EQ(fromPort, client.LocalPort());
}

TEST_F(UdpClientTest, LocalhostInAnyCaseGoesToLoopback) {
    for (const char* host : {"LocalHost", "LOCALHOST", "localhost"}) {
        client.SetHost(host);
        client.Send("R/54/180/182");
        EXPECT_EQ(simulator.Take(), "R/54/180/182") << host;
    }
}

TEST_F(UdpClientTest, OneDatagramPerReceiveInOrder) {
    Ask();
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    simulator.SendTo(client.LocalPort(), "A/54\\0.20");
    EXPECT_EQ(ReceiveSoon(), "A/54\\0.10");
    EXPECT_EQ(ReceiveSoon(), "A/54\\0.20");
}

TEST_F(UdpClientTest, ShortDatagramsAndZeroBytesComeThroughWhole) {
    Ask();
    const std::string withZeros("A\0/54\\0.5\0", 10);
    for (const std::string& bytes : {std::string("A"), std::string("A/"), withZeros}) {
        simulator.SendTo(client.LocalPort(), bytes);
        const std::string got = ReceiveSoon();
        EXPECT_EQ(got, bytes);
        EXPECT_EQ(IsReply(got), bytes.size() > 2);
    }
}

TEST_F(UdpClientTest, SilenceReturnsEmptyAfterTheWait) {
    Ask();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Receive(), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(7));
}

TEST_F(UdpClientTest, AReplyDuringTheWaitIsTaken) {
    Ask();
    std::thread answer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        simulator.SendTo(client.LocalPort(), "A/54\\0.42");
    });
    std::string got;
    for (int i = 0; i < 100 && got.empty(); ++i) {
        got = client.Receive();
    }
    answer.join();
    EXPECT_EQ(got, "A/54\\0.42");
}

TEST_F(UdpClientTest, DatagramsFromAnyoneElseAreDropped) {
    Ask();
    Peer stranger;
    stranger.SendTo(client.LocalPort(), "A/54\\0.99");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Receive(), "");  // dropped, and the wait runs out

    stranger.SendTo(client.LocalPort(), "A/54\\0.98");
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_EQ(ReceiveSoon(), "A/54\\0.10");
    EXPECT_EQ(client.Receive(), "");
}

TEST_F(UdpClientTest, AReplyQueuedBehindStrangersIsStillFound) {
    Ask();
    Peer stranger;
    for (int i = 0; i < 40; ++i) {
        stranger.SendTo(client.LocalPort(), "A/54\\0.99");
    }
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // However long the forty take to read, the reply behind them is reached in this receive.
    EXPECT_EQ(client.Receive(), "A/54\\0.10");
}

// What a tick takes in before it sends: the newest of the simulator's queued answers; junk,
// strangers' datagrams and oversize ones go, and nothing is left queued.
TEST_F(UdpClientTest, TakingTheQueuedKeepsTheNewestAnswer) {
    Ask();
    EXPECT_EQ(client.TakeNewestQueued(), "");
    Peer stranger;
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    simulator.SendTo(client.LocalPort(), std::string(9000, '7'));
    simulator.SendTo(client.LocalPort(), "A/54\\0.20");
    stranger.SendTo(client.LocalPort(), "A/54\\0.99");
    simulator.SendTo(client.LocalPort(), "A/");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.TakeNewestQueued(), "A/54\\0.20");
    EXPECT_EQ(client.TakeNewestQueued(), "");
    EXPECT_EQ(client.Receive(), "");
}

TEST_F(UdpClientTest, NothingIsAReplyBeforeTheFirstRequest) {
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.Receive(), "");
}

TEST_F(UdpClientTest, AnOversizeReplyFailsTheReceive) {
    Ask();
    simulator.SendTo(client.LocalPort(), std::string(9000, '7'));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_THROW(client.Receive(), LinkError);
    simulator.SendTo(client.LocalPort(), std::string(8192, '7'));
    EXPECT_EQ(ReceiveSoon().size(), 8192u);
}

TEST_F(UdpClientTest, AnOversizeDatagramFromAStrangerIsDropped) {
    Ask();
    Peer stranger;
    stranger.SendTo(client.LocalPort(), std::string(9000, '7'));
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_EQ(ReceiveSoon(), "A/54\\0.10");
}

TEST_F(UdpClientTest, APortOutOfRangeFailsTheSend) {
    for (int port : {70000, -1}) {
        client.SetPort(port);
        EXPECT_THROW(client.Send("R/54/180/182"), LinkError) << port;
    }
}

TEST_F(UdpClientTest, SendingOpensAnInactiveClient) {
    UdpClient fresh;
    fresh.SetPort(simulator.Port());
    fresh.Send("R/54/180/182");
    EXPECT_TRUE(fresh.Active());
    EXPECT_EQ(simulator.Take(), "R/54/180/182");
}

}  // namespace
}  // namespace tremblet
