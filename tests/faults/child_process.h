// A forked child that reports numbers to the test through a pipe, so a test
// can act at a known point of the child's work (no sleeps), kill it there and
// see how it ended.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace asfw::faults {

// What the child's body gets: where to report, and a wait that lasts until
// the parent kills it or goes away.
class ChildSide {
public:
    ChildSide(int report_fd, int hold_fd) : report_fd_(report_fd), hold_fd_(hold_fd) {}
    void report(std::int64_t value) const;
    void wait_for_parent() const;

private:
    int report_fd_;
    int hold_fd_;
};

struct ChildEnd {
    bool exited = false;  // else killed by a signal
    int code = 0;         // the exit status, or the signal
};

class ChildProcess {
public:
    // The body's result is the child's exit status. The child leaves with
    // _exit: nothing of the test's process is torn down twice.
    explicit ChildProcess(const std::function<int(const ChildSide&)>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The next number the child reported; nothing once it has closed the pipe.
    std::optional<std::int64_t> next_report();
    void kill_now();
    ChildEnd wait();

private:
    pid_t pid_ = -1;
    int report_fd_ = -1;
    int hold_fd_ = -1;
    bool reaped_ = false;
};

}  // namespace asfw::faults
