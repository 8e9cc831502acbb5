// The reply a simulator sends to the shake request, as the tests play it: the shake value,
// then both weapon triggers released.
#pragma once

#include <string>
#include <string_view>

namespace tremblet::testing {

inline std::string ShakeReply(std::string_view value) {
    return "A/54\\" + std::string(value) + "/180\\0/182\\0";
}

}  // namespace tremblet::testing
