// 3D models: the "ModelBase" (13) and "Model" (14) handle types, their records, the module's start and
// end, the deferred mesh drawing with its flush hook, draw-state propagation through the frame tree,
// the all-model vertex-buffer loops, and the platform dispatch to the Direct3D 11 and 9 bodies.
//
// The records carry the fields the drawing, buffer and module code read or write; the loader and the
// placing and animating operations that would fill the rest do not exist in this library, so tests
// fill the records directly.
#pragma once

#include <cstdint>

#include "VzHandle.h"
#include "VzMath.h"

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlappingPairCallback;
class btCollisionShape;
class btRigidBody;
class btMotionState;

struct ID3D11Buffer;
struct IDirect3DVertexBuffer9;
struct IDirect3DIndexBuffer9;

namespace VuZor {

#define MODEL_MODULE "ZaDezoz"
#define MODEL_MODULE_D3D11 "ZaDezozD3D11"
#define MODEL_MODULE_D3D9 "ZaDezozD3D9"

struct MDL_MODEL_BASE;
struct MDL_MODEL;
struct MDL_FRAME_BASE;
struct MDL_FRAME;
struct MDL_MESH_BASE;
struct MDL_MESH;
struct MDL_MATERIAL_BASE;
struct MDL_MATERIAL;
struct MDL_TEXTURE_BASE;
struct MDL_TEXTURE;
struct MDL_TRIANGLE_LIST_BASE;
struct MDL_TRIANGLE_LIST;
struct MDL_VERTEX_BUFFER;
struct MDL_SHAPE;
struct MDL_SHAPE_BASE;

// ---- Small records ----------------------------------------------------------------------------------

// An owner's bits in its model's change-bit array: its own bit and, for an owner with descendants,
// the consecutive bits of every frame and mesh below it (mask words parallel to the array words).
struct MDL_CHANGE_INFO {
  uint32_t* MaskWords;  // null for an owner without descendants
  uint32_t WordCount;
  uint32_t OwnMask;
};

struct MDL_CHANGE_STATE {
  MDL_CHANGE_INFO Info;
  uint32_t* Word;  // the array word that holds the owner's own bit
};

struct MDL_POOL_CHUNK {
  MDL_POOL_CHUNK* Next;
};

// A block whose header leads a chain of pool chunks.
struct MDL_POOLED_BLOCK {
  MDL_POOL_CHUNK* Chunks;
};

struct MDL_ANIM_ENTRY {
  int FrameIndex;  // -1: bound to no frame
};

struct MDL_ANIM_SET {
  int EntryCount;
};

struct MDL_ANIM_RECORD {
  MDL_ANIM_SET* Set;  // gives the entry count
  MDL_ANIM_ENTRY* Entries;
};

struct MDL_ANIM_ATTACH {
  uint8_t InUse;
  uint8_t Suspended;  // read by the shape update: non-zero keeps the slot's shape weights out
  MDL_ANIM_RECORD* Record;
};

// Per frame and attach slot.
struct MDL_ANIM_FRAME_LINK {
  uint8_t Active;
  float BlendRate;
  float* ShapeWeights;  // the animation's current weight of each of the frame's shapes
};

// The physics body's own shape is the body's to free; the rigid body and its motion state belong
// to the world and go with it.
struct MDL_PHYSICS_BODY {
  int Shared;
  btCollisionShape* Object;
  btRigidBody* Body;
  btMotionState* MotionState;
};

struct MDL_PHYSICS_JOINT {
  int Flag;
  void* Reference;
};

struct MDL_PHYSICS_WORLD {
  btCollisionConfiguration* Configuration;
  btDispatcher* Dispatcher;
  btBroadphaseInterface* Broadphase;
  btConstraintSolver* Solver;
  btDynamicsWorld* DynamicsWorld;
  btOverlappingPairCallback* PairCallback;
};

struct MDL_OWNED_BLOCK {
  void* Block;
  int Owned;
};

struct MDL_PAIRED_BLOCK {
  int Flag;
  void* Block[2];
};

struct MDL_EXTRA_BLOCK {
  MDL_EXTRA_BLOCK* Next;
};

// ---- Shapes (morph targets) -------------------------------------------------------------------------

struct MDL_SHAPE_VERTEX_BASE {
  int MeshVertex;
  float Position[3];
  float Normal[3];
};

struct MDL_SHAPE_MESH_BASE {
  MDL_MESH_BASE* Target;
  uint32_t VertexCount;
  MDL_SHAPE_VERTEX_BASE* Vertices;
};

struct MDL_SHAPE_BASE {
  int Number;
  int MeshCount;
  MDL_SHAPE_MESH_BASE* Meshes;
};

enum : int { MDL_SHAPE_ANIMATED = 0, MDL_SHAPE_FIXED = 1 };

struct MDL_SHAPE {
  int Unused;
  MDL_SHAPE_BASE* Base;
  int Mode;  // MDL_SHAPE_ANIMATED, MDL_SHAPE_FIXED; anything else ignores the shape
  float Weight;
};

struct MDL_SHAPE_WORK_VERTEX {
  float Position[3];
  float Normal[3];
};

// Below this (single precision) a shape's weight is not applied.
constexpr float MDL_SHAPE_WEIGHT_MIN = 1e-07f;

// ---- Base-side records ------------------------------------------------------------------------------

struct MDL_FRAME_BASE {
  float BoxMin[3];
  float BoxMax[3];
  int NeverCull;
  int MeshCount;
  MDL_MESH_BASE* Meshes;  // first mesh base of the frame
  int UsedBoneCount;
  int PositionEntrySize;
  uint8_t* Positions;    // entries PositionEntrySize apart, each beginning with x, y, z
  float* Normals;        // per entry: normal, tangent, binormal (9 floats)
  int NormalCount;       // entries in Normals: a mesh vertex's normal index past them names none
  int NormalsOwned;
  int ShapeCount;
};

// Mesh-vertex record: followed by UvSetCount (u, v) float pairs; MeshVertexSize is the whole record.
struct MDL_MESH_VERTEX {
  int PositionIndex;
  int NormalIndex;
  uint8_t Diffuse[4];   // B, G, R, A
  uint8_t Specular[4];  // B, G, R, A
  uint8_t Reserved[4];
};
constexpr int MDL_MESH_VERTEX_HEAD = 20;  // bytes before the first UV pair
static_assert(sizeof(MDL_MESH_VERTEX) == MDL_MESH_VERTEX_HEAD);
inline const float* Model_MeshVertexUv(const MDL_MESH_VERTEX* v, int set) {
  return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(v) + MDL_MESH_VERTEX_HEAD) + 2 * set;
}

