/*
 * Keeps one queue per stream and repeatedly picks the smallest front time among them. Only fronts
 * are compared, so each stream must be pushed in non-decreasing time order. The byte count rises
 * in push() and falls in pop_earliest(), which pop_ready() also uses.
 */
#include "interleaver.h"

#include <algorithm>

namespace asf {

Interleaver::Interleaver(const std::vector<std::uint16_t>& stream_numbers, std::int64_t window, std::size_t max_bytes)
    : queues_(stream_numbers.size()), window_(window), max_bytes_(max_bytes) {
    // Stream numbers index a 128-entry table directly, so they must be below 128.
    for (std::size_t i = 0; i < stream_numbers.size(); ++i)
        queue_of_stream_[stream_numbers[i]] = static_cast<std::uint8_t>(i);
}

void Interleaver::push(QueuedObject object) {
    latest_time_ = std::max(latest_time_, object.time);
    queued_bytes_ += object.bytes.size();
    peak_queued_bytes_ = std::max(peak_queued_bytes_, queued_bytes_);
    queues_[queue_of_stream_[object.stream_number]].push_back(std::move(object));
}

std::deque<QueuedObject>* Interleaver::earliest_queue() {
    std::deque<QueuedObject>* earliest = nullptr;
    for (auto& q : queues_) {
        // Strict comparison: on equal times the stream listed first at construction wins.
        if (!q.empty() && (earliest == nullptr || q.front().time < earliest->front().time)) earliest = &q;
    }
    return earliest;
}

std::optional<QueuedObject> Interleaver::pop_ready() {
    std::deque<QueuedObject>* earliest = earliest_queue();
    if (earliest == nullptr) return std::nullopt;
    const bool all_streams_waiting =
        std::none_of(queues_.begin(), queues_.end(), [](const auto& q) { return q.empty(); });
    // Both limits are exclusive: with a window of 100, a front at 50 stays while the latest time
    // is 150 and leaves at 151.
    const bool over_budget = latest_time_ - earliest->front().time > window_ || queued_bytes_ > max_bytes_;
    if (!all_streams_waiting && !over_budget) return std::nullopt;
    return pop_earliest();
}

std::optional<QueuedObject> Interleaver::pop_earliest() {
    std::deque<QueuedObject>* earliest = earliest_queue();
    if (earliest == nullptr) return std::nullopt;
    QueuedObject object = std::move(earliest->front());
    earliest->pop_front();
    queued_bytes_ -= object.bytes.size();
    return object;
}

}  // namespace asf
