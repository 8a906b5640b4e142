/*
 * Runs a command's work once for each roll on several threads and folds the statuses into one.
 * run_into_folder first refuses what cannot be made, then gives each roll its output path and
 * hands over to run_batch, which is run_batch_in_order with the text ignored. The workers share a
 * counter of the next roll and, under one mutex, the status and a slot for each finished text. The
 * calling thread empties those slots in order, then joins the workers.
 */
#include "app/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "app/commands/command.h"
#include "app/standard_output.h"

namespace app {
namespace {

int worse(int a, int b)
{
    // 2 outranks everything, and any other nonzero status counts as 1: worse(1, 2) is 2, worse(0,
    // 3) is 1.
    if (a == 2 || b == 2) return 2;
    return std::max(a, b) != 0 ? 1 : 0;
}

}  // namespace

int machine_jobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

bool is_output_folder(const std::string& out)
{
    // The slash settles it without a look at the disk, so a folder that does not exist passes
    // here; run_into_folder looks for it afterwards.
    if (!out.empty() && out.back() == '/') return true;
    struct stat st = {};
    return !out.empty() && out != "-" && ::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string output_in(const std::string& folder, const std::string& roll, const std::string& extension)
{
    const auto slash = roll.find_last_of('/');
    std::string name = slash == std::string::npos ? roll : roll.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // A dot in first place is part of the name: "a.b.rol" becomes "a.b", but ".rol" stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name + extension;
}

std::string batch_problem(const std::vector<std::string>& rolls, const std::vector<std::string>& outputs)
{
    if (rolls.size() > 1 && std::find(rolls.begin(), rolls.end(), "-") != rolls.end())
        return "- (standard input) is one roll alone, not one of several";
    std::map<std::string, std::size_t> seen;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        // emplace leaves an existing entry alone, so at->second is the first roll that took this
        // output. With `outputs` empty only the check for standard input applies.
        const auto [at, fresh] = seen.emplace(outputs[i], i);
        if (!fresh) return rolls[at->second] + " and " + rolls[i] + " would both be written to " + outputs[i];
    }
    return {};
}

int run_batch(std::size_t count, int jobs, const std::function<int(std::size_t)>& work)
{
    return run_batch_in_order(count, jobs, [&](std::size_t i, std::string&) { return work(i); });
}

int run_batch_in_order(std::size_t count, int jobs, const std::function<int(std::size_t, std::string&)>& work)
{
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::optional<std::string>> texts(count);
    int status = 0;
    const auto worker = [&] {
        // fetch_add hands out each index once, whichever worker asks. The work itself runs outside
        // the lock.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            std::string text;
            const int one = work(i, text);
            const std::lock_guard<std::mutex> hold(lock);
            status = worse(status, one);
            // The slot is filled even when the text is empty, as after a failure; otherwise the
            // writer would wait for it forever.
            texts[i] = std::move(text);
            done.notify_one();
        }
    };
    std::vector<std::thread> threads;
    // Never more threads than rolls: 8 jobs for 3 rolls start 3. A count of 0 starts none and
    // returns 0.
    const auto workers = std::min(static_cast<std::size_t>(std::clamp(jobs, 1, 1024)), count);
    for (std::size_t t = 0; t < workers; ++t) threads.emplace_back(worker);
    // This thread writes the texts out in order.
    for (std::size_t written = 0; written < count; ++written) {
        std::string text;
        {
            std::unique_lock<std::mutex> hold(lock);
            // The notification may be for a later roll, or have come before the wait, so the slot
            // itself is tested.
            done.wait(hold, [&] { return texts[written].has_value(); });
            text = std::move(*texts[written]);
            texts[written].reset();
        }
        write_standard_output(text);
    }
    for (std::thread& t : threads) t.join();
    return status;
}

int run_into_folder(const std::vector<std::string>& rolls, const std::string& out, const std::string& extension,
                    int jobs, const std::function<std::string(const std::string&)>& beside,
                    const std::function<int(std::size_t, const std::string&)>& one)
{
    if (out == "-") return usage_error("-o -: standard output takes one roll alone");
    if (!out.empty() && !is_output_folder(out))
        return usage_error("-o " + out + ": several rolls go into a folder (-o FOLDER/)");
    if (!out.empty()) {
        if (rolls.size() == 1 && rolls.front() == "-")
            return usage_error("-o " + out +
                               ": a roll from standard input has no name to take there (-o OUT names its file)");
        struct stat st = {};
        // Catches a missing folder that was accepted for its final slash, with status 1 rather
        // than a usage error.
        if (::stat(out.c_str(), &st) != 0) return fail(out, std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) return fail(out, std::strerror(ENOTDIR));
    }
    std::vector<std::string> outputs;
    for (const std::string& roll : rolls)
        outputs.push_back(out.empty() ? beside(roll) : output_in(out, roll, extension));
    if (const std::string problem = batch_problem(rolls, outputs); !problem.empty()) return usage_error(problem);
    return run_batch(rolls.size(), jobs ? jobs : machine_jobs(), [&](std::size_t i) { return one(i, outputs[i]); });
}

}  // namespace app
