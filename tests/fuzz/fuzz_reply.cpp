// libFuzzer target: any datagram through the value and level conversion.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "link/DeviceLink.h"
#include "link/ShakeLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    const std::string value = tremblet::GetParamValue(reply, "54");
    if (value.find_first_not_of("0123456789.") != std::string::npos) {
        std::abort();  // only digits and full stops are ever taken
    }
    const std::optional<double> number = tremblet::ParseShakeValue(value);
    const size_t stops = static_cast<size_t>(std::count(value.begin(), value.end(), '.'));
    if (number.has_value() != (!value.empty() && stops <= 1)) {
        std::abort();
    }
    if (number && (*number < 0 || tremblet::ShakeLevel(*number) < 0)) {
        std::abort();  // no minus sign can get through, so no negative level either
    }
    return 0;
}
