// With mingw-w64, a thread_local lives in emulated TLS, and a thread that ends runs two pthread
// keys' destructors: libgcc's frees the thread's TLS blocks, libstdc++'s runs the thread_local
// destructors. The libwinpthread we ship runs keys in the order they were made, and libgcc's is
// made first (by the first thread_local touched), so every thread_local destructor ran on freed
// memory. Qt's QRegularExpression keeps its JIT stack in one: a worker that had matched a pattern
// could crash as it ended, inside libwinpthread's lock of its key table, which then stayed taken,
// and the process hung at exit on it. Making libstdc++'s key before anything touches a
// thread_local puts its destructors first. Newer libwinpthreads run keys last made first, where
// the natural order is right and this does nothing.
//
// Linked into every program as an object of its own: nothing calls it, so from the archive the
// linker would leave it out.

#include <cxxabi.h>
#include <pthread.h>
#include <thread>

namespace {

// Whether this thread library runs a thread's key destructors in the order the keys were made.
bool keysRunInOrderMade()
{
    static int order[2];
    static int count = 0;
    pthread_key_t first;
    pthread_key_t second;
    if (pthread_key_create(&first, [](void*) { order[count++] = 1; }) != 0)
        return false;
    if (pthread_key_create(&second, [](void*) { order[count++] = 2; }) != 0) {
        pthread_key_delete(first);
        return false;
    }
    std::thread([&] {
        pthread_setspecific(first, &count);
        pthread_setspecific(second, &count);
    }).join();
    pthread_key_delete(second);
    pthread_key_delete(first);
    return count == 2 && order[0] == 1;
}

void nothing(void*) {}

struct ThreadLocalsFirst
{
    ThreadLocalsFirst()
    {
        if (keysRunInOrderMade())
            abi::__cxa_thread_atexit(nothing, nullptr, nullptr);
    }
};

// Before every other initializer of the program, one of which could touch a thread_local.
ThreadLocalsFirst g_threadLocalsFirst __attribute__((init_priority(101)));

} // namespace
