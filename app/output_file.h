#pragma once
// An output file written beside its name and renamed onto it once whole, so that a command that
// fails leaves no file behind, partial or empty, and never harms an older file of that name;
// one that is killed leaves a temporary file that the next command writing there removes
// (host/system/temp_files.h). "-" is standard output: the file is made whole in the temporary
// directory, then copied out.
#include <cstdint>
#include <span>
#include <string>

namespace app {

// The name that errors give to an output: "standard output" for "-", else the path.
std::string output_name(const std::string& path);

class OutputFile {
public:
    // Creates the file beside `path` (in its directory, hidden); see ok() and error().
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the file beside unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Where the writer writes the file, by name.
    const std::string& temp_path() const { return temp_; }
    // Flushes the file to disk and gives it its name (or copies it to standard output); false
    // with error() set otherwise.
    bool commit();

private:
    bool copy_to_standard_output();

    std::string path_;
    std::string temp_;
    std::string error_;
    int fd_ = -1;  // open for as long as the file is ours: its lock marks it as being written
    bool committed_ = false;
};

// `bytes` as the whole file at `path`, through an OutputFile; false with `error` set otherwise.
bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace app
