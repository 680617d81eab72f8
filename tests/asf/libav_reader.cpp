/*
 * Reads muxed files back through libavformat, so that tests can compare what an independent
 * demuxer sees with what was written. One path copies all streams and packets into plain structs;
 * the other seeks and reports the first video packet it lands on and the index positions. Both
 * open the file through an owner object that closes it on every return, and both report failure in
 * the result's error text instead of throwing. The rest puts bytes into a temporary file named
 * after the running test and runs shell commands, capturing their output.
 */
#include "libav_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace asf_test {

namespace {

std::string av_error(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

// The demuxer context, closed on every path.
class InputFile {
public:
    // open_result_ keeps the code of the first step that failed. Stream info is probed only after
    // a successful open, because context_ is null otherwise.
    explicit InputFile(const std::string& path) {
        open_result_ = avformat_open_input(&context_, path.c_str(), nullptr, nullptr);
        if (open_result_ == 0) open_result_ = avformat_find_stream_info(context_, nullptr);
    }
    // avformat_close_input accepts a null context, so this also holds after a failed open.
    ~InputFile() { avformat_close_input(&context_); }
    // A copy would close the same context a second time.
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Success is any value from 0 up, since avformat_find_stream_info may return a positive
    // number.
    bool ok() const { return open_result_ >= 0; }
    std::string error() const { return av_error(open_result_); }
    AVFormatContext* get() const { return context_; }

private:
    AVFormatContext* context_ = nullptr;
    int open_result_ = 0;
};

// Owns one packet that the read loops reuse. Freeing it also drops any data it still refers to.
class PacketHolder {
public:
    PacketHolder() : packet_(av_packet_alloc()) {}
    ~PacketHolder() { av_packet_free(&packet_); }
    PacketHolder(const PacketHolder&) = delete;
    PacketHolder& operator=(const PacketHolder&) = delete;
    AVPacket* get() const { return packet_; }

private:
    AVPacket* packet_;
};

}  // namespace

DemuxedFile demux_file(const std::string& path) {
    DemuxedFile out;
    InputFile input(path);
    if (!input.ok()) {
        out.error = input.error();
        return out;
    }
    out.opened = true;
    AVFormatContext* ctx = input.get();
    // libavformat gives the container duration in microseconds.
    out.duration_us = ctx->duration;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* st = ctx->streams[i];
        const AVCodecParameters* par = st->codecpar;
        DemuxedStream s;
        s.codec_type = par->codec_type;
        s.codec_id = par->codec_id;
        s.width = par->width;
        s.height = par->height;
        s.sample_rate = par->sample_rate;
        s.channels = par->ch_layout.nb_channels;
        s.block_align = par->block_align;
        if (par->extradata != nullptr) s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
        s.time_base_num = st->time_base.num;
        s.time_base_den = st->time_base.den;
        out.streams.push_back(std::move(s));
    }
    PacketHolder packet;
    // The loop ends at the end of the file and on a read error alike, so a file that breaks off
    // shows up as fewer packets, not as an error.
    while (av_read_frame(ctx, packet.get()) >= 0) {
        const AVPacket* p = packet.get();
        DemuxedPacket d;
        d.stream_index = p->stream_index;
        // Falls back to the decoding time for packets without a presentation time.
        d.pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        d.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
        // The bytes are copied because the unref below releases the packet's buffer before the
        // next read.
        d.data.assign(p->data, p->data + p->size);
        out.packets.push_back(std::move(d));
        av_packet_unref(packet.get());
    }
    return out;
}

SeekLanding seek_and_read_video(const std::string& path, std::int64_t target_ms) {
    SeekLanding out;
    InputFile input(path);
    if (!input.ok()) {
        out.error = input.error();
        return out;
    }
    AVFormatContext* ctx = input.get();
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        out.error = "no video stream";
        return out;
    }
    // Seeking on a given stream takes the target in that stream's time base: 2000 ms would be
    // 180'000 in units of 1/90000 s.
    const std::int64_t target = av_rescale_q(target_ms, AVRational{1, 1000}, ctx->streams[video]->time_base);
    // The backward flag asks for a key frame at or before the target instead of the next one after
    // it.
    if (const int r = av_seek_frame(ctx, video, target, AVSEEK_FLAG_BACKWARD); r < 0) {
        out.error = "seek failed: " + av_error(r);
        return out;
    }
    PacketHolder packet;
    while (av_read_frame(ctx, packet.get()) >= 0) {
        const AVPacket* p = packet.get();
        // Packets of other streams are skipped; only the first video packet after the seek counts.
        if (p->stream_index == video) {
            out.video_pts = av_rescale_q(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, ctx->streams[video]->time_base,
                                         AVRational{1, 1000});
            out.video_key = (p->flags & AV_PKT_FLAG_KEY) != 0;
            av_packet_unref(packet.get());
            break;
        }
        av_packet_unref(packet.get());
    }
    // Read last, so that entries the demuxer adds while opening, seeking or reading are included.
    const int entries = avformat_index_get_entries_count(ctx->streams[video]);
    for (int i = 0; i < entries; ++i)
        out.index_positions.push_back(avformat_index_get_entry(ctx->streams[video], i)->pos);
    out.ok = out.video_pts >= 0;
    if (!out.ok) out.error = "no video packet after the seek";
    return out;
}

// Works only inside a running test, because the file name is built from the current test's name.
// Two files in one test need different stems.
TempFile::TempFile(const std::string& stem, const std::vector<std::uint8_t>& bytes) {
    // Unique across parallel test processes and within one test by its stem.
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised tests have a slash in their names, which would be taken as a directory. The
    // cast is needed because isalnum is undefined for negative char values.
    for (char& c : test) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
    }
    path_ = testing::TempDir() + "asf_" + std::to_string(getpid()) + "_" + test + "_" + stem + ".wmv";
    // The stream is closed when the constructor returns, so the bytes are flushed before a reader
    // opens the path.
    std::ofstream f(path_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

bool tool_available(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard error is merged into the output. ran is false only if the pipe could not be opened; a
// command the shell cannot find still counts as run, with exit code 127.
CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    // Called after the output has been read to its end; it waits for the command and returns its
    // status. A command ended by a signal has no exit code and gives -1.
    const int status = pclose(pipe);
    result.ran = true;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace asf_test
