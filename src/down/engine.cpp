#include "down/engine.h"

#include <algorithm>
#include <chrono>

#include "down/down_base.h"

namespace enqx {
namespace {

std::atomic<Engine*> current{nullptr};

Engine& ProcessEngine() {
    static Engine engine;
    return engine;
}

uint32_t TimeOfDaySeed() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

}  // namespace

Engine::Engine() : random_(TimeOfDaySeed()) {}

Engine& Engine::Current() {
    Engine* engine = current.load(std::memory_order_acquire);
    return engine ? *engine : ProcessEngine();
}

Engine::Scope::Scope(Engine& engine) : previous_(current.exchange(&engine)) {}

Engine::Scope::~Scope() {
    current.store(previous_);
}

void Engine::Register(const std::shared_ptr<CDownBase>& task) {
    std::lock_guard guard(registryLock);
    taskRegistry.push_back(task);
}

bool Engine::Unregister(const CDownBase* task) {
    std::lock_guard guard(registryLock);
    const auto found = std::find_if(taskRegistry.begin(), taskRegistry.end(),
                                    [task](const auto& entry) { return entry.get() == task; });
    if (found == taskRegistry.end())
        return false;
    taskRegistry.erase(found);
    return true;
}

int Engine::Random(int bound) {
    std::lock_guard guard(randomLock_);
    return std::uniform_int_distribution<int>(0, bound - 1)(random_);
}

}  // namespace enqx
