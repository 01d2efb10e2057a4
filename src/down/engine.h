// The engine's process-wide state: the task registry and its lock, the block-log lock, the
// readiness flag, the random generator and the id counters. One object lives for the process;
// tests install a fresh one with Engine::Scope so that each starts from a clean state.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>

namespace enqx {

class CDownBase;

class Engine {
  public:
    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine in use (the process-wide one unless a Scope replaced it).
    static Engine& Current();

    // Makes `engine` the current one while it lives; the previous one comes back at its end.
    // Only for tests, with no task running across the change.
    class Scope {
      public:
        explicit Scope(Engine& engine);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Engine* previous_;
    };

    // True when the network can be used (always on Linux; tests turn it off).
    std::atomic<bool> ready{true};

    // The running tasks in registration order. Holding a task by shared pointer lets a stop
    // operation wait on it after its runner has removed it from the registry.
    std::mutex registryLock;
    std::list<std::shared_ptr<CDownBase>> taskRegistry;  // guarded by registryLock

    void Register(const std::shared_ptr<CDownBase>& task);
    // Removes the task; false when it was not registered.
    bool Unregister(const CDownBase* task);

    // Serialises every create, load and record rewrite of any block log.
    std::mutex blockLogLock;

    // A uniformly chosen number in [0, bound); bound must be positive.
    int Random(int bound);

    // Process-wide counters of the items and segments made, the first being 1.
    int32_t NextItemId() { return ++itemIds_; }
    int32_t NextSegmentId() { return ++segmentIds_; }

  private:
    std::mutex randomLock_;
    std::mt19937 random_;  // guarded by randomLock_; seeded once from the time of day
    std::atomic<int32_t> itemIds_{0};
    std::atomic<int32_t> segmentIds_{0};
};

}  // namespace enqx
