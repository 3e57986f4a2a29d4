// The built-in texture-stage programs, made at compile time from their rules, and the untextured
// programs and ignore-texture-colour changes the stage set-up and the built-in pixel programs share.
#include "RoVirozeruD3D9Stages.h"

namespace VuZor {

namespace {

// D3DTA and D3DTOP values.
constexpr int DIF = 0, CUR = 1, TEX = 2, FAC = 3, SPEC = 4, COMP = 0x10, REP = 0x20;
constexpr int DISABLE = 1, SEL1 = 2, SEL2 = 3, MOD = 4, MOD4X = 6, ADD = 7, SUB = 10, BDA = 12, BFA = 14, BCA = 16;

// One channel group's operation: SELECTARG1 names only argument 1 and SELECTARG2 only argument 2.
struct Op {
  int op, a1, a2;
};
constexpr Op Sel1(int a) { return {SEL1, a, -1}; }
constexpr Op Sel2(int a) { return {SEL2, -1, a}; }
constexpr Op Mod(int a, int b) { return {MOD, a, b}; }
constexpr Op Of(int op, int a, int b) { return {op, a, b}; }

struct Builder {
  D3D9_STAGE_PROGRAM p{};
  constexpr void Add(int index, Op color, Op alpha) {
    D3D9_STAGE_RECORD& r = p.records[p.count++];
    r.texCoordIndex = index;
    r.resultTemp = 0;
    r.colorOp = static_cast<int16_t>(color.op);
    r.colorArg1 = static_cast<int16_t>(color.a1);
    r.colorArg2 = static_cast<int16_t>(color.a2);
    r.alphaOp = static_cast<int16_t>(alpha.op);
    r.alphaArg1 = static_cast<int16_t>(alpha.a1);
    r.alphaArg2 = static_cast<int16_t>(alpha.a2);
  }
  constexpr void Both(int index, Op op) { Add(index, op, op); }
  // The record after the last stage switches the cascade off.
  constexpr D3D9_STAGE_PROGRAM Done() {
    D3D9_STAGE_RECORD& r = p.records[p.count];
    r.texCoordIndex = -1;
    r.resultTemp = -1;
    r.colorOp = r.alphaOp = DISABLE;
    r.colorArg1 = r.colorArg2 = r.alphaArg1 = r.alphaArg2 = -1;
    return p;
  }
};

// The colour of the stage that samples the main texture, by pixel kind (no blend texture, and the
// main stage of the border wipe).
constexpr Op MainColor(int k, int c, int a) {
  switch (k) {
    case 0:
    case 1: return c ? Mod(TEX, DIF) : Sel1(TEX);
    case 2: return c ? Mod(TEX | COMP, DIF) : Sel1(TEX | COMP);
    case 3:
    case 6: return Of(MOD4X, TEX, DIF);
    case 4: return c ? Mod(TEX, DIF) : a ? Mod(TEX, DIF | REP) : Sel1(TEX);
    default: return c ? Mod(TEX | COMP, DIF) : a ? Mod(TEX | COMP, DIF | REP) : Sel1(TEX | COMP);
  }
}

constexpr D3D9_STAGE_PROGRAM NoBlend(int k, int c, int a, int h) {
  Builder b;
  b.Add(0, MainColor(k, c, a), h == 0 ? Sel2(DIF) : a ? Mod(TEX, DIF) : Sel1(TEX));
  if (k == 1) b.Add(1, Of(BCA, CUR, FAC), Sel1(CUR));
  if (((k == 4 || k == 5) && c && a) || (k == 6 && a)) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
  return b.Done();
}

// Cross-fade: stage 0 samples the blend texture, stage 1 the main texture.
constexpr D3D9_STAGE_PROGRAM CrossFade(int k, int c, int a) {
  Builder b;
  if (k == 3 || k == 6) {
    b.Both(1, Sel1(TEX));
    b.Both(0, Of(SUB, CUR, TEX));
    b.Both(0, Mod(CUR, FAC));
    b.Both(0, Of(ADD, CUR, TEX));
    b.Add(0, Of(MOD4X, CUR, DIF), Mod(CUR, DIF));
    if (k == 6 && a) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
    return b.Done();
  }
  b.Both(0, Sel1(TEX));
  b.Both(1, Of(BFA, CUR, TEX));
  if (k == 0 && (c || a)) b.Both(0, Mod(CUR, DIF));
  if (k == 2) b.Add(0, Mod(CUR | COMP, DIF), Mod(CUR, DIF));
  if (k == 4) {
    if (c) b.Both(0, Mod(CUR, DIF));
    else if (a) b.Add(0, Mod(CUR, DIF | REP), Mod(CUR, DIF));
  }
  if (k == 5) b.Add(0, Mod(CUR | COMP, a && !c ? DIF | REP : DIF), Mod(CUR, DIF));
  if ((k == 4 || k == 5) && c && a) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
  return b.Done();
}

// Border wipe: stage 0 samples the blend texture; the main stage the main texture.
constexpr D3D9_STAGE_PROGRAM Wipe(int k, int c, int a, int h) {
  Builder b;
  b.Add(0, Sel2(DIF), (k == 0 || k == 4) && !c && !a && h == 0 ? Mod(TEX, FAC) : Of(ADD, TEX, FAC));
  if (h == 1) b.Add(1, Sel1(CUR), Mod(SPEC, CUR));
  Op alpha = Mod(CUR, DIF);
  if (h != 0) alpha = Mod(TEX, CUR);
  else if (a || ((k == 2 || k == 5) && !c)) alpha = Mod(DIF, CUR);
  b.Add(1, MainColor(k, c, a), alpha);
  if (a) {
    const int index = h == 2 ? 1 : 0;
    if ((k == 0 || k == 2 || k == 3) && h != 0) {
      b.Add(index, Sel1(CUR), Mod(DIF, CUR));
    } else if (k == 4 || k == 5) {
      if (c) b.Add(index, Mod(CUR, DIF | REP), h == 0 ? (k == 5 ? Of(SEL1, CUR, CUR) : Sel1(CUR)) : Mod(DIF, CUR));
      else if (h != 0) b.Add(index, Sel1(CUR), Mod(DIF, CUR));
    } else if (k == 6) {
      b.Add(index, Mod(CUR, DIF | REP), h == 0 ? Sel1(CUR) : Mod(DIF, CUR));
    }
  }
  return b.Done();
}

// The blend texture's alpha as a mask: stage 0 samples the main texture, stage 1 the blend texture.
constexpr D3D9_STAGE_PROGRAM Mask(int k, int c, int a) {
  Builder b;
  if (k == 0 || k == 4) {
    b.Add(1, k == 4 && a ? Mod(TEX, DIF | REP) : Sel1(TEX), Sel1(TEX));
    b.Add(0, Sel1(CUR), Mod(CUR, TEX));
    if (c || a) b.Both(0, Mod(CUR, DIF));
  } else if (k == 2 || k == 5) {
    b.Both(0, Sel1(TEX));
    b.Add(1, Sel1(CUR), Mod(CUR, TEX));
    b.Add(0, Mod(CUR | COMP, DIF), Mod(CUR, DIF));
    if (k == 5 && a) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
  } else {  // kinds 3 and 6
    b.Both(0, Sel1(TEX));
    if (!c && !a) {
      b.Add(1, Of(MOD4X, CUR, DIF), Mod(CUR, TEX));
    } else {
      b.Add(1, Sel1(CUR), Mod(CUR, TEX));
      b.Add(0, Of(MOD4X, CUR, DIF), Mod(CUR, DIF));
      if (k == 6 && a) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
    }
  }
  return b.Done();
}

constexpr D3D9_STAGE_PROGRAM Make(int k, int bt, int c, int a, int h) {
  if (bt != 0 && k == 1) return Builder{}.Done();  // no program: kind 1 with a blend texture
  switch (bt) {
    case 0: return NoBlend(k, c, a, h);
    case 1: return CrossFade(k, c, a);
    case 2: return Wipe(k, c, a, h);
    default: return Mask(k, c, a);
  }
}

struct Table {
  D3D9_STAGE_PROGRAM programs[D3D9_STAGE_PROGRAM_COUNT];
};

constexpr Table MakeTable() {
  Table t{};
  for (int k = 0; k < 7; ++k)
    for (int bt = 0; bt < 4; ++bt)
      for (int c = 0; c < 2; ++c)
        for (int a = 0; a < 2; ++a)
          for (int h = 0; h < 3; ++h) t.programs[D3D9_StageProgramIndex(k, bt, c, a, h)] = Make(k, bt, c, a, h);
  return t;
}

constexpr Table kTable = MakeTable();

}  // namespace

const D3D9_STAGE_PROGRAM D3D9_StagePrograms[D3D9_STAGE_PROGRAM_COUNT] = {
#define VZ_P(i) kTable.programs[i]
#define VZ_P8(i) VZ_P(i), VZ_P(i + 1), VZ_P(i + 2), VZ_P(i + 3), VZ_P(i + 4), VZ_P(i + 5), VZ_P(i + 6), VZ_P(i + 7)
#define VZ_P48(i) VZ_P8(i), VZ_P8(i + 8), VZ_P8(i + 16), VZ_P8(i + 24), VZ_P8(i + 32), VZ_P8(i + 40)
    VZ_P48(0), VZ_P48(48), VZ_P48(96), VZ_P48(144), VZ_P48(192), VZ_P48(240), VZ_P48(288),
#undef VZ_P48
#undef VZ_P8
#undef VZ_P
};

void D3D9_UntexturedProgram(int kind, int subtractFallback, D3D9_STAGE_PROGRAM* out, int* whiteTexture) {
  Builder b;
  *whiteTexture = 0;
  if (subtractFallback) {
    b.Add(0, Sel1(DIF), Sel2(DIF));
  } else {
    switch (kind) {
      case 1: b.Add(0, Of(BDA, DIF, FAC), Sel2(DIF)); break;
      case 2: b.Add(0, Sel1(DIF | COMP), Sel2(DIF)); break;
      case 3:
      case 6:
        b.Add(0, Of(MOD4X, DIF, TEX), Sel2(DIF));
        *whiteTexture = 1;
        if (kind == 6) b.Add(0, Mod(CUR, DIF | REP), Sel1(CUR));
        break;
      case 4: b.Add(0, Mod(DIF, DIF | REP), Sel2(DIF)); break;
      case 5: b.Add(0, Mod(DIF | COMP, DIF | REP), Sel2(DIF)); break;
      default: b.Add(0, Sel2(DIF), Sel2(DIF)); break;
    }
  }
  *out = b.Done();
}

void D3D9_IgnoreTextureColor(D3D9_STAGE_PROGRAM* p, int bt, int mainStage) {
  D3D9_STAGE_RECORD* r = p->records;
  if (p->count == 0) return;  // kind 1 with a blend texture has no program to change
  switch (bt) {
    case 0:
      if ((r[0].colorArg1 & 0xF) == TEX) r[0].colorArg1 = static_cast<int16_t>((r[0].colorArg1 & ~0xF) | FAC);
      break;
    case 1:
      r[0].colorOp = SEL1;
      r[0].colorArg1 = DIF;
      r[0].colorArg2 = -1;
      for (int i = 1; i <= 2 && (i < 2 || p->count == 3); ++i) {
        r[i].colorOp = SEL1;
        r[i].colorArg1 = CUR;
        r[i].colorArg2 = -1;
      }
      break;
    case 2: {
      D3D9_STAGE_RECORD& m = r[mainStage];
      if (m.colorArg1 == TEX && m.colorOp == SEL1) m.colorArg1 = CUR;
      else if (m.colorArg1 == (TEX | COMP) && m.colorOp == SEL1) m.colorArg1 = CUR | COMP;
      else if (m.colorArg1 == TEX && (m.colorOp == MOD || m.colorOp == MOD + 1 || m.colorOp == MOD4X)) m.colorOp = SEL2;
      break;
    }
    default: r[0].colorArg1 = DIF; break;
  }
}

void D3D9_BuiltinPixelProgram(int b, int t, int c, int g, int, D3D9_STAGE_PROGRAM* out) {
  // The built-in programs modulate always: without modulation the vertex colour is white and opaque,
  // so both give the same pixels. Texture alpha is used unless ignored.
  const int h = g ? 0 : 1;
  *out = D3D9_StagePrograms[D3D9_StageProgramIndex(t, b, 1, 1, h)];
  if (c) D3D9_IgnoreTextureColor(out, b, D3D9_BuiltinMainStage(b, g));
}

int D3D9_BuiltinMainStage(int b, int g) { return b == 2 && !g ? 2 : 1; }

}  // namespace VuZor
