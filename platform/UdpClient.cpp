#include "platform/UdpClient.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace tremblet {
namespace {

[[noreturn]] void ThrowSocketError(const char* what, int code = WSAGetLastError()) {
    throw LinkError(std::string(what) + " failed: Winsock error " + std::to_string(code));
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool IsLocalhost(const std::string& host) {
    constexpr std::string_view kLocalhost = "localhost";
    return std::equal(
        host.begin(), host.end(), kLocalhost.begin(), kLocalhost.end(),
        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

WinsockSession::WinsockSession() {
    WSADATA data;
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) {
        ThrowSocketError("WSAStartup", error);
    }
}

WinsockSession::~WinsockSession() {
    WSACleanup();
}

in_addr ResolveHost(const std::string& host) {
    in_addr address{};
    if (IsLocalhost(host)) {
        address.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        throw LinkError("Cannot resolve host \"" + host + "\": Winsock error " +
                        std::to_string(error));
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

UdpClient::UdpClient() = default;

UdpClient::~UdpClient() {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
    }
}

void UdpClient::Activate() {
    if (Active()) {
        return;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        ThrowSocketError("socket");
    }
    // Bound at once, so that a receive before the first send waits instead of failing.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(s);
        ThrowSocketError("bind", error);
    }
    // Non-blocking, so that taking in what is queued costs one call when nothing is.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(s);
        ThrowSocketError("ioctlsocket", error);
    }
    socket_ = s;
}

int UdpClient::LocalPort() const {
    sockaddr_in local{};
    int size = sizeof local;
    if (!Active() || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

void UdpClient::Send(std::string_view datagram) {
    Activate();
    if (port_ < 0 || port_ > 65535) {
        throw LinkError("Port " + std::to_string(port_) + " is out of range");
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = ResolveHost(host_);
    peer.sin_port = htons(static_cast<u_short>(port_));
    peer_ = peer;
    hasPeer_ = true;

    const int size = static_cast<int>(datagram.size());
    const int sent = sendto(socket_, datagram.data(), size, 0,
                            reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (sent == SOCKET_ERROR) {
        ThrowSocketError("sendto");
    }
    if (sent != size) {
        throw LinkError("sendto sent " + std::to_string(sent) + " of " + std::to_string(size) +
                        " bytes");
    }
}

UdpClient::Datagram UdpClient::ReadOne() {
    sockaddr_in from{};
    int fromSize = sizeof from;
    const int got = recvfrom(socket_, buffer_.data(), static_cast<int>(buffer_.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromSize);
    Datagram datagram;
    datagram.fromPeer = hasPeer_ && SameEndpoint(from, peer_);
    if (got == SOCKET_ERROR) {
        datagram.error = WSAGetLastError();
    } else {
        datagram.bytes = std::string_view(buffer_.data(), static_cast<size_t>(got));
    }
    return datagram;
}

std::string UdpClient::Receive() {
    using Clock = std::chrono::steady_clock;
    Activate();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs);
    int lateDrops = 0;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval wait{};
        if (left.count() > 0) {
            wait.tv_sec = static_cast<long>(left.count() / 1000000);
            wait.tv_usec = static_cast<long>(left.count() % 1000000);
        }
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready == SOCKET_ERROR) {
            ThrowSocketError("select");
        }
        if (ready == 0) {
            return {};
        }

        const Datagram got = ReadOne();
        if (got.error == 0 && got.fromPeer) {
            return std::string(got.bytes);
        }
        // An oversize datagram from a stranger is dropped like any other of theirs; a
        // datagram that went before select's word was in is no failure either.
        const bool strangersOversize = got.error == WSAEMSGSIZE && !got.fromPeer;
        if (got.error != 0 && got.error != WSAEWOULDBLOCK && !strangersOversize) {
            ThrowSocketError("recvfrom", got.error);
        }
        // Only the simulator we asked may answer; anything else is not a reply. Once the
        // wait is over, datagrams already queued are still looked through, since the reply
        // may sit behind them, but only so many: a flood must not hold up the tick.
        if (Clock::now() >= deadline && ++lateDrops > kMaxLateDrops) {
            return {};
        }
    }
}

std::string UdpClient::TakeNewestQueued() {
    Activate();
    std::string newest;
    for (int taken = 0; taken < kMaxQueuedTaken; ++taken) {
        const Datagram got = ReadOne();
        if (got.error == WSAEWOULDBLOCK) {
            break;
        }
        // An oversize answer is stale as well as unusable.
        if (got.error != 0 && got.error != WSAEMSGSIZE) {
            ThrowSocketError("recvfrom", got.error);
        }
        if (got.error == 0 && got.fromPeer && IsReply(got.bytes)) {
            newest = got.bytes;
        }
    }
    return newest;
}

}  // namespace tremblet
