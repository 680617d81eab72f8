// A ByteSink over a byte vector, able to refuse bytes after a budget to
// imitate a full disk.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "asf_muxer.h"

namespace asf_test {

class MemorySink : public asf::ByteSink {
public:
    std::vector<std::uint8_t> bytes;
    std::uint64_t append_budget = std::numeric_limits<std::uint64_t>::max();  // bytes accepted before failing
    bool refuse_write_at = false;
    int append_calls = 0;
    int write_at_calls = 0;

    bool append(std::span<const std::uint8_t> b) override {
        ++append_calls;
        if (b.size() > append_budget) return false;
        append_budget -= b.size();
        bytes.insert(bytes.end(), b.begin(), b.end());
        return true;
    }

    bool write_at(std::uint64_t offset, std::span<const std::uint8_t> b) override {
        ++write_at_calls;
        if (refuse_write_at || offset > bytes.size() || b.size() > bytes.size() - offset) return false;
        std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    }
};

}  // namespace asf_test
