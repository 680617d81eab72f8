// The scripted runtime's objects implement the system's interfaces whole, so
// that every vtable slot is where the library's calls expect it. The methods
// the library should never call are completed here: each logs the call,
// records it as a fault and answers E_NOTIMPL. The rest are the scripted
// objects' own.
#pragma once

#include "wm_runtime.h"

namespace scripted {

// Logs `method` as called on the scripted object whose interface is `object`,
// records the fault, and gives E_NOTIMPL.
HRESULT refuse_call(const void* object, const char* method);

// Left undefined on purpose of use: Counted derives from Complete<Interface>, so an interface
// without a specialisation below fails to compile. A specialisation overrides the refused methods
// and leaves the others pure virtual, IUnknown's three for Counted and the rest for the concrete
// object. A method forgotten in both places keeps that object abstract, and make() cannot build
// it.
template <class Interface>
class Complete;

// INSSBuffer: the sample implements all of it.
template <>
class Complete<INSSBuffer> : public INSSBuffer {
protected:
    // Protected and not virtual, so nobody can delete an object through this base. Scripted
    // objects are destroyed through Object, whose destructor is virtual.
    ~Complete() = default;
};

// GetMediaType and SetMediaType stay open and are supplied by StreamMediaProps.
template <>
class Complete<IWMMediaProps> : public IWMMediaProps {
public:
    // `this` has the address the object is registered under, so refuse_call can find its label and
    // the fault names the object, as in "mediaprops#1.GetType". The GUID is not written.
    HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return refuse_call(this, "GetType"); }

protected:
    ~Complete() = default;
};

// Derives from IWMVideoMediaProps alone, so the methods inherited from IWMMediaProps have to be
// completed again here; the specialisation above is not a base of this one.
template <>
class Complete<IWMVideoMediaProps> : public IWMVideoMediaProps {
public:
    HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return refuse_call(this, "GetType"); }
    // The spacing can be set but not read back through the interface; a test finds it in
    // StreamRecord::max_key_frame_spacing.
    HRESULT STDMETHODCALLTYPE GetMaxKeyFrameSpacing(LONGLONG*) override {
        return refuse_call(this, "GetMaxKeyFrameSpacing");
    }
    HRESULT STDMETHODCALLTYPE GetQuality(DWORD*) override { return refuse_call(this, "GetQuality"); }
    // A refused setter stores nothing, so a quality passed here shows up only as a call and a
    // fault, without its value.
    HRESULT STDMETHODCALLTYPE SetQuality(DWORD) override { return refuse_call(this, "SetQuality"); }

protected:
    ~Complete() = default;
};

// Completes the type and group name queries only. The connection name and the media type methods
// stay open for the object that plays a writer input.
template <>
class Complete<IWMInputMediaProps> : public IWMInputMediaProps {
public:
    HRESULT STDMETHODCALLTYPE GetType(GUID*) override { return refuse_call(this, "GetType"); }
    HRESULT STDMETHODCALLTYPE GetGroupName(WCHAR*, WORD*) override { return refuse_call(this, "GetGroupName"); }

protected:
    ~Complete() = default;
};

// SetProperty is the one vault method left open, and PropertyVaultView supplies it.
template <>
class Complete<IWMPropertyVault> : public IWMPropertyVault {
public:
    HRESULT STDMETHODCALLTYPE GetPropertyCount(DWORD*) override { return refuse_call(this, "GetPropertyCount"); }
    // None of the output arguments is touched, so a caller that ignores E_NOTIMPL goes on with
    // whatever its variables held before.
    HRESULT STDMETHODCALLTYPE GetPropertyByName(const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
        return refuse_call(this, "GetPropertyByName");
    }
    HRESULT STDMETHODCALLTYPE GetPropertyByIndex(DWORD, WCHAR*, DWORD*, WMT_ATTR_DATATYPE*, BYTE*, DWORD*) override {
        return refuse_call(this, "GetPropertyByIndex");
    }
    HRESULT STDMETHODCALLTYPE CopyPropertiesFrom(IWMPropertyVault*) override {
        return refuse_call(this, "CopyPropertiesFrom");
    }
    // Refusing this keeps the shared record's property list append-only: entries made by
    // SetProperty cannot be removed through the interface.
    HRESULT STDMETHODCALLTYPE Clear() override { return refuse_call(this, "Clear"); }

protected:
    ~Complete() = default;
};

