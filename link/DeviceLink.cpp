#include "link/DeviceLink.h"

#include <algorithm>

namespace tremblet {

void SendRequest(RequestList& pending, DatagramLink& link, std::string_view text) {
    if (IsPending(pending, text)) {
        return;
    }
    pending.emplace_back(text);
    std::string datagram = "R";
    datagram += text;
    link.Send(datagram);
}

void RemovePendingRequest(RequestList& pending, std::string_view text) {
    const auto it = std::find(pending.begin(), pending.end(), text);
    if (it != pending.end()) {
        pending.erase(it);
    }
}

std::string GetParamValue(std::string_view reply, std::string_view param) {
    std::string marker = "/";
    marker += param;
    marker += '\\';
    const size_t at = reply.find(marker);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::string_view rest = reply.substr(at + marker.size());
    const size_t end = rest.find_first_not_of("0123456789.");
    return std::string(rest.substr(0, end));
}

}  // namespace tremblet
