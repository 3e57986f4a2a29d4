// Every dispatcher of the seam with the body each back end gives it, as one list that the
// declarations and the dispatchers are made from. No include guard: each user defines the row
// macros it needs and includes the list.
//
// VZ_HW_BOTH(result, verb, Direct3D 9 body, Direct3D 11 body, (parameters), (arguments), no-device result)
// VZ_HW_ONLY9(result, verb, Direct3D 9 body, Direct3D 11 answer, (parameters), (arguments), no-device result)
// VZ_HW_ONLY11(result, verb, Direct3D 11 body, Direct3D 9 answer, (parameters), (arguments), no-device result)
// VZ_HW_SHARE9 / VZ_HW_SHARE11: as VZ_HW_BOTH, but the named Direct3D 9 (11) body also serves an
// earlier row, which defines it.
// The no-device result is what a back end answers while it has no device.

// ---- Drawing ----
VZ_HW_BOTH(int, DrawImageAt, DrawImageAt, DrawImageAt,
           (int x, int y, float xf, float yf, GRAPH_RECORD* graph, GRAPH_RECORD* blend, int transparent, int intCoords),
           (x, y, xf, yf, graph, blend, transparent, intCoords), -1)
VZ_HW_BOTH(int, DrawStretchGraph, DrawStretchGraph, DrawStretchGraph,
           (int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f, GRAPH_RECORD* graph,
            GRAPH_RECORD* blend, int transparent, int intCoords),
           (x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend, transparent, intCoords), -1)
VZ_HW_BOTH(int, DrawRotatedGraph, DrawRotatedGraph, DrawRotatedGraph,
           (int x, int y, float xf, float yf, double scale, double angle, GRAPH_RECORD* graph, GRAPH_RECORD* blend,
            int transparent, int turnX, int turnY, int intCoords),
           (x, y, xf, yf, scale, angle, graph, blend, transparent, turnX, turnY, intCoords), -1)
VZ_HW_BOTH(int, DrawRotatedGraphFast, DrawRotatedGraphFast, DrawRotatedGraphFast,
           (int x, int y, float xf, float yf, float scale, float angle, GRAPH_RECORD* graph, GRAPH_RECORD* blend,
            int transparent, int turnX, int turnY, int intCoords),
           (x, y, xf, yf, scale, angle, graph, blend, transparent, turnX, turnY, intCoords), -1)
VZ_HW_BOTH(int, DrawQuadGraph, DrawQuadGraph, DrawQuadGraph,
           (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GRAPH_RECORD* graph,
            GRAPH_RECORD* blend, int transparent, int flag),
           (x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, transparent, flag), -1)
VZ_HW_BOTH(int, DrawGraphQuadList, DrawGraphQuadList, DrawGraphQuadList,
           (const DRAW_QUAD_LIST* list, GRAPH_RECORD* graph, GRAPH_RECORD* blend), (list, graph, blend), -1)
VZ_HW_BOTH(int, DrawLine, LineBody, DrawLine, (int x1, int y1, int x2, int y2, uint32_t color),
           (x1, y1, x2, y2, color), -1)
VZ_HW_BOTH(int, DrawFilledBox, DrawFilledBox, DrawFilledBox, (int x1, int y1, int x2, int y2, uint32_t color),
           (x1, y1, x2, y2, color), -1)
VZ_HW_BOTH(int, DrawOutlineBox, DrawOutlineBox, DrawOutlineBox, (int x1, int y1, int x2, int y2, uint32_t color),
           (x1, y1, x2, y2, color), -1)
VZ_HW_BOTH(int, DrawQuadrangle, DrawQuadrangle, DrawQuadrangle,
           (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t color, int fill),
           (x1, y1, x2, y2, x3, y3, x4, y4, color, fill), -1)
VZ_HW_BOTH(int, DrawTriangle, TriangleBody, DrawTriangle,
           (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t color, int fill),
           (x1, y1, x2, y2, x3, y3, color, fill), -1)
VZ_HW_BOTH(int, DrawCircle, CircleBody, DrawCircle,
           (int x, int y, int r, uint32_t color, int fill, int adjustX, int adjustY),
           (x, y, r, color, fill, adjustX, adjustY), -1)
VZ_HW_BOTH(int, DrawCircleThickness, DrawCircleThickness, DrawCircleThickness,
           (int x, int y, int r, uint32_t color, int thickness), (x, y, r, color, thickness), -1)
VZ_HW_BOTH(int, DrawOval, OvalBody, DrawOval,
           (int x, int y, int rx, int ry, uint32_t color, int fill, int adjustX, int adjustY),
           (x, y, rx, ry, color, fill, adjustX, adjustY), -1)
VZ_HW_BOTH(int, DrawOvalThickness, DrawOvalThickness, DrawOvalThickness,
           (int x, int y, int rx, int ry, uint32_t color, int thickness), (x, y, rx, ry, color, thickness), -1)
VZ_HW_BOTH(int, DrawPrimitives, DrawPrimitives, DrawPrimitives,
           (VERTEX_2D* vertices, int count, int primitiveType, GRAPH_RECORD* graph, int transparent, int value1,
            int value2, int value3, int value4),
           (vertices, count, primitiveType, graph, transparent, value1, value2, value3, value4), -1)

