// A picture whose coding fails while WriteSample has returned: the failure reaches the host at
// the next WriteSample, and EndWriting answers with it. Memory runs out on the encoder's
// threads only (this binary's operator new fails there once armed), the one failure a picture
// in flight can meet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "runtime_fixtures.h"
#include "scoped_variable.h"
#include "vc1/worker_pool.h"

namespace {

std::atomic<bool> fail_off_main{false};
const std::thread::id main_thread = std::this_thread::get_id();

}  // namespace

// gcc follows inlined news into these frees and takes them for a mismatch; they are the pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (fail_off_main.load(std::memory_order_relaxed) && std::this_thread::get_id() != main_thread)
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace rt::test {
namespace {

TEST(CodingFailure, AFailedPictureInFlightReachesTheNextWriteSampleAndEndWriting) {
    if (vc1::available_processors() < 3) GTEST_SKIP() << "2 threads need a processor left for a coding thread";
    const ScopedVariable threads("ASFW_THREADS", "2");  // a coding thread of its own
    TempFolder folder;
    CountedRef<IWMProfileManager> manager = make_manager();
    CountedRef<IWMCodecInfo3> catalogue = catalogue_of(manager.get());
    VideoSpec spec;
    spec.width = 176;
    spec.height = 144;
    WritingSetup setup = start_writing({video_config(catalogue.get(), spec)}, folder.path("failed.wmv"));
    const auto video = static_cast<DWORD>(setup.video_input);
    const std::vector<BYTE> frame = gray_i420_frame(spec.width, spec.height, 90);
    for (QWORD i = 0; i < 3; ++i)
        ASSERT_EQ(write_bytes(setup.writer.get(), video, i * 400'000, frame), S_OK);

    fail_off_main = true;
    // Picture 3 may have been coded before the memory ran out; picture 4 is coded after.
    const HRESULT fourth = write_bytes(setup.writer.get(), video, 4 * 400'000, frame);
    EXPECT_TRUE(fourth == S_OK || fourth == E_OUTOFMEMORY) << std::hex << fourth;
    EXPECT_EQ(write_bytes(setup.writer.get(), video, 5 * 400'000, frame), E_OUTOFMEMORY);
    EXPECT_EQ(write_bytes(setup.writer.get(), video, 6 * 400'000, frame), E_OUTOFMEMORY) << "the file stays failed";
    fail_off_main = false;
    EXPECT_EQ(setup.writer->EndWriting(), E_OUTOFMEMORY);
}

}  // namespace
}  // namespace rt::test
