// A sink that hears everything on a thread of its own (for a render: the emulated PC on one
// thread, the renderer on this one, the file's writes on a third).
#include <memory>
#include <vector>

#include "host/audio/handoff.h"
#include "host/audio/sinks.h"

namespace host {
namespace {

class OffThreadSink final : public platform::AudioSink {
public:
    explicit OffThreadSink(platform::AudioSink& inner) : inner_(inner) { events_.reserve(BATCH_EVENTS); }

    void speaker(std::uint64_t at_clocks, bool high) override
    {
        events_.push_back({at_clocks, high ? Kind::High : Kind::Low});
        if (events_.size() >= BATCH_EVENTS) handoff_.push(events_);
    }
    // Rendering gives the same samples however it is split: now and then is enough.
    void render_to(std::uint64_t clocks) override
    {
        if (clocks < next_render_clocks_) return;
        next_render_clocks_ = clocks + RENDER_EVERY_CLOCKS;
        events_.push_back({clocks, Kind::RenderTo});
        if (events_.size() >= BATCH_EVENTS) handoff_.push(events_);
    }
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t clocks) override
    {
        if (!events_.empty()) handoff_.push(events_);
        handoff_.finish();
        inner_.finish(clocks);  // the other thread is done with it
    }
    std::uint64_t underruns() const override { return inner_.underruns(); }

private:
    enum class Kind : std::uint8_t { Low, High, RenderTo };
    struct Event {
        std::uint64_t clocks = 0;
        Kind kind = Kind::Low;
    };
    static constexpr std::size_t BATCH_EVENTS = 8192;
    static constexpr std::uint64_t RENDER_EVERY_CLOCKS = platform::TIMER_HZ / 10;

    void hear(const std::vector<Event>& events)
    {
        for (const Event& e : events) {
            if (e.kind == Kind::RenderTo)
                inner_.render_to(e.clocks);
            else
                inner_.speaker(e.clocks, e.kind == Kind::High);
        }
    }

    platform::AudioSink& inner_;
    std::vector<Event> events_;
    std::uint64_t next_render_clocks_ = 0;
    Handoff<std::vector<Event>> handoff_{[this](std::vector<Event>& events) { hear(events); }};  // last
};

}  // namespace

std::unique_ptr<platform::AudioSink> hear_off_thread(platform::AudioSink& inner)
{
    return std::make_unique<OffThreadSink>(inner);
}

}  // namespace host
