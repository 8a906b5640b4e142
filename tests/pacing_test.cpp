// The pacers against a clock of the test's own: sleeping advances it, nothing really waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/command_loop.h"
#include "core/startup.h"
#include "host/audio/sinks.h"
#include "host/common/pacing.h"
#include "host/common/scripted_keys.h"
#include "host/system/file_system.h"
#include "platform/pc.h"
#include "platform/run_end.h"
#include "tests/harness.h"

namespace {

using namespace std::chrono_literals;
using platform::TIMER_HZ;
using std::chrono::nanoseconds;

constexpr std::uint64_t CLOCKS_PER_MS = TIMER_HZ / 1000;

struct ManualClock {
    nanoseconds now{5s};  // any origin will do
    std::vector<nanoseconds> sleeps;
    int reads = 0;
    nanoseconds late{0};  // every sleep wakes this much later than asked, as on a busy host

    host::PacingClock pacing_clock()
    {
        return {[this] {
                    ++reads;
                    return now;
                },
                [this](nanoseconds d) {
                    sleeps.push_back(d);
                    now += d + late;
                }};
    }
    nanoseconds slept() const
    {
        nanoseconds total{0};
        for (nanoseconds d : sleeps) total += d;
        return total;
    }
};

// A device that plays its queue in real time (the manual clock's), or not at all when stalled.
class QueueSink final : public platform::AudioSink {
public:
    explicit QueueSink(const ManualClock& clock) : clock_(clock) {}
    void queue(nanoseconds sound)
    {
        drain();
        queued_ += sound;
    }
    void clear()
    {
        drain();
        queued_ = 0ns;
    }
    void speaker(std::uint64_t, bool) override {}
    void render_to(std::uint64_t) override {}
    double queued_seconds() const override
    {
        const nanoseconds played = stalled ? 0ns : clock_.now - last_drain_;
        return std::chrono::duration<double>(std::max(queued_ - played, 0ns)).count();
    }
    bool paced_by_device() const override { return true; }
    void finish(std::uint64_t) override {}
    std::uint64_t underruns() const override { return ran_dry; }

    bool stalled = false;
    std::uint64_t ran_dry = 0;  // times the device found its queue empty while sound played

private:
    void drain()
    {
        queued_ = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double>(queued_seconds()));
        last_drain_ = clock_.now;
    }
    const ManualClock& clock_;
    nanoseconds queued_{0};
    nanoseconds last_drain_ = clock_.now;
};

std::uint64_t clocks_ms(double ms) { return static_cast<std::uint64_t>(ms * static_cast<double>(CLOCKS_PER_MS)); }

