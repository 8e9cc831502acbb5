/*
 * Sends requests that are not already waiting for a reply, and cuts parameter values out of reply
 * text. The readers share AfterMarker, which finds where a value starts; ParamValue and
 * GetParamText differ in where it ends. The views they return point into the reply, so they are
 * valid only as long as its characters are.
 */
#include "link/DeviceLink.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

namespace {

// What follows the first "/<param>\" in the reply, to its end; none without the marker.
std::optional<std::string_view> AfterMarker(std::string_view reply, std::string_view param) {
    // Both delimiters are part of the search: "54" looks for "/54\", so neither "/154\" nor
    // "/540\" matches.
    std::string marker = "/";
    marker += param;
    marker += '\\';
    const size_t at = reply.find(marker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return reply.substr(at + marker.size());
}

}  // namespace

std::string_view ParamValue(std::string_view reply, std::string_view param) {
    const std::optional<std::string_view> after = AfterMarker(reply, param);
    if (!after) {
        return {};
    }
    const std::string_view rest = *after;
    // From "5.0E-4" this keeps "5.0", and from "-3" nothing; when only digits and full stops
    // follow, npos takes the whole rest.
    return rest.substr(0, rest.find_first_not_of("0123456789."));
}

std::string GetParamValue(std::string_view reply, std::string_view param) {
    return std::string(ParamValue(reply, param));
}

std::optional<std::string_view> GetParamText(std::string_view reply, std::string_view param) {
    const std::optional<std::string_view> after = AfterMarker(reply, param);
    if (!after) {
        return std::nullopt;
    }
    return after->substr(0, after->find('/'));
}

std::string IndexedParam(std::string_view param, size_t index) {
    std::string key(param);
    key += '\\';
    key += std::to_string(index);
    return key;
}

std::optional<std::string_view> GetIndexedParamText(std::string_view reply, std::string_view param,
                                                    size_t index) {
    // The key is a temporary, but the result views the reply and so may outlive it.
    return GetParamText(reply, IndexedParam(param, index));
}

std::optional<double> ReadReading(std::optional<std::string_view> text) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // The whole text must be used up: "12x" stops early and gives none. from_chars accepts "inf"
    // and "nan", so these need the finite check.
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tremblet