struct MDL_MESH_BASE {
  MDL_FRAME_BASE* Frame;
  MDL_MATERIAL_BASE* Material;
  int DiffuseFromVertex;
  int SpecularFromVertex;
  int HasSemiTransparentVertexColor;
  int TriangleListCount;
  MDL_TRIANGLE_LIST_BASE* TriangleLists;
  uint8_t CullMode;
  uint8_t ShapeVertices;  // shapes move the mesh: every model keeps its own positions
  uint8_t DrawLate;       // semi-transparent meshes drawn in the late group
  int UvSetCount;
  int MeshVertexCount;
  int MeshVertexSize;
  uint8_t* MeshVertices;
  int MeshVerticesOwned;
};

enum : int {
  MDL_MATERIAL_NORMAL = 0,
  MDL_MATERIAL_TOON1 = 1,
  MDL_MATERIAL_TOON2 = 2,
};

struct MDL_MATERIAL_BASE {
  int Type;  // 0 normal, 1 and 2 toon kinds, 3-8 further kinds
  int NormalMapCount;
  int NormalMapTexture;
  int SphereMapTexture;  // negative: none
  float OutlineWidth;
};

struct MDL_TEXTURE_BASE {
  MDL_PAIRED_BLOCK ImageData[3];  // kept image data: flag and two blocks each
  void* SingleBlock[2];
  int HasAlpha;
  int Graph;
  int NoImage;
  int UseSecondImage;
  int SecondGraph;
  int SecondHasAlpha;
};

enum : int16_t {
  MDL_VERTEX_RIGID = 0,
  MDL_VERTEX_4BONE = 1,
  MDL_VERTEX_8BONE = 2,
  MDL_VERTEX_FREEBONE = 3,
};

