/*
 * Forks a child joined to its parent by two pipes. The child sends eight-byte numbers through the
 * report pipe, and next_report takes them one by one. The hold pipe carries no data: a child in
 * wait_for_parent sleeps on it until the parent's end closes. Such a child must be killed before
 * wait is called, because wait closes that end only once the child has ended.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace asfw::faults {

namespace {

// Goes on after a partial transfer or an interrupted call. A read of 0 means the pipe has closed
// and counts as failure.
bool transfer_all(int fd, void* bytes, std::size_t size, bool reading) {
    auto* at = static_cast<char*>(bytes);
    while (size > 0) {
        const ssize_t done = reading ? ::read(fd, at, size) : ::write(fd, at, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        at += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

void ChildSide::report(std::int64_t value) const { transfer_all(report_fd_, &value, sizeof value, false); }

void ChildSide::wait_for_parent() const {
    char ignored = 0;
    while (::read(hold_fd_, &ignored, 1) < 0 && errno == EINTR) {
    }
}

ChildProcess::ChildProcess(const std::function<int(const ChildSide&)>& body) {
    int report[2] = {-1, -1};
    int hold[2] = {-1, -1};
    // Close-on-exec: the reference readers the test starts must not hold the pipes.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return;
    }
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        return;
    }
    pid_ = ::fork();
    // Each side drops the ends it does not use: a write end kept by the reader would hide the
    // pipe's closing from it.
    if (pid_ == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        ::_exit(body(ChildSide(report[1], hold[0])));
    }
    ::close(report[1]);
    ::close(hold[0]);
    report_fd_ = report[0];
    hold_fd_ = hold[1];
    if (pid_ < 0) {
        close_fd(report_fd_);
        close_fd(hold_fd_);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        kill_now();
        wait();
    }
    close_fd(report_fd_);
    close_fd(hold_fd_);
}

std::optional<std::int64_t> ChildProcess::next_report() {
    std::int64_t value = 0;
    if (report_fd_ < 0 || !transfer_all(report_fd_, &value, sizeof value, true)) {
        return std::nullopt;
    }
    return value;
}

void ChildProcess::kill_now() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
    }
}

ChildEnd ChildProcess::wait() {
    ChildEnd end;
    if (pid_ <= 0 || reaped_) {
        return end;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // From here on the system may reuse the pid, so it must not be signalled or waited for again.
    reaped_ = true;
    close_fd(hold_fd_);
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    return end;
}

}  // namespace asfw::faults
