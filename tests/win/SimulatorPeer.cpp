#include "tests/win/SimulatorPeer.h"

#include <stdexcept>

namespace tremblet::testing {

SimulatorPeer::SimulatorPeer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("peer cannot bind");
    }
    int size = sizeof local;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    DWORD timeoutMs = 50;  // so the thread sees the stop request
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    thread_ = std::thread([this] { Serve(); });
}

SimulatorPeer::~SimulatorPeer() {
    stop_ = true;
    thread_.join();
    closesocket(socket_);
    WSACleanup();
}

void SimulatorPeer::SetReply(std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

std::string SimulatorPeer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void SimulatorPeer::Serve() {
    char buffer[2048];
    while (!stop_) {
        sockaddr_in from{};
        int size = sizeof from;
        const int got =
            recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0) {
            continue;
        }
        std::optional<std::string> reply;
        {
            std::lock_guard lock(mutex_);
            lastRequest_.assign(buffer, static_cast<size_t>(got));
            reply = reply_;
        }
        ++requests_;
        if (reply) {
            sendto(socket_, reply->data(), static_cast<int>(reply->size()), 0,
                   reinterpret_cast<const sockaddr*>(&from), size);
        }
    }
}

}  // namespace tremblet::testing
