// A UDP client over Winsock: sends one datagram at a time to the configured host and port,
// and hands over the datagrams that come back from there as they arrive, announced by an
// event or a window message, so that nobody ever waits on the socket.
#pragma once

#include <winsock2.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tremblet {

// A failure of the socket: resolving the host, sending or reading.
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps Winsock started for as long as it lives.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

// Turns a host into an IPv4 address: "localhost" in any case, a dotted address, or a name
// for the system's resolver. "localhost" and "0.0.0.0" (a simulator listening on every
// interface) give 127.0.0.1. Throws SocketError.
in_addr ResolveHost(const std::string& host);

// What one look at the socket found: the datagrams from the address and port the requests go
// to, oldest first, and the last read error, if any (0: none). Strangers' datagrams are not
// there, nor anything that came before the first request; an oversize datagram is the error
// WSAEMSGSIZE.
struct QueuedDatagrams {
    std::vector<std::string> datagrams;
    int error = 0;
    bool more = false;  // the look stopped at its bound: datagrams may remain
};

class UdpClient {
public:
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 21100;
    static constexpr size_t kBufferSize = 8192;
    // Bounds one look at the socket, so that a stream of datagrams cannot hold up the timers
    // and the window's messages.
    static constexpr int kMaxQueuedTaken = 128;

    using Resolver = in_addr (*)(const std::string& host);

    explicit UdpClient(Resolver resolve = &ResolveHost) : resolve_(resolve) {}
    ~UdpClient();
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    void SetHost(std::string host);
    void SetPort(int port);
    bool Active() const { return socket_ != INVALID_SOCKET; }

    // Opens the socket on a port of the system's choosing. Throws SocketError.
    void Activate();

    // Two ways to hear of datagrams, one at a time: either ends the other. From the
    // activation on (or now, if active) and until StopNotifications or the socket's end.
    // Each switch returns none when it is in force, or the text of its failure (such as
    // WSAENOBUFS), in which case the way in force before stays, and so does the way a new
    // socket is given. Nothing is thrown: a switch runs where nothing may be (destructors,
    // catch blocks, the end of a modal loop).
    //
    // Sets ArrivalEvent() whenever datagrams come to the socket. A message loop waits on it
    // with the messages; the wait that sees it set resets it, and a read that leaves
    // datagrams behind sets it again.
    [[nodiscard]] std::optional<std::string> SignalArrivals() noexcept;
    // Posts message to window whenever datagrams wait on the socket. Each read that leaves
    // datagrams behind posts another.
    [[nodiscard]] std::optional<std::string> NotifyArrivals(HWND window, UINT message) noexcept;
    [[nodiscard]] std::optional<std::string> StopNotifications() noexcept;
    // An auto-reset event while SignalArrivals is in force; null otherwise.
    HANDLE ArrivalEvent() const;

    // Sends the bytes as one datagram. The host is looked up at the first send and again
    // only after a send failed or the host or port changed; a socket closed after a refusal
    // keeps the address. Throws SocketError.
    void Send(std::string_view datagram);

    // Takes in the datagrams queued now, up to kMaxQueuedTaken, without waiting. A request
    // that met no listener is a failed read, reported by recv (WSAECONNRESET) or held as the
    // socket's pending error (SO_ERROR); the socket is then closed, and the next Send opens
    // a new one.
    QueuedDatagrams TakeQueued();
    // TakeQueued for a notice of NotifyArrivals: the window's pending notices are removed
    // first, and one is posted again when datagrams may remain.
    QueuedDatagrams TakeAnnounced();

    // The local port the socket got, once active.
    int LocalPort() const;

private:
    // Bounds the reads that empty the queue when the socket is connected to a new address.
    static constexpr int kMaxDropped = 4096;

    enum class Notify { kNone, kEvent, kMessage };
    // Puts the way of hearing in force on the socket: 0, or the Winsock error.
    int ApplyNotifications(Notify notify, HWND window, UINT message) noexcept;
    // The switch to a way of hearing: kept when it is in force, else the failure's text.
    std::optional<std::string> SwitchNotifications(Notify notify, HWND window,
                                                   UINT message) noexcept;
    void DropQueued();
    // Closes the socket, if open; the next Send opens and connects a new one.
    void Close();
    // The socket's pending error (SO_ERROR), read and cleared; 0: none.
    int PendingError() const;

    WinsockSession winsock_;
    Resolver resolve_;
    std::string host_ = kDefaultHost;
    int port_ = kDefaultPort;
    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_in peer_{};
    bool resolved_ = false;      // peer_ holds host_ and port_
    bool connected_ = false;     // the socket is connected to peer_
    sockaddr_in connectedTo_{};  // the address last connected to; no family: none yet
    Notify notify_ = Notify::kNone;
    HWND notifyWindow_ = nullptr;
    UINT notifyMessage_ = 0;
    HANDLE arrivalEvent_ = WSA_INVALID_EVENT;  // made with the first SignalArrivals
    std::vector<char> buffer_ = std::vector<char>(kBufferSize);
};

}  // namespace tremblet
