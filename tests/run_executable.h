#pragma once
// The real velmaro executable run as a script runs it: chosen standard input and output, its
// standard error and exit status kept.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace velmaro::test {

struct ExecutableRun {
    int status = -1;  // the exit status, or 128 + N after signal N
    std::string out;  // standard output, when it was not given
    std::string err;
};

// Standard input from the file `input`; standard output into `output_fd` when it is given,
// else kept. (Under the leak checker, its list of suppressions stays out of standard error.)
inline ExecutableRun run_executable(const std::vector<std::string>& args, const std::string& input = "/dev/null",
                                    int output_fd = -1)
{
    TempDir dir;
    const std::string out_file = dir.file("out"), err_file = dir.file("err");
    std::vector<std::string> words = {VELMARO_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::string lsan_options = std::string("LSAN_OPTIONS=") + (lsan ? lsan : "") + ":print_suppressions=0";
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LSAN_OPTIONS=", 0) != 0) envp.push_back(*e);
    envp.push_back(lsan_options.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    if (output_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ExecutableRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (output_fd < 0) run.out = slurp(out_file);
    run.err = slurp(err_file);
    return run;
}

// A shell command's status, its standard output and error together in `out` (standard input
// empty).
inline int run_shell(const std::string& command, std::string* out = nullptr)
{
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return -1;
    char buffer[1 << 14];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (out) out->append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmaro::test