struct MDL_TRIANGLE_LIST_BASE {
  MDL_MESH_BASE* Mesh;
  int16_t VertexKind;
  uint16_t SourceStride;    // source-vertex spacing of free-bone lists
  uint16_t SoftwareStride;  // Direct3D 9 software vertex copy
  int VertexCount;
  int MaxWeights;
  int BoneCount;            // also the bone matrices of one packed copy
  int* BoneTable;           // positions in the frame's used-bone table
  int* MeshVertexIndex;     // per list vertex
  int MeshVertexIndexOwned;
  // Direct3D 9: software vertex copy; Direct3D 11: transformed-this-draw flag (byte 0).
  union {
    void* SoftwareVertices;
    uint8_t Transformed;
  } ApiA;
  // Direct3D 9: outline vertices; Direct3D 11: free-bone vertex image.
  void* ApiB;
  void* SourceVertices;  // read from the next 16-byte boundary
  int SourceVerticesOwned;
  uint16_t IndexCount;
  uint16_t* Indices;
  uint16_t OutlineIndexCount;
  uint16_t* OutlineIndices;
  int PackedCopies;
  MDL_VERTEX_BUFFER* Group;
  int FirstVertex;
  int FirstIndex;
  int FirstOutlineIndex;
};

// Both device parts, so one record serves either back end.
struct MDL_VERTEX_BUFFER_DEVICE {
  uint32_t Fvf;  // Direct3D 9; 0 when a vertex declaration is used
  IDirect3DVertexBuffer9* VertexBuffer9;
  IDirect3DIndexBuffer9* IndexBuffer9;
  ID3D11Buffer* VertexBuffer11;
  ID3D11Buffer* IndexBuffer11;
};

struct MDL_VERTEX_BUFFER {
  int VertexCount;
  int IndexCount;
  uint8_t* VertexData;
  uint8_t* IndexData;
  int Stride;
  MDL_VERTEX_BUFFER_DEVICE* Device;  // points at DeviceData
  MDL_VERTEX_BUFFER* Next;
  MDL_VERTEX_BUFFER* Prev;
  MDL_VERTEX_BUFFER_DEVICE DeviceData;
};

// Group lists: vertex kind (3) x normal-map flag (2) x UV slot (9).
constexpr int MDL_GROUP_LIST_COUNT = 54;
constexpr int MDL_GROUP_VERTEX_LIMIT = 0x60000;
constexpr int MDL_GROUP_INDEX_LIMIT = 0xC0000;
inline int Model_GroupListNumber(int kind, int normalMap, int slot) { return kind * 18 + normalMap * 9 + slot; }

struct MDL_MODEL_BASE {
  HANDLE_HEADER Header;
  void* MainBlock;
  int ModelCount;
  MDL_MODEL* FirstModel;
  MDL_MODEL* LastModel;
  int PackedDraw;
  int MatricesPerCopy;
  int SortByMaterial;
  int RefCount;
  int FrameCount;
  MDL_FRAME_BASE* Frames;
  int MaterialCount;
  MDL_MATERIAL_BASE* Materials;
  int TextureCount;
  MDL_TEXTURE_BASE* Textures;
  int TexturesOwned;
  int MeshCount;
  MDL_MESH_BASE* Meshes;
  int FirstFrameMatrix;  // within a packed copy
  int ShapeCount;
  MDL_OWNED_BLOCK* Shapes;
  int PhysicsBodyCount;
  int PhysicsJointCount;
  int TriangleListCount;
  MDL_TRIANGLE_LIST_BASE* TriangleLists;
  void* VertexData;
  void* VertexDataPointers[9];
  int PairedBlockCount;
  MDL_PAIRED_BLOCK* PairedBlocks;
  int GroupTotal;
  int BuffersSetUp;
  int SetupRequest;  // the request flag of the last set-up
  int GroupCount[MDL_GROUP_LIST_COUNT];
  MDL_VERTEX_BUFFER* GroupFirst[MDL_GROUP_LIST_COUNT];
  MDL_VERTEX_BUFFER* GroupLast[MDL_GROUP_LIST_COUNT];
  MDL_EXTRA_BLOCK* ExtraBlocks;
};

