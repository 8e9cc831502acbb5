// The program's side of the simulator's DeviceLink exchange: the request, the list of
// requests still waiting for their reply, and taking a parameter's value out of a reply.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tremblet {

// Asks for the shake value (54) and the two weapon triggers (180, 182).
inline constexpr std::string_view ShakeRequest = "/54/180/182";

// Where the request goes: one datagram out. The window gives it the UDP client; tests fake it.
class DatagramLink {
public:
    virtual ~DatagramLink() = default;
    // Sends the bytes as one datagram. Throws std::exception when the send fails.
    virtual void Send(std::string_view datagram) = 0;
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
// The same run, as a part of the reply: no copy.
std::string_view ParamValue(std::string_view reply, std::string_view param);

// Everything right behind the first "/<param>\" in the reply up to the next "/" or the end,
// whatever its characters ("5.0E-4" whole); none when the marker is missing.
std::optional<std::string_view> GetParamText(std::string_view reply, std::string_view param);

// A key read with an index, as the request asks for it: "64\0" for engine 0's rpm (sent as
// "/64\0"). The simulator answers key, index and value: "/64\0\2450.0".
std::string IndexedParam(std::string_view param, size_t index);
// The value of an indexed key, as GetParamText gives a plain key's: "2450.0" from
// "/64\0\2450.0"; none when that key and index are missing.
std::optional<std::string_view> GetIndexedParamText(std::string_view reply, std::string_view param,
                                                    size_t index);
// A value as the simulator writes a float ("2450.0", "5.0E-4"): the number when the whole text
// reads as a finite one that is not negative; none otherwise.
std::optional<double> ReadReading(std::optional<std::string_view> text);

}  // namespace tremblet
