/*
 * Shares one hooks pointer between threads, null until installed and never deleted here.
 */
#include "SaveHooks.h"

#include <atomic>

namespace {
std::atomic<TSaveHooks *> Installed = nullptr;
}   // namespace

TSaveHooks *SaveHooks()
{
    return Installed.load(std::memory_order_acquire);
}

void InstallSaveHooks(TSaveHooks *Hooks)
{
    // Release pairs with the acquire load, so readers see a constructed object.
    Installed.store(Hooks, std::memory_order_release);
}
