#include "platform/UdpClient.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace tremblet {
namespace {

[[noreturn]] void ThrowSocketError(const char* what, int code = WSAGetLastError()) {
    throw SocketError(std::string(what) + " failed: Winsock error " + std::to_string(code));
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_addr.s_addr == b.sin_addr.s_addr &&
           a.sin_port == b.sin_port;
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
        // The simulator's "every interface" is no address to send to: connect refuses the
        // any-address (WSAEADDRNOTAVAIL). The simulator listens on loopback among the rest.
        if (address.s_addr == htonl(INADDR_ANY)) {
            address.s_addr = htonl(INADDR_LOOPBACK);
        }
        return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0 || found == nullptr) {
        throw SocketError("Cannot resolve host \"" + host + "\": Winsock error " +
                          std::to_string(error));
    }
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return address;
}

UdpClient::~UdpClient() {
    Close();
    if (arrivalEvent_ != WSA_INVALID_EVENT) {
        CloseHandle(arrivalEvent_);
    }
}

void UdpClient::SetHost(std::string host) {
    host_ = std::move(host);
    resolved_ = false;
    connected_ = false;
}

void UdpClient::SetPort(int port) {
    port_ = port;
    resolved_ = false;
    connected_ = false;
}

void UdpClient::Activate() {
    if (Active()) {
        return;
    }
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        ThrowSocketError("socket");
    }
    // Bound at once, so that the port is known and arrivals can be announced before the
    // first send.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(s);
        ThrowSocketError("bind", error);
    }
    // Non-blocking, so that taking in what is queued never waits.
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        closesocket(s);
        ThrowSocketError("ioctlsocket", error);
    }
    socket_ = s;
    // A new socket hears as the one before it did; without that it could not announce the
    // answers, so it is given up.
    if (const int error = ApplyNotifications(notify_, notifyWindow_, notifyMessage_); error != 0) {
        Close();
        ThrowSocketError(notify_ == Notify::kMessage ? "WSAAsyncSelect" : "WSAEventSelect", error);
    }
}

std::optional<std::string> UdpClient::SignalArrivals() noexcept {
    if (arrivalEvent_ == WSA_INVALID_EVENT) {
        // Auto-reset: the wait that sees it set resets it, which saves a call to the system per
        // arrival. A read that leaves datagrams behind sets it again.
        arrivalEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (arrivalEvent_ == nullptr) {
            arrivalEvent_ = WSA_INVALID_EVENT;
            return "CreateEvent failed: error " + std::to_string(GetLastError());
        }
    }
    return SwitchNotifications(Notify::kEvent, nullptr, 0);
}

std::optional<std::string> UdpClient::NotifyArrivals(HWND window, UINT message) noexcept {
    return SwitchNotifications(Notify::kMessage, window, message);
}

std::optional<std::string> UdpClient::StopNotifications() noexcept {
    return SwitchNotifications(Notify::kNone, nullptr, 0);
}

HANDLE UdpClient::ArrivalEvent() const {
    return Active() && notify_ == Notify::kEvent ? arrivalEvent_ : nullptr;
}

std::optional<std::string> UdpClient::SwitchNotifications(Notify notify, HWND window,
                                                          UINT message) noexcept {
    if (Active()) {
        if (const int error = ApplyNotifications(notify, window, message); error != 0) {
            return std::string(notify == Notify::kMessage ? "WSAAsyncSelect" : "WSAEventSelect") +
                   " failed: Winsock error " + std::to_string(error);
        }
    }
    notify_ = notify;
    if (notify == Notify::kMessage) {
        notifyWindow_ = window;
        notifyMessage_ = message;
    }
    return std::nullopt;
}

int UdpClient::ApplyNotifications(Notify notify, HWND window, UINT message) noexcept {
    // Each way of hearing ends the other; a message already posted may still come and find
    // nothing: TakeQueued then returns nothing.
    int result = 0;
    switch (notify) {
        case Notify::kEvent:
            result = WSAEventSelect(socket_, arrivalEvent_, FD_READ);
            break;
        case Notify::kMessage:
            result = WSAAsyncSelect(socket_, window, message, FD_READ);
            break;
        case Notify::kNone:
            // The documented cancel of either kind: no events asked for, in which case the
            // event handle is ignored. (WSAAsyncSelect cancels only with a real window.) The
            // socket stays non-blocking.
            result = WSAEventSelect(socket_, nullptr, 0);
            break;
    }
    return result == SOCKET_ERROR ? WSAGetLastError() : 0;
}

void UdpClient::Close() {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    // The address stays looked up: a refusal says nothing of where the simulator is.
    connected_ = false;
    connectedTo_ = sockaddr_in{};
}

