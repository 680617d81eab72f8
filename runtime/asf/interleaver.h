// Merges the streams' media objects into one sequence ordered by time.
// Each stream's objects keep their order; an object leaves the queue once
// every stream has one queued (so nothing earlier can still arrive), or when
// the queue grows past its time window or byte budget (a stream that went
// quiet must not hold the others back without limit).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace asf {

struct QueuedObject {
    std::uint16_t stream_number = 0;
    std::int64_t time = 0;  // 100 ns, when it is decoded: the queue's order
    bool key_frame = false;
    std::vector<std::uint8_t> bytes;
    std::int64_t presentation_time = 0;  // when it shows, at or after time
};

class Interleaver {
public:
    Interleaver(const std::vector<std::uint16_t>& stream_numbers, std::int64_t window, std::size_t max_bytes);

    // stream_number must be one of the streams given at construction.
    void push(QueuedObject object);
    // The next object in time order, if it may leave the queue now.
    std::optional<QueuedObject> pop_ready();
    // The earliest queued object regardless of the others (used at the end).
    std::optional<QueuedObject> pop_earliest();

    std::size_t queued_bytes() const { return queued_bytes_; }
    std::size_t peak_queued_bytes() const { return peak_queued_bytes_; }

private:
    std::deque<QueuedObject>* earliest_queue();

    std::vector<std::deque<QueuedObject>> queues_;
    std::array<std::uint8_t, 128> queue_of_stream_{};
    std::int64_t window_;
    std::size_t max_bytes_;
    std::size_t queued_bytes_ = 0;
    std::size_t peak_queued_bytes_ = 0;
    std::int64_t latest_time_ = 0;  // the latest time pushed, any stream
};

}  // namespace asf
