// nn_team.cpp - the team of threads of nn_team.h.
#include "nn_team.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// A short wait inside a spin: lets the other hardware thread of the core
// run and saves power.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins before a thread of the team parks: long enough to span the gap
// between two jobs of a training run (a tolerance test's forward pass and
// the training pass after it) many times over, short enough that a team
// left waiting (during a progress callback) soon stops taking a CPU.
constexpr uint32_t kSpinsBeforeParking = 1u << 15;
// Spins of the caller waiting for the members, before it starts to yield
// its CPU: with more threads than free CPUs, a member can only finish once
// it gets one.
constexpr uint32_t kSpinsBeforeYielding = 1u << 12;

} // namespace

struct NNTeam::State {
    uint32_t members = 1;
    std::thread threads[kMaxMembers];
    // The job in flight; written before the generation moves on.
    Job job = nullptr;
    void *context = nullptr;
    bool stopping = false;
    // 32 bits, lock-free on every processor we build for; members only ask
    // whether it moved, so its wrapping around does no harm.
    alignas(64) std::atomic<uint32_t> generation{0};
    alignas(64) std::atomic<uint32_t> finished{0};
    alignas(64) std::atomic<uint32_t> parked{0};
    // How many meetings each member has reached, each in a line of its own:
    // equal for all between jobs. 32 bits that may wrap around: a member has
    // reached the meeting `mine` when its count less mine is not negative.
    struct alignas(64) Mark {
        std::atomic<uint32_t> count{0};
    };
    Mark marks[kMaxMembers];
    std::mutex lock;
    std::condition_variable wake;

    void serve(uint32_t member);
};

NNTeam::NNTeam() : m_state(new (std::nothrow) State) {}

uint32_t NNTeam::members() const { return m_state ? m_state->members : 1; }

uint32_t NNTeam::start(uint32_t members)
{
    State *s = m_state;
    if (!s || s->members > 1 || members <= 1)
        return this->members();
    if (members > kMaxMembers)
        members = kMaxMembers;
    for (uint32_t m = 1; m < members; ++m) {
        try {
            s->threads[m] = std::thread(&State::serve, s, m);
        } catch (const std::system_error &) {
            break;
        }
        s->members = m + 1;
    }
    return s->members;
}

NNTeam::~NNTeam()
{
    State *s = m_state;
    if (!s)
        return;
    if (s->members > 1) {
        {
            std::lock_guard<std::mutex> hold(s->lock);
            s->stopping = true;
            s->generation.fetch_add(1, std::memory_order_seq_cst);
        }
        s->wake.notify_all();
        for (uint32_t m = 1; m < s->members; ++m)
            s->threads[m].join();
    }
    delete s;
}

void NNTeam::run(Job job, void *context)
{
    State *s = m_state;
    if (!s || s->members <= 1) {
        job(context, 0);
        return;
    }
    s->job = job;
    s->context = context;
    s->finished.store(0, std::memory_order_relaxed);
    // The store of the generation and the load of the parked count here, and
    // a member's store of that count and its load of the generation, are
    // sequentially consistent: at least one side sees the other's store, so
    // no member sleeps through a job.
    s->generation.fetch_add(1, std::memory_order_seq_cst);
    if (s->parked.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> hold(s->lock);
        s->wake.notify_all();
    }
    job(context, 0);
    const uint32_t others = s->members - 1;
    for (uint32_t spins = 0; s->finished.load(std::memory_order_acquire) != others; ++spins) {
        if (spins < kSpinsBeforeYielding)
            relax();
        else
            std::this_thread::yield();
    }
}

void NNTeam::meet(uint32_t member)
{
    State *s = m_state;
    if (!s || s->members <= 1)
        return;
    std::atomic<uint32_t> &count = s->marks[member].count;
    const uint32_t mine = count.load(std::memory_order_relaxed) + 1;
    count.store(mine, std::memory_order_release);
    for (uint32_t m = 0; m < s->members; ++m) {
        if (m == member)
            continue;
        const std::atomic<uint32_t> &other = s->marks[m].count;
        for (uint32_t spins = 0; int32_t(other.load(std::memory_order_acquire) - mine) < 0; ++spins) {
            if (spins < kSpinsBeforeYielding)
                relax();
            else
                std::this_thread::yield();
        }
    }
}

void NNTeam::State::serve(uint32_t member)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t now;
        uint32_t spins = 0;
        while ((now = generation.load(std::memory_order_acquire)) == seen) {
            if (++spins < kSpinsBeforeParking) {
                relax();
                continue;
            }
            std::unique_lock<std::mutex> hold(lock);
            parked.fetch_add(1, std::memory_order_seq_cst);
            wake.wait(hold, [&] { return generation.load(std::memory_order_seq_cst) != seen; });
            parked.fetch_sub(1, std::memory_order_relaxed);
            spins = 0;
        }
        seen = now;
        if (stopping)
            return;
        job(context, member);
        finished.fetch_add(1, std::memory_order_release);
    }
}
