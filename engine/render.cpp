#include "engine/render.h"

#include <algorithm>

#include "core/startup.h"
#include "engine/headless.h"
#include "engine/input_drive.h"
#include "engine/roll_input.h"
#include "platform/scan_codes.h"
#include "roll/event_decoder.h"
#include "roll/key_prompt.h"

namespace engine {
namespace {

using velmaro::DecodedRoll;

std::string invalid_key(const std::string& key_spec)
{
    return "'" + key_spec + "': Invalid Key! (try velmaro render --help)";
}

// The speaker's level changes from the first rising edge on, shifted to the recording's time.
class Recording final : public platform::AudioSink {
public:
    explicit Recording(platform::AudioSink& sink) : sink_(sink) {}

    void speaker(std::uint64_t at_clocks, bool high) override
    {
        if (!started_) {
            if (!high) return;
            started_ = true;
            first_pulse_ = at_clocks;
            offset_ = at_clocks - std::min(at_clocks, RENDER_LEAD_CLOCKS);
        }
        last_change_ = at_clocks;
        sink_.speaker(at_clocks - offset_, high);
    }
    void render_to(std::uint64_t clocks) override
    {
        if (started_) sink_.render_to(clocks - offset_);
    }
    double queued_seconds() const override { return 0.0; }
    bool paced_by_device() const override { return false; }
    void finish(std::uint64_t) override
    {
        if (started_) sink_.finish(last_change_ - offset_ + RENDER_TAIL_CLOCKS);
    }

    bool started() const { return started_; }
    std::uint64_t first_pulse() const { return first_pulse_; }

private:
    platform::AudioSink& sink_;
    bool started_ = false;
    std::uint64_t first_pulse_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t last_change_ = 0;
};

// The script of a render, and for a repeated roll the key that stops the program's endless
// repetition once the last pass has played its last event, as a listener would press it.
class RenderKeys final : public platform::KeySource {
public:
    RenderKeys(host::ScriptedKeys& script, int passes) : script_(script), passes_(passes) {}
    // `log`, when given, is told of every look at the keyboard.
    void watch(const velmaro::Program& program, engine::PlaybackLog* log)
    {
        program_ = &program;
        log_ = log;
    }

    std::optional<platform::KeyEvent> poll(std::uint64_t now_clocks) override
    {
        if (log_ && program_) log_->keyboard_looked(program_->state, program_->pc.timer());
        if (auto key = script_.poll(now_clocks)) return key;
        if (!stop_sent_ && last_pass_done()) {
            stop_sent_ = true;
            return platform::KeyEvent{platform::scan::ESC, 27};
        }
        return std::nullopt;
    }
    std::optional<platform::TimedKey> wait(std::uint64_t now_clocks) override { return script_.wait(now_clocks); }
    bool ends_when_program_waits() const override { return script_.ends_when_program_waits(); }

private:
    // Counts the passes: the program starts the roll over by making the first event current.
    bool last_pass_done()
    {
        if (passes_ <= 1 || !program_) return false;
        const velmaro::ProgramState& s = program_->state;
        if (s.mode != velmaro::Mode::Playback || !s.current_event || s.current_event == &s.roll_head) return false;
        if (s.current_event == s.first_event()) {
            if (left_first_) ++pass_;
            left_first_ = false;
        } else {
            left_first_ = true;
        }
        return pass_ >= passes_ && s.current_event->next == nullptr;
    }

