/*
 * Starts FMOD, steps it once per Update and shuts it down, together with the pool of sounds and
 * the 3D listeners. Until Init has succeeded, Update and AddListener do nothing. Each Update
 * passes the listeners' positions on before it advances the system, so the step works with the
 * current frame's placement. Other code reads GetSystem to learn whether sound is running.
 */
#include "framework/media/KdSoundManager.h"

#include "engine/core/scene/PNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSound.h"
#include "platform/sound/Fmod.h"

namespace {

// Engine vectors are z-up; the sound system's are y-up.
FMOD_VECTOR ToSoundAxes(const Vector4& v)
{
    // Swaps y and z: (1, 2, 3) becomes (1, 3, 2).
    return FMOD_VECTOR{v.x, v.z, v.y};
}

} // namespace

KdSoundManager::~KdSoundManager()
{
    // Called from a destructor, this runs KdSoundManager's own Release even if a derived class
    // overrides it.
    Release();
}

bool KdSoundManager::Init(int32_t poolSize)
{
    if (m_system) {
        KdLog::Printf("KdSoundManager::Init: the sound system is already running\n");
        return false;
    }
    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    // A system that could not be created is given an error code too, so both failures share the
    // log and clean-up below.
    const FMOD_RESULT result =
        system ? system->init(kChannelCount, FMOD_INIT_3D_RIGHTHANDED, nullptr) : FMOD_ERR_UNINITIALIZED;
    if (result != FMOD_OK) {
        KdLog::Printf("KdSoundManager::Init: the sound system did not start: %s\n", FMOD_ErrorString(result));
        if (system)
            system->release();
        return false;
    }
    // Members are set only after a successful start, so a failed Init leaves m_system null and may
    // be tried again.
    m_system = system;
    m_listeners = new KdList<KdSoundListener*>();
    m_listenerCount = 0;
    // A negative size becomes 0; cast directly it would turn into a huge unsigned count.
    m_soundPool = new KdAllocationPool<KdSound>(poolSize > 0 ? uint32_t(poolSize) : 0u, "KdSound");
    return true;
}

void KdSoundManager::Release()
{
    // The pool goes before the system: a bank releases its FMOD sound only while GetSystem is not
    // null.
    delete m_soundPool;
    m_soundPool = nullptr;
    if (m_listeners) {
        for (KdSoundListener* listener : *m_listeners)
            delete listener;
        delete m_listeners;
        m_listeners = nullptr;
    }
    m_listenerCount = 0;
    CloseSystem();
}

void KdSoundManager::CloseSystem()
{
    if (!m_system)
        return;
    m_system->close();
    m_system->release();
    // Null makes a second call return at once.
    m_system = nullptr;
}

void KdSoundManager::OnSoundFinished(int32_t, KdSoundPlayed*)
{
}

float KdSoundManager::GetBalance(const char*, const char* soundName)
{
    return soundName && *soundName ? 1.0f : 0.5f;
}

void KdSoundManager::Update()
{
    if (!m_system)
        return;
    if (m_listeners) {
        for (KdSoundListener* listener : *m_listeners)
            UpdateListener(*listener);
    }
    if (const KdClock* clock = KdClock::GetInstance())
        m_system->setUpdateStep(clock->GetStep());
    m_system->update();
}

void KdSoundManager::UpdateListener(const KdSoundListener& listener)
{
    if (!listener.m_node)
        return;
    const Matrix4& world = listener.m_node->getWorldMatrix();
    const FMOD_VECTOR position = ToSoundAxes(world.getCol3());
    // Zero velocity keeps the listener's own movement from causing a Doppler shift.
    const FMOD_VECTOR velocity{0.0f, 0.0f, 0.0f};
    // Column 1 is forward and column 2 is up. An identity matrix gives forward (0, 0, 1) and up
    // (0, 1, 0) after the swap.
    const FMOD_VECTOR forward = ToSoundAxes(world.getCol1());
    const FMOD_VECTOR up = ToSoundAxes(world.getCol2());
    m_system->set3DListenerAttributes(listener.m_index, &position, &velocity, &forward, &up);
}

KdSoundListener* KdSoundManager::AddListener(Zaviz::PNode* node)
{
    if (!m_listeners || !m_system)
        return nullptr;
    KdSoundListener* listener = new KdSoundListener();
    listener->m_index = m_listenerCount;
    listener->m_node = node;
    m_listeners->PushBack(listener);
    ++m_listenerCount;
    m_system->set3DNumListeners(m_listenerCount);
    return listener;
}

void KdSoundManager::RemoveListener(KdSoundListener* listener)
{
    // Only a listener that was in the list is deleted and counted down.
    if (!m_listeners || !listener || !m_listeners->Remove(listener))
        return;
    delete listener;
    --m_listenerCount;
    if (m_system)
        m_system->set3DNumListeners(m_listenerCount);
}