// ---- Model-side records -----------------------------------------------------------------------------

// Effective draw state of a frame or mesh: own values, then the values inherited down the tree.
struct MDL_DRAW_VALUES {
  uint8_t Visible;
  uint8_t ColorScaleSet;
  float ColorScale[16];  // diffuse, ambient, specular, emissive RGBA
  float Opacity;
};

// A frame's world matrix: 3 rows of 4 (row r gives output component r), float or double by the
// graphics front's precision setting.
union MDL_MATRIX {
  MATRIX_4X4C_F f;
  MATRIX_4X4C_D d;
};

struct MDL_FRAME {
  MDL_MODEL* Model;
  MDL_FRAME_BASE* Base;
  MDL_FRAME* Parent;
  MDL_FRAME* FirstChild;
  MDL_FRAME* NextSibling;
  MDL_CHANGE_STATE MatrixChange;
  MDL_MATRIX World;
  uint8_t DeviceMatrixCached;
  MATRIX_F DeviceWorld;
  int TexCoordMatrixSet;
  MATRIX_F TexCoordMatrix;
  MDL_MATRIX** UsedBones;  // each points into the model's matrix table
  uint8_t CacheValid[4];
  void* CacheBlock[4];
  MDL_POOLED_BLOCK* Pooled;
  MDL_MESH* FirstMesh;
  MDL_SHAPE* Shapes;  // one per shape of the frame base
  uint8_t ShapeChanged;
  MDL_CHANGE_STATE DrawChange;
  MDL_DRAW_VALUES Own;
  MDL_DRAW_VALUES Effective;
  uint8_t DrawCache;  // cleared whenever the draw state is recomputed
};

struct MDL_MATERIAL {
  MDL_MATERIAL_BASE* Base;
  float Diffuse[4];
  float Ambient[4];
  float Specular[4];
  float Emissive[4];
  float Power;
  int32_t TypeParam[4];
  int DiffuseTextureCount;
  int DiffuseTexture;       // index into the model's textures
  int SecondTexture;
  int SecondBlendType;      // 1 add, 2 modulate, 3 modulate x2, other: by texture alpha
  int SpecularMapCount;
  int SpecularMapTexture;
  int ToonDiffuseTexture;   // negative: default toon texture -1 or -2
  int ToonSpecularTexture;
  int SphereMapTexture;     // negative: none
  int ToonDiffuseBlendType;
  int ToonSpecularBlendType;
  int SphereMapBlendType;   // 1 add, 2 multiply
  float OutlineWidth;
  float OutlineDotWidth;
  float OutlineColor[3];
  float OutlineFourth;
  int AlphaTestEnable;
  int AlphaTestFunc;
  int AlphaTestRef;
  int BlendMode;
  int BlendParam;
  int AddColor[3];
};

struct MDL_TEXTURE {
  MDL_TEXTURE_BASE* Base;
  void* Blocks[6];
  int OwnGraphHasAlpha;
  int InUse;  // own graph set
  int OwnGraph;
  int OwnGraphNoSphere;
  int UserGraphSet;
  int UserGraph;
  int UserGraphHasAlpha;
  int AddressU;
  int AddressV;
  float ScaleU;
  float ScaleV;
  int FilterMode;  // 0 point, 1 linear, 2 anisotropic
};

struct MDL_TRIANGLE_LIST {
  MDL_MESH* Mesh;
  float* Positions;  // the model's shape-deformed copy (source-vertex layout, 16-byte aligned)
  // Direct3D 9: {own vertex buffer}; Direct3D 11: {system positions, own vertex buffer}.
  void** Slot;
  void* SlotData[2];  // what Slot points at
};

struct MDL_MESH {
  MDL_FRAME* Frame;
  MDL_MESH_BASE* Base;
  MDL_MATERIAL* Material;
  MDL_CHANGE_STATE DrawChange;
  MDL_DRAW_VALUES Own;
  MDL_DRAW_VALUES Effective;
  uint8_t SemiTransparentKnown;
  uint8_t SemiTransparent;
  MDL_SHAPE_WORK_VERTEX* Work;
  MDL_TRIANGLE_LIST* TriangleLists;
  int BlendModeOverride;   // -1 none
  int BlendParamOverride;  // -1 none
  uint8_t CacheValid[2];
  void* CacheBlock[2];
  MDL_POOLED_BLOCK* Pooled;
};

