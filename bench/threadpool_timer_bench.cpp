// Thread pool timers and registered waits beside what a Linux user would write:
// one-shot lateness (p50, p99) and periodic drift beside a timerfd read by an
// epoll thread that hands off to a worker, and beside a std::condition_variable
// timer thread; registered-wait dispatch (SetEvent to callback start) beside an
// eventfd in epoll handing off to a worker, with a thread blocked in
// WaitForSingleObject as the floor; and the timer thread's wake-ups for 1,000
// timers 1 ms apart with windows of 0 and 50 ms.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/runtime.h"
#include "bench/std_thread_pool.h"
#include "sync/sync.h"
#include "threadpool/threadpool.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The one worker thread the Linux peers hand their callbacks to.
class worker : public velmora::bench::std_pool {
public:
    worker() : std_pool(1) {}
};

// Samples in microseconds, reported as p50 and p99 counters.
void report(benchmark::State& state, std::vector<double> samples, const char* prefix = "") {
    // Works on its own copy, so sorting leaves the caller's order alone. It needs at least one
    // sample: the index arithmetic and front() have no answer for an empty vector.
    std::sort(samples.begin(), samples.end());
    // Nearest rank without interpolation: with 20 samples, q = 0.5 picks index 10 and q = 0.99
    // gives 19.8, cut to 19, so p99 is then simply the largest sample. The min() keeps the index
    // in range for q near 1.
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, std::size_t(q * double(samples.size())))]; };
    // The prefix keeps two reports on the same state apart; with equal prefixes the second would
    // overwrite the first one's counters.
    state.counters[std::string(prefix) + "p50_us"] = at(0.5);
    state.counters[std::string(prefix) + "p99_us"] = at(0.99);
    state.counters[std::string(prefix) + "min_us"] = samples.front();
}

double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// --- one-shot lateness ----------------------------------------------------------

int shots_for(std::chrono::milliseconds due) { return due >= 100ms ? 20 : due >= 10ms ? 100 : 300; }

// Carries one callback's start time to the measuring thread. Zero means "not started yet", so it
// has to be reset before each arming or signal.
struct shot {
    std::atomic<clock_type::rep> started{0};
};
// The clock is read in the callback itself, so the sample holds the true start and not the moment
// the measuring thread notices it.
void mark(shot* s) { s->started.store(clock_type::now().time_since_epoch().count(), std::memory_order_release); }
// Polls until mark() has stored a time. The 50 us sleep delays only the return, not the value, so
// it adds nothing to the samples. There is no timeout: a callback that does not come leaves the
// caller here.
clock_type::time_point wait_started(const shot& s) {
    clock_type::rep v;
    while ((v = s.started.load(std::memory_order_acquire)) == 0) std::this_thread::sleep_for(50us);
    return clock_type::time_point(clock_type::duration(v));
}

void CALLBACK shot_timer(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) { mark(static_cast<shot*>(context)); }

void velmora_one_shot(benchmark::State& state) {
    const auto due = std::chrono::milliseconds(state.range(0));
    std::vector<double> lateness;
    shot s;
    PTP_TIMER timer = CreateThreadpoolTimer(shot_timer, &s, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < shots_for(due); ++i) {
            // Reset before arming; after it, a quick callback's time could be wiped and the wait
            // would not end.
            s.started = 0;
            // A negative due time is relative, in units of 100 ns, of which 1 ms has 10,000: 10 ms
            // becomes -100,000.
            const LONGLONG relative = -LONGLONG(due.count()) * 10000;
            FILETIME f;
            std::memcpy(&f, &relative, sizeof f);
            // Taken before the timer is set, so the cost of the setting call counts as lateness.
            const auto set_at = clock_type::now();
            SetThreadpoolTimer(timer, &f, 0, 0);
            lateness.push_back(micros(wait_started(s) - (set_at + due)));
        }
    }
    // mark() releases the measuring thread before the callback has returned, so the last one may
    // still be running. FALSE lets it finish rather than cancelling it, and only then is the timer
    // closed.
    WaitForThreadpoolTimerCallbacks(timer, FALSE);
    CloseThreadpoolTimer(timer);
    report(state, lateness);
}

