// One kind of loading screen: shown while a context loads or unloads, asked
// whether it is done.
#pragma once

class CScreenLoadTypeAbstract {
public:
    virtual ~CScreenLoadTypeAbstract() = default;

    virtual void Release() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Update() = 0;
    virtual void Render() = 0;
    virtual bool IsDone() const = 0;
    virtual bool IsValid() const = 0;
    virtual void SetSkipAllowed(bool flag) = 0;
    virtual void SetInfoEnabled(bool flag) = 0;
    // Whether the type has finished playing (its own state graph is idle).
    virtual bool IsFinished() const = 0;
};
