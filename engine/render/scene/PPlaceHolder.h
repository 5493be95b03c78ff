// Place holders mark a place and an extent in a scene without drawing
// anything (element PLACEHOLDER): a transform and three sizes. The point,
// cube and sphere variants differ only by their class.
#pragma once

#include "engine/core/math/Matrix4.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PPlaceHolder : public PObject {
public:
    PPlaceHolder(PDatabase* database, const char* name);
    ~PPlaceHolder() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* transformClass();

    // The three sizes and PLACEHOLDERTRANSFORM are required: 6.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;

    const Matrix4& getTransform() const { return m_transform; }
    void setTransform(const Matrix4& transform) { m_transform = transform; }
    float getSizeX() const { return m_size[0]; }
    float getSizeY() const { return m_size[1]; }
    float getSizeZ() const { return m_size[2]; }
    void setSize(float x, float y, float z)
    {
        m_size[0] = x;
        m_size[1] = y;
        m_size[2] = z;
    }

private:
    Matrix4 m_transform = Matrix4::constructIdentity();
    float m_size[3] = {0.0f, 0.0f, 0.0f};
};

class PPlaceHolderPoint : public PPlaceHolder {
public:
    PPlaceHolderPoint(PDatabase* database, const char* name) : PPlaceHolder(database, name) {}
    const PClassDescriptor* getType() const override { return classDescriptor(); }
    static PClassDescriptor* classDescriptor();
};

class PPlaceHolderCube : public PPlaceHolder {
public:
    PPlaceHolderCube(PDatabase* database, const char* name) : PPlaceHolder(database, name) {}
    const PClassDescriptor* getType() const override { return classDescriptor(); }
    static PClassDescriptor* classDescriptor();
};

class PPlaceHolderSphere : public PPlaceHolder {
public:
    PPlaceHolderSphere(PDatabase* database, const char* name) : PPlaceHolder(database, name) {}
    const PClassDescriptor* getType() const override { return classDescriptor(); }
    static PClassDescriptor* classDescriptor();
};

} // namespace Zaviz
