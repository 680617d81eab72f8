// The scripted runtime's own bookkeeping: what the other tests rely on to see
// a leaked, doubly released or misused reference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scripted_runtime.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

TEST(ScriptedRuntime, CountsEveryReferenceUntilItsRelease)
{
    scripted::ScriptedRuntime runtime;
    IWMWriterFileSink* sink = nullptr;
    ASSERT_EQ(WMCreateWriterFileSink(&sink), S_OK);
    void* sized = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IWMWriterFileSink2, &sized), S_OK);
    EXPECT_THAT(runtime.held_objects(), ElementsAre("sink#1 x2"));
    sink->Release();
    static_cast<IWMWriterFileSink2*>(sized)->Release();
    EXPECT_THAT(runtime.held_objects(), IsEmpty());
    EXPECT_EQ(runtime.live_objects(), 0u);
    EXPECT_THAT(runtime.faults(), IsEmpty());
}

TEST(ScriptedRuntime, FindsAReleaseTooManyAndACallAfterTheLastRelease)
{
    scripted::ScriptedRuntime runtime;
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    writer->Release();
    writer->BeginWriting();
    writer->Release();
    EXPECT_THAT(runtime.faults(), SizeIs(2));
    EXPECT_EQ(runtime.references_held(), 0u);
}

TEST(ScriptedRuntime, AnswersQueuedStatusesOnceThenTheFixedOne)
{
    scripted::ScriptedRuntime runtime;
    runtime.script.answer("writer.BeginWriting", {E_FAIL, S_FALSE});
    runtime.script.fail("writer.BeginWriting", E_UNEXPECTED);
    IWMWriter* writer = nullptr;
    ASSERT_EQ(WMCreateWriter(nullptr, &writer), S_OK);
    EXPECT_EQ(writer->BeginWriting(), E_FAIL);
    EXPECT_EQ(writer->BeginWriting(), S_FALSE);
    EXPECT_EQ(writer->BeginWriting(), E_UNEXPECTED);
    writer->Release();
    EXPECT_THAT(runtime.log.texts_of("BeginWriting"), SizeIs(3));
}

TEST(ScriptedRuntime, AFailedFactoryGivesNothing)
{
    scripted::ScriptedRuntime runtime;
    runtime.script.fail("runtime.WMCreateProfileManager");
    IWMProfileManager* manager = reinterpret_cast<IWMProfileManager*>(&runtime);
    EXPECT_EQ(WMCreateProfileManager(&manager), E_FAIL);
    EXPECT_EQ(manager, nullptr);
    EXPECT_EQ(runtime.live_objects(), 0u);
}

}  // namespace
