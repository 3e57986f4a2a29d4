// A model of one frame, one mesh and one triangle list for the Direct3D 11 model tests: the
// records filled directly, the list's vertices written in the device layout of its kind and its
// group's device buffers made on the device in use.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "RoVirozeruD3D11Pipeline.h"
#include "VzMemory.h"
#include "Windows/ZaDezozD3D11.h"
#include "ZaDezoz.h"

namespace model_test {

using namespace VuZor;

// One vertex as the test writes it before the model layout.
struct Vertex {
  float p[3], n[3];
  uint8_t bones[8];
  float weights[8];
};

// A model of one frame, one mesh and one triangle list, its device buffers made here.
struct TestModel {
  MDL_MODEL_BASE base{};
  MDL_MODEL model{};
  MDL_FRAME_BASE frameBase{};
  MDL_FRAME frame{};
  MDL_MESH_BASE meshBase{};
  MDL_MESH mesh{};
  MDL_MATERIAL_BASE materialBase{};
  MDL_MATERIAL material{};
  MDL_TRIANGLE_LIST_BASE list{};
  MDL_TRIANGLE_LIST modelList{};
  MDL_VERTEX_BUFFER group{};
  MDL_MATRIX bones[2];
  MDL_MATRIX* used[2] = {&bones[0], &bones[1]};
  int boneTable[2] = {0, 1};
  std::vector<uint8_t> vertexBytes;
  std::vector<uint16_t> indices;
  std::vector<uint8_t> source;  // free-bone source vertices (16-byte aligned records of 64 bytes)
  std::vector<uint8_t> meshVertices;
  std::vector<int> meshVertexIndex;
  std::vector<float> normals;

  TestModel() {
    std::memset(bones, 0, sizeof bones);
    for (MDL_MATRIX& m : bones) m.f.m[0][0] = m.f.m[1][1] = m.f.m[2][2] = 1.0f;
    std::memset(&frame.World, 0, sizeof frame.World);
    frame.World.f.m[0][0] = frame.World.f.m[1][1] = frame.World.f.m[2][2] = 1.0f;
    model.Base = &base;
    model.Frames = &frame;
    model.Meshes = &mesh;
    model.TriangleLists = &modelList;
    model.Matrices = bones;
    model.Draw.Visible = 1;
    model.Draw.Opacity = 1.0f;
    model.DepthFunc = 4;
    frame.Model = &model;
    frame.Base = &frameBase;
    frame.UsedBones = used;
    frame.FirstMesh = &mesh;
    frameBase.UsedBoneCount = 2;
    frameBase.MeshCount = 1;
    frameBase.Meshes = &meshBase;
    mesh.Frame = &frame;
    mesh.Base = &meshBase;
    mesh.Material = &material;
    mesh.TriangleLists = &modelList;
    mesh.Effective.Visible = 1;
    mesh.Effective.Opacity = 1.0f;
    mesh.BlendModeOverride = -1;
    mesh.BlendParamOverride = -1;
    modelList.Mesh = &mesh;
    meshBase.Frame = &frameBase;
    meshBase.Material = &materialBase;
    meshBase.TriangleListCount = 1;
    meshBase.TriangleLists = &list;
    material.Base = &materialBase;
    const float white[4] = {1, 1, 1, 1};
    std::memcpy(material.Diffuse, white, 16);
    material.Power = 10.0f;
    material.ToonDiffuseTexture = -1;
    material.ToonSpecularTexture = -2;
    material.SphereMapTexture = -1;
    material.BlendParam = 255;
    materialBase.SphereMapTexture = -1;
    list.Mesh = &meshBase;
    list.Group = &group;
    list.BoneTable = boneTable;
    list.BoneCount = 2;
    group.Device = &group.DeviceData;
  }
  ~TestModel() {
    if (group.DeviceData.VertexBuffer11) Graphics_D3D11_ReleaseBuffer(group.DeviceData.VertexBuffer11);
    if (group.DeviceData.IndexBuffer11) Graphics_D3D11_ReleaseBuffer(group.DeviceData.IndexBuffer11);
    Memory_Free(list.ApiB);
  }