struct MDL_MODEL {
  HANDLE_HEADER Header;
  void* MainBlock;
  MDL_MODEL* Prev;
  MDL_MODEL* Next;
  int BaseHandle;
  MDL_MODEL_BASE* Base;
  uint32_t* ChangeBits;
  int ChangeBitsSize;
  uint8_t MatricesUpToDate;
  MDL_FRAME* Frames;
  MDL_MATRIX* Matrices;  // the model's matrix table: a bone's index is its position here
  int QueuedCopies;
  float* PackedMatrices;  // 12 floats per matrix
  uint8_t ShapeUpdate;
  uint8_t ShapesDisabled;
  MDL_PHYSICS_BODY* PhysicsBodies;
  MDL_PHYSICS_JOINT* PhysicsJoints;
  MDL_TRIANGLE_LIST* TriangleLists;
  MDL_MESH* Meshes;
  MDL_TEXTURE* Textures;
  int TexturesOwned;
  uint8_t CacheValid[4];
  void* CacheBlock[4];
  MDL_POOLED_BLOCK* Pooled;
  int AttachedCount;
  int AttachSlotCount;
  MDL_ANIM_ATTACH* AttachSlots;
  MDL_ANIM_FRAME_LINK* FrameLinks;  // frame count x slot count, frame-major
  uint8_t AnimCacheValid;
  MDL_DRAW_VALUES Draw;  // the model's own visibility, colour scales and opacity
  uint8_t MulAlphaToColor;
  int SkipSurface;
  int NoOutlineLibrary;
  int NoOutlineUser;
  int DepthEnable;
  int DepthWrite;
  int DepthFunc;
  int DepthBias;
  uint8_t Wireframe;
  int MaxAnisotropy;
  MDL_PHYSICS_WORLD Physics;
};

// ---- Module state -----------------------------------------------------------------------------------

struct MDL_MODULE_STATE {
  uint8_t Initialized;
  int UseUserShaders;
  int SpecialDrawMode;
  int MeshDrawMode;  // 0 opaque then semi-transparent, 1 semi-transparent only, 2 opaque only
  MDL_MESH** SortBuffer;
  int SortCapacity;
  int NoTextureGraphA;  // 8x8 opaque white
  int NoTextureGraphB;  // 8x8 black
  int ToonTextureRamp;       // kind -1
  int ToonTextureGradation;  // kind -2
  int D3D9WorldIdentity;
  MDL_MODEL* Pending;
  int SavedTint[3];
};
extern MDL_MODULE_STATE ModelState;

// ---- Module operations ------------------------------------------------------------------------------

int Model_InitModule();
int Model_Terminate();
int Model_DeleteAllModels();
int Model_DeleteAllBases();
int Model_CreateGradationGraph();
int Model_GetDefaultToonTexture(int kind);
int Model_SetupNoTextureHandle();
// The flush hook's test: a model mesh whose drawing was deferred waits.
inline int Model_IsDrawPending() { return ModelState.Pending != nullptr; }
int Model_FlushPendingDraw();
int Model_DrawPendingMesh(MDL_MODEL* model);
int Model_IsMeshSemiTransparent(int modelHandle, int meshIndex);
void Model_RefreshDrawState(MDL_FRAME* frame, MDL_MESH* mesh);
void Model_ClearChangeBits(MDL_CHANGE_STATE* state);
void Model_SetChangeBits(MDL_CHANGE_STATE* state);
int Model_SetupAllVertexBuffers(int async);
int Model_ReleaseAllVertexBuffers();
int Model_DeleteBaseHandle(HANDLE_HEADER* block);
int Model_DeleteModelHandle(HANDLE_HEADER* block);
int Model_DetachAnim(int modelHandle, int slot);
int Model_FreePooledBlock(int modelHandle, int frameIndex, int meshIndex);
int Model_FreeCacheSlot(int modelHandle, int frameIndex, int a, int b, int meshIndex);
int Model_ReleasePhysicsBodies(MDL_MODEL* model);
int Model_RemovePhysicsBodies(MDL_PHYSICS_WORLD* world);