TEST(Pacing, UnpacedNeverSleepsNorLooksAtTheClock)
{
    ManualClock clock;
    auto sink = host::open_none_audio();
    auto pacer = host::make_pacer(*sink, true, clock.pacing_clock());
    for (std::uint64_t t = 0; t < 10 * TIMER_HZ; t += CLOCKS_PER_MS) pacer->pace(t);
    EXPECT_EQ(pacer->resync(12345), 12345u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(clock.reads, 0);
}

// The program runs infinitely fast: virtual time may only run the lead ahead of real time.
TEST(Pacing, SteadyClockHoldsVirtualTimeWithinTheLead)
{
    ManualClock clock;
    auto sink = host::open_none_audio();
    auto pacer = host::make_pacer(*sink, false, clock.pacing_clock());
    const nanoseconds start = clock.now;
    for (std::uint64_t t = 0; t <= 2 * TIMER_HZ; t += CLOCKS_PER_MS) {
        pacer->pace(t);
        const nanoseconds ahead = host::clocks_to_duration(t) - (clock.now - start);
        ASSERT_LE(ahead, host::PACING_LEAD) << "at " << t;
        if (host::clocks_to_duration(t) >= host::PACING_LEAD) {
            ASSERT_GE(ahead, host::PACING_LEAD - host::PACING_REFILL - 1ms) << "at " << t;
        }
    }
    EXPECT_TRUE(std::all_of(clock.sleeps.begin(), clock.sleeps.end(), [](nanoseconds d) { return d >= 1ms; }));
    EXPECT_GE(clock.slept(), 2s - host::PACING_LEAD - 1ms);
    // One wake-up for every refill of the lead, not one for every millisecond.
    EXPECT_LE(clock.sleeps.size(), static_cast<std::size_t>(2s / host::PACING_REFILL) + 1);
    EXPECT_GE(clock.sleeps.size(), static_cast<std::size_t>(2s / (host::PACING_REFILL + 2ms)));
}

TEST(Pacing, SteadyClockDoesNotSleepWhenTheProgramIsSlower)
{
    ManualClock clock;
    auto sink = host::open_none_audio();
    auto pacer = host::make_pacer(*sink, false, clock.pacing_clock());
    for (std::uint64_t t = 0; t <= TIMER_HZ; t += CLOCKS_PER_MS) {
        pacer->pace(t);
        clock.now += 1ms;  // each virtual millisecond takes a real one to compute
    }
    EXPECT_TRUE(clock.sleeps.empty());
}

// A key typed during a sleep ends it: the program runs on at once to take the key, and the next
// service sleeps what is left, in one sleep again.
TEST(Pacing, ASleepEndedByAKeyLetsTheProgramRunOn)
{
    ManualClock clock;
    bool key_typed = true;
    host::PacingClock pacing_clock = clock.pacing_clock();
    pacing_clock.sleep_for = [&](nanoseconds d) {
        clock.sleeps.push_back(d);
        clock.now += key_typed ? 1ms : d;
        key_typed = false;
    };
    auto sink = host::open_none_audio();
    auto pacer = host::make_pacer(*sink, false, pacing_clock);
    const nanoseconds start = clock.now;
    pacer->pace(0);
    const std::uint64_t t = clocks_ms(60);
    pacer->pace(t);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.now - start, 1ms);
    pacer->pace(t + CLOCKS_PER_MS);
    ASSERT_EQ(clock.sleeps.size(), 2u);
    const nanoseconds ahead = host::clocks_to_duration(t + CLOCKS_PER_MS) - (clock.now - start);
    EXPECT_LE(ahead, host::PACING_LEAD - host::PACING_REFILL);
    EXPECT_GE(ahead, host::PACING_LEAD - host::PACING_REFILL - 1ms);
}

struct ResyncCase {
    const char* name;
    nanoseconds key_wait;      // real time spent blocked for a key
    std::uint64_t virtual_ms;  // virtual time that passed meanwhile (polling before blocking)
};

// After a wait for a key the program goes on at real time; the gap is rendered as silence.
TEST(Pacing, SteadyClockResyncCatchesUpWithRealTime)
{
    const ResyncCase cases[] = {
        {"long wait", 5s, 0}, {"short wait", 3ms, 0}, {"key already there", 0ns, 0}, {"virtual ahead", 1ms, 8}};
    for (const ResyncCase& c : cases) {
        ManualClock clock;
        auto sink = host::open_none_audio();
        auto pacer = host::make_pacer(*sink, false, clock.pacing_clock());
        const nanoseconds start = clock.now;
        std::uint64_t t = 0;
        for (; t <= clocks_ms(100); t += CLOCKS_PER_MS) pacer->pace(t);
        t += clocks_ms(static_cast<double>(c.virtual_ms));
        clock.now += c.key_wait;
        const std::uint64_t resumed = pacer->resync(t);
        const std::uint64_t real_clocks = host::duration_to_clocks(clock.now - start);
        EXPECT_EQ(resumed, std::max(t, real_clocks)) << c.name;

        // From there on it is paced as before: the lead ahead of real time, no more, no less.
        const std::uint64_t later = resumed + clocks_ms(40);
        pacer->pace(later);
        const nanoseconds ahead = host::clocks_to_duration(later) - (clock.now - start);
        EXPECT_LE(ahead, host::PACING_LEAD) << c.name;
        EXPECT_GE(ahead, host::PACING_LEAD - host::PACING_REFILL - 1ms) << c.name;
    }
}

