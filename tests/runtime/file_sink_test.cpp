// The file sink: opening, sizes, and every way a file can fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/runtime_status.h"
#include "runtime_fixtures.h"
#include "sink/writer_output.h"

namespace rt::test {
namespace {

// Creates a fresh file sink, checks creation and hands back its IWMWriterFileSink2 view, on which
// the tests exercise opening, size queries and failures. Bytes go in through a second interface of
// the same object, IWriterOutput, and that path has an order: Open, then begin_output, then
// appends or rewrites, then end_output. GetFileSize can be asked at any of these stages, even
// after a refused Open, when it gives 0. The disk-full test instead goes through a whole writer,
// because there the status has to travel from the sink up to the caller.
CountedRef<IWMWriterFileSink2> make_sink() {
    CountedRef<IWMWriterFileSink> sink;
    EXPECT_EQ(WMCreateWriterFileSink(sink.put()), S_OK);
    return query<IWMWriterFileSink2>(sink.get(), IID_IWMWriterFileSink2);
}

TEST(FileSink, OpenFailuresComeBackAsTheirOwnStatus) {
    TempFolder folder;
    struct stat sys_info {};
    const bool have_sysfs = ::stat("/sys/kernel", &sys_info) == 0;
    struct Case {
        const char* what;
        std::string path;
        HRESULT expected;
    };
    std::vector<Case> cases = {
        {"missing directory", folder.path("no/such/dir/out.wmv"), RT_E_PATH_NOT_FOUND},
        {"a file used as a directory", folder.path("plain/out.wmv"), RT_E_PATH_NOT_FOUND},
        {"a directory", folder.path(""), RT_E_IS_DIRECTORY},
        {"empty", "", RT_E_BAD_PATH},
    };
    // sysfs refuses new files even to root, so the case runs under any user.
    if (have_sysfs) cases.push_back({"no permission", "/sys/kernel/out.wmv", RT_E_ACCESS_DENIED});
    // The file must exist before the loop runs. Without it "plain/out.wmv" would be just another
    // missing directory, which expects the same status, and the case would pass without testing a
    // file in a directory's place.
    std::ofstream(folder.path("plain")) << "x";
    for (const Case& c : cases) {
        const auto sink = make_sink();
        EXPECT_EQ(sink->Open(utf16(c.path).c_str()), c.expected) << c.what << ": " << c.path;
        // Starts at a value no case expects, so the check for 0 proves that GetFileSize stored a
        // result after the failed Open.
        QWORD size = 99;
        EXPECT_EQ(sink->GetFileSize(&size), S_OK);
        EXPECT_EQ(size, 0u);
    }
    const auto sink = make_sink();
    EXPECT_EQ(sink->Open(nullptr), E_POINTER);
    // 0xD800 is the first half of a surrogate pair, but an ordinary 'b' follows it, so the name
    // has no valid UTF-8 form.
    const char16_t lone_surrogate[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(sink->Open(lone_surrogate), RT_E_BAD_PATH);
    EXPECT_EQ(sink->GetFileSize(nullptr), E_POINTER);
}

TEST(FileSink, PathIsStoredAsUtf8) {
    TempFolder folder;
    // Holds UTF-8 sequences of two, three and four bytes; the last one needs a surrogate pair in
    // the UTF-16 name given to Open.
    const std::string name = "Z\xC3\xBCrich-\xE6\x9D\xB1\xE4\xBA\xAC-\xF0\x9F\x8E\xAC.wmv";  // Zürich-東京-🎬
    const auto sink = make_sink();
    ASSERT_EQ(sink->Open(utf16(folder.path(name)).c_str()), S_OK);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(folder.path(name))));
}

TEST(FileSink, GetFileSizeCountsTheBytesWritten) {
    TempFolder folder;
    const auto sink = make_sink();
    ASSERT_EQ(sink->Open(utf16(folder.path("count.wmv")).c_str()), S_OK);
    const auto output = query<IWriterOutput>(sink.get(), IID_IWriterOutput);
    ASSERT_EQ(output->begin_output(), S_OK);
    const std::vector<std::uint8_t> bytes(1000, 7);
    ASSERT_TRUE(output->bytes().append(bytes));
    ASSERT_TRUE(output->bytes().append(std::span(bytes).first(234)));
    // Rewrites bytes 10 to 29, which lie inside the 1234 already appended (1000 + 234), so the
    // size must not grow.
    ASSERT_TRUE(output->bytes().write_at(10, std::span(bytes).first(20)));
    QWORD size = 0;
    ASSERT_EQ(sink->GetFileSize(&size), S_OK);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(output->end_output(), S_OK);
    EXPECT_EQ(std::filesystem::file_size(folder.path("count.wmv")), 1234u);
    ASSERT_EQ(sink->GetFileSize(&size), S_OK);
    EXPECT_EQ(size, 1234u) << "the size stays known after the file is closed";
}

TEST(FileSink, DiskFullIsReportedByTheWriter) {
    const auto manager = make_manager();
    const auto catalogue = catalogue_of(manager.get());
    VideoSpec spec;
    spec.width = 16;
    spec.height = 16;
    HRESULT begun = S_OK;
    // On Linux every write to /dev/full fails with "no space left", which gives a full disk
    // without filling one.
    WritingSetup setup = start_writing({video_config(catalogue.get(), spec)}, "/dev/full", &begun);
    // The header is the first thing written, so the first write fails.
    EXPECT_EQ(begun, RT_E_DISK_FULL);
    EXPECT_EQ(setup.writer->EndWriting(), RT_E_NOT_WRITING);
}

TEST(FileSink, TwoSinksAreIndependent) {
    TempFolder folder;
    const auto first = make_sink();
    const auto second = make_sink();
    ASSERT_EQ(first->Open(utf16(folder.path("a.wmv")).c_str()), S_OK);
    ASSERT_EQ(second->Open(utf16(folder.path("b.wmv")).c_str()), S_OK);
    const auto output = query<IWriterOutput>(first.get(), IID_IWriterOutput);
    ASSERT_EQ(output->begin_output(), S_OK);
    ASSERT_TRUE(output->bytes().append(std::vector<std::uint8_t>(50, 1)));
    QWORD size = 0;
    // Only the first sink has received its 50 bytes; a count shared between the two would show up
    // here.
    ASSERT_EQ(second->GetFileSize(&size), S_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(output->end_output(), S_OK);
}

}  // namespace
}  // namespace rt::test
