// The scripted runtime's own bookkeeping: what the other tests rely on to see
// a leaked, doubly released or misused reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_runtime.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

// Both pointers lead to one object, because the sink answers this query with itself. The factory's
// reference and the query's make the x2, and two releases bring it to zero.
TEST(ScriptedRuntime, CountsEveryReferenceUntilItsRelease) {
    scripted::ScriptedRuntime runtime;
    IWMWriterFileSink* sink = nullptr;
    ASSERT_EQ(WMCreateWriterFileSink(&sink), S_OK);
    void* sized = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IWMWriterFileSink2, &sized), S_OK);
    EXPECT_THAT(runtime.held_objects(), ElementsAre("sink#1 x2"));
    sink->Release();
    // A void pointer must be cast back to the very interface that was asked for before it is used.
    static_cast<IWMWriterFileSink2*>(sized)->Release();
    EXPECT_THAT(runtime.held_objects(), IsEmpty());
    EXPECT_EQ(runtime.live_objects(), 0u);
    EXPECT_THAT(runtime.faults(), IsEmpty());
}

TEST(ScriptedRuntime, FindsAReleaseTooManyAndACallAfterTheLastRelease) {
    scripted::ScriptedRuntime runtime;
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    writer->Release();
    // Made on purpose after the last reference is gone. It works because the runtime still has the
    // object to answer with and can note the misuse.
    writer->BeginWriting();
    writer->Release();
    // One fault for the late BeginWriting and one for the second Release. The surplus release must
    // not push the count below zero, hence the 0 that follows.
    EXPECT_THAT(runtime.faults(), SizeIs(2));
    EXPECT_EQ(runtime.references_held(), 0u);
}

TEST(ScriptedRuntime, AnswersQueuedStatusesOnceThenTheFixedOne) {
    scripted::ScriptedRuntime runtime;
    // The key is the object's kind and the method, without the number seen in labels such as
    // writer#1. Queued answers go first, in order, even though a fixed status is set as well.
    runtime.script.answer("writer.BeginWriting", {E_FAIL, S_FALSE});
    runtime.script.fail("writer.BeginWriting", E_UNEXPECTED);
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    EXPECT_EQ(writer->BeginWriting(), E_FAIL);
    EXPECT_EQ(writer->BeginWriting(), S_FALSE);
    EXPECT_EQ(writer->BeginWriting(), E_UNEXPECTED);
    writer->Release();
    // Calls that were answered with a failure are logged too, so all three appear.
    EXPECT_THAT(runtime.log.texts_of("BeginWriting"), SizeIs(3));
}

TEST(ScriptedRuntime, AFailedFactoryGivesNothing) {
    scripted::ScriptedRuntime runtime;
    runtime.script.fail("runtime.WMCreateProfileManager");
    // Starts as a non-null pointer that is never dereferenced, so the null found below proves that
    // the failed factory cleared it.
    IWMProfileManager* manager = reinterpret_cast<IWMProfileManager*>(&runtime);
    EXPECT_EQ(WMCreateProfileManager(&manager), E_FAIL);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(runtime.live_objects(), 0u);
}

#if defined(_WIN32)
// The system's interfaces are implemented whole; a method the library has no
// use for answers E_NOTIMPL and is a fault, whichever interface and view it is on.
TEST(ScriptedRuntime, AMethodTheLibraryShouldNotCallIsRefusedAndRecorded) {
    scripted::ScriptedRuntime runtime;
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    EXPECT_EQ(writer->SetOutputFilename(L"C:\\out.wmv"), E_NOTIMPL);
    void* advanced = nullptr;
    ASSERT_EQ(writer->QueryInterface(IID_IWMWriterAdvanced2, &advanced), S_OK);
    DWORD sinks = 0;
    EXPECT_EQ(static_cast<IWMWriterAdvanced2*>(advanced)->GetSinkCount(&sinks), E_NOTIMPL);
    static_cast<IWMWriterAdvanced2*>(advanced)->Release();
    IWMWriterFileSink* sink = nullptr;
    ASSERT_EQ(WMCreateWriterFileSink(&sink), S_OK);
    EXPECT_EQ(sink->OnEndWriting(), E_NOTIMPL);
    sink->Release();
    writer->Release();
    // The refused method is logged with empty brackets although a path was passed: its arguments
    // are not recorded.
    EXPECT_THAT(runtime.log.texts_of("SetOutputFilename"), ElementsAre("writer#1.SetOutputFilename()"));
    EXPECT_THAT(runtime.log.texts_of("GetSinkCount"), ElementsAre("advanced#1.GetSinkCount()"));
    // ElementsAre also checks the order, so the faults must stand in the order of the calls, each
    // under the label of the object or view that was called.
    EXPECT_THAT(runtime.faults(), ElementsAre("writer#1.SetOutputFilename was called: the library has no use for it",
                                              "advanced#1.GetSinkCount was called: the library has no use for it",
                                              "sink#1.OnEndWriting was called: the library has no use for it"));
}
#endif

}  // namespace
