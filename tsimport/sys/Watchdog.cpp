#include "tsimport/sys/Watchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "tsimport/sys/Console.h"
#include "tsimport/sys/System.h"
#include "tsimport/sys/TemporaryFile.h"

namespace tsimport::sys {

namespace {

std::mutex g_mutex;
std::string g_activity;
// Whether the watchdog may still end the run; under g_mutex, so that a run is either ended with
// its old output or puts its new output in place, never both.
enum class Stage { Working, Committing, Ending };
Stage g_stage = Stage::Working;

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kGrace = std::chrono::milliseconds(900);

[[noreturn]] void EndNow() {
    RemoveTemporaries();
    // As every message: a console gets it as text, whatever its code page.
    Write(stderr, "tsimport: interrupted while " + Activity() + "\n");
    std::fflush(stderr);
    std::_Exit(3);
}

void Watch() {
    while (Interrupts() == 0) std::this_thread::sleep_for(kPoll);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (Interrupts() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
    {
        const std::scoped_lock lock(g_mutex);
        if (g_stage == Stage::Committing) return;  // the run ends by itself, its output in place
        g_stage = Stage::Ending;
    }
    EndNow();
}

}  // namespace

void WatchInterrupts() {
    static std::once_flag started;
    std::call_once(started, [] {
        CatchInterrupts();
        std::thread(Watch).detach();
    });
}

void BeginCommit() {
    {
        const std::scoped_lock lock(g_mutex);
        if (g_stage != Stage::Ending) {
            g_stage = Stage::Committing;
            return;
        }
    }
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void SetActivity(std::string activity) {
    const std::scoped_lock lock(g_mutex);
    g_activity = std::move(activity);
}

std::string Activity() {
    const std::scoped_lock lock(g_mutex);
    return g_activity.empty() ? std::string("starting") : g_activity;
}

}  // namespace tsimport::sys
