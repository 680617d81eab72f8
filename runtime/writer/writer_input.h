// One input of the writer: the stream it feeds, the raw formats it lists and
// the one chosen, and its preprocessing pass.
#pragma once

#include <vector>

#include "profile/stream_settings.h"
#include "writer/pre_pass.h"

namespace rt {

struct WriterInput {
    StreamSettings stream;
    std::vector<MediaType> formats;
    std::size_t chosen_format = 0;
    PrePass pre_pass;

    const MediaType& format() const { return formats[chosen_format]; }
};

}  // namespace rt