// ---- Textures and graphs ----
VZ_HW_BOTH(int, CheckBlockFormatConversion, CheckBlockFormatConversion, CheckBlockFormatConversion,
           (GRAPH_ORIG_IMAGE* orig, int type1, int* convert1, int type2, int* convert2),
           (orig, type1, convert1, type2, convert2), 0)
VZ_HW_BOTH(int, BltImageToGraph, BltImageToGraph, BltImageToGraph,
           (const RECT_I* srcRect, int destX, int destY, int graph, const BASEIMAGE* color, const BASEIMAGE* alpha,
            int blendImage, int colorKey, int wholeImage, int loaderThread),
           (srcRect, destX, destY, graph, color, alpha, blendImage, colorKey, wholeImage, loaderThread), -1)
VZ_HW_BOTH(int, CreateOrigImageTexture, CreateOrigImageTexture, CreateOrigImageTexture,
           (GRAPH_ORIG_IMAGE* orig, int loaderThread), (orig, loaderThread), -1)
VZ_HW_BOTH(int, ReleaseOrigImageTextures, ReleaseOrigImageTextures, ReleaseOrigImageTextures,
           (GRAPH_ORIG_IMAGE* orig), (orig), 0)
VZ_HW_BOTH(int, FillGraph, FillGraph, FillGraph,
           (GRAPH_RECORD* graph, int red, int green, int blue, int alpha, int loaderThread),
           (graph, red, green, blue, alpha, loaderThread), -1)
VZ_HW_BOTH(int, CopyScreenRectToGraph, CopyScreenRectToGraph, CopyScreenRectToGraph,
           (GRAPH_RECORD* dest, GRAPH_RECORD* source, int sourceTarget, int surface, int mipLevel, int ignored1,
            int ignored2, int x1, int y1, int x2, int y2, int destX, int destY),
           (dest, source, sourceTarget, surface, mipLevel, ignored1, ignored2, x1, y1, x2, y2, destX, destY), -1)
VZ_HW_ONLY9(int, UpdateGraphFromMovieSurface, UpdateGraphFromMovieSurface, 0,
            (MOVIE_RECORD* movie, GRAPH_RECORD* graph), (movie, graph), -1)

// ---- Draw screen and render targets ----
VZ_HW_BOTH(int, ClearDrawScreen, ClearDrawScreen, ApplyDrawScreen, (const RECT_I* rect), (rect), 0)
VZ_HW_BOTH(uint32_t, GetPixel, GetPixel, GetPixel, (int x, int y), (x, y), 0xFFFFFFFFu)
VZ_HW_BOTH(int, LockDrawScreen, LockDrawScreen, LockDrawScreen,
           (const RECT_I* rect, BASEIMAGE* view, int target, GRAPH_RECORD* graph, int surface, int mipLevel,
            int option1, int option2),
           (rect, view, target, graph, surface, mipLevel, option1, option2), -1)
VZ_HW_BOTH(int, UnlockDrawScreen, UnlockDrawScreen, UnlockDrawScreen, (), (), 0)
VZ_HW_BOTH(int, SetDrawScreen, SetDrawScreen, SetDrawScreen,
           (int target, int surface, int mipLevel, GRAPH_RECORD* newGraph, GRAPH_RECORD* oldGraph,
            SHADOWMAP_RECORD* newShadowMap, SHADOWMAP_RECORD* oldShadowMap),
           (target, surface, mipLevel, newGraph, oldGraph, newShadowMap, oldShadowMap), -1)
VZ_HW_BOTH(int, UpdateDrawScreenFlag, UpdateDrawScreenFlag, UpdateDrawScreenFlag, (), (), 0)
VZ_HW_ONLY9(int, CheckRenderTargetGraph, CheckRenderTargetGraph, 0, (int target, GRAPH_RECORD* graph),
            (target, graph), -1)
VZ_HW_BOTH(int, SetShaderRenderTarget, SetShaderRenderTarget, SetShaderRenderTarget,
           (int slot, int graph, int surface, int mipLevel), (slot, graph, surface, mipLevel), -1)
VZ_HW_BOTH(int, ApplyDepthBuffer, ApplyDepthBuffer, ApplyDepthBuffer, (), (), 0)
VZ_HW_BOTH(int, EnsureSubBackBuffer, EnsureSubBackBuffer, EnsureSubBackBuffer, (), (), 0)
VZ_HW_BOTH(int, SetDrawArea, SetDrawArea, SetDrawArea, (int x1, int y1, int x2, int y2), (x1, y1, x2, y2), -1)

// ---- Drawing states ----
VZ_HW_BOTH(int, InitDeviceState, InitDeviceState, InitDeviceState, (), (), 0)
VZ_HW_BOTH(int, SetBlendGraph, SetBlendGraph, ApplyBlendGraph, (GRAPH_RECORD* graph, int type, int param1, int param2),
           (graph, type, param1, param2), -1)
VZ_HW_BOTH(int, SetDrawAddColor, SetDrawAddColor, SetDrawAddColor, (int red, int green, int blue),
           (red, green, blue), -1)
