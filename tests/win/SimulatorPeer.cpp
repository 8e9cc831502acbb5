#include "tests/win/SimulatorPeer.h"

#include <stdexcept>
#include <vector>

#include "tools/common/Microseconds.h"

namespace tremblet::testing {
namespace {

SOCKET LoopbackSocket(int port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<u_short>(port));
    // Port 0 lets the system choose a free port.
    if (s == INVALID_SOCKET ||
        bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("peer cannot bind: " + std::to_string(WSAGetLastError()));
    }
    return s;
}

}  // namespace

SimulatorPeer::SimulatorPeer() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    stranger_ = LoopbackSocket(0);
    Open();
}

SimulatorPeer::~SimulatorPeer() {
    // The thread must be joined before the sockets and Winsock go, as it may be inside recvfrom.
    Stop();
    closesocket(stranger_);
    WSACleanup();
}

void SimulatorPeer::Open() {
    socket_ = LoopbackSocket(port_);
    sockaddr_in local{};
    int size = sizeof local;
    getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
    // Keeps the port that was really bound, so that a later Open takes the same one and the
    // program's settings stay right.
    port_ = ntohs(local.sin_port);
    DWORD timeoutMs = 50;  // so the thread sees the stop request
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
               sizeof timeoutMs);
    // Cleared before the thread starts; left set by Stop, it would end Serve at once.
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
}

void SimulatorPeer::Stop() {
    if (socket_ == INVALID_SOCKET) {
        return;
    }
    stop_ = true;
    // Joined before the socket is closed, so Serve never uses a closed handle. INVALID_SOCKET then
    // marks the stopped state, which makes a second Stop do nothing.
    thread_.join();
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

void SimulatorPeer::Restart() {
    if (socket_ == INVALID_SOCKET) {
        Open();
    }
}

void SimulatorPeer::SetReply(std::optional<std::string> reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    // Serve prefers a sequence to the single reply, so an old one has to go. With no reply set
    // either, requests are recorded but not answered.
    sequence_.clear();
}

void SimulatorPeer::SetReplySequence(std::vector<std::vector<std::string>> entries,
                                     std::chrono::milliseconds apart) {
    std::lock_guard lock(mutex_);
    sequence_ = std::move(entries);
    nextEntry_ = 0;
    apart_ = apart;
}

std::string SimulatorPeer::LastRequest() const {
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void SimulatorPeer::SendFromStranger(const std::string& datagram, int count) {
    sockaddr_in to;
    {
        std::lock_guard lock(mutex_);
        if (!programKnown_) {
            throw std::logic_error("no request has come yet");
        }
        // The address is copied under the lock and used after it, so sending does not hold up
        // Serve.
        to = program_;
    }
    for (int i = 0; i < count; ++i) {
        sendto(stranger_, datagram.data(), static_cast<int>(datagram.size()), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
}

std::vector<SimulatorPeer::Sent> SimulatorPeer::SentReplies() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::set<int> SimulatorPeer::RequesterPorts() const {
    std::lock_guard lock(mutex_);
    return requesterPorts_;
}

void SimulatorPeer::Serve() {
    std::vector<char> buffer(65536);
    while (!stop_) {
        sockaddr_in from{};
        int size = sizeof from;
        const int got = recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                                 reinterpret_cast<sockaddr*>(&from), &size);
        if (got <= 0) {
            continue;
        }
        std::vector<std::string> replies;
        std::chrono::milliseconds apart{0};
        {
            std::lock_guard lock(mutex_);
            lastRequest_.assign(buffer.data(), static_cast<size_t>(got));
            requesterPorts_.insert(ntohs(from.sin_port));
            program_ = from;
            programKnown_ = true;
            if (!sequence_.empty()) {
                replies = sequence_[nextEntry_];
                nextEntry_ = (nextEntry_ + 1) % sequence_.size();
                apart = apart_;
            } else if (reply_) {
                replies.push_back(*reply_);
            }
        }
        ++requests_;
        for (size_t i = 0; i < replies.size(); ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(apart);
            }
            const long long at = Microseconds();
            sendto(socket_, replies[i].data(), static_cast<int>(replies[i].size()), 0,
                   reinterpret_cast<const sockaddr*>(&from), size);
            std::lock_guard lock(mutex_);
            sent_.push_back({at, replies[i]});
        }
    }
}

}  // namespace tremblet::testing
