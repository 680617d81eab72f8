// A failure of asfenc, with a message that says what failed and what to do.
#pragma once

#include <stdexcept>

namespace asfenc {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace asfenc
