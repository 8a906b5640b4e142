#include "platform/pc.h"

#include "platform/hardware.h"
#include "platform/run_end.h"

namespace platform {

Pc::Pc(const HostPorts& host)
    : host_(host),
      next_service_(host.service_clocks),
      speaker_(timer_, host.audio),
      dos_(host.drives, host.files, host.default_drive)
{}

void Pc::advance_to_service(std::uint64_t clocks)
{
    while (clocks > 0) {
        const std::uint64_t step = std::min(clocks, next_service_ - now_);
        now_ += step;
        clocks -= step;
        if (now_ >= next_service_) {
            next_service_ = now_ + host_.service_clocks;
            service();
        }
    }
}

void Pc::service()
{
    // The sound first: after a key the note's first samples go out before the terminal redraws
    // the screen, which takes far longer.
    speaker_.sync(now_);
    host_.audio.render_to(now_);
    if (now_ - last_present_ >= host_.present_clocks) flush_screen();
    host_.pacer.pace(now_);
    take_typed_keys();
    end_if_stop_requested();
}

void Pc::end_if_stop_requested() const
{
    if (!host_.stop) return;
    if (host_.stop->leave_requested()) throw RunEnded(RunEnded::Why::Terminated, 0, "left at the host's request");
    if (const int signal_number = host_.stop->stop_signal())
        throw RunEnded(RunEnded::Why::Signal, signal_number, "stopped by a signal");
}

bool Pc::display_status_bit0(std::uint64_t t) const
{
    const DisplayTiming& d = display_timing_;
    if (t < d.first_rise) return false;
    const std::uint64_t since = t - d.first_rise;
    const std::uint64_t line = since * d.line_divisor / d.line_clocks;
    const std::uint64_t line_start = (line * d.line_clocks + d.line_divisor - 1) / d.line_divisor;
    return since - line_start < d.retrace_clocks;
}

std::uint8_t Pc::in(std::uint16_t port)
{
    std::uint8_t value = 0xFF;
    switch (port) {
    case PORT_TIMER2: value = timer_.read_data(now_); break;
    case PORT_SYSTEM_CONTROL: value = speaker_.read_port61(); break;
    case CRTC_BASE + Crtc::STATUS:
        value = static_cast<std::uint8_t>(DisplayStatus::UNUSED_BITS |
                                          (display_status_bit0(now_) ? DisplayStatus::RETRACE : 0));
        break;
    default: break;
    }
    ++port_accesses_;
    advance(1);
    return value;
}

void Pc::out(std::uint16_t port, std::uint8_t value)
{
    switch (port) {
    case PORT_TIMER2:
        speaker_.sync(now_);
        timer_.write_data(value, now_);
        break;
    case PORT_TIMER_CONTROL:
        speaker_.sync(now_);
        timer_.write_control(value, now_);
        break;
    case PORT_SYSTEM_CONTROL: speaker_.write_port61(value, now_); break;
    case CRTC_BASE + Crtc::MODE_CONTROL: video_.write_mode_control(value); break;
    default: break;
    }
    ++port_accesses_;
    advance(1);
}

// A reading is three port accesses of one clock each; nothing in it but the latch syncs the
// speaker, and nothing but time changes, since every reading completes.
std::optional<std::uint16_t> Pc::read_count_until_rise()
{
    constexpr std::uint64_t READING_CLOCKS = 3;
    const auto rise = timer_.readings_until_rise(now_, READING_CLOCKS);
    if (!rise) return std::nullopt;
    port_accesses_ += READING_CLOCKS * rise->readings;
    advance(READING_CLOCKS * (rise->readings - 1));
    speaker_.sync(now_);  // the last latch
    advance(READING_CLOCKS);
    return rise->count;
}

void Pc::skip_empty_keyboard_status()
{
    if (!interrupts_ || !key_buffer_.empty() || !held_keys_.empty()) return;
    // The loop polls the keyboard and then releases its time slice, over and over: call j is a
    // status call from now + 20 j to now + 20 (j + 1), asking the host for keys at its start and
    // whether the keys are exhausted at its end, and the release at its end asks the host once
    // more. All of that must fall before the source's quiet time.
    const std::uint64_t quiet = host_.keys.quiet_until(now_);
    if (quiet <= now_ + KEY_STATUS_CLOCKS) return;
    std::uint64_t calls = (quiet - 1 - now_) / KEY_STATUS_CLOCKS;
    if (host_.key_poll_clocks == 0) {
        // The host is asked every time, the services' asking included: last at the end.
        last_key_poll_ = now_ + calls * KEY_STATUS_CLOCKS;
    } else {
        // The host is asked at most every key_poll_clocks, by these calls and by the services
        // between them alike: skip no further than the next service, so that the calls alone
        // decide when it was asked (at now + 20 k, k = 0 .. calls: the first time at least
        // key_poll_clocks after the last poll, then every so many calls).
        calls = std::min(calls, (next_service_ - now_ - 1) / KEY_STATUS_CLOCKS);
        if (calls == 0) return;
        const std::uint64_t stride = (host_.key_poll_clocks + KEY_STATUS_CLOCKS - 1) / KEY_STATUS_CLOCKS;
        std::uint64_t first = 0;
        if (polled_once_ && last_key_poll_ + host_.key_poll_clocks > now_)
            first = (last_key_poll_ + host_.key_poll_clocks - now_ + KEY_STATUS_CLOCKS - 1) / KEY_STATUS_CLOCKS;
        if (first <= calls) last_key_poll_ = now_ + (first + (calls - first) / stride * stride) * KEY_STATUS_CLOCKS;
    }
    polled_once_ = true;
    poll_owed_ = false;  // the first of the calls asks the host, and finds nothing
    advance(calls * KEY_STATUS_CLOCKS);
}

void Pc::mark_turn()
{
    turn_.start_clocks = now_;
    turn_.port_accesses = port_accesses_;
    turn_.port61 = speaker_.read_port61();
    turn_.interrupts = interrupts_;
    turn_.changes.clear();
    speaker_.keep_changes(&turn_.changes);
}

bool Pc::repeat_turn(std::uint64_t more)
{
    speaker_.keep_changes(nullptr);
    const std::uint64_t period = timer_.reload();
    // With the speaker bit clear at the turn's ends no edge of the timer reaches the cone
    // between them: the turn's changes are all its port 61h writes.
    if (now_ - turn_.start_clocks != period || !timer_.steady(turn_.start_clocks, now_) ||
        speaker_.read_port61() != turn_.port61 || (turn_.port61 & SystemControl::SPEAKER_DATA) ||
        interrupts_ != turn_.interrupts)
        return false;
    const std::uint64_t accesses = port_accesses_ - turn_.port_accesses;
    // The turns whose changes all come before the next service are handed over at once; a turn
    // that a service falls in, change by change around it.
    std::vector<SpeakerChange>& changes = turn_.changes;
    const std::uint64_t last_change = changes.empty() ? 0 : changes.back().at_clocks - turn_.start_clocks;
    for (auto& c : changes) c.at_clocks -= turn_.start_clocks;
    for (std::uint64_t turn = 1; turn <= more;) {
        const std::uint64_t start = turn_.start_clocks + turn * period;
        const std::uint64_t before_service =
            next_service_ > start + last_change ? (next_service_ - 1 - start - last_change) / period + 1 : 0;
        const std::uint64_t whole = std::min(before_service, more - turn + 1);
        if (whole > 0) {
            speaker_.repeat_turns(changes, start, period, whole);
            advance(start + whole * period - now_);
            port_accesses_ += accesses * whole;
            turn += whole;
            continue;
        }
        for (const SpeakerChange& c : changes) {
            advance(start + c.at_clocks - now_);
            speaker_.repeat_change(now_, c.high);
        }
        advance(start + period - now_);
        port_accesses_ += accesses;
        ++turn;
    }
    speaker_.sync(now_);
    return true;
}

std::uint16_t Pc::read_bios_word(std::uint16_t segment, std::uint16_t offset) const
{
    if (segment == Crtc::BIOS_DATA_SEGMENT && offset == Crtc::BASE_PORT_OFFSET) return CRTC_BASE;
    return 0;
}

void Pc::teletype(std::uint8_t ch, std::uint8_t page, std::uint8_t color)
{
    (void)page;
    (void)color;
    if (ch != 7) return;  // the program writes only the bell through the teletype
    // The BIOS bell: channel 2 as a square wave at divisor 1331 for about half a second.
    out(PORT_TIMER_CONTROL, TimerControl::SQUARE_WAVE_2);
    out(PORT_TIMER2, 1331 & 0xFF);
    out(PORT_TIMER2, 1331 >> 8);
    const std::uint8_t saved = in(PORT_SYSTEM_CONTROL);
    out(PORT_SYSTEM_CONTROL,
        static_cast<std::uint8_t>(saved | SystemControl::TIMER2_GATE | SystemControl::SPEAKER_DATA));
    advance(TIMER_HZ / 2);
    out(PORT_SYSTEM_CONTROL, saved);
}

bool Pc::may_ask_host()
{
    if (polled_once_ && host_.key_poll_clocks && now_ - last_key_poll_ < host_.key_poll_clocks) return false;
    polled_once_ = true;
    last_key_poll_ = now_;
    return true;
}

void Pc::take_host_keys()
{
    if (!interrupts_) return;
    serve_keyboard_interrupt();
    // Without a turn of its own, the call still asks when a service's turn asked only for typed keys.
    if (!may_ask_host() && !poll_owed_) return;
    poll_owed_ = false;
    while (const auto key = host_.keys.typed(now_)) key_typed(*key);
    while (key_buffer_.size() < BIOS_KEY_BUFFER) {
        const auto key = host_.keys.poll(now_);
        if (!key) return;
        key_buffer_.push_back(*key);
    }
}

void Pc::take_typed_keys()
{
    serve_keyboard_interrupt();
    if (!may_ask_host()) return;
    while (const auto key = host_.keys.typed(now_)) key_typed(*key);
    poll_owed_ = true;
}

void Pc::key_typed(KeyEvent key)
{
    if (key.ch == CTRL_C) {  // as DOS does on seeing Ctrl-C: what was typed ahead is thrown away
        key_buffer_.clear();
        held_keys_.clear();
    }
    if (key_buffer_.size() + held_keys_.size() >= BIOS_KEY_BUFFER) return;  // no room: lost
    if (interrupts_) {
        serve_keyboard_interrupt();
        key_buffer_.push_back(key);
    } else {
        held_keys_.push_back(key);
    }
}

void Pc::serve_keyboard_interrupt()
{
    if (!interrupts_) return;
    key_buffer_.insert(key_buffer_.end(), held_keys_.begin(), held_keys_.end());
    held_keys_.clear();
}

void Pc::linger_for_sound()
{
    if (!host_.audio.paced_by_device()) return;
    const std::uint64_t until = now_ + LINGER_CLOCKS;
    while (key_buffer_.empty() && now_ < until) {
        advance(SERVICE_CLOCKS);
        take_host_keys();
    }
}

KeyEvent Pc::keyboard_read()
{
    take_host_keys();
    if (key_buffer_.empty() && interrupts_) linger_for_sound();
    while (key_buffer_.empty()) {
        flush_screen();
        speaker_.sync(now_);
        host_.audio.render_to(now_);
        host_.audio.waiting(now_);
        const auto key = host_.keys.wait(now_);
        if (!key) {
            end_if_stop_requested();
            throw RunEnded(RunEnded::Why::NoMoreKeys, 0, "no more keys");
        }
        // The speaker is silent while we wait: virtual time jumps to the key's arrival.
        std::uint64_t arrival = std::max(now_, key->at_clocks);
        arrival = std::max(arrival, host_.pacer.resync(arrival));
        if (arrival > now_) {
            speaker_.sync(arrival);
            now_ = arrival;
            next_service_ = now_ + host_.service_clocks;
        }
        key_buffer_.push_back(key->key);
        if (interrupts_) take_host_keys();
    }
    const KeyEvent key = key_buffer_.front();
    key_buffer_.pop_front();
    return key;
}

std::optional<KeyEvent> Pc::keyboard_status()
{
    take_host_keys();
    advance(KEY_STATUS_CLOCKS);
    if (key_buffer_.empty()) {
        if (host_.keys.exhausted(now_)) throw RunEnded(RunEnded::Why::NoMoreKeys, 0, "no more keys");
        return std::nullopt;
    }
    return key_buffer_.front();
}

void Pc::release_time_slice()
{
    take_host_keys();
    if (!key_buffer_.empty()) return;
    if (host_.keys.ends_when_program_waits()) throw RunEnded(RunEnded::Why::NoMoreKeys, 0, "no more keys");
    if (held_keys_.empty()) host_.keys.program_idle(now_);
}

void Pc::set_reading_text(bool reading)
{
    if (reading == reading_text_) return;
    reading_text_ = reading;
    host_.keys.program_reads_text(reading);
}

void Pc::flush_screen()
{
    if (!host_.display || !video_.needs_present()) return;
    host_.display->present(video_.view());
    video_.mark_presented();
    last_present_ = now_;
}

void Pc::finish()
{
    speaker_.sync(now_);
    flush_screen();
    host_.audio.finish(now_);
}

}  // namespace platform
