/*
 * Writes one file at explicit offsets through POSIX calls. append and write_at share write_all,
 * which moves size_ to the furthest end reached. The first failure stays in failure_ through close
 * and until the next open.
 */
#include "sink/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/runtime_status.h"

namespace rt {

HRESULT status_from_errno(int error_number) {
    switch (error_number) {
    case ENOENT:
    case ENOTDIR:
        return RT_E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return RT_E_ACCESS_DENIED;
    case EISDIR:
        return RT_E_IS_DIRECTORY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return RT_E_DISK_FULL;
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return RT_E_WRITE_FAILED;
    }
}

FileOutput::~FileOutput() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

HRESULT FileOutput::open(const std::string& utf8_path) {
    if (descriptor_ >= 0) close();
    size_ = 0;
    failure_ = S_OK;
    // A failed open shows in the return value alone; failure_ stays S_OK until a write finds no
    // descriptor.
    const int descriptor = ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return status_from_errno(errno);
    descriptor_ = descriptor;
    return S_OK;
}

void FileOutput::note_failure(int error_number) {
    if (SUCCEEDED(failure_)) failure_ = status_from_errno(error_number);
}

bool FileOutput::write_all(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    if (descriptor_ < 0) {
        if (SUCCEEDED(failure_)) failure_ = RT_E_SINK_NOT_OPEN;
        return false;
    }
    while (!bytes.empty()) {
        // pwrite may take fewer bytes than asked: if 4,096 of 10,000 are written, the loop goes on
        // with 5,904 bytes at an offset 4,096 higher.
        const ssize_t written = ::pwrite(descriptor_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) continue;
            note_failure(errno);
            return false;
        }
        if (written == 0) {
            note_failure(ENOSPC);
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    // Rewriting 50 bytes at the start of a 1,000-byte file leaves the size, and so the next
    // append, at 1,000. A failed write returns earlier and does not count its partial bytes.
    if (offset > size_) size_ = offset;
    return true;
}

bool FileOutput::append(std::span<const std::uint8_t> bytes) { return write_all(size_, bytes); }

bool FileOutput::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    return write_all(offset, bytes);
}

HRESULT FileOutput::close() {
    if (descriptor_ < 0) return failure_;
    // Devices without a cache (such as /dev/full) cannot be flushed; that is no failure.
    if (::fdatasync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) note_failure(errno);
    // close is not repeated after EINTR: Linux has already released the descriptor, and its number
    // may belong to another file by then.
    if (::close(descriptor_) != 0 && errno != EINTR) note_failure(errno);
    descriptor_ = -1;
    return failure_;
}

}  // namespace rt