// A timerfd read by an epoll thread, which hands the callback to a worker.
void timerfd_one_shot(benchmark::State& state) {
    const auto due = std::chrono::milliseconds(state.range(0));
    std::vector<double> lateness;
    shot s;
    worker w;
    const int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    // The poller sleeps without a timeout, so it needs a second descriptor in the epoll set to be
    // woken for shutdown; data.fd tells the two apart.
    const int stop = eventfd(0, EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = tfd;
    epoll_ctl(ep, EPOLL_CTL_ADD, tfd, &ev);
    ev.data.fd = stop;
    epoll_ctl(ep, EPOLL_CTL_ADD, stop, &ev);
    std::thread poller([&] {
        for (;;) {
            epoll_event got;
            if (epoll_wait(ep, &got, 1, -1) != 1) continue;
            if (got.data.fd == stop) return;
            std::uint64_t expirations;
            // The read also clears the timerfd's readiness. epoll is level-triggered here, so
            // without it epoll_wait would return at once again and again.
            if (read(tfd, &expirations, sizeof expirations) == sizeof expirations) w.submit([&] { mark(&s); });
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < shots_for(due); ++i) {
            s.started = 0;
            // it_interval stays zero, which makes this a single shot. The due time is split
            // because tv_nsec must stay below one second: 100 ms gives 0 s and 100,000,000 ns.
            itimerspec setting{};
            setting.it_value.tv_sec = due.count() / 1000;
            setting.it_value.tv_nsec = (due.count() % 1000) * 1000000;
            const auto set_at = clock_type::now();
            timerfd_settime(tfd, 0, &setting, nullptr);
            lateness.push_back(micros(wait_started(s) - (set_at + due)));
        }
    }
    const std::uint64_t one = 1;
    if (write(stop, &one, sizeof one) != sizeof one) std::abort();
    // Joined before the descriptors are closed, since the poller uses them until it sees stop.
    poller.join();
    close(tfd);
    close(ep);
    close(stop);
    report(state, lateness);
}

// A timer thread sleeping on a std::condition_variable until the next due time.
class cv_timer {
public:
    // The thread starts using the other members at once, so thread_ is declared last and they are
    // all initialized before it.
    cv_timer() : thread_([this] { run(); }) {}
    // Setting stop_ under the mutex keeps run() from missing the notification between its check
    // and its wait. A job that is not yet due is dropped.
    ~cv_timer() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }
    // Holds one job at a time: a second call before the due time replaces the first. The
    // notification makes run() leave its wait and look at the new due time.
    void set(clock_type::time_point at, std::function<void()> job) {
        {
            std::lock_guard lock(m_);
            at_ = at;
            job_ = std::move(job);
            armed_ = true;
        }
        cv_.notify_one();
    }

private:
    // Holds the mutex except while waiting, so at_, job_ and the flags are read consistently.
    void run() {
        std::unique_lock lock(m_);
        while (!stop_) {
            if (!armed_) {
                cv_.wait(lock);
                continue;
            }
            // A notification or spurious wake-up before the due time falls through to the loop,
            // which checks stop_ and waits again. The clock test covers a notification that
            // arrives when the time has already passed.
            if (cv_.wait_until(lock, at_) == std::cv_status::timeout || clock_type::now() >= at_) {
                armed_ = false;
                w_.submit(job_);
            }
        }
    }
    worker w_;
    std::mutex m_;
    std::condition_variable cv_;
    clock_type::time_point at_;
    std::function<void()> job_;
    bool armed_ = false;
    bool stop_ = false;
    std::thread thread_;
};

void condition_variable_one_shot(benchmark::State& state) {
    const auto due = std::chrono::milliseconds(state.range(0));
    std::vector<double> lateness;
    shot s;
    cv_timer timer;
    for (auto _ : state) {
        for (int i = 0; i < shots_for(due); ++i) {
            s.started = 0;
            const auto set_at = clock_type::now();
            timer.set(set_at + due, [&] { mark(&s); });
            lateness.push_back(micros(wait_started(s) - (set_at + due)));
        }
    }
    report(state, lateness);
}

// --- periodic drift -------------------------------------------------------------

// Lateness of each firing against the n-th due key, over 10 s; the first and the
// last tenth of the firings are reported apart, so growth with n shows.
struct firings {
    std::mutex m;
    std::vector<clock_type::time_point> at;
};
// Reads the firings without taking their mutex, so recording must be over before the call.
void drift_report(benchmark::State& state, const firings& f, clock_type::time_point first_due,
                  std::chrono::milliseconds period) {
    std::vector<double> head, tail;
    const std::size_t n = f.at.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Firing i is held against first_due + i * period, not against the firing before it: with
        // a 10 ms period, i = 3 is compared with first_due + 30 ms. Errors therefore add up, and a
        // skipped firing makes all later ones look one period later.
        const double late = micros(f.at[i] - (first_due + i * period));
        // With 1,000 firings the head is 0 to 99 and the tail 900 to 999. Fewer than 10 would
        // leave both empty, which report() cannot take.
        if (i < n / 10) head.push_back(late);
        if (i >= n - n / 10) tail.push_back(late);
    }
    state.counters["firings"] = double(n);
    report(state, head, "first_tenth_");
    report(state, tail, "last_tenth_");
}

