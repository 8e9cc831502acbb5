#include "app/SettingLines.h"

namespace tremblet {

std::string NotAWholeNumberLine(std::string_view key, std::string_view valueUtf8, int64_t low,
                                int64_t high, int64_t used) {
    return std::string(key) + ": " + std::to_string(used) + " used, \"" + std::string(valueUtf8) +
           "\" is not a whole number " + std::to_string(low) + "-" + std::to_string(high);
}

std::string FileNotFoundLine(std::string_view label, std::string_view key,
                             std::string_view pathUtf8) {
    return std::string(label) + " off (" + std::string(key) +
           "), file not found: " + std::string(pathUtf8);
}

std::string LeftInUtf8Line(std::string_view reason, std::string_view pathUtf8) {
    return "Settings file left in UTF-8 (" + std::string(reason) + "): " + std::string(pathUtf8);
}

}  // namespace tremblet
