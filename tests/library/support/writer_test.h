// The fixture of the library's tests: a scripted runtime with the standard
// script, one CAsfWriter, and at the end of every test the check that every
// runtime reference the object obtained was released exactly once.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asf_writer.h"
#include "media_types.h"
#include "scripted_runtime.h"
#include "writer_probe.h"

class WriterTest : public ::testing::Test {
protected:
    WriterTest() { runtime.script = support::standard_script(); }

    void TearDown() override {
        writer.Close();
        EXPECT_THAT(runtime.held_objects(), ::testing::IsEmpty()) << "references not released";
        EXPECT_THAT(runtime.faults(), ::testing::IsEmpty());
    }

    WriterFields fields() const { return AsfWriterTestProbe::fields(writer); }
    std::vector<std::string> calls() const { return runtime.log.texts(); }
    std::vector<std::string> calls_of(const std::string& operation) const { return runtime.log.texts_of(operation); }

    std::string last_operation_besides_release() const {
        const std::vector<scripted::Call>& all = runtime.log.calls();
        for (auto call = all.rbegin(); call != all.rend(); ++call) {
            if (call->operation != "Release") {
                return call->operation;
            }
        }
        return {};
    }

    void init() { ASSERT_EQ(writer.Init(), 0); }
    // Init and the video stream; the log starts empty afterwards.
    void describe_video(std::int32_t rate = 25, std::int32_t scale = 1) {
        init();
        ASSERT_EQ(writer.AddVideo(320, 240, rate, scale, 500, 0, 1), 0);
        runtime.log.clear();
    }
    // Init, both streams and OpenFile; the log starts empty afterwards.
    void open(std::int32_t rate = 25, std::int32_t scale = 1) {
        describe_video(rate, scale);
        ASSERT_EQ(writer.AddAudio(48000, 2, 128), 1);
        ASSERT_EQ(writer.OpenFile("out.wmv"), 0);
        runtime.log.clear();
    }
    std::int32_t write(std::int32_t stream, std::int32_t size) {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0x5A);
        return writer.WriteSample(stream, bytes.data(), size);
    }
    // Times of the samples each receiver got, in order.
    std::vector<std::uint64_t> times_received_by(const std::string& receiver_kind, DWORD input) const {
        std::vector<std::uint64_t> times;
        for (const scripted::SampleRecord& sample : runtime.samples) {
            if (sample.receiver.rfind(receiver_kind, 0) == 0 && sample.input == input) {
                times.push_back(sample.time);
            }
        }
        return times;
    }

    scripted::ScriptedRuntime runtime;
    CAsfWriter writer;
};