void CALLBACK record_firing(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    auto* f = static_cast<firings*>(context);
    std::lock_guard lock(f->m);
    // The time is taken under the lock, so the entries stay in time order even when callbacks
    // overlap.
    f->at.push_back(clock_type::now());
}

void velmora_periodic(benchmark::State& state) {
    const auto period = std::chrono::milliseconds(state.range(0));
    firings f;
    // Holds the start of the latest iteration only, while f collects from all of them; the figures
    // rest on the single iteration set at registration.
    clock_type::time_point first_due;
    for (auto _ : state) {
        PTP_TIMER timer = CreateThreadpoolTimer(record_firing, &f, nullptr);
        const LONGLONG relative = -LONGLONG(period.count()) * 10000;
        FILETIME due;
        std::memcpy(&due, &relative, sizeof due);
        first_due = clock_type::now() + period;
        SetThreadpoolTimer(timer, &due, DWORD(period.count()), 0);
        std::this_thread::sleep_for(10s);
        // A null due time stops new callbacks from being queued; the wait then lets queued ones
        // finish, and only after that is the timer closed and f read.
        SetThreadpoolTimer(timer, nullptr, 0, 0);
        WaitForThreadpoolTimerCallbacks(timer, FALSE);
        CloseThreadpoolTimer(timer);
    }
    drift_report(state, f, first_due, period);
}

void timerfd_periodic(benchmark::State& state) {
    const auto period = std::chrono::milliseconds(state.range(0));
    firings f;
    clock_type::time_point first_due;
    for (auto _ : state) {
        worker w;
        const int tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
        std::atomic<bool> stop{false};
        itimerspec setting{};
        setting.it_value.tv_nsec = period.count() * 1000000;
        setting.it_interval = setting.it_value;
        // The whole period goes into tv_nsec, which must be under one second.
        if (period >= 1000ms) std::abort();
        first_due = clock_type::now() + period;
        timerfd_settime(tfd, 0, &setting, nullptr);
        std::thread reader([&] {
            // The blocking read needs no stop descriptor: the timer keeps expiring, so the flag is
            // seen within about a period.
            while (!stop.load()) {
                std::uint64_t expirations;
                // Expirations missed between two reads come back as one count and are recorded as
                // one firing.
                if (read(tfd, &expirations, sizeof expirations) != sizeof expirations) continue;
                w.submit([&] {
                    std::lock_guard lock(f.m);
                    f.at.push_back(clock_type::now());
                });
            }
        });
        std::this_thread::sleep_for(10s);
        stop = true;
        reader.join();
        close(tfd);
    }
    drift_report(state, f, first_due, period);
}

// --- registered-wait dispatch -----------------------------------------------------

constexpr int SIGNALS = 2000;

void velmora_registered_wait(benchmark::State& state) {
    // Auto-reset: a satisfied wait consumes the signal, so one SetEvent gives one callback.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shot s;
    HANDLE wait = nullptr;
    RegisterWaitForSingleObject(
        &wait, event, [](PVOID context, BOOLEAN) { mark(static_cast<shot*>(context)); }, &s, INFINITE, 0);
    std::vector<double> latency;
    for (auto _ : state) {
        for (int i = 0; i < SIGNALS; ++i) {
            s.started = 0;
            std::this_thread::sleep_for(100us);  // the wait is in place again
            const auto sent = clock_type::now();
            SetEvent(event);
            latency.push_back(micros(wait_started(s) - sent));
        }
    }
    // INVALID_HANDLE_VALUE makes this block until running callbacks are done, before the event is
    // closed and s goes away.
    UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    velmora::kernel32::CloseHandle(event);
    report(state, latency);
}