    host::ScriptedKeys& script_;
    int passes_ = 1;
    const velmaro::Program* program_ = nullptr;
    engine::PlaybackLog* log_ = nullptr;
    int pass_ = 1;
    bool left_first_ = false;
    bool stop_sent_ = false;
};

// Reports the part played now and then (every 1024 virtual milliseconds or so).
class ProgressPacer final : public platform::Pacer {
public:
    ProgressPacer(const RenderProgress& progress, const Recording& recording, std::uint64_t expected_clocks)
        : progress_(progress), recording_(recording), expected_(std::max<std::uint64_t>(expected_clocks, 1))
    {}
    void pace(std::uint64_t now_clocks) override
    {
        if (!progress_ || (++calls_ & 1023) != 0 || !recording_.started()) return;
        const double part = static_cast<double>(now_clocks - recording_.first_pulse()) / static_cast<double>(expected_);
        progress_(std::min(part, 1.0));
    }
    std::uint64_t resync(std::uint64_t now_clocks) override { return now_clocks; }

private:
    const RenderProgress& progress_;
    const Recording& recording_;
    std::uint64_t expected_;
    std::uint64_t calls_ = 0;
};

// About how long the playback lasts, for the progress shown: the events after the start event
// in the roll's own key, each pass after the first with its pause and its start event.
std::uint64_t expected_clocks(const DecodedRoll& roll, int passes)
{
    velmaro::ProgramState s;
    velmaro::set_timer_clock(s, velmaro::NOMINAL_CALIBRATION);
    velmaro::build_tone_table(s);
    const velmaro::SoundContext context{&s.ToneTable, s.timer_clock, velmaro::loaded_tempo(roll.header.tempo)};
    velmaro::PlaySettings settings;
    std::uint64_t pass = 0, first = 0;
    for (std::size_t i = 0; i < roll.events.size(); ++i) {
        const std::uint64_t length = velmaro::decode_event(roll.events[i], {}, context, settings).length_clocks;
        (i == 0 ? first : pass) += length;
    }
    constexpr std::uint64_t REPEAT_PAUSE_TICKS = 3000;
    const auto more = static_cast<std::uint64_t>(passes - 1);
    return pass * static_cast<std::uint64_t>(passes) + more * (first + REPEAT_PAUSE_TICKS * s.idle_divisor);
}

RenderOutcome failure(int status, std::string subject, std::string error)
{
    RenderOutcome out;
    out.status = status;
    out.subject = std::move(subject);
    out.error = std::move(error);
    return out;
}

// A render into `sink`, or with none only a record.
RenderOutcome play(const RenderRequest& request, platform::AudioSink* sink, const RenderProgress& progress)
{
    // The program loads the very bytes that were read and checked, from a drive of their own.
    const std::string subject = input_name(request.roll);
    std::string error;
    auto bytes = request.bytes ? std::optional(*request.bytes) : read_file(request.roll, error);
    if (!bytes) return failure(1, subject, error);
    const auto roll = decode_loadable(*bytes, error);
    if (!roll) return failure(1, subject, error);
    // F1 would answer " No Roll! " and wait for ESC over the key typed for "In Key of:".
    if (roll->events.empty()) return failure(1, subject, EMPTY_ROLL);
    InputDrive input(std::move(*bytes));
    platform::Drives drives;
    const auto name = input.map(drives);

    host::ScriptedKeys script;
    script.end_when_program_waits();
    script.add_function_key(9);
    script.add_text(name + "\r");
    script.add_text(std::string(static_cast<std::size_t>(std::abs(request.volume)), request.volume < 0 ? '{' : '}'));
    script.add_function_key(1);
    script.add_text((request.repeat > 1 ? "*" : "") + request.key_spec + "\r");
    RenderKeys keys(script, request.repeat);
    std::optional<Recording> recording;
    if (sink) recording.emplace(*sink);
    std::optional<ProgressPacer> progress_pacer;
    NoPacing no_pacing;
    if (recording && progress) progress_pacer.emplace(progress, *recording, expected_clocks(*roll, request.repeat));
    platform::Pacer& pacer = progress_pacer ? static_cast<platform::Pacer&>(*progress_pacer) : no_pacing;

    HeadlessRun run(keys, recording ? &*recording : nullptr, drives, pacer, &input);
    engine::PlaybackLog log;
    keys.watch(run.program(), request.record ? &log : nullptr);
    if (request.record) run.record_notes();
    run.run();

    // The program says what went wrong in its own words on the message line.
    const std::string message = run.message();
    if (message == "Invalid Key!") return failure(2, "--key", invalid_key(request.key_spec));
    if (!message.empty()) return failure(1, subject, message);
    if (!run.program().state.first_event()) return failure(1, subject, "the program did not load it");
    if (recording && !recording->started() && !request.record) return failure(1, subject, "the roll sounds no note");
    RenderOutcome out;
    out.notes = run.notes().take_notes();
    out.taken = log.take_events();
    if (recording)
        out.first_pulse_clocks = recording->first_pulse();
    else if (!out.notes.empty())
        out.first_pulse_clocks = out.notes.front().start_clocks;
    out.end_clocks = run.pc().now();
    run.finish();
    return out;
}

}  // namespace

RenderOutcome render_roll(const RenderRequest& request, platform::AudioSink& sink, const RenderProgress& progress)
{
    return play(request, &sink, progress);
}

std::string refused_key(const std::string& key_spec)
{
    const bool valid = key_spec.empty() || velmaro::check_key_spec(velmaro::Mode::Playback, key_spec.c_str()) == 0;
    return valid ? std::string() : invalid_key(key_spec);
}

RenderOutcome record_roll(const RenderRequest& request)
{
    RenderRequest recorded = request;
    recorded.record = true;
    return play(recorded, nullptr, {});
}

}  // namespace engine