// Refuses the getters and leaves the setters to StreamConfig. What was set is read from the
// StreamRecord that AddStream copies, not through this interface.
template <>
class Complete<IWMStreamConfig> : public IWMStreamConfig {
public:
    HRESULT STDMETHODCALLTYPE GetStreamType(GUID*) override { return refuse_call(this, "GetStreamType"); }
    HRESULT STDMETHODCALLTYPE GetStreamNumber(WORD*) override { return refuse_call(this, "GetStreamNumber"); }
    HRESULT STDMETHODCALLTYPE GetStreamName(WCHAR*, WORD*) override { return refuse_call(this, "GetStreamName"); }
    HRESULT STDMETHODCALLTYPE GetConnectionName(WCHAR*, WORD*) override {
        return refuse_call(this, "GetConnectionName");
    }
    HRESULT STDMETHODCALLTYPE GetBitrate(DWORD*) override { return refuse_call(this, "GetBitrate"); }
    HRESULT STDMETHODCALLTYPE GetBufferWindow(DWORD*) override { return refuse_call(this, "GetBufferWindow"); }

protected:
    ~Complete() = default;
};

// AddStream is the one profile method left open, so a scripted profile can only grow. The name,
// description, stream editing and mutual exclusion methods are all refused.
template <>
class Complete<IWMProfile> : public IWMProfile {
public:
    HRESULT STDMETHODCALLTYPE GetVersion(WMT_VERSION*) override { return refuse_call(this, "GetVersion"); }
    HRESULT STDMETHODCALLTYPE GetName(WCHAR*, DWORD*) override { return refuse_call(this, "GetName"); }
    HRESULT STDMETHODCALLTYPE SetName(const WCHAR*) override { return refuse_call(this, "SetName"); }
    HRESULT STDMETHODCALLTYPE GetDescription(WCHAR*, DWORD*) override { return refuse_call(this, "GetDescription"); }
    HRESULT STDMETHODCALLTYPE SetDescription(const WCHAR*) override { return refuse_call(this, "SetDescription"); }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD*) override { return refuse_call(this, "GetStreamCount"); }
    // The stream pointer is not set to null, unlike in the scripted methods that give out objects,
    // which clear theirs first.
    HRESULT STDMETHODCALLTYPE GetStream(DWORD, IWMStreamConfig**) override { return refuse_call(this, "GetStream"); }
    HRESULT STDMETHODCALLTYPE GetStreamByNumber(WORD, IWMStreamConfig**) override {
        return refuse_call(this, "GetStreamByNumber");
    }
    HRESULT STDMETHODCALLTYPE RemoveStream(IWMStreamConfig*) override { return refuse_call(this, "RemoveStream"); }
    HRESULT STDMETHODCALLTYPE RemoveStreamByNumber(WORD) override { return refuse_call(this, "RemoveStreamByNumber"); }
    HRESULT STDMETHODCALLTYPE ReconfigStream(IWMStreamConfig*) override { return refuse_call(this, "ReconfigStream"); }
    // With this refused, a stream configuration can come only from the codec catalogue, which
    // fills in a scripted format.
    HRESULT STDMETHODCALLTYPE CreateNewStream(REFGUID, IWMStreamConfig**) override {
        return refuse_call(this, "CreateNewStream");
    }
    HRESULT STDMETHODCALLTYPE GetMutualExclusionCount(DWORD*) override {
        return refuse_call(this, "GetMutualExclusionCount");
    }
    HRESULT STDMETHODCALLTYPE GetMutualExclusion(DWORD, IWMMutualExclusion**) override {
        return refuse_call(this, "GetMutualExclusion");
    }
    HRESULT STDMETHODCALLTYPE RemoveMutualExclusion(IWMMutualExclusion*) override {
        return refuse_call(this, "RemoveMutualExclusion");
    }
    HRESULT STDMETHODCALLTYPE AddMutualExclusion(IWMMutualExclusion*) override {
        return refuse_call(this, "AddMutualExclusion");
    }
    HRESULT STDMETHODCALLTYPE CreateNewMutualExclusion(IWMMutualExclusion**) override {
        return refuse_call(this, "CreateNewMutualExclusion");
    }