void eventfd_epoll_dispatch(benchmark::State& state) {
    shot s;
    worker w;
    const int efd = eventfd(0, EFD_CLOEXEC);
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    epoll_ctl(ep, EPOLL_CTL_ADD, efd, &ev);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load()) {
            epoll_event got;
            // The 100 ms timeout lets the loop see stop without a wake-up; it delays only the
            // join, outside the measured loop.
            if (epoll_wait(ep, &got, 1, 100) != 1) continue;
            std::uint64_t value;
            if (read(efd, &value, sizeof value) == sizeof value) w.submit([&] { mark(&s); });
        }
    });
    std::vector<double> latency;
    for (auto _ : state) {
        for (int i = 0; i < SIGNALS; ++i) {
            s.started = 0;
            std::this_thread::sleep_for(100us);
            const auto sent = clock_type::now();
            const std::uint64_t one = 1;
            if (write(efd, &one, sizeof one) != sizeof one) std::abort();
            latency.push_back(micros(wait_started(s) - sent));
        }
    }
    stop = true;
    poller.join();
    close(efd);
    close(ep);
    report(state, latency);
}

// The floor: a thread blocked in WaitForSingleObject on the same kind of event.
void wait_for_single_object_floor(benchmark::State& state) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shot s;
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        for (;;) {
            velmora::kernel32::WaitForSingleObject(event, INFINITE);
            // Checked before mark(), so the shutdown signal is not taken for a sample. For this,
            // stop must be set before the final SetEvent.
            if (stop.load()) return;
            mark(&s);
        }
    });
    std::vector<double> latency;
    for (auto _ : state) {
        for (int i = 0; i < SIGNALS; ++i) {
            s.started = 0;
            std::this_thread::sleep_for(100us);
            const auto sent = clock_type::now();
            SetEvent(event);
            latency.push_back(micros(wait_started(s) - sent));
        }
    }
    stop = true;
    SetEvent(event);
    waiter.join();
    velmora::kernel32::CloseHandle(event);
    report(state, latency);
}

// --- timer-thread wake-ups ---------------------------------------------------------

std::set<std::string> tasks() {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        }
        closedir(d);
    }
    return ids;
}

// Returns the task's count of voluntary switches, which grows when the thread blocks, or -1 if its
// status cannot be read.
long voluntary_switches(const std::string& tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matching at position 0 skips the "nonvoluntary_ctxt_switches:" line, which contains the
        // same text. The label is 24 characters long, and stol skips the blank after it.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

void CALLBACK count_firing(PTP_CALLBACK_INSTANCE, PVOID context, PTP_TIMER) {
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

// 1,000 timers due 1 ms apart; the timer thread is the one task the first
// timer starts (no timer lives before, so it is a new one).
void timer_thread_wake_ups(benchmark::State& state) {
    const DWORD window = DWORD(state.range(0));
    constexpr int TIMERS = 1000;
    long switches = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(50ms);  // a timer thread of an earlier run has ended
        const std::set<std::string> before = tasks();
        std::atomic<int> fired{0};
        std::vector<PTP_TIMER> timers;
        timers.push_back(CreateThreadpoolTimer(count_firing, &fired, nullptr));
        std::string timer_tid;
        // The task absent from the earlier snapshot is the timer thread. If none is new, the id
        // stays empty, both readings are -1 and the counter shows 0.
        for (const std::string& t : tasks()) {
            if (!before.count(t)) timer_tid = t;
        }
        for (int i = 1; i < TIMERS; ++i) timers.push_back(CreateThreadpoolTimer(count_firing, &fired, nullptr));
        const long start = voluntary_switches(timer_tid);
        for (int i = 0; i < TIMERS; ++i) {
            // Timer i is due 100 + i ms after its own setting, from 100 to 1,099 ms; the first 100
            // ms leave time to arm the rest.
            const LONGLONG relative = -LONGLONG(100 + i) * 10000;
            FILETIME due;
            std::memcpy(&due, &relative, sizeof due);
            SetThreadpoolTimer(timers[i], &due, 0, window);
        }
        while (fired.load() < TIMERS) std::this_thread::sleep_for(1ms);
        // Read before the timers are closed, while the timer thread still has its entry in /proc.
        switches = voluntary_switches(timer_tid) - start;
        for (PTP_TIMER t : timers) CloseThreadpoolTimer(t);
    }
    state.counters["wake_ups"] = double(switches);
}

}  // namespace

// One iteration is enough because each body repeats its own shots, 300, 100 or 20 depending on the
// due time.
BENCHMARK(velmora_one_shot)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(timerfd_one_shot)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(condition_variable_one_shot)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(velmora_periodic)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(timerfd_periodic)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(velmora_registered_wait)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(eventfd_epoll_dispatch)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(wait_for_single_object_floor)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(timer_thread_wake_ups)->ArgName("window_ms")->Arg(0)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
