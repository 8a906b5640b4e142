#pragma once
// Standard output for the commands: what they write there, and its failure (a full disk, a
// reader gone away) told once, in one line, when the command ends.
#include <cstddef>
#include <string>

namespace app {

// The name that errors give to "-" as an output.
inline constexpr const char* STANDARD_OUTPUT = "standard output";

// Buffered; a failure is remembered for finish_standard_output.
void write_standard_output(const char* data, std::size_t size);
void write_standard_output(const std::string& text);
// Everything written so far handed to the system; false after any failure.
bool flush_standard_output();
// The status of a command that has written to standard output: `status`, or 1 with the line
// "velmaro: standard output: CAUSE" when the output did not all go out (only the first
// failure is told: a command that has already failed keeps its status and its line).
int finish_standard_output(int status);

// Standard output as the place of a binary file ("-o -"): empty when it can take one, else why
// not (closed, or a terminal: a usage error). `what` and `examples` are for the terminal's
// case: "the sound", "-o - | aplay, -o - > x.wav".
std::string check_binary_standard_output(const std::string& what, const std::string& examples);
// The cause of the first failed write, in words (empty while there has been none).
std::string standard_output_error();

}  // namespace app