// When the host was busy or suspended, the program must not race to make up the lost time.
TEST(Pacing, SteadyClockForgivesFallingFarBehind)
{
    ManualClock clock;
    auto sink = host::open_none_audio();
    auto pacer = host::make_pacer(*sink, false, clock.pacing_clock());
    pacer->pace(0);
    clock.now += 3s;
    pacer->pace(CLOCKS_PER_MS);
    pacer->pace(clocks_ms(61));
    EXPECT_GE(clock.slept(), 60ms - host::PACING_LEAD + host::PACING_REFILL - 1ms);
    EXPECT_LE(clock.slept(), 60ms - host::PACING_LEAD + host::PACING_REFILL + 1ms);
}

TEST(Pacing, DeviceQueueIsTheClock)
{
    ManualClock clock;
    QueueSink sink(clock);
    auto pacer = host::make_pacer(sink, false, clock.pacing_clock());
    sink.queue(8ms);
    pacer->pace(clocks_ms(8));
    EXPECT_TRUE(clock.sleeps.empty());  // within the lead

    sink.queue(42ms);
    pacer->pace(clocks_ms(50));
    // One sleep while the device plays the queue down to the lead less the refill.
    const double low = std::chrono::duration<double>(host::PACING_LEAD - host::PACING_REFILL).count();
    EXPECT_LE(sink.queued_seconds(), low + 1e-6);
    EXPECT_GE(sink.queued_seconds(), low - 0.001);
    EXPECT_EQ(clock.sleeps.size(), 1u);

    // Blocked for a key: the queue simply ran dry, there is nothing to catch up.
    clock.now += 4s;
    EXPECT_EQ(pacer->resync(clocks_ms(50)), clocks_ms(50));
    EXPECT_EQ(sink.queued_seconds(), 0.0);
}

