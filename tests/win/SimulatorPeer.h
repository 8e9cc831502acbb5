// A DeviceLink peer for tests, on loopback. It answers each request with the datagram it is
// given, or with the next entry of a list of answers (several datagrams sent apart), or stays
// silent; and for the hostile cases it sends from a second socket the program never asked,
// and goes away and comes back on the same port.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/ShakeReply.h"

namespace tremblet::testing {

class SimulatorPeer {
public:
    SimulatorPeer();
    ~SimulatorPeer();
    SimulatorPeer(const SimulatorPeer&) = delete;
    SimulatorPeer& operator=(const SimulatorPeer&) = delete;

    int Port() const { return port_; }

    // The datagram sent back for each request from now on (empty ones too); nothing: silence.
    void SetReply(std::optional<std::string> reply);
    // The usual reply with the given shake value text.
    void SetShakeValue(const std::string& value) { SetReply(ShakeReply(value)); }
    // From now on each request is answered with the next entry of the list, the list starting
    // over at its end: the entry's datagrams in order, the given time apart, as a simulator
    // that answers a request twice does.
    void SetReplySequence(std::vector<std::vector<std::string>> entries,
                          std::chrono::milliseconds apart);

    // Each datagram the peer sent back, with its moment on the clock of the cape's trace
    // (tools/common/Microseconds.h), oldest first.
    struct Sent {
        long long at;
        std::string datagram;
    };
    std::vector<Sent> SentReplies() const;

    // Requests received while the socket was open, and the latest of them.
    int Requests() const { return requests_; }
    std::string LastRequest() const;
    // The ports the requests came from, each once: one per program polling.
    std::set<int> RequesterPorts() const;

    // Sends the datagram count times to where the requests come from (known after the first
    // one), from a second socket on another port.
    void SendFromStranger(const std::string& datagram, int count = 1);

    // Closes the socket, so that nothing listens on the port; Restart binds the same port anew.
    void Stop();
    void Restart();

private:
    void Open();
    void Serve();

    SOCKET socket_ = INVALID_SOCKET;
    SOCKET stranger_ = INVALID_SOCKET;
    int port_ = 0;  // 0 until the first bind picks one
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::optional<std::string> reply_;
    std::vector<std::vector<std::string>> sequence_;  // replaces reply_ when not empty
    size_t nextEntry_ = 0;
    std::chrono::milliseconds apart_{0};
    std::string lastRequest_;
    std::set<int> requesterPorts_;
    std::vector<Sent> sent_;
    sockaddr_in program_{};
    bool programKnown_ = false;
    std::thread thread_;
};

}  // namespace tremblet::testing