// The embedded default images (TGA files).
extern const uint8_t Model_NoTextureWhiteTga[84];
extern const uint8_t Model_NoTextureBlackTga[76];
extern const uint8_t Model_ToonRampTga[172];

// ---- Platform dispatch: GRAPHICS_API_TYPE 1 runs the Direct3D 9 body, 2 the Direct3D 11 body, any
// other value does nothing and returns 0 --------------------------------------------------------------

// The bodies of one back end. A back end registers its own when it starts, so that the dispatch links
// no back-end code of its own accord (the graphics tests put a recording back end in its place).
struct MDL_HW_BODIES {
  int (*SetMeshRenderState)(MDL_MODEL* model);
  void (*DrawMesh)(MDL_MESH* mesh, int listIndex);
  int (*ResetWorldMatrix)();
  int (*UpdateVertexBuffer)(int modelHandle);
  int (*SetupVertexBuffers)(int baseHandle, int request, int async);
  int (*CreateVertexBuffer)(int modelHandle, int async);
  int (*FreeBaseData)(MDL_TRIANGLE_LIST_BASE* list);
  int (*TerminateVertexBuffers)(int baseHandle);
  int (*TerminateOneVertexBuffer)(int modelHandle);
  int (*Terminate)();
  void (*CountDrawCall)();
  int (*BuiltinShadersReady)();
};
// By GRAPHICS_API_TYPE: 0 none, 1 Direct3D 9, 2 Direct3D 11.
extern MDL_HW_BODIES ModelHwBodies[3];

int Model_HwSetMeshRenderState(MDL_MODEL* model);
void Model_HwDrawMesh(MDL_MESH* mesh, int listIndex);
int Model_HwResetWorldMatrix();
int Model_HwUpdateVertexBuffer(int modelHandle);
int Model_HwSetupVertexBuffers(int baseHandle, int request, int async);
int Model_HwCreateVertexBuffer(int modelHandle, int async);
int Model_HwNoOp(MDL_MODEL_BASE* base);
int Model_HwFreeBaseData(MDL_TRIANGLE_LIST_BASE* list);
int Model_HwTerminateVertexBuffers(int baseHandle);
int Model_HwTerminateOneVertexBuffer(int modelHandle);
int Model_HwTerminate();

// ---- Shapes, for both back ends' vertex-buffer update --------------------------------------------------

// Resets the work arrays of the shape meshes of flagged frames to the base positions and normals.
void Model_ResetShapeWork(MDL_MODEL* model);
// Adds the weighted offsets of the frame's shapes (weights of at least MDL_SHAPE_WEIGHT_MIN) to the
// work arrays of the meshes they move; nothing while the model's shapes are disabled.
void Model_ApplyFrameShapes(MDL_MODEL* model, int frameIndex);

// ---- Rules both mesh-drawing bodies share ------------------------------------------------------------

enum : int { MDL_PASS_SURFACE = 0, MDL_PASS_OUTLINE = 1 };

// Whether the pass draws the list at this position: listIndex >= 0 selects one position, kinds
// outside 0-3 (read unsigned) are passed over, and so are outline-less lists in the outline pass.
bool Model_ListSelected(const MDL_TRIANGLE_LIST_BASE* list, int position, int listIndex, int pass);
// The list's shader kind: its vertex kind, but a rigid list of a packed base draws as 4-bone.
int Model_ShaderKind(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list);
// Whether the list draws in packed batches (shader kind 1 or 2 of a packed base, free-bone excepted).
bool Model_ListPacked(const MDL_MODEL_BASE* base, const MDL_TRIANGLE_LIST_BASE* list);
// The front's 3D matrices sent for a model draw, whose own world matrices follow.
void Model_EnterModelMatrices();
// The surface pass runs unless the model skips it.
bool Model_SurfacePassRuns(const MDL_MESH* mesh);
// Conditions 1-3 of the outline pass (shader flags, toon material, not into a shadow map) and then 4
// (a width or dot width above 1e-6).
bool Model_OutlinePassAllowed(const MDL_MESH* mesh);
bool Model_OutlineHasWidth(const MDL_MATERIAL* material);
// The outline width in world units, at least the dot width (1.125 when none) in pixels at the
// frame's origin.
float Model_OutlineWidth(const MDL_FRAME* frame, const MDL_MATERIAL* material);
// The pixel width s that the world width w covers at the frame's origin, and the rule that widens w.
double Model_OutlineScreenWidth(const MDL_FRAME* frame, double width);
float Model_OutlineWidthFor(float width, float dotWidth, double screenWidth);

