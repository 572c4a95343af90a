// The window's message translator per event: a mix of mouse, wheel and key
// events (with characters and a hot key) turned into messages and fed to the
// input state. The counter "allocations" reports heap allocations per event
// (goal: none).

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "platform/input.h"
#include "platform/message_translator.h"

namespace {

// One pass holds 25 events: 16 moves, a button press and release, one wheel step and six key
// events. Every press is followed by its release, so replaying the list in a circle leaves no key
// or button down between passes.
std::vector<SDL_Event> EventMix() {
    std::vector<SDL_Event> events;
    auto key = [&](bool down, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        events.push_back(e);
    };
    for (int i = 0; i < 16; ++i) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 100 + i;
        e.motion.y = 200 + i;
        events.push_back(e);
    }
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_LEFT;
    events.push_back(b);
    // The same event is reused, so the release differs from the press only in its type.
    b.type = SDL_MOUSEBUTTONUP;
    events.push_back(b);
    SDL_Event w{};
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = 1;
    w.wheel.preciseY = 1.0f;
    events.push_back(w);
    key(true, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT);
    key(false, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT);
    key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, 0);
    key(false, SDL_SCANCODE_RETURN, SDLK_RETURN, 0);
    key(true, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);  // hot key
    key(false, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    return events;
}

void BM_TranslateEvent(benchmark::State& state) {
    platform::Input input(platform::Input::Backend::kInjected);
    // The translator keeps company with the input state through a pointer, so input is declared
    // first and destroyed last.
    platform::MessageTranslator translator(&input);
    // With Alt+Return registered, the mix's two Return presses differ: the plain one is an
    // ordinary key, the one with KMOD_LALT matches the hot key.
    translator.RegisterHotKey(2, platform::kModAlt, platform::vk::kReturn);
    const std::vector<SDL_Event> events = EventMix();
    size_t next = 0;
    uint64_t messages = 0;
    // Read after the event list and the hot key are set up, so their allocations stay out of the
    // difference.
    const uint64_t allocationsBefore = benchsupport::heapAllocations.load();
    for (auto _ : state) {
        platform::MessageTranslator::Messages out;
        translator.Translate(events[next], out);
        messages += static_cast<uint64_t>(out.count);
        benchmark::DoNotOptimize(out);
        if (++next == events.size()) {
            next = 0;
        }
    }
    const uint64_t allocations = benchsupport::heapAllocations.load() - allocationsBefore;
    // kAvgIterations divides the total by the iterations, and one iteration is one event. A single
    // allocation per pass of 25 events would show as 0.04.
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TranslateEvent);

}  // namespace
