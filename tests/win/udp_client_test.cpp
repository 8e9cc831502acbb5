// The Winsock client against a real UDP peer on loopback, with Winsock held to its
// documentation where Wine is lenient (DocumentedWinsock).
#include "platform/UdpClient.h"

#include <ws2tcpip.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/DocumentedWinsock.h"
#include "ui/ExchangeWaiter.h"

namespace tremblet {
namespace {

using testing::DocumentedWinsock;

// A datagram socket on 127.0.0.1 that plays the simulator (or a stranger), on the port given
// or on one of the system's choosing.
class Peer {
public:
    explicit Peer(int port = 0) {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = htons(static_cast<u_short>(port));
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
    void SetUp() override { ASSERT_TRUE(documented.Installed()); }
    // Sends the request so that the simulator knows where to answer.
    void Ask() {
        client.Send("R/54/180/182");
        ASSERT_EQ(simulator.Take(), "R/54/180/182");
    }
    // Takes in datagrams until `count` came or a second has passed: delivery on loopback
    // under Wine is quick but not instant.
    std::vector<std::string> TakeSoon(size_t count) {
        std::vector<std::string> taken;
        for (int i = 0; i < 200 && taken.size() < count; ++i) {
            QueuedDatagrams queued = client.TakeQueued();
            EXPECT_EQ(queued.error, 0);
            taken.insert(taken.end(), queued.datagrams.begin(), queued.datagrams.end());
            if (taken.size() < count) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return taken;
    }
    // What is queued once everything sent so far has surely arrived.
    std::vector<std::string> TakeSettled() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return client.TakeQueued().datagrams;
    }

    DocumentedWinsock documented;
    Peer simulator;
    UdpClient client;
};

using Datagrams = std::vector<std::string>;

TEST_F(UdpClientTest, DesignTimeSettings) {
    UdpClient fresh;
    EXPECT_EQ(fresh.Host(), "127.0.0.1");
    EXPECT_EQ(fresh.Port(), 21100);
    EXPECT_FALSE(fresh.Active());
    EXPECT_TRUE(fresh.TakeQueued().datagrams.empty());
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

TEST_F(UdpClientTest, HostsResolveWithoutTheResolverWhereTheyCan) {
    const struct {
        const char* host;
        const char* address;
    } cases[] = {
        {"localhost", "127.0.0.1"}, {"LocalHost", "127.0.0.1"},     {"0.0.0.0", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"}, {"192.168.1.7", "192.168.1.7"}, {"10.0.0.0", "10.0.0.0"},
    };
    for (const auto& c : cases) {
        const in_addr resolved = ResolveHost(c.host);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &resolved, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.host;
    }
}

// A simulator's conf.ini may say 0.0.0.0, "every interface", which connect refuses.
TEST_F(UdpClientTest, LocalhostInAnyCaseAndTheAnyAddressGoToLoopback) {
    for (const char* host : {"LocalHost", "LOCALHOST", "localhost", "0.0.0.0"}) {
        client.SetHost(host);
        client.Send("R/54/180/182");
        EXPECT_EQ(simulator.Take(), "R/54/180/182") << host;
    }
}

// Every datagram whole, zero bytes and short ones too, one per entry, oldest first.
TEST_F(UdpClientTest, DatagramsComeThroughWholeAndInOrder) {
    Ask();
    const Datagrams sent = {"A/54\\0.10", "A", "A/", std::string("A\0/54\\0.5\0", 10),
                            "A/54\\0.20"};
    for (const std::string& bytes : sent) {
        simulator.SendTo(client.LocalPort(), bytes);
    }
    EXPECT_EQ(TakeSoon(sent.size()), sent);
    EXPECT_TRUE(client.TakeQueued().datagrams.empty());
}

TEST_F(UdpClientTest, NothingQueuedIsNothingAndNoError) {
    Ask();
    const QueuedDatagrams queued = client.TakeQueued();
    EXPECT_TRUE(queued.datagrams.empty());
    EXPECT_EQ(queued.error, 0);
}

TEST_F(UdpClientTest, DatagramsFromAnyoneElseAreDropped) {
    Ask();
    Peer stranger;
    stranger.SendTo(client.LocalPort(), "A/54\\0.99");
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    stranger.SendTo(client.LocalPort(), "A/54\\0.98");
    EXPECT_EQ(TakeSettled(), Datagrams{"A/54\\0.10"});
}

TEST_F(UdpClientTest, NothingIsTakenBeforeTheFirstRequest) {
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_EQ(TakeSettled(), Datagrams{});
}

// What waited on the socket before it was connected, from anyone, answers nothing: only
// what came after the request is taken.
TEST_F(UdpClientTest, WhatWaitedBeforeTheFirstRequestIsNotTakenAfterIt) {
    Peer stranger;
    stranger.SendTo(client.LocalPort(), "A/54\\0.99");
    simulator.SendTo(client.LocalPort(), "A/54\\0.98");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Ask();
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_EQ(TakeSettled(), Datagrams{"A/54\\0.10"});
}

// The connected socket is read with recv: recvfrom fails on it with WSAEISCONN, as
// DocumentedWinsock makes it (Wine alone would read it).
TEST_F(UdpClientTest, TheConnectedSocketIsReadWithoutAnError) {
    Ask();
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const QueuedDatagrams queued = client.TakeQueued();
    EXPECT_EQ(queued.error, 0);
    EXPECT_EQ(queued.datagrams, Datagrams{"A/54\\0.10"});
}

// Oversize datagrams cannot be used: a stranger's is dropped, the simulator's is a failed
// read. 8192 bytes still fit.
TEST_F(UdpClientTest, OversizeDatagramsAreNeverTaken) {
    Ask();
    Peer stranger;
    stranger.SendTo(client.LocalPort(), std::string(9000, '7'));
    simulator.SendTo(client.LocalPort(), std::string(8192, '8'));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    QueuedDatagrams queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams, Datagrams{std::string(8192, '8')});
    EXPECT_EQ(queued.error, 0);

    simulator.SendTo(client.LocalPort(), std::string(9000, '7'));
    simulator.SendTo(client.LocalPort(), "A/54\0.10");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams, Datagrams{"A/54\0.10"});
    EXPECT_EQ(queued.error, WSAEMSGSIZE);
}

// A look that stops at its bound says "more", whatever its last read found: here the last
// read of the bite is an oversize datagram, a failed read.
TEST_F(UdpClientTest, ABiteThatEndsOnAFailedReadStillSaysMore) {
    Ask();
    for (int i = 0; i + 1 < UdpClient::kMaxQueuedTaken; ++i) {
        simulator.SendTo(client.LocalPort(), "A/54\\0." + std::to_string(i));
    }
    simulator.SendTo(client.LocalPort(), std::string(9000, '7'));
    simulator.SendTo(client.LocalPort(), "A/54\\0.5");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const QueuedDatagrams queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams.size(), static_cast<size_t>(UdpClient::kMaxQueuedTaken - 1));
    EXPECT_EQ(queued.error, WSAEMSGSIZE);
    EXPECT_TRUE(queued.more);
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.5"});
}

// A flood is taken in bites, so that one message never holds the window for long.
TEST_F(UdpClientTest, AFloodIsTakenInBoundedBites) {
    Ask();
    const int flood = UdpClient::kMaxQueuedTaken + 40;
    for (int i = 0; i < flood; ++i) {
        simulator.SendTo(client.LocalPort(), "A/54\\0." + std::to_string(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Datagrams first = client.TakeQueued().datagrams;
    EXPECT_LE(first.size(), static_cast<size_t>(UdpClient::kMaxQueuedTaken));
    const Datagrams rest = TakeSoon(flood - first.size());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "A/54\\0.0");
    EXPECT_EQ(first.size() + rest.size(), static_cast<size_t>(flood));
}

// Arrivals reach a window as its message, and stop reaching it when told.
TEST_F(UdpClientTest, ArrivalsAreAnnouncedToTheWindow) {
    constexpr UINT kArrived = WM_APP + 7;
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto announced = [&](int withinMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
        MSG message;
        while (std::chrono::steady_clock::now() < end) {
            if (PeekMessageW(&message, window, kArrived, kArrived, PM_REMOVE)) {
                return true;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
        }
        return false;
    };

    ASSERT_EQ(client.NotifyArrivals(window, kArrived), std::nullopt);
    Ask();
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_TRUE(announced(1000));
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.10"});

    ASSERT_EQ(client.StopNotifications(), std::nullopt);
    while (announced(50)) {
    }
    simulator.SendTo(client.LocalPort(), "A/54\\0.20");
    EXPECT_FALSE(announced(200));
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.20"});
    DestroyWindow(window);
}

// The event the message loop waits on: set when datagrams come, reset by the wait that sees
// it, set again while a look leaves datagrams behind, and gone when arrivals are no longer
// announced.
TEST_F(UdpClientTest, ArrivalsSetTheEventUntilAllAreTaken) {
    ASSERT_EQ(client.SignalArrivals(), std::nullopt);
    HANDLE event = client.ArrivalEvent();
    ASSERT_NE(event, nullptr);
    const auto isSet = [&](DWORD withinMs) { return WaitForSingleObject(event, withinMs) == 0; };
    Ask();
    EXPECT_FALSE(isSet(0));

    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_TRUE(isSet(1000));
    QueuedDatagrams queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams, Datagrams{"A/54\\0.10"});
    EXPECT_FALSE(queued.more);
    EXPECT_FALSE(isSet(50));

    const int flood = UdpClient::kMaxQueuedTaken + 40;
    for (int i = 0; i < flood; ++i) {
        simulator.SendTo(client.LocalPort(), "A/54\\0." + std::to_string(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams.size(), static_cast<size_t>(UdpClient::kMaxQueuedTaken));
    EXPECT_TRUE(queued.more);
    ASSERT_TRUE(isSet(0)) << "datagrams left behind and the event not set";
    EXPECT_EQ(client.TakeQueued().datagrams.size(), 40u);
    // Each read that left some behind set the event again: one more wake finds nothing, and
    // then it stays reset.
    isSet(0);
    EXPECT_TRUE(client.TakeQueued().datagrams.empty());
    EXPECT_FALSE(isSet(50));

    ASSERT_EQ(client.StopNotifications(), std::nullopt);
    EXPECT_EQ(client.ArrivalEvent(), nullptr);
    simulator.SendTo(client.LocalPort(), "A/54\\0.20");
    EXPECT_FALSE(isSet(200));
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.20"});
}

// A datagram that comes while the socket is read after a notice (here: right after the last
// read found nothing) keeps its notice, so that it is read at the next one.
TEST_F(UdpClientTest, ADatagramThatComesDuringTheReadKeepsItsNotice) {
    constexpr UINT kArrived = WM_APP + 8;
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto noticePending = [&](int withinMs) {
        MSG message;
        for (int waited = 0; waited <= withinMs; waited += 5) {
            if (PeekMessageW(&message, window, kArrived, kArrived, PM_NOREMOVE)) {
                return true;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
        }
        return false;
    };
    ASSERT_EQ(client.NotifyArrivals(window, kArrived), std::nullopt);
    Ask();
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    ASSERT_TRUE(noticePending(1000));

    bool came = false;
    DocumentedWinsock::AfterEmptyRecv() = [&] {
        if (!std::exchange(came, true)) {
            simulator.SendTo(client.LocalPort(), "A/54\\0.20");
            ASSERT_TRUE(noticePending(1000)) << "the datagram was not announced";
        }
    };
    EXPECT_EQ(client.TakeAnnounced().datagrams, Datagrams{"A/54\\0.10"});
    DocumentedWinsock::AfterEmptyRecv() = nullptr;
    ASSERT_TRUE(came);
    EXPECT_TRUE(noticePending(0)) << "the datagram that came during the read lost its notice";
    EXPECT_EQ(client.TakeAnnounced().datagrams, Datagrams{"A/54\\0.20"});
    ASSERT_EQ(client.StopNotifications(), std::nullopt);
    DestroyWindow(window);
}

// The simulator goes away and comes back on its port. The request that met nobody is a failed
// read, and the answers that come once the simulator is back are announced as before.
TEST_F(UdpClientTest, ARefusedRequestIsAFailedReadAndLaterAnswersAreAnnounced) {
    int port = 0;
    {
        const Peer gone;
        port = gone.Port();
    }
    ASSERT_EQ(client.SignalArrivals(), std::nullopt);
    HANDLE event = client.ArrivalEvent();
    const auto isSet = [&](DWORD withinMs) { return WaitForSingleObject(event, withinMs) == 0; };
    client.SetPort(port);
    client.Send("R/54/180/182");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QueuedDatagrams queued = client.TakeQueued();
    EXPECT_TRUE(queued.datagrams.empty());
    EXPECT_NE(queued.error, 0) << "the refusal was not reported";

    Peer back(port);
    client.Send("R/54/180/182");
    ASSERT_EQ(back.Take(), "R/54/180/182");
    isSet(0);  // whatever the refusal set
    back.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_TRUE(isSet(1000)) << "the answer was not announced";
    queued = client.TakeQueued();
    EXPECT_EQ(queued.datagrams, Datagrams{"A/54\\0.10"});
    EXPECT_EQ(queued.error, 0);
}

// The resolver may block for as long as it likes: it is asked once, and again only when the
// host or port changes or a send fails.
in_addr g_resolvedTo{};
int g_lookups = 0;
in_addr CountingResolver(const std::string&) {
    ++g_lookups;
    return g_resolvedTo;
}

TEST_F(UdpClientTest, TheHostIsLookedUpOnceAndAgainAfterAFailedSend) {
    g_lookups = 0;
    g_resolvedTo.s_addr = htonl(INADDR_LOOPBACK);
    UdpClient named(&CountingResolver);
    named.SetHost("simulator.example");
    named.SetPort(simulator.Port());
    for (int i = 0; i < 3; ++i) {
        named.Send("R/54/180/182");
        EXPECT_EQ(simulator.Take(), "R/54/180/182");
    }
    EXPECT_EQ(g_lookups, 1);

    named.SetPort(simulator.Port());
    named.Send("R/54/180/182");
    EXPECT_EQ(simulator.Take(), "R/54/180/182");
    EXPECT_EQ(g_lookups, 2);

    // Broadcast without permission: the send fails, and the next one asks the resolver.
    g_resolvedTo.s_addr = htonl(INADDR_BROADCAST);
    named.SetHost("moved.example");
    EXPECT_THROW(named.Send("R/54/180/182"), SocketError);
    g_resolvedTo.s_addr = htonl(INADDR_LOOPBACK);
    named.Send("R/54/180/182");
    named.Send("R/54/180/182");
    EXPECT_EQ(g_lookups, 4);
    EXPECT_EQ(simulator.Take(), "R/54/180/182");
}

// The simulator away: each refused request closes the socket, and the next goes from a new
// one, to the address looked up before. A refusal says nothing of where the simulator is.
TEST_F(UdpClientTest, ARefusalKeepsTheAddressLookedUp) {
    g_lookups = 0;
    g_resolvedTo.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    {
        const Peer gone;
        port = gone.Port();
    }
    UdpClient named(&CountingResolver);
    named.SetHost("simulator.example");
    named.SetPort(port);
    for (int i = 0; i < 3; ++i) {
        named.Send("R/54/180/182");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(named.TakeQueued().error, 0) << "the refusal was not reported";
    }
    EXPECT_EQ(g_lookups, 1);
    Peer back(port);
    named.Send("R/54/180/182");
    EXPECT_EQ(back.Take(), "R/54/180/182");
    EXPECT_EQ(g_lookups, 1);
}

// WSAEventSelect failing as Windows documents it may (WSAENOBUFS), through this program's
// import table, while the switch is asked for.
struct FailingEventSelect {
    using EventSelectFn = int(WSAAPI*)(SOCKET, WSAEVENT, long);
    FailingEventSelect() {
        original = reinterpret_cast<EventSelectFn>(
            testing::ReplaceImport("ws2_32.dll", "WSAEventSelect", reinterpret_cast<void*>(&Fail)));
    }
    ~FailingEventSelect() {
        if (original) {
            testing::ReplaceImport("ws2_32.dll", "WSAEventSelect",
                                   reinterpret_cast<void*>(original));
        }
    }
    FailingEventSelect(const FailingEventSelect&) = delete;
    FailingEventSelect& operator=(const FailingEventSelect&) = delete;
    static int WSAAPI Fail(SOCKET, WSAEVENT, long) {
        WSASetLastError(WSAENOBUFS);
        return SOCKET_ERROR;
    }
    static inline EventSelectFn original = nullptr;
};

// A switch of the way arrivals are announced that the system refuses is reported, throws
// nothing, and leaves the way in force before: datagrams go on being announced by it.
TEST_F(UdpClientTest, ARefusedSwitchIsReportedAndKeepsTheWayBefore) {
    constexpr UINT kArrived = WM_APP + 7;
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    ASSERT_EQ(client.SignalArrivals(), std::nullopt);
    HANDLE event = client.ArrivalEvent();
    ASSERT_NE(event, nullptr);
    Ask();

    // To a window that is gone: WSAEINVAL, as documented.
    EXPECT_EQ(client.NotifyArrivals(gone, kArrived),
              std::optional<std::string>("WSAAsyncSelect failed: Winsock error 10022"));
    EXPECT_EQ(client.ArrivalEvent(), event);
    simulator.SendTo(client.LocalPort(), "A/54\\0.10");
    EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0) << "the event was not set";
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.10"});

    // Back from the window's message: WSAENOBUFS, and the message stays in force.
    HWND window =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_EQ(client.NotifyArrivals(window, kArrived), std::nullopt);
    {
        const FailingEventSelect failing;
        ASSERT_NE(FailingEventSelect::original, nullptr);
        EXPECT_EQ(client.SignalArrivals(),
                  std::optional<std::string>("WSAEventSelect failed: Winsock error 10055"));
        EXPECT_EQ(client.StopNotifications(),
                  std::optional<std::string>("WSAEventSelect failed: Winsock error 10055"));
    }
    EXPECT_EQ(client.ArrivalEvent(), nullptr);
    simulator.SendTo(client.LocalPort(), "A/54\\0.20");
    MSG message;
    bool announced = false;
    for (int i = 0; i < 200 && !announced; ++i) {
        announced = PeekMessageW(&message, window, kArrived, kArrived, PM_REMOVE);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
    }
    EXPECT_TRUE(announced) << "the window's message no longer announces";
    EXPECT_EQ(client.TakeQueued().datagrams, Datagrams{"A/54\\0.20"});
    ASSERT_EQ(client.StopNotifications(), std::nullopt);
    DestroyWindow(window);
}

// The waiter's modal loops switch the way of announcing; one whose switch failed is reported
// to its events, throws nothing (it ends in a destructor) and is not counted, so that its end
// switches nothing back.
class RecordingEvents : public ExchangeWaiter::Events {
public:
    std::optional<TimePoint> Deadline() const override { return std::nullopt; }
    void Arrived(Arrival arrival, TimePoint) override {
        for (const std::string& datagram : arrival.datagrams) {
            arrived.push_back(datagram);
        }
    }
    void WaitEnded(TimePoint) override {}
    void NotificationFailed(std::string_view text) override { failures.emplace_back(text); }

    std::vector<std::string> arrived;
    std::vector<std::string> failures;
};

TEST_F(UdpClientTest, AModalLoopWhoseSwitchFailedIsReportedAndNotCounted) {
    constexpr UINT kArrived = WM_APP + 7;
    HWND gone =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    DestroyWindow(gone);
    RecordingEvents events;
    ExchangeWaiter waiter(client, events);
    waiter.Attach(gone, kArrived, 5);
    HANDLE event = waiter.ArrivalEvent();
    ASSERT_NE(event, nullptr);
    Ask();

    ASSERT_NO_THROW(waiter.EnterModalLoop());
    EXPECT_EQ(events.failures,
              (std::vector<std::string>{"WSAAsyncSelect failed: Winsock error 10022"}));
    EXPECT_EQ(waiter.ArrivalEvent(), event) << "the way before was not kept";
    {
        const FailingEventSelect failing;
        waiter.LeaveModalLoop();  // nothing to switch back: a failure now would be reported
    }
    EXPECT_EQ(events.failures.size(), 1u);
    simulator.SendTo(client.LocalPort(), "A/54\\0.30");
    ASSERT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0) << "the event was not set";
    waiter.TakeArrivals();
    EXPECT_EQ(events.arrived, Datagrams{"A/54\\0.30"});
}

TEST_F(UdpClientTest, APortOutOfRangeFailsTheSend) {
    for (int port : {70000, -1}) {
        client.SetPort(port);
        EXPECT_THROW(client.Send("R/54/180/182"), SocketError) << port;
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
