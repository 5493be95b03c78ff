/*
 * Uploads a skinned mesh's joint matrices for one render instance: the untyped context is read as
 * the upload record, the local or world set is picked, and each joint's product goes to the
 * binding as its own array element.
 */
#include "engine/d3d9/PCgSkinParameterSource.h"

#include "engine/core/math/Matrix4.h"
#include "engine/d3d9/PCoreD3DCgBinding.h"

namespace Zaviz {

PResult PCgSkinParameterSource::prepareValue(void* context, void*)
{
    return context ? uploadForRenderInstance(*static_cast<const PCoreD3DParameterUpload*>(context)) : P_OK;
}

PResult PCgSkinParameterSource::uploadForRenderInstance(const PCoreD3DParameterUpload& upload) const
{
    const PCgSkin* skin = upload.skin;
    if (!skin || !upload.binding || !skin->inverseBindMatrices)
        return P_OK;
    const Matrix4* joints = m_local ? skin->localMatrices : skin->worldMatrices;
    if (!joints)
        return P_OK;
    // A skin of 80 joints sends elements 0 to 64 and still returns P_OK.
    for (uint32_t i = 0; i < kMaxMatrices && i < skin->jointCount; ++i) {
        const Matrix4 matrix = Matrix4::multiply(joints[i], skin->inverseBindMatrices[i]);
        const PResult result =
            upload.binding->setMatrixElement(upload.parameterIndex, i, upload.renderInterface, matrix);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

} // namespace Zaviz
