// A profile: the streams of a file, each a copy taken when it was added.
#pragma once

#include "core/counted_object.h"
#include "profile/profile_contents.h"

namespace rt {

class Profile final : public CountedObject<IWMProfile, IProfileContents> {
public:
    static IWMProfile* create();

    HRESULT QueryInterface(REFIID iid, void** out) override;
    // Refuses a configuration this runtime did not make, and a stream that
    // cannot be written (see check_stream).
    HRESULT AddStream(IWMStreamConfig* config) override;

    const std::vector<StreamSettings>& streams() const override { return streams_; }

private:
    Profile() = default;
    std::vector<StreamSettings> streams_;
};

}  // namespace rt
