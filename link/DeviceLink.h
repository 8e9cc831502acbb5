// The program's side of the simulator's DeviceLink exchange: the request, the list of
// requests still waiting for their reply, and taking a parameter's value out of a reply.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tremblet {

// Asks for the shake value (54) and the two weapon triggers (180, 182).
inline constexpr std::string_view ShakeRequest = "/54/180/182";

// A failure of the datagram transport: resolving the host, sending, waiting or reading.
class LinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One datagram out, one datagram in. The Winsock client implements it; tests fake it.
class DatagramLink {
public:
    virtual ~DatagramLink() = default;
    // Sends the bytes as one datagram. Throws LinkError.
    virtual void Send(std::string_view datagram) = 0;
    // One datagram, or the empty text when none came within the receive time-out. Two
    // queued datagrams are taken by two receives, in order. Throws LinkError.
    virtual std::string Receive() = 0;
    // Takes in every datagram already queued from the simulator, without waiting, and
    // returns the newest that counts as a reply (see IsReply); empty when there is none.
    // Throws LinkError.
    virtual std::string TakeNewestQueued() = 0;
};

// Requests sent whose reply has not been taken in yet. Never holds more than one entry.
using RequestList = std::vector<std::string>;

// Sends "R" + text unless the same text is still pending. The text is added to the list
// before the send, so it stays there when the send throws.
void SendRequest(RequestList& pending, DatagramLink& link, std::string_view text);

inline bool IsPending(const RequestList& pending, std::string_view text) {
    return std::ranges::find(pending, text) != pending.end();
}

// Removes the entry equal to text, if there is one.
void RemovePendingRequest(RequestList& pending, std::string_view text);

// Only datagrams longer than two bytes count as replies.
inline bool IsReply(std::string_view datagram) {
    return datagram.size() > 2;
}

// The run of digits and full stops right behind the first "/<param>\" in the reply;
// empty when the marker is missing or nothing of that kind follows it.
std::string GetParamValue(std::string_view reply, std::string_view param);

}  // namespace tremblet
