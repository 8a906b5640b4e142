#pragma once
// An output file written beside its name and renamed onto it once whole, so that a command that
// fails leaves no file behind, partial or empty, and never harms an older file of that name.
#include <string>

namespace app {

class OutputFile {
public:
    // Creates the file beside `path` (in its directory, hidden); see ok() and error().
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the file beside unless commit() succeeded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& temp_path() const { return temp_; }
    // Flushes the file to disk and gives it its name; false with error() set otherwise.
    bool commit();

private:
    std::string path_;
    std::string temp_;
    std::string error_;
    bool committed_ = false;
};

}  // namespace app
