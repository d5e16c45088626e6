// One poll tick of the window run to its end from outside the event loop, for benchmarks that
// time ticks one by one: the question goes to the CAT link's thread, its answer comes back
// through the event loop, and the word goes to the synthesizer's thread.
#pragma once

#include "app/window/main_window.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace varnok::testing {

// Asks, waits for the answer and handles it, then waits for its word to be out. False when that
// took longer than `limit`.
inline bool RunTick(TForm1& form, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    const auto waitWhile = [&until](auto busy) {
        // A job is outstanding until its outcome, posted to the window's thread, has been
        // handled there: the posted events are handled while waiting.
        for (;;) {
            QCoreApplication::sendPostedEvents();
            if (!busy()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::yield();
        }
    };
    form.Timer1Timer();
    return waitWhile([&form] { return form.IsCatAsking(); }) &&
           waitWhile([&form] { return form.IsSynthesizerSending(); });
}

} // namespace varnok::testing
