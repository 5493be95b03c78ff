// Gives a class one global instance pointer: the instance registers itself
// when constructed and unregisters when destroyed.
#pragma once

template <class T> class KdSingleton {
public:
    KdSingleton() { s_instance = this; }
    virtual ~KdSingleton() { s_instance = nullptr; }

    KdSingleton(const KdSingleton&) = delete;
    KdSingleton& operator=(const KdSingleton&) = delete;

    // The live instance, or null before it is made and after it is destroyed.
    static T* GetInstance() { return static_cast<T*>(s_instance); }

private:
    static inline KdSingleton* s_instance = nullptr;
};

// Creates the singleton manager T (its constructor registers it).
template <class T, class... Args> T* KdCreateSingleton(Args&&... args)
{
    return new T(static_cast<Args&&>(args)...);
}

// Destroys the singleton manager T when it exists.
template <class T> void KdDestroySingleton()
{
    T* instance = T::GetInstance();
    if (instance)
        delete instance;
}