protected:
    ~Complete() = default;
};

// CreateEmptyProfile is left open for ProfileManager. Loading a profile by id, from data or from
// the system's list is a fault, so a profile has to be built up stream by stream.
template <>
class Complete<IWMProfileManager> : public IWMProfileManager {
public:
    HRESULT STDMETHODCALLTYPE LoadProfileByID(REFGUID, IWMProfile**) override {
        return refuse_call(this, "LoadProfileByID");
    }
    HRESULT STDMETHODCALLTYPE LoadProfileByData(const WCHAR*, IWMProfile**) override {
        return refuse_call(this, "LoadProfileByData");
    }
    HRESULT STDMETHODCALLTYPE SaveProfile(IWMProfile*, WCHAR*, DWORD*) override {
        return refuse_call(this, "SaveProfile");
    }
    HRESULT STDMETHODCALLTYPE GetSystemProfileCount(DWORD*) override {
        return refuse_call(this, "GetSystemProfileCount");
    }
    HRESULT STDMETHODCALLTYPE LoadSystemProfile(DWORD, IWMProfile**) override {
        return refuse_call(this, "LoadSystemProfile");
    }

protected:
    ~Complete() = default;
};

// The codec and format queries, GetCodecProp and SetCodecEnumerationSetting are left to
// CodecCatalogue.
template <>
class Complete<IWMCodecInfo3> : public IWMCodecInfo3 {
public:
    HRESULT STDMETHODCALLTYPE GetCodecFormatProp(REFGUID, DWORD, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                                 DWORD*) override {
        return refuse_call(this, "GetCodecFormatProp");
    }
    // The counterpart of a setter that only logs: there is no stored setting that this could give
    // back.
    HRESULT STDMETHODCALLTYPE GetCodecEnumerationSetting(REFGUID, DWORD, const WCHAR*, WMT_ATTR_DATATYPE*, BYTE*,
                                                         DWORD*) override {
        return refuse_call(this, "GetCodecEnumerationSetting");
    }

protected:
    ~Complete() = default;
};

// Refuses the shortcuts for choosing a profile by id and an output by file name, along with Flush.
// SetProfile, the input methods and the writing methods stay open for the scripted writer.
template <>
class Complete<IWMWriter> : public IWMWriter {
public:
    HRESULT STDMETHODCALLTYPE SetProfileByID(REFGUID) override { return refuse_call(this, "SetProfileByID"); }
    // The file name is not logged, since refuse_call passes an empty argument list.
    HRESULT STDMETHODCALLTYPE SetOutputFilename(const WCHAR*) override {
        return refuse_call(this, "SetOutputFilename");
    }
    HRESULT STDMETHODCALLTYPE Flush() override { return refuse_call(this, "Flush"); }

protected:
    ~Complete() = default;
};

