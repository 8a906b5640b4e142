// The silent sink: takes every level change and renders nothing, so nothing paces on it.
#include "host/audio/sinks.h"

namespace host {
namespace {

class NoneSink final : public platform::AudioSink {
public:
    void speaker(std::uint64_t, bool) override {}
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override {}
};

}  // namespace

std::unique_ptr<platform::AudioSink> open_none_audio() { return std::make_unique<NoneSink>(); }

OpenedAudio open_none_sink(const std::string& /*path*/, const AudioRequest& /*request*/)
{
    return {.sink = open_none_audio(), .description = "none: silent"};
}

}  // namespace host
