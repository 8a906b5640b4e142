/*
 * Wires the program to the given keys, drives and pacer, with the note recorder standing in front
 * of the audio sink, and reads the message line back from the emulated screen.
 */
#include "engine/headless.h"

namespace engine {

// host_files_ and recorder_ are declared before run_, so both are constructed by the time run_ is
// handed them.
HeadlessRun::HeadlessRun(platform::KeySource& keys, platform::AudioSink* audio, platform::Drives& drives,
                         platform::Pacer& pacer, platform::FileSystem* files)
    : recorder_(audio),
      run_(platform::HostPorts{.keys = keys,
                               .audio = recorder_,
                               .pacer = pacer,
                               .drives = drives,
                               .files = files ? *files : host_files_,
                               .service_clocks = audio ? HEADLESS_SERVICE_CLOCKS : SOUNDLESS_SERVICE_CLOCKS})
{}

std::string HeadlessRun::message() const
{
    std::string text;
    // The messages stand at the left of row 11, before the roll window's frame.
    constexpr int MESSAGE_COLUMNS = 16;
    for (int column = 0; column < MESSAGE_COLUMNS; ++column)
        text += static_cast<char>(run_.pc().video().cell(11, column).ch);
    const auto first = text.find_first_not_of(' ');
    // A blank line must leave here, because substr would throw on npos.
    if (first == std::string::npos) return {};
    // For " Invalid Key " the first and last letters are at 1 and 11, giving a length of 11.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace engine