int UdpClient::PendingError() const {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) ==
        SOCKET_ERROR) {
        return WSAGetLastError();
    }
    return error;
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
        throw SocketError("Port " + std::to_string(port_) + " is out of range");
    }
    // A name is looked up once: the resolver may block the window for as long as it likes.
    if (!resolved_) {
        peer_ = sockaddr_in{};
        peer_.sin_family = AF_INET;
        peer_.sin_addr = resolve_(host_);
        peer_.sin_port = htons(static_cast<u_short>(port_));
        resolved_ = true;
    }
    if (!connected_) {
        // Connected, the socket takes datagrams from the simulator alone: the system drops
        // everyone else's before they cost a read, so no stream of them can crowd out its
        // answers. A failed connect leaves the address to be looked up again.
        if (connect(socket_, reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_) ==
            SOCKET_ERROR) {
            resolved_ = false;
            ThrowSocketError("connect");
        }
        connected_ = true;
        // What came before the socket was connected to this address, from anyone, answers no
        // request of ours: dropped before the request goes, so that every later read is the
        // simulator's. Reconnecting to the same address keeps the answers on their way.
        if (!SameEndpoint(peer_, connectedTo_)) {
            DropQueued();
            connectedTo_ = peer_;
        }
    }

    const int size = static_cast<int>(datagram.size());
    const int sent = send(socket_, datagram.data(), size, 0);
    if (sent != size) {
        // The address may have moved: look it up again next time.
        resolved_ = false;
        connected_ = false;
    }
    if (sent == SOCKET_ERROR) {
        ThrowSocketError("send");
    }
    if (sent != size) {
        throw SocketError("send sent " + std::to_string(sent) + " of " + std::to_string(size) +
                          " bytes");
    }
}

QueuedDatagrams UdpClient::TakeQueued() {
    QueuedDatagrams queued;
    if (!Active()) {
        return queued;
    }
    // Before the first request the socket is not connected and anyone may have sent to it:
    // nothing read then is an answer.
    const bool connected = connectedTo_.sin_family == AF_INET;
    bool refused = false;
    for (int taken = 0;; ++taken) {
        if (taken == kMaxQueuedTaken) {
            queued.more = true;  // whatever the last read found: more may wait
            break;
        }
        // recv, not recvfrom: the documented read of a connected socket (recvfrom may fail on
        // one with WSAEISCONN). The system has dropped every other sender's datagram.
        const int got = recv(socket_, buffer_.data(), static_cast<int>(buffer_.size()), 0);
        if (got == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                // The queue is empty. A refusal may still wait as the socket's pending error,
                // where no recv reports it. Only a look that found nothing asks: a refused
                // request has no answer, and its wait's end finds nothing, while a look that
                // an answer set off saves the call.
                if (connected && queued.datagrams.empty()) {
                    if (const int pending = PendingError(); pending != 0) {
                        queued.error = pending;
                        refused = true;
                    }
                }
                break;
            }
            // An oversize datagram is a failed read, as is the error Windows reports after a
            // request met no listener.
            if (connected) {
                queued.error = error;
                refused = refused || error == WSAECONNRESET;
            }
            continue;
        }
        if (connected) {
            queued.datagrams.emplace_back(buffer_.data(), static_cast<size_t>(got));
        }
    }
    // A socket that met a refusal may announce no arrival ever after (Wine's does not), so it
    // is closed once emptied, and the next request goes from a new one.
    if (refused) {
        Close();
    }
    return queued;
}

QueuedDatagrams UdpClient::TakeAnnounced() {
    // The notices go first: a datagram that comes after them, while the socket is read, is
    // either read now or announced anew. Cleared after the read, its notice could go with
    // nothing to read it until the next datagram came. One notice for all that waits: under
    // a stream of datagrams the window's queue would otherwise fill with them.
    MSG notice;
    while (PeekMessageW(&notice, notifyWindow_, notifyMessage_, notifyMessage_, PM_REMOVE)) {
    }
    QueuedDatagrams queued = TakeQueued();
    if (queued.more) {
        PostMessageW(notifyWindow_, notifyMessage_, 0, 0);
    }
    return queued;
}

void UdpClient::DropQueued() {
    // Nobody but the peer, not asked yet, can add to the queue now: it ends soon. Bounded all
    // the same, so that not even a peer that streams can hold up the send.
    for (int dropped = 0; dropped < kMaxDropped; ++dropped) {
        if (recv(socket_, buffer_.data(), static_cast<int>(buffer_.size()), 0) == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error != WSAEMSGSIZE && error != WSAECONNRESET) {
                return;  // WSAEWOULDBLOCK: nothing left
            }
        }
    }
}

}  // namespace tremblet
