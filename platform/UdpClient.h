// A UDP client over Winsock, in the shape the poll tick needs: send one datagram to the
// configured host and port, receive one reply within a short wait.
#pragma once

#include <winsock2.h>

#include <string>
#include <string_view>
#include <vector>

#include "link/DeviceLink.h"

namespace tremblet {

// Keeps Winsock started for as long as it lives.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

class UdpClient final : public DatagramLink {
public:
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int kDefaultPort = 21100;
    static constexpr int kReceiveTimeoutMs = 8;
    static constexpr size_t kBufferSize = 8192;
    static constexpr int kMaxLateDrops = 64;
    static constexpr int kMaxQueuedTaken = 128;

    UdpClient();
    ~UdpClient() override;
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    void SetHost(std::string host) { host_ = std::move(host); }
    void SetPort(int port) { port_ = port; }
    bool Active() const { return socket_ != INVALID_SOCKET; }

    // Opens the socket on a port of the system's choosing. Throws LinkError.
    void Activate();

    // Resolves the host and sends the bytes as one datagram. Throws LinkError.
    void Send(std::string_view datagram) override;

    // Waits up to the receive time-out for a datagram from the address and port the last
    // request went to, and returns it whole; datagrams from anyone else are dropped (after
    // the time-out, up to kMaxLateDrops more of them that are already queued).
    // Returns the empty text when none came. Throws LinkError.
    std::string Receive() override;

    // Takes in every datagram already queued (up to kMaxQueuedTaken), without waiting, and
    // returns the newest from the address and port the last request went to that counts as
    // a reply. Strangers' datagrams and oversize ones are dropped. Throws LinkError.
    std::string TakeNewestQueued() override;

    // The local port the socket got, once active.
    int LocalPort() const;

private:
    // One datagram off the socket: its bytes (in buffer_) or the socket error, and whether
    // it came from the address and port the last request went to.
    struct Datagram {
        std::string_view bytes;
        int error = 0;
        bool fromPeer = false;
    };
    Datagram ReadOne();

    WinsockSession winsock_;
    std::string host_ = kDefaultHost;
    int port_ = kDefaultPort;
    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_in peer_{};
    bool hasPeer_ = false;
    std::vector<char> buffer_ = std::vector<char>(kBufferSize);
};

// Turns a host into an IPv4 address: "localhost" in any case, a dotted address, or a name
// for the system's resolver. Throws LinkError.
in_addr ResolveHost(const std::string& host);

}  // namespace tremblet
