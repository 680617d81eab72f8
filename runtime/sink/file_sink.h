// The file sink (IWMWriterFileSink and IWMWriterFileSink2 on one object): the
// writer's bytes go to the file named by Open.
#pragma once

#include "core/counted_object.h"
#include "sink/file_output.h"
#include "sink/writer_output.h"

namespace rt {

class FileSink final : public CountedObject<IWMWriterFileSink2, IWriterOutput> {
public:
    static IWMWriterFileSink* create();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    // The UTF-16 path is stored as UTF-8 on disk; the file is created at once,
    // so a path that cannot be written fails here.
    HRESULT Open(LPCWSTR path) override;
    HRESULT GetFileSize(QWORD* bytes) override;

    HRESULT begin_output() override;
    asf::ByteSink& bytes() override { return output_; }
    HRESULT output_failure() const override { return output_.failure(); }
    HRESULT end_output() override;

private:
    FileSink() = default;
    FileOutput output_;
    bool claimed_ = false;
};

}  // namespace rt
