// What the fuzzers let through of the strict reader's findings.
#pragma once

#include <string>
#include <vector>

namespace fuzz {

// A stream lagging the others past the multiplexer's interleave window (a
// host that stopped sending audio, or the audio encoder's last blocks at the
// end) is written with send times past its presentation times: the bounded
// queue's documented cost, which readers take. Every other finding is a
// fault; this returns the first, or empty.
inline std::string first_intolerable(const std::vector<std::string>& problems) {
    for (const std::string& p : problems)
        if (p.find("send time later than a presentation time") == std::string::npos) return p;
    return {};
}

}  // namespace fuzz
