// Work that threads do side by side and one thread takes in order: the results of items
// 0, 1, 2, ... are produced on a pool of threads and consumed on the calling thread in that
// order, with at most `slots` results made and not yet taken, which bounds the memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The threads that packing work runs on: every core, up to eight, or as many as the
// environment's SXE_PACK_THREADS says (1 to kMaxPackingThreads; throws PackError for another
// value).
constexpr size_t kMaxPackingThreads = 64;
size_t PackingThreads();

// Calls produce(k, &result) for each k below count on `threads` threads and consume(k, &result)
// on this thread for k = 0, 1, ... as each is ready; a result's store is reused once consumed.
// The first exception thrown by either ends the work and is thrown here once every thread has
// stopped.
template <typename Result, typename Produce, typename Consume>
void RunInOrder(size_t count, size_t threads, size_t slots, Produce produce, Consume consume) {
    if (count == 0)
        return;
    std::vector<Result> results(slots);
    std::vector<char> ready(slots, 0);
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, taken = 0;
    bool failed = false;
    std::exception_ptr failure;

    auto fail = [&](std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failed)
            failure = e;
        failed = true;
        changed.notify_all();
    };
    auto work = [&]() {
        for (;;) {
            size_t k;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return failed || next >= count || next < taken + slots; });
                if (failed || next >= count)
                    return;
                k = next++;
            }
            try {
                produce(k, &results[k % slots]);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            std::lock_guard<std::mutex> lock(mutex);
            ready[k % slots] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back(work);
    try {
        for (size_t k = 0; k < count; ++k) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return failed || ready[k % slots]; });
                if (failed)
                    break;
            }
            consume(k, &results[k % slots]);
            std::lock_guard<std::mutex> lock(mutex);
            ready[k % slots] = 0;
            ++taken;
            changed.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}
