// The error that a start-up step raises and the window shows in the error box.
#pragma once

#include <stdexcept>

namespace tremblet {

// The message is UTF-8; paths, held in UTF-16, are converted before they go into it.
class AppError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tremblet
