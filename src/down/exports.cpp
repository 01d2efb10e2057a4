// The exported functions run on one engine for the whole process, reachable from here only.
#include "down/exports.h"

#include "down/engine.h"

namespace {

// The engine is a function-local static: it is built on the first exported call, with
// initialisation safe across threads, and destroyed at process exit.
enqx::Engine& ProcessEngine() {
    static enqx::Engine engine;
    return engine;
}

}  // namespace

// Each export passes its arguments through unchanged; the engine operation itself turns anything
// thrown into 0.
extern "C" int32_t NN_Down_nn(const char* urlList, const char* directory, enqx::WindowHandle window,
                              int32_t taskId, int32_t period) {
    return ProcessEngine().DownNN(urlList, directory, window, taskId, period);
}

extern "C" int32_t NN_Down_n1(const char* urlList, const char* directory, enqx::WindowHandle window,
                              int32_t taskId, int32_t period) {
    return ProcessEngine().DownN1(urlList, directory, window, taskId, period);
}

extern "C" int32_t NN_Stop(int32_t taskId) {
    return ProcessEngine().Stop(taskId);
}

extern "C" int32_t New_Stop() {
    return ProcessEngine().StopAll();
}
