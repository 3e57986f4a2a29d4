// What the device's GL objects leave behind in the context: for tests that end the device's
// objects as a back end ends them.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The GL names alive in the context (current on this thread), of every kind the device makes. A
// program still in use, and its shaders, live on marked for deletion: they do not count.
inline std::set<std::string> GlNamesAlive() {
  std::set<std::string> alive;
  auto probe = [&](const char* kind, GLboolean (*is)(GLuint)) {
    for (GLuint n = 1; n < 4096; ++n)
      if (is(n)) alive.insert(std::string(kind) + " " + std::to_string(n));
  };
  probe("texture", [](GLuint n) { return glIsTexture(n); });
  probe("renderbuffer", [](GLuint n) { return glIsRenderbuffer(n); });
  probe("buffer", [](GLuint n) { return glIsBuffer(n); });
  probe("sampler", [](GLuint n) { return glIsSampler(n); });
  probe("framebuffer", [](GLuint n) { return glIsFramebuffer(n); });
  probe("vertex array", [](GLuint n) { return glIsVertexArray(n); });
  probe("shader", [](GLuint n) -> GLboolean {
    GLint deleted = GL_FALSE;
    if (glIsShader(n)) glGetShaderiv(n, GL_DELETE_STATUS, &deleted);
    return glIsShader(n) && deleted == GL_FALSE;
  });
  probe("program", [](GLuint n) -> GLboolean {
    GLint deleted = GL_FALSE;
    if (glIsProgram(n)) glGetProgramiv(n, GL_DELETE_STATUS, &deleted);
    return glIsProgram(n) && deleted == GL_FALSE;
  });
  return alive;
}

// The names alive now that were not in `before`: deletions skipped, or made without the context.
inline std::vector<std::string> GlNamesLeftSince(const std::set<std::string>& before) {
  std::vector<std::string> left;
  for (const std::string& name : GlNamesAlive())
    if (!before.count(name)) left.push_back(name);
  return left;
}

// Runs `part` on a thread of its own, as a back end ended from there; false when that thread kept
// a GL context bound afterwards (the drawing thread would find it taken).
inline bool RunsElsewhereLeavingNoBinding(const std::function<void()>& part) {
  bool heldThere = true;
  std::thread([&] {
    part();
    heldThere = eglGetCurrentContext() != EGL_NO_CONTEXT;
  }).join();
  return !heldThere;
}
