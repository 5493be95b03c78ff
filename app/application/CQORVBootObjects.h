// The objects that the boot job creates and the application's unload
// destroys, by name, each with one create and one destroy function. The
// application fills the entries of its own classes and of the layers below
// it; each game folder fills its own from its install function. An entry
// without a function is logged and skipped, so that a boot still completes
// where a subsystem has not joined yet. An observer sees every request, in
// order, whether or not the entry is filled.
#pragma once

#include <cstdint>

namespace CQORVBootObjects {

using Function = void (*)();
using Observer = void (*)(bool create, const char* name, void* context);

static constexpr int32_t kMaxEntries = 192;

// The fixed object pools, made before any manager and freed after them all.
inline constexpr const char* kAnimatedObjectPool = "KdAnimatedObjectPool";
inline constexpr const char* kSceneItemPools = "CSceneItemPools";
inline constexpr const char* kCharacterPool = "CSceneCharacterPool";
inline constexpr const char* kActorPool = "CSceneActorPool";
inline constexpr const char* kGridPools = "CGridPools";

// Fills (or replaces) the entry of that name; null functions empty it. A
// full table refuses a new name with a log line.
void Set(const char* name, Function create, Function destroy);
bool IsSet(const char* name);
// Runs the entry's create; false (logged) when it has none.
bool Create(const char* name);
// Runs the entry's destroy when it has one.
void Destroy(const char* name);
// A step that a library above may fill: runs the entry's create (or its
// destroy) when it has one, silently skips it otherwise; the observer sees
// the request either way. True when a function ran.
bool Run(bool create, const char* name);
// Forgets every entry.
void Clear();
// Tells the observer of a step made or undone in place (not through an
// entry), so that it sees the whole order.
void Notify(bool create, const char* name);
// null stops observing.
void SetObserver(Observer observer, void* context);

// Creates T (made as Made) when no instance exists; destroys the instance.
template <class T, class Made = T> void CreateInstance()
{
    if (!T::GetInstance())
        new Made();
}
template <class T> void DestroyInstance()
{
    delete T::GetInstance();
}
template <class T, class Made = T> void SetSingleton(const char* name)
{
    Set(name, &CreateInstance<T, Made>, &DestroyInstance<T>);
}

} // namespace CQORVBootObjects
