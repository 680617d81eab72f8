/*
 * Picks the concrete video and audio sources from the options. For a given video it opens the
 * input, decides between y4m and raw I420, and rejects options that do not fit that choice. Only
 * then is the input made readable twice, if need be, and moved into its reader.
 */
#include "sources.h"

#include "error.h"
#include "raw_reader.h"
#include "spool.h"
#include "test_pattern.h"
#include "tone_source.h"
#include "wav_audio_source.h"
#include "y4m_reader.h"

namespace asfenc {
namespace {

// A known remaining length is taken as the sign that the input can be rewound, so only a second
// pass over input without one costs a copy.
InputFile readable_twice_if_needed(InputFile file, const Options& options) {
    if (options.passes < 2 || file.remaining()) return file;
    return spool_to_temporary_file(file);
}

}  // namespace

std::unique_ptr<VideoSource> open_video(const Options& options) {
    if (options.uses_pattern()) {
        FrameRate rate = options.rate.value_or(pattern_default_rate);
        return std::make_unique<PatternSource>(options.size.value_or(pattern_default_size), rate,
                                               options.frames.value_or(pattern_default_frames(rate)));
    }
    const std::string& path = *options.video_path;
    bool from_stdin = path == standard_input_path;
    InputFile file = from_stdin ? InputFile::standard_input() : InputFile::open(path);
    // A pipe cannot be looked into and rewound: it is y4m unless the options
    // describe raw frames.
    bool seekable = file.remaining().has_value();
    // Standard input counts as y4m even when redirected from a regular file. Another path without
    // a known length is raw only if both --size and --rate are given; with just one of them it
    // counts as y4m and is rejected below.
    bool y4m = from_stdin || (seekable ? looks_like_y4m(file) : !(options.size && options.rate));
    if (y4m) {
        if (options.size || options.rate) {
            throw Error("y4m input " + file.name() + " carries its own frame size and rate; drop --size and --rate");
        }
        return std::make_unique<Y4mReader>(readable_twice_if_needed(std::move(file), options));
    }
    if (!options.size || !options.rate) {
        throw Error(file.name() + " is not a y4m file; for raw I420 input give --size WxH and --rate N/D");
    }
    return std::make_unique<RawI420Reader>(readable_twice_if_needed(std::move(file), options), *options.size,
                                           *options.rate);
}

std::unique_ptr<AudioSource> open_audio(const Options& options) {
    if (!options.has_audio()) return nullptr;
    if (options.audio_path) return std::make_unique<WavAudioSource>(*options.audio_path);
    return std::make_unique<ToneSource>();
}

}  // namespace asfenc
