#pragma once
// Batches of work handed from one thread to a thread of their own, which does them in order: at
// most a few wait, the one who hands over waits for room, and the containers come back emptied
// (their room kept) for the next batch.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace host {

template <typename Batch>
class Handoff {
public:
    explicit Handoff(std::function<void(Batch&)> work) : work_(std::move(work)) {}
    ~Handoff() { finish(); }
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Takes `batch` and leaves it empty (with the room of one done before).
    void push(Batch& batch)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.size() < MAX_WAITING; });
        waiting_.push_back(std::move(batch));
        batch.clear();
        if (!spare_.empty()) {
            batch = std::move(spare_.back());
            spare_.pop_back();
        }
        changed_.notify_all();
    }
    // Every batch pushed is done when this returns; later pushes are not allowed.
    void finish()
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr std::size_t MAX_WAITING = 3;

    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || closing_; });
            if (waiting_.empty()) return;
            Batch batch = std::move(waiting_.front());
            waiting_.pop_front();
            changed_.notify_all();
            lock.unlock();
            work_(batch);
            batch.clear();
            lock.lock();
            spare_.push_back(std::move(batch));
        }
    }

    std::function<void(Batch&)> work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;
    bool closing_ = false;
    std::thread thread_{[this] { run(); }};  // last, so that it starts with the rest in place
};

}  // namespace host
