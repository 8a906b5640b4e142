/*
 * Turns the text of an audio choice into an open sink by way of one constant table, and builds the
 * lists and help shown to the user from the same rows. Checking and opening both go through
 * find(), so they accept the same choices and differ only in how they word a refusal. The
 * rendering methods at the end serve sinks that pass on finished samples: render_to() skips calls
 * until its step has passed, and finish() renders the rest before close().
 */
#include "host/audio/sinks.h"

#include <array>

namespace host {

// Each sink's open function, in the sink's own file.
// device_sink.cpp: or silence, with a notice
OpenedAudio open_device_sink(const std::string& path, const AudioRequest& request);
OpenedAudio open_none_sink(const std::string& path, const AudioRequest& request);  // none_sink.cpp
OpenedAudio open_file_sink(const std::string& path, const AudioRequest& request);  // file_sink.cpp

namespace {

// clang-format off
constexpr std::array SINKS = {
    AudioSinkRow{.name = "auto",
                 .open = open_device_sink,
                 .help = "the default audio device, or silence when there is none"},
    AudioSinkRow{.name = "none", .open = open_none_sink, .help = "no sound"},
    AudioSinkRow{.name = "wav",
                 .takes_path = true,
                 .example_path = "session.wav",
                 .open = open_file_sink,
                 .help = "the sound into FILE (WAV, or any format libsndfile writes, by FILE's extension)"},
};
// clang-format on

std::string label(const AudioSinkRow& row) { return std::string(row.name) + (row.takes_path ? ":FILE" : ""); }

// "auto, none or wav:FILE"
std::string choice_list()
{
    std::string list;
    for (std::size_t i = 0; i < SINKS.size(); ++i) {
        if (i > 0) list += i + 1 == SINKS.size() ? " or " : ", ";
        list += label(SINKS[i]);
    }
    return list;
}

// The row that `choice` names, and the path it carries (empty for a sink that takes none).
const AudioSinkRow* find(const std::string& choice, std::string* path)
{
    // "wav" without its colon and "none:x" both match no row; "wav:" does match, with an empty
    // path, which the callers must refuse themselves.
    for (const AudioSinkRow& row : SINKS) {
        if (!row.takes_path && choice == row.name) return &row;
        const std::string prefix = std::string(row.name) + ":";
        if (row.takes_path && choice.starts_with(prefix)) {
            *path = choice.substr(prefix.size());
            return &row;
        }
    }
    return nullptr;
}

std::string missing_path(const AudioSinkRow& row)
{
    return "needs a file name, as in " + std::string(row.name) + ":" + std::string(row.example_path);
}

}  // namespace

std::span<const AudioSinkRow> audio_sinks() { return SINKS; }

std::string audio_choice_labels(std::string_view separator)
{
    std::string labels;
    for (const AudioSinkRow& row : SINKS) {
        if (!labels.empty()) labels += separator;
        labels += label(row);
    }
    return labels;
}

std::string audio_choices_help()
{
    std::string help;
    for (const AudioSinkRow& row : SINKS) {
        if (!help.empty()) help += "; ";
        help += label(row) + ": " + std::string(row.help);
    }
    return help;
}

std::string check_audio_choice(const std::string& choice)
{
    std::string path;
    const AudioSinkRow* row = find(choice, &path);
    if (!row) return "'" + choice + "' is not " + choice_list();
    // Appended, not "'" + ...: GCC 12 takes that for an overlapping copy (-Wrestrict).
    if (row->takes_path && path.empty()) return std::string("'").append(row->name).append(":' ") + missing_path(*row);
    return {};
}

OpenedAudio open_audio(const std::string& choice, const AudioRequest& request)
{
    std::string path;
    const AudioSinkRow* row = find(choice, &path);
    // The choice is the user's own text and may hold line breaks, hence one_line(); the
    // missing-path message below needs none, as it is built from the table alone.
    if (!row)
        return {.error = one_line("unknown audio choice '" + choice + "' (use " + choice_list() + ")"), .usage = true};
    if (row->takes_path && path.empty())
        return {.error = "--audio " + std::string(row->name) + ": " + missing_path(*row), .usage = true};
    return row->open(path, request);
}

std::string one_line(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

void RenderedSink::render_to(std::uint64_t clocks)
{
    // With a step of 100, a call at 250 renders and sets 350: one at 300 returns here, one at 350
    // renders. The default step of 0 lets every call through as long as the clocks never go back.
    if (clocks < next_render_clocks_) return;
    next_render_clocks_ = clocks + render_every_clocks_;
    chunk_.clear();
    renderer_.render_to(clocks, chunk_);
    if (!chunk_.empty()) deliver(chunk_.data(), chunk_.size());
}

void RenderedSink::finish(std::uint64_t clocks)
{
    // Once the renderer is finished, a further call neither delivers nor closes again. There is no
    // step check here, so what a skipped render_to() left is still rendered.
    if (renderer_.finished()) return;
    chunk_.clear();
    renderer_.finish(clocks, chunk_);
    if (!chunk_.empty()) deliver(chunk_.data(), chunk_.size());
    close();
}

}  // namespace host
