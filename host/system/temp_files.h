#pragma once
// The files written beside the file they are to replace (a save of the instrument, a command's
// output): ".velmaro-save-PID-N" in the same directory, locked by the process that writes it
// from the moment it has a name for as long as that process holds it open, removed by a crash
// or a stopping signal, and found stale by whoever next writes into that directory once no
// process holds its lock (a kill -9, a power cut, a zombie: none of them holds a lock).
#include <string>

namespace host {

// A new empty file in `dir` (readable and writable, the mode of any new file), locked and
// guarded; its descriptor, which holds the lock until it is closed, and its path in
// `temp_path`; or -1 with errno set. The stale temporary files of `dir` are removed first.
int create_temp_file(const std::string& dir, std::string& temp_path);

// Removes the temporary files of `dir` that no process holds locked; only this user's regular
// files of that name, never a link or another's file.
void remove_stale_temp_files(const std::string& dir);

// `temp_path` renamed over `target_path` (and no longer guarded); false with errno set.
bool rename_into_place(const std::string& temp_path, const std::string& target_path);

// TMPDIR, or /tmp.
std::string temporary_directory();
// The directory of `path` ("." for a bare name).
std::string directory_of(const std::string& path);

// A test's fixed point in the life of a temporary file: the process stops itself (SIGSTOP)
// there when VELMARO_TEST_STOP_AT names it ("temp-created", "temp-whole", "renamed"), so that
// a test can kill it exactly there.
void test_stop_point(const char* name);

}  // namespace host