double ms(nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

// When a moment of virtual time is heard, for what goes out beside the sound (a live MIDI port's
// notes): unpaced, virtual time itself; on the clock, where the anchor puts it; on a device, once
// the queue has played the sound up to it, the looks averaged (each is a chunk of the device's
// late or early) and begun afresh after a wait, or when one is far off (the device stalled).
TEST(Pacing, HeardAtIsWhenTheListenerHearsAMoment)
{
    {
        ManualClock clock;
        auto sink = host::open_none_audio();
        auto pacer = host::make_pacer(*sink, true, clock.pacing_clock());
        EXPECT_EQ(pacer->heard_at(clocks_ms(250)), host::clocks_to_duration(clocks_ms(250)));
    }
    {
        ManualClock clock;
        auto sink = host::open_none_audio();
        auto pacer = host::make_pacer(*sink, false, clock.pacing_clock());
        const nanoseconds start = clock.now;
        pacer->resync(clocks_ms(1000));
        const nanoseconds after_150 =
            host::clocks_to_duration(clocks_ms(1150)) - host::clocks_to_duration(clocks_ms(1000));
        EXPECT_EQ(pacer->heard_at(clocks_ms(1000)), start);
        EXPECT_EQ(pacer->heard_at(clocks_ms(1150)), start + after_150);
        for (std::uint64_t t = clocks_ms(1000); t <= clocks_ms(1500); t += CLOCKS_PER_MS) pacer->pace(t);
        EXPECT_EQ(pacer->heard_at(clocks_ms(1150)), start + after_150);  // the program kept pace: the anchor holds
    }
    {
        ManualClock clock;
        QueueSink sink(clock);
        auto pacer = host::make_pacer(sink, false, clock.pacing_clock());
        sink.queue(20ms);
        pacer->resync(clocks_ms(100));
        const nanoseconds heard_100 = clock.now + 20ms;  // once the 20 ms queued have played
        EXPECT_NEAR(ms(pacer->heard_at(clocks_ms(100)) - heard_100), 0, 0.01);
        // The device plays as the program renders: every look agrees.
        for (int i = 1; i <= 50; ++i) {
            clock.now += 1ms;
            sink.queue(1ms);
            pacer->pace(clocks_ms(100 + i));
        }
        EXPECT_NEAR(ms(pacer->heard_at(clocks_ms(100)) - heard_100), 0, 0.01);
        // A look 4 ms off moves the moment by a sixteenth of it; one 20 ms off starts afresh.
        sink.queue(4ms);
        pacer->pace(clocks_ms(150));
        EXPECT_NEAR(ms(pacer->heard_at(clocks_ms(100)) - heard_100), 4.0 / 16, 0.01);
        sink.queue(20ms);
        pacer->pace(clocks_ms(150));
        EXPECT_NEAR(ms(pacer->heard_at(clocks_ms(100)) - heard_100), 24, 0.01);
        // After a wait for a key, afresh: the queue ran dry, the next sound is heard at once.
        clock.now += 3s;
        pacer->resync(clocks_ms(150));
        EXPECT_NEAR(ms(pacer->heard_at(clocks_ms(150)) - clock.now), 0, 0.01);
    }
}

TEST(Pacing, TheLeadFollowsTheDeviceBuffer)
{
    struct Case {
        std::uint32_t frames;
        nanoseconds lead, refill;
    };
    for (const Case& c : {Case{64, 12ms, 6ms}, Case{128, 14ms, 8ms}, Case{256, host::PACING_LEAD, host::PACING_REFILL},
                          Case{1024, 64ms, 16ms}}) {
        const host::PacingLead lead = host::pacing_lead_for(c.frames);
        EXPECT_EQ(lead.lead, c.lead) << c.frames;
        EXPECT_EQ(lead.refill, c.refill) << c.frames;
    }
}

// A pacer on a device queue of the test's own, and the changes of lead it tells the log.
class PacingLead : public ::testing::Test {
protected:
    PacingLead()
    {
        host::PacingClock pacing_clock = clock.pacing_clock();
        pacing_clock.note = [this](const std::string& change) { told.push_back(change); };
        pacer = host::make_pacer(sink, false, pacing_clock);
    }
    ManualClock clock;
    QueueSink sink{clock};
    std::vector<std::string> told;
    std::unique_ptr<platform::Pacer> pacer;
};

// After the device runs dry mid-sound the queue is let grow 8 ms more, up to four times; each
// minute without running dry takes a step back; the log hears of every change.
TEST_F(PacingLead, GrowsWhenTheDeviceRunsDryAndComesBackAfterAQuietMinute)
{
    // The lead now: the most that may be queued with no sleep, to a millisecond.
    const auto lead = [&] {
        for (int i = 0; i < 1024; ++i) pacer->pace(0);  // the quiet minute is looked for now and then
        for (nanoseconds queued = 20ms;; queued += 1ms) {
            sink.clear();
            sink.queue(queued);
            const std::size_t sleeps = clock.sleeps.size();
            pacer->pace(0);
            if (clock.sleeps.size() > sleeps) return queued - 1ms;
        }
    };
    struct Step {
        const char* what;
        std::uint64_t ran_dry;
        nanoseconds quiet;
        nanoseconds lead;
    };
    for (const Step& step : {Step{"at first", 0, 0s, 28ms}, Step{"ran dry once", 1, 0s, 36ms},
                             Step{"four times more: at most four steps", 5, 0s, 60ms},
                             Step{"not yet a quiet minute", 5, 50s, 60ms}, Step{"a quiet minute", 5, 15s, 52ms},
                             Step{"dry again", 6, 0s, 60ms}, Step{"five quiet minutes", 6, 300s, 28ms}}) {
        sink.ran_dry = step.ran_dry;
        clock.now += step.quiet;
        EXPECT_EQ(lead(), step.lead) << step.what;
    }
    EXPECT_EQ(told.front(), "the device ran dry while sound played: the lead grows to 36 ms");
    EXPECT_EQ(told.back(), "a quiet minute: the lead comes down to 28 ms");
    EXPECT_EQ(told.size(), 2u + 1u + 1u + 4u);  // a change of several steps is told once
}

// A sleep that wakes with less than a device buffer, or than half of what it meant to leave, still
// queued is a near miss: the lead grows before the device runs dry.
TEST_F(PacingLead, GrowsWhenTheProgramWakesSoLateThatTheDeviceNearlyRunsDry)
{
    clock.late = 5ms;  // wakes with 7 ms left of 12: late, but more than a buffer and than half
    sink.queue(40ms);
    pacer->pace(0);
    EXPECT_TRUE(told.empty());
    clock.late = 8ms;  // 4 ms left, under a buffer of 5.3 ms
    sink.clear();
    sink.queue(40ms);
    pacer->pace(0);
    EXPECT_EQ(told, std::vector<std::string>{"woken late, the device's queue nearly dry: the lead grows to 36 ms"});
    clock.late = 0ms;
    sink.clear();
    sink.queue(35ms);
    const std::size_t sleeps = clock.sleeps.size();
    pacer->pace(0);
    EXPECT_EQ(clock.sleeps.size(), sleeps);  // within the grown lead
    // Woken 11 ms late with 20 ms meant to be left: under half, two steps, so that as late a
    // wake-up leaves half; then 19 ms late with 36 ms meant: the steps left, to the most.
    clock.late = 11ms;
    sink.clear();
    sink.queue(50ms);
    pacer->pace(0);
    EXPECT_EQ(told.back(), "woken late, the device's queue nearly dry: the lead grows to 52 ms");
    clock.late = 19ms;
    sink.clear();
    sink.queue(70ms);
    pacer->pace(0);
    EXPECT_EQ(told.back(), "woken late, the device's queue nearly dry: the lead grows to 60 ms");
}

// A program that renders as fast as it can, on a device that plays in real time: its queue stays
// between the lead less the refill and the lead, with one sleep for each refill, for the native
// lead and a longer one (the web page's, whose thread wakes later).
TEST(Pacing, TheDevicesQueueStaysWithinTheLeadItWasGiven)
{
    const std::pair<const char*, host::PacingLead> cases[] = {{"native", {}}, {"longer", {80ms, 40ms}}};
    for (const auto& [name, lead] : cases) {
        ManualClock clock;
        QueueSink sink(clock);
        auto pacer = host::make_pacer(sink, false, clock.pacing_clock(), lead);
        const std::chrono::duration<double> most = lead.lead + 1ms, least = lead.lead - lead.refill - 1ms;
        for (std::uint64_t t = 0; t <= 2 * TIMER_HZ; t += CLOCKS_PER_MS) {
            sink.queue(1ms);
            pacer->pace(t);
            ASSERT_LE(sink.queued_seconds(), most.count()) << name << " at " << t;
            if (!clock.sleeps.empty()) {
                ASSERT_GE(sink.queued_seconds(), least.count()) << name << " at " << t;
            }
        }
        EXPECT_LE(clock.sleeps.size(), static_cast<std::size_t>(2s / lead.refill) + 1) << name;
        EXPECT_GE(clock.sleeps.size(), static_cast<std::size_t>(2s / (lead.refill + 2ms))) << name;
    }
}

TEST(Pacing, StalledDeviceDoesNotHoldTheProgram)
{
    ManualClock clock;
    QueueSink sink(clock);
    auto pacer = host::make_pacer(sink, false, clock.pacing_clock());
    sink.queue(100ms);
    sink.stalled = true;
    pacer->pace(clocks_ms(100));
    EXPECT_GE(clock.slept(), 100ms - host::PACING_LEAD);  // the excess over the lead, at least
    EXPECT_LE(clock.slept(), 1s);
}

// A device as SDL's queue and a sound card make one: it takes the queue a buffer of 256 frames
// at a time, every 256 / 48000 s of the manual clock, and counts each buffer it finds short
// while sound plays. The program renders into it as into the real one.
class ChunkyDevice final : public host::RenderedSink {
public:
    static constexpr std::uint64_t BUFFER_FRAMES = 256;
    explicit ChunkyDevice(const ManualClock& clock) : clock_(clock), next_take_(clock.now + period()) {}
    double queued_seconds() const override
    {
        play();
        return static_cast<double>(queued_) / host::SAMPLE_RATE_HZ;
    }
    bool paced_by_device() const override { return true; }
    std::uint64_t underruns() const override { return short_buffers_; }
    std::uint64_t taken = 0;

protected:
    void deliver(const float* samples, std::size_t count) override
    {
        play();
        queued_ += count;
        if (count > 0) sounding_ = samples[count - 1] != 0.0f;
    }
    void close() override {}

private:
    static nanoseconds period() { return nanoseconds(1'000'000'000ull * BUFFER_FRAMES / host::SAMPLE_RATE_HZ); }
    void play() const
    {
        for (; next_take_ <= clock_.now; next_take_ += period()) {
            if (queued_ < BUFFER_FRAMES && sounding_) ++short_buffers_;
            const std::uint64_t take = std::min(queued_, BUFFER_FRAMES);
            queued_ -= take;
            const_cast<ChunkyDevice*>(this)->taken += take;
        }
    }
    const ManualClock& clock_;
    mutable nanoseconds next_take_;
    mutable std::uint64_t queued_ = 0;
    mutable std::uint64_t short_buffers_ = 0;
    bool sounding_ = false;
};

// Notes back to back for three seconds, paced on the device: it never runs short, virtual time
// stays within the lead of what it has played, and the pacer wakes once a refill, not once a
// millisecond.
TEST(Pacing, ContinuousNotesNeverRunTheDeviceDry)
{
    ManualClock clock;
    ChunkyDevice device(clock);
    auto pacer = host::make_pacer(device, false, clock.pacing_clock());
    host::ScriptedKeys keys;
    keys.add_char('x');  // cuts the start-up notice short
    platform::Drives drives;
    host::PosixFileSystem files;
    platform::Pc pc(
        platform::HostPorts{.keys = keys, .audio = device, .pacer = *pacer, .drives = drives, .files = files});
    velmaro::Program program(pc);
    velmaro::start_up(program);
    while (pc.keys_buffered()) pc.keyboard_read();
    const std::size_t sleeps_before = clock.sleeps.size();
    const nanoseconds real_before = clock.now;
    const std::uint64_t virtual_before = pc.now();
    keys.add_text("X");  // eighth notes at the starting tempo: about a fifth of a second each
    for (int i = 0; i < 16; ++i) keys.add_text("QWERTYU");
    try {
        velmaro::command_loop(program);
    } catch (const platform::RunEnded&) {}
    const nanoseconds real = clock.now - real_before;
    const nanoseconds virtual_time = host::clocks_to_duration(pc.now() - virtual_before);
    EXPECT_GT(virtual_time, 3s);
    EXPECT_EQ(device.underruns(), 0u);
    EXPECT_GT(device.taken, 3u * host::SAMPLE_RATE_HZ);
    EXPECT_LE(virtual_time - real, host::PACING_LEAD + 6ms);  // the rest of the queue, at most
    EXPECT_LE(clock.sleeps.size() - sleeps_before, static_cast<std::size_t>(real / host::PACING_REFILL) + 1);
}

TEST(Pacing, ClockConversionsAreExact)
{
    struct Case {
        std::uint64_t clocks;
        nanoseconds duration;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0ns}, {TIMER_HZ, 1s}, {3600 * TIMER_HZ, 3600s}, {1, 838ns}, {TIMER_HZ + 1, 1'000'000'838ns}};
    for (const Case& c : cases) {
        EXPECT_EQ(host::clocks_to_duration(c.clocks), c.duration) << c.clocks;
        EXPECT_LE(host::duration_to_clocks(c.duration), c.clocks) << c.clocks;
        EXPECT_GE(host::duration_to_clocks(c.duration) + 1, c.clocks) << c.clocks;
    }
    // clang-format on
    EXPECT_EQ(host::duration_to_clocks(-5ms), 0u);
}

}  // namespace