  // The list's vertices in the device layout of its kind, and the device buffers.
  void Build(int kind, const std::vector<Vertex>& vertices, const std::vector<uint16_t>& surface,
             const std::vector<uint16_t>& outline = {}) {
    list.VertexKind = int16_t(kind);
    list.VertexCount = int(vertices.size());
    list.IndexCount = uint16_t(surface.size());
    list.OutlineIndexCount = uint16_t(outline.size());
    list.FirstOutlineIndex = int(surface.size());
    indices = surface;
    indices.insert(indices.end(), outline.begin(), outline.end());
    const int stride = Model_D3D11_GetVertexStride(0, kind);
    group.Stride = stride;
    vertexBytes.assign(vertices.size() * size_t(stride), 0);
    const uint8_t colour[4] = {255, 255, 255, 255};
    const float uv[2] = {0.5f, 0.5f};
    for (size_t i = 0; i < vertices.size(); ++i) {
      const Vertex& v = vertices[i];
      uint8_t* cursor = vertexBytes.data() + i * size_t(stride);
      const bool skinned = kind == 1 || kind == 2;
      Model_D3D11_WriteVertex(&cursor, v.p, v.n, colour, colour, uv, nullptr, nullptr, nullptr,
                              skinned ? v.bones : nullptr, skinned ? v.weights : nullptr,
                              kind == 2 ? v.bones + 4 : nullptr, kind == 2 ? v.weights + 4 : nullptr);
    }
    if (kind == 3) {
      // Free bones: source records (position, normal, then pairs), mesh vertices and normals.
      list.SourceStride = 64;
      list.MaxWeights = 4;
      source.assign(vertices.size() * 64 + 16, 0);
      list.SourceVertices = source.data();
      uint8_t* s = source.data() + ((16 - reinterpret_cast<uintptr_t>(source.data()) % 16) % 16);
      meshBase.UvSetCount = 1;
      meshBase.MeshVertexSize = int(sizeof(MDL_MESH_VERTEX)) + 8;
      meshVertices.assign(vertices.size() * size_t(meshBase.MeshVertexSize), 0);
      meshBase.MeshVertices = meshVertices.data();
      meshBase.MeshVertexCount = int(vertices.size());
      normals.assign(vertices.size() * 9, 0.0f);
      frameBase.Normals = normals.data();
      frameBase.NormalCount = int(vertices.size());
      meshVertexIndex.resize(vertices.size());
      list.MeshVertexIndex = meshVertexIndex.data();
      for (size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& v = vertices[i];
        uint8_t* r = s + i * 64;
        std::memcpy(r, v.p, 12);
        std::memcpy(r + 16, v.n, 12);
        for (int j = 0; j < 4; ++j) {
          const int32_t bone = v.weights[j] != 0.0f || j == 0 ? v.bones[j] : -1;
          std::memcpy(r + 32 + 8 * j, &bone, 4);
          std::memcpy(r + 36 + 8 * j, &v.weights[j], 4);
        }
        MDL_MESH_VERTEX mv = {};
        mv.NormalIndex = int(i);
        std::memset(mv.Diffuse, 255, 4);
        std::memset(mv.Specular, 255, 4);
        std::memcpy(meshVertices.data() + i * size_t(meshBase.MeshVertexSize), &mv, int(sizeof(MDL_MESH_VERTEX)));
        std::memcpy(meshVertices.data() + i * size_t(meshBase.MeshVertexSize) + int(sizeof(MDL_MESH_VERTEX)), uv, 8);
        std::memcpy(&normals[i * 9], v.n, 12);
        meshVertexIndex[i] = int(i);
      }
    }
    D3D11_BUFFER_DESC vd = {UINT(vertexBytes.size()), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vdata = {vertexBytes.data(), 0, 0};
    EXPECT_EQ(Graphics_D3D11_DeviceCreateBuffer(&vd, &vdata, &group.DeviceData.VertexBuffer11), S_OK);
    D3D11_BUFFER_DESC id = {UINT(indices.size() * 2), D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA idata = {indices.data(), 0, 0};
    EXPECT_EQ(Graphics_D3D11_DeviceCreateBuffer(&id, &idata, &group.DeviceData.IndexBuffer11), S_OK);
  }
};

// A quad at z = 5 facing the camera, two triangles wound clockwise.
inline std::vector<Vertex> Quad(float x0, float y0, float x1, float y1) {
  std::vector<Vertex> v(4);
  const float corners[4][2] = {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}};
  for (int i = 0; i < 4; ++i) {
    v[size_t(i)] = Vertex{{corners[i][0], corners[i][1], 5.0f}, {0, 0, -1}, {0}, {1.0f}};
  }
  return v;
}
inline const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 2, 1, 3};

// A strip along x from 0 to 2; the vertices at x 2 follow bone 1, which turns 90 degrees about
// (1, 0): the second half stands up along y.
inline std::vector<Vertex> Strip(int kind) {
  std::vector<Vertex> v;
  for (int column = 0; column < 3; ++column)
    for (float y : {0.25f, -0.25f}) {
      Vertex x{{float(column), y, 5.0f}, {0, 0, -1}, {0}, {0}};
      const int bone = column == 2 ? 1 : 0;
      if (kind == 2 && bone == 1) {
        x.bones[4] = 1;  // through the second set of eight-bone weights
        x.weights[4] = 1.0f;
      } else {
        x.bones[0] = uint8_t(bone);
        x.weights[0] = 1.0f;
      }
      v.push_back(x);
    }
  return v;
}

}  // namespace model_test