VZ_HW_BOTH(int, UpdateDiffuseColor, UpdateDiffuseColor, UpdateDiffuseColor, (), (), 0)
VZ_HW_BOTH(int, SetSamplingMode, SetDrawMode, SetDrawMode, (int mode), (mode), 0)
VZ_HW_ONLY9(int, SetMaxAnisotropy, SetMaxAnisotropy, 0, (int maxAnisotropy), (maxAnisotropy), 0)
VZ_HW_BOTH(int, SetSamplerWrapModes, SetTextureAddressModeUV, SetTextureAddressModeUV,
           (int modeU, int modeV, int sampler), (modeU, modeV, sampler), 0)

// ---- Matrices, lights and fog ----
VZ_HW_BOTH(int, SetViewMatrix, SetViewMatrix, SetViewMatrix, (const MATRIX_F* m), (m), -1)
VZ_HW_BOTH(int, SetWorldMatrix, SetWorldMatrix, SetWorldMatrix, (const MATRIX_F* m), (m), -1)
VZ_HW_BOTH(int, SetViewMatrixEntry, SetViewMatrixEntry, SetViewMatrixEntry, (const MATRIX_F* m), (m), 0)
VZ_HW_SHARE9(int, SetWorldMatrixEntry, SetWorldMatrix, SetWorldMatrixEntry, (const MATRIX_F* m), (m), 0)
VZ_HW_BOTH(int, ApplyProjectionMatrix, ApplyProjectionMatrix, ApplyProjectionMatrix, (const MATRIX_F* m), (m), 0)
VZ_HW_BOTH(int, SetTextureTransform, SetTextureTransform, SetTextureTransform,
           (int use, const MATRIX_F* m, int stage), (use, m, stage), 0)
VZ_HW_BOTH(int, SetLightingEnable, SetLightingEnable, SetLightingEnable, (int flag), (flag), -1)
VZ_HW_BOTH(int, SetLightEnable, SetLightEnable, SetLightEnable, (int index, int flag), (index, flag), -1)
VZ_HW_BOTH(int, SetLightState, SetLightState, SetLightState, (int index, const LIGHT_PARAMS* params),
           (index, params), -1)
VZ_HW_BOTH(int, SetFogEnable, SetFogEnable, SetFogEnable, (int flag), (flag), 0)
VZ_HW_BOTH(int, ApplyFogEnable, ApplyFogEnable, ApplyFogEnable, (), (), 0)
VZ_HW_BOTH(int, SetFogMode, SetFogMode, SetFogMode, (int mode), (mode), 0)
VZ_HW_BOTH(int, SetFogColor, SetFogColor, SetFogColor, (uint32_t color), (color), 0)
VZ_HW_BOTH(int, SetFogStartEnd, SetFogStartEnd, SetFogStartEnd, (float start, float end), (start, end), 0)

// ---- Shaders, buffers and shadow maps ----
VZ_HW_BOTH(int, CreateUserShader, CreateUserShader, CreateUserShader,
           (int handle, int kind, void* code, int size, int freeCode, int loaderThread),
           (handle, kind, code, size, freeCode, loaderThread), -1)
VZ_HW_BOTH(int, ReleaseUserShader, ReleaseUserShader, ReleaseUserShader, (SHADER_RECORD* shader), (shader), 0)
VZ_HW_ONLY9(int, RefreshShaders, RefreshShaders, 0, (), (), 0)
VZ_HW_BOTH(int, InvalidateShaderState, InvalidateShaderState, InvalidateShaderState, (int value1, int value2),
           (value1, value2), 0)
VZ_HW_BOTH(int, GetShaderVersion, GetShaderVersion, GetShaderVersion, (), (), 0)
VZ_HW_ONLY11(int, ReleaseShaderConstantBuffer, ReleaseShaderConstantBuffer, -1,
             (SHADER_CONSTANT_BUFFER_RECORD* buffer), (buffer), 0)
VZ_HW_BOTH(int, WriteVertexBuffer, WriteVertexBuffer, WriteBufferHandle,
           (BUFFER_HANDLE_RECORD* buffer, int first, const void* data, int count), (buffer, first, data, count), -1)
VZ_HW_SHARE11(int, WriteIndexBuffer, WriteIndexBuffer, WriteBufferHandle,
              (BUFFER_HANDLE_RECORD* buffer, int first, const void* data, int count), (buffer, first, data, count), -1)
VZ_HW_BOTH(int, ReleaseBufferHandle, ReleaseBufferHandle, ReleaseBufferHandle, (BUFFER_HANDLE_RECORD* buffer),
           (buffer), 0)
VZ_HW_BOTH(int, ReleaseShadowMapTextures, ReleaseShadowMapTextures, ReleaseShadowMapTextures,
           (SHADOWMAP_RECORD* shadowMap), (shadowMap), 0)

// ---- System-memory caches and device ----
VZ_HW_ONLY9(int, ReleaseSysMemCaches, ReleaseBufferPools, 0, (), (), 0)
VZ_HW_BOTH(int, HasDevice, HasDevice, HasDevice, (), (), 0)
