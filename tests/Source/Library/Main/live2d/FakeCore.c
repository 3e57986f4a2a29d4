// A stand-in for the vendor's Live2D core library: every entry point the module resolves, each
// doing nothing. A build leaves some out (VZ_LEAVE_OUT_<name>) to be a library that lacks them.
#define ENTRY(name) void name(void) {}

#ifndef VZ_LEAVE_OUT_csmGetVersion
// Gives a dynamic loader symbols to find by name: each ENTRY becomes an empty C function with
// external linkage, so the exported name is the plain one written here. The functions take no
// arguments and return nothing, whatever the real signatures are, so they serve for resolving
// only; a caller that used a result would get no meaningful value. Each name has a guard of its
// own: building with VZ_LEAVE_OUT_csmGetDrawableMasks defined drops that one symbol and keeps the
// others. The guards test whether the macro is defined, not its value, so defining it as 0 leaves
// the entry out too.
ENTRY(csmGetVersion)
#endif
#ifndef VZ_LEAVE_OUT_csmGetLatestMocVersion
ENTRY(csmGetLatestMocVersion)
#endif
#ifndef VZ_LEAVE_OUT_csmGetMocVersion
ENTRY(csmGetMocVersion)
#endif
#ifndef VZ_LEAVE_OUT_csmGetLogFunction
ENTRY(csmGetLogFunction)
#endif
#ifndef VZ_LEAVE_OUT_csmSetLogFunction
ENTRY(csmSetLogFunction)
#endif
#ifndef VZ_LEAVE_OUT_csmReviveMocInPlace
ENTRY(csmReviveMocInPlace)
#endif
#ifndef VZ_LEAVE_OUT_csmGetSizeofModel
ENTRY(csmGetSizeofModel)
#endif
#ifndef VZ_LEAVE_OUT_csmInitializeModelInPlace
ENTRY(csmInitializeModelInPlace)
#endif
#ifndef VZ_LEAVE_OUT_csmUpdateModel
ENTRY(csmUpdateModel)
#endif
#ifndef VZ_LEAVE_OUT_csmReadCanvasInfo
ENTRY(csmReadCanvasInfo)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterCount
ENTRY(csmGetParameterCount)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterIds
ENTRY(csmGetParameterIds)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterMinimumValues
ENTRY(csmGetParameterMinimumValues)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterMaximumValues
ENTRY(csmGetParameterMaximumValues)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterDefaultValues
ENTRY(csmGetParameterDefaultValues)
#endif
#ifndef VZ_LEAVE_OUT_csmGetParameterValues
ENTRY(csmGetParameterValues)
#endif
#ifndef VZ_LEAVE_OUT_csmGetPartCount
ENTRY(csmGetPartCount)
#endif
#ifndef VZ_LEAVE_OUT_csmGetPartIds
ENTRY(csmGetPartIds)
#endif
#ifndef VZ_LEAVE_OUT_csmGetPartOpacities
ENTRY(csmGetPartOpacities)
#endif
#ifndef VZ_LEAVE_OUT_csmGetPartParentPartIndices
ENTRY(csmGetPartParentPartIndices)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableCount
ENTRY(csmGetDrawableCount)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableIds
ENTRY(csmGetDrawableIds)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableConstantFlags
ENTRY(csmGetDrawableConstantFlags)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableDynamicFlags
ENTRY(csmGetDrawableDynamicFlags)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableTextureIndices
ENTRY(csmGetDrawableTextureIndices)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableDrawOrders
ENTRY(csmGetDrawableDrawOrders)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableRenderOrders
ENTRY(csmGetDrawableRenderOrders)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableOpacities
ENTRY(csmGetDrawableOpacities)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableMaskCounts
ENTRY(csmGetDrawableMaskCounts)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableMasks
ENTRY(csmGetDrawableMasks)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableVertexCounts
ENTRY(csmGetDrawableVertexCounts)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableVertexPositions
ENTRY(csmGetDrawableVertexPositions)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableVertexUvs
ENTRY(csmGetDrawableVertexUvs)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableIndexCounts
ENTRY(csmGetDrawableIndexCounts)
#endif
#ifndef VZ_LEAVE_OUT_csmGetDrawableIndices
ENTRY(csmGetDrawableIndices)
#endif
#ifndef VZ_LEAVE_OUT_csmResetDrawableDynamicFlags
ENTRY(csmResetDrawableDynamicFlags)
#endif
