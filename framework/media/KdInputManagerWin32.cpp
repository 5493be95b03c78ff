#include "framework/media/KdInputManagerWin32.h"

void KdInputManagerWin32::BindDevices()
{
    m_bound = true;
}

void KdInputManagerWin32::Update()
{
}

void KdInputManagerWin32::Release()
{
    m_bound = false;
}
