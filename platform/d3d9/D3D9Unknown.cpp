/*
 * Drops references and returns a local copy, because deletion destroys the count.
 */
#include "platform/d3d9/D3D9Unknown.h"

uint32_t D3D9Unknown::Release()
{
    const uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}
