// A model's physics objects, released through the physics engine when the model is deleted.
#include <btBulletDynamicsCommon.h>

#include "ZaDezoz.h"

namespace VuZor {

int Model_ReleasePhysicsBodies(MDL_MODEL* model) {
  const MDL_MODEL_BASE* base = model->Base;
  for (int i = 0; i < base->PhysicsBodyCount; ++i) {
    MDL_PHYSICS_BODY& b = model->PhysicsBodies[i];
    // A shared entry is skipped whole, so its pointers stay as they were.
    if (b.Shared) continue;
    delete b.Object;
    b.Object = nullptr;
    // Body and MotionState are only cleared here; the world teardown called below deletes the
    // bodies it still holds, with their motion states.
    b.Body = nullptr;
    b.MotionState = nullptr;
  }
  for (int i = 0; i < base->PhysicsJointCount; ++i) {
    if (model->PhysicsJoints[i].Flag == 0) model->PhysicsJoints[i].Reference = nullptr;
  }
  Model_RemovePhysicsBodies(&model->Physics);
  return 0;
}

int Model_RemovePhysicsBodies(MDL_PHYSICS_WORLD* world) {
  btDynamicsWorld* dynamics = world->DynamicsWorld;
  // DynamicsWorld is nulled during teardown, so a repeated call ends here with -1.
  if (!dynamics) return -1;
  // Constraints go before the bodies they refer to, and from the last index down because each
  // removal shrinks the array.
  for (int i = dynamics->getNumConstraints() - 1; i >= 0; --i) {
    btTypedConstraint* c = dynamics->getConstraint(i);
    dynamics->removeConstraint(c);
    delete c;
  }
  for (int i = dynamics->getNumCollisionObjects() - 1; i >= 0; --i) {
    btCollisionObject* object = dynamics->getCollisionObjectArray()[i];
    if (object->getInternalType() == btCollisionObject::CO_RIGID_BODY) {
      btRigidBody* body = btRigidBody::upcast(object);
      // A Bullet rigid body does not delete its motion state, so this must happen while the body
      // can still be asked for it.
      if (body->getMotionState()) delete body->getMotionState();
    }
    dynamics->removeCollisionObject(object);
    delete object;
  }
  delete world->PairCallback;
  world->PairCallback = nullptr;
  // The world goes before the solver, broadphase and dispatcher it points to, and the dispatcher
  // before the configuration whose pools it uses.
  delete world->DynamicsWorld;
  world->DynamicsWorld = nullptr;
  delete world->Solver;
  world->Solver = nullptr;
  delete world->Broadphase;
  world->Broadphase = nullptr;
  delete world->Dispatcher;
  world->Dispatcher = nullptr;
  delete world->Configuration;
  world->Configuration = nullptr;
  return 0;
}

}  // namespace VuZor