// What a matrix is prepared as outside packed drawing.
enum : int {
  MDL_MATRIX_AS_STORED = 0,     // single precision
  MDL_MATRIX_ROUNDED = 1,       // double rounded to float (a shadow map is in use)
  MDL_MATRIX_VIEW_FOLDED = 2,   // world x view in double, then float; device view = identity
};
// A shadow map is set in any of the front's three slots.
bool Model_ShadowMapInUse();
int Model_MatrixPreparation();
// Prepares one 3x4 matrix by the case above into out (12 floats).
void Model_PrepareMatrix(const MDL_MATRIX* m, int preparation, MATRIX_4X4C_F* out);
// The bone matrix that entry j of a skinned list's bone table names.
const MDL_MATRIX* Model_ListBoneMatrix(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, int j);
// A bone's position in its model's matrix table.
int Model_BoneMatrixIndex(const MDL_FRAME* frame, const MDL_TRIANGLE_LIST_BASE* list, int j);
// The frame's position in its model's frame array.
int Model_FrameIndex(const MDL_FRAME* frame);

// Most matrices one device draw uploads.
constexpr int MDL_DRAW_MATRIX_MAX = 54;

// Packed batches: walk with begin, then next while it returns true. Each batch holds Copies copies
// starting at queued copy FirstCopy; Model_PackedBatchMatrices writes its matrices (a rigid list
// one per copy, a skinned list its bone table per copy) and returns their count. A batch whose
// matrices would pass MDL_DRAW_MATRIX_MAX is cut down to fit; a list whose one copy does not fit
// draws nothing.
struct MDL_PACKED_BATCH {
  int Remaining;
  int NextCopy;
  int FirstCopy;
  int Copies;
};
void Model_PackedBatchBegin(const MDL_MESH* mesh, MDL_PACKED_BATCH* batch);
bool Model_PackedBatchNext(const MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* list, MDL_PACKED_BATCH* batch);
int Model_PackedBatchMatrices(const MDL_MESH* mesh, const MDL_TRIANGLE_LIST_BASE* list, const MDL_PACKED_BATCH* batch,
                              MATRIX_4X4C_F* out);
// A skinned list whose bone table passes MDL_DRAW_MATRIX_MAX is passed over.
bool Model_ListBonesFit(const MDL_TRIANGLE_LIST_BASE* list);

// The list's own vertex buffer of the back end when the model slot holds one (base vertex 0),
// else the group's (base vertex = first vertex). Direct3D 11 slot entry 1, Direct3D 9 entry 0.
void* Model_ListVertexBuffer(const MDL_TRIANGLE_LIST_BASE* list, const MDL_TRIANGLE_LIST* modelList, int apiType,
                             int* baseVertex);
// A list drawn from buffers must have its group with both device buffers of the back end.
bool Model_ListHasDeviceBuffers(const MDL_TRIANGLE_LIST_BASE* list, int apiType);

// One skinned vertex: M p and M n (no translation), M blended from the (bone, weight) pairs over
// the matrices: a first weight of exactly 1.0 takes that bone alone; later pairs end at bone -1 and
// are skipped at weight 0. Double precision while the front's matrices are double.
void Model_SkinPoint(const MDL_MATRIX* const* matrices, int matrixCount, const int32_t* bones, const float* weights,
                     int pairs, const float* position, const float* normal, float* outPosition, float* outNormal);

// One more device draw call this frame.
void Model_CountDrawCall();

// ---- Graphics-front state the model code reads --------------------------------------------------------

// The back end in use has made its built-in shaders (Direct3D 11 once started; Direct3D 9 when a
// shader model is usable and its shaders were made). Movies read GraphicsHw_ShadersReady instead.
int Graphics_BuiltinShadersReady();

}  // namespace VuZor
