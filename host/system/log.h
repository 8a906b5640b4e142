#pragma once
// While the screen is up, standard error goes to a log file: libraries write to it (the sound
// library does when there is no sound card) and would scribble over the screen.
#include <filesystem>

namespace host {

// $XDG_STATE_HOME/velmaro/velmaro.log, else ~/.local/state/velmaro/velmaro.log; empty when
// neither variable gives an absolute directory. The arguments are the variables' values or null.
std::filesystem::path log_file_path(const char* xdg_state_home, const char* home);

// Points file descriptor 2 at the log (at /dev/null when the log cannot be opened) and back
// again when destroyed.
class StderrToLog {
public:
    StderrToLog();
    ~StderrToLog();
    StderrToLog(const StderrToLog&) = delete;
    StderrToLog& operator=(const StderrToLog&) = delete;

private:
    int saved_stderr_ = -1;
};

}  // namespace host
