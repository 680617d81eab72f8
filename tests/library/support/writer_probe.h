// Reads a CAsfWriter's fields, through the test hook its header declares.
#pragma once

#include <cstdint>
#include <ostream>

#include "asf_writer.h"

// Copies the fields of a CAsfWriter into a plain value, so that a test can take a snapshot before
// a call and compare it with one taken afterwards. AsfWriterTestProbe::fields fills this struct by
// position, so its initialisers must keep the order of the members here. The pointers are held as
// const void* and take no reference; they serve only to tell whether the object still holds the
// same ones. Equality and the stream operator let a failed comparison print both snapshots.
struct WriterFields {
    const void* profile_manager;
    const void* profile;
    const void* writer;
    const void* codec_info;
    const void* preprocess;
    const void* file_sink;
    std::int32_t audio_input;
    std::int32_t video_input;
    std::uint64_t video_time;
    std::uint64_t audio_time;
    std::int32_t frame_rate;
    std::int32_t frame_scale;
    std::int32_t pre_pass;

    bool operator==(const WriterFields&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WriterFields& f) {
    return out << "{manager " << f.profile_manager << ", profile " << f.profile << ", writer " << f.writer
               << ", codecs " << f.codec_info << ", preprocess " << f.preprocess << ", sink " << f.file_sink
               << ", audio input " << f.audio_input << ", video input " << f.video_input << ", video time "
               << f.video_time << ", audio time " << f.audio_time << ", rate " << f.frame_rate << "/" << f.frame_scale
               << ", pre-pass " << f.pre_pass << "}";
}

struct AsfWriterTestProbe {
    static WriterFields fields(const CAsfWriter& w) {
        return {w.m_pProfileManager, w.m_pProfile,    w.m_pWriter,     w.m_pCodecInfo,  w.m_pPreprocess,
                w.m_pFileSink,       w.m_nAudioInput, w.m_nVideoInput, w.m_qwVideoTime, w.m_qwAudioTime,
                w.m_nFrameRate,      w.m_nFrameScale, w.m_bPrePass};
    }
};
