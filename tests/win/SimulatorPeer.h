// A DeviceLink peer for tests: answers each request on loopback with the reply it is
// given, or stays silent.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/ShakeReply.h"

namespace tremblet::testing {

class SimulatorPeer {
public:
    SimulatorPeer();
    ~SimulatorPeer();
    SimulatorPeer(const SimulatorPeer&) = delete;
    SimulatorPeer& operator=(const SimulatorPeer&) = delete;

    int Port() const { return port_; }

    // The datagram sent back for each request from now on; nothing: no answer.
    void SetReply(std::optional<std::string> reply);
    // The usual reply with the given shake value text.
    void SetShakeValue(const std::string& value) { SetReply(ShakeReply(value)); }

    int Requests() const { return requests_; }
    std::string LastRequest() const;

private:
    void Serve();

    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    mutable std::mutex mutex_;
    std::optional<std::string> reply_;
    std::string lastRequest_;
    std::thread thread_;
};

}  // namespace tremblet::testing