// AddSink is the one method left open, so a sink can be attached but not listed or removed through
// this interface.
template <>
class Complete<IWMWriterAdvanced2> : public IWMWriterAdvanced2 {
public:
    HRESULT STDMETHODCALLTYPE GetSinkCount(DWORD*) override { return refuse_call(this, "GetSinkCount"); }
    HRESULT STDMETHODCALLTYPE GetSink(DWORD, IWMWriterSink**) override { return refuse_call(this, "GetSink"); }
    HRESULT STDMETHODCALLTYPE RemoveSink(IWMWriterSink*) override { return refuse_call(this, "RemoveSink"); }
    // Samples have to go through the writer's WriteSample instead. One passed here is counted as a
    // fault and its bytes are not recorded.
    HRESULT STDMETHODCALLTYPE WriteStreamSample(WORD, QWORD, DWORD, QWORD, DWORD, INSSBuffer*) override {
        return refuse_call(this, "WriteStreamSample");
    }
    HRESULT STDMETHODCALLTYPE SetLiveSource(BOOL) override { return refuse_call(this, "SetLiveSource"); }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL*) override { return refuse_call(this, "IsRealTime"); }
    HRESULT STDMETHODCALLTYPE GetWriterTime(QWORD*) override { return refuse_call(this, "GetWriterTime"); }
    HRESULT STDMETHODCALLTYPE GetStatistics(WORD, WM_WRITER_STATISTICS*) override {
        return refuse_call(this, "GetStatistics");
    }
    HRESULT STDMETHODCALLTYPE SetSyncTolerance(DWORD) override { return refuse_call(this, "SetSyncTolerance"); }
    HRESULT STDMETHODCALLTYPE GetSyncTolerance(DWORD*) override { return refuse_call(this, "GetSyncTolerance"); }
    HRESULT STDMETHODCALLTYPE GetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE*, BYTE*, WORD*) override {
        return refuse_call(this, "GetInputSetting");
    }
    // Input settings are refused both ways; the setting's name and value reach neither the log nor
    // the fault text.
    HRESULT STDMETHODCALLTYPE SetInputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE*, WORD) override {
        return refuse_call(this, "SetInputSetting");
    }

protected:
    ~Complete() = default;
};

// Only the query for the maximum number of passes is refused. Setting the number of passes and
// running them stay open for the preprocessing view.
template <>
class Complete<IWMWriterPreprocess> : public IWMWriterPreprocess {
public:
    HRESULT STDMETHODCALLTYPE GetMaxPreprocessingPasses(DWORD, DWORD, DWORD*) override {
        return refuse_call(this, "GetMaxPreprocessingPasses");
    }

protected:
    ~Complete() = default;
};

// Open and GetFileSize are the methods left open. The others include the callbacks by which a
// writer would feed a sink, so a call to one of them, such as OnDataUnit, is reported as a fault.
template <>
class Complete<IWMWriterFileSink2> : public IWMWriterFileSink2 {
public:
    HRESULT STDMETHODCALLTYPE OnHeader(INSSBuffer*) override { return refuse_call(this, "OnHeader"); }
    HRESULT STDMETHODCALLTYPE IsRealTime(BOOL*) override { return refuse_call(this, "IsRealTime"); }
    // No buffer is made and the caller's pointer stays as it was.
    HRESULT STDMETHODCALLTYPE AllocateDataUnit(DWORD, INSSBuffer**) override {
        return refuse_call(this, "AllocateDataUnit");
    }
    HRESULT STDMETHODCALLTYPE OnDataUnit(INSSBuffer*) override { return refuse_call(this, "OnDataUnit"); }
    HRESULT STDMETHODCALLTYPE OnEndWriting() override { return refuse_call(this, "OnEndWriting"); }
    HRESULT STDMETHODCALLTYPE Start(QWORD) override { return refuse_call(this, "Start"); }
    HRESULT STDMETHODCALLTYPE Stop(QWORD) override { return refuse_call(this, "Stop"); }
    HRESULT STDMETHODCALLTYPE IsStopped(BOOL*) override { return refuse_call(this, "IsStopped"); }
    HRESULT STDMETHODCALLTYPE GetFileDuration(QWORD*) override { return refuse_call(this, "GetFileDuration"); }
    // A fault as well: the sink is not to be closed by an explicit call.
    HRESULT STDMETHODCALLTYPE Close() override { return refuse_call(this, "Close"); }
    HRESULT STDMETHODCALLTYPE IsClosed(BOOL*) override { return refuse_call(this, "IsClosed"); }

protected:
    ~Complete() = default;
};

}  // namespace scripted
