#pragma once
// Many rolls through one command at once: each on a thread of its own, so many at a time (the
// machine's cores unless --jobs says), every failure its own line, the status the worst of them.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace app {

// The machine's cores (at least one).
int machine_jobs();

// Whether OUT names a folder for the outputs: it ends with '/', or is a folder already.
bool is_output_folder(const std::string& out);
// The output in FOLDER for ROLL: FOLDER/NAME.EXTENSION, NAME being ROLL's file name without its
// extension ("songs/a.rol" into "out/" with ".wav": "out/a.wav").
std::string output_in(const std::string& folder, const std::string& roll, const std::string& extension);
// Why these rolls cannot go to these outputs at once (standard input among several, two rolls to
// one output), or empty.
std::string batch_problem(const std::vector<std::string>& rolls, const std::vector<std::string>& outputs);

// Runs work(i) for every i below `count` on up to `jobs` threads at once; each prints its own
// failure, in one line, and returns its status. The status of them all: 0 when every one is 0,
// else 2 when any is a usage error, else 1.
int run_batch(std::size_t count, int jobs, const std::function<int(std::size_t)>& work);
// The same for work that makes text: each one's text written to standard output in the order of
// the rolls, as soon as those before it are out.
int run_batch_in_order(std::size_t count, int jobs, const std::function<int(std::size_t, std::string&)>& work);

// Several rolls, or one into a folder, each into its own file: FOLDER/NAME.EXTENSION with
// OUT a folder, beside(ROLL) with OUT empty (where the command has a default). Refused before
// anything is written, in one line, when they cannot all be made: OUT a file or standard output,
// standard input among them or into a folder, two rolls to one output (status 2), the folder not
// there (status 1). Else one(i, output) for each, as run_batch.
int run_into_folder(const std::vector<std::string>& rolls, const std::string& out, const std::string& extension,
                    int jobs, const std::function<std::string(const std::string&)>& beside,
                    const std::function<int(std::size_t, const std::string&)>& one);

}  // namespace app
