// Wine's own wmvcore.dll called through the contract's declarations. Wine 8
// implements the profile manager and the writer in part (most methods answer
// E_NOTIMPL) and lacks the file sink's factory, so what this can show is the
// counted-object slots of both, the writer's query for its advanced view, and
// that the library gives up cleanly where the runtime cannot make a profile.
#include <gtest/gtest.h>

#include "asf_writer.h"
#include "wm_runtime.h"

namespace {

TEST(WineRuntime, ProfileManagerCountsThroughTheFirstSlots) {
    IWMProfileManager* manager = nullptr;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->AddRef(), 2u);
    EXPECT_EQ(manager->Release(), 1u);
    void* same = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IWMProfileManager, &same), S_OK);
    EXPECT_EQ(same, static_cast<void*>(manager));
    EXPECT_EQ(manager->Release(), 1u) << "the query's reference";
    // The first method after IUnknown: a wrong slot would answer with another
    // method's meaning, or write through the version as a pointer.
    IWMProfile* profile = nullptr;
    const HRESULT made = manager->CreateEmptyProfile(WMT_VER_9_0, &profile);
    EXPECT_EQ(SUCCEEDED(made), profile != nullptr) << std::hex << made;
    if (profile != nullptr) {
        profile->Release();
    }
    EXPECT_EQ(manager->Release(), 0u);
}

TEST(WineRuntime, WriterHandsOutItsAdvancedView) {
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    ASSERT_NE(writer, nullptr);
    void* advanced = nullptr;
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced2, &advanced), S_OK);
    ASSERT_NE(advanced, nullptr);
    static_cast<IWMWriterAdvanced2*>(advanced)->Release();
    void* unknown = nullptr;
    EXPECT_EQ(writer->QueryInterface(IID_IWMWriterFileSink, &unknown), E_NOINTERFACE);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(writer->Release(), 0u);
}

// Wine's profile manager makes no profile, so Init stops there: -1, and Close
// releases what was obtained. The library never reaches the missing factory.
TEST(WineRuntime, LibraryGivesUpWhereTheRuntimeMakesNoProfile) {
    CAsfWriter writer;
    EXPECT_EQ(writer.Init(), -1);
    EXPECT_EQ(writer.OpenFile("C:\\out.wmv"), -1);
    writer.Close();
    EXPECT_EQ(writer.Init(), -1) << "a second Init after Close starts afresh";
    writer.Close();
}

}  // namespace
