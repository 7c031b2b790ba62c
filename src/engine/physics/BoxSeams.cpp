#include "engine/physics/PhysicsWorldImpl.h"

// Seams between static boxes whose faces are flush: one surface to what rolls over them.

namespace Engine {

namespace {

// How far past an edge, and how far under and over its face, the neighbour is looked for, m. More than the
// boxes' rounding margin (1 mm), far less than a ball.
constexpr float SeamAcross = 0.002f;
constexpr float SeamDepth = 0.0005f;

bool InsideBox(const btCollisionObject& object, const btVector3& point) {
    const auto* box = static_cast<const btBoxShape*>(object.getCollisionShape());
    const btVector3 local = object.getWorldTransform().invXform(point);
    const btVector3 half = box->getHalfExtentsWithMargin();
    return std::fabs(local.x()) <= half.x() && std::fabs(local.y()) <= half.y() && std::fabs(local.z()) <= half.z();
}

bool IsStaticBox(const btCollisionObject& object) {
    const PhysicsEntry* e = EntryOf(&object);
    return e && e->kind == PhysicsEntry::Kind::Static && !e->body && object.getCollisionShape() &&
           object.getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
}

// Whether the surface goes on flush past `point` (on the face plane with outward normal `face`) in the
// direction `across`: a point just past it and just under the face lies in another static box, and the
// point just over the face does not lie in that box.
bool ContinuesFlush(const std::vector<std::unique_ptr<PhysicsEntry>>& entries, const btCollisionObject& self,
                    const btVector3& point, const btVector3& face, const btVector3& across) {
    const btVector3 under = point + across * SeamAcross - face * SeamDepth;
    const btVector3 over = point + across * SeamAcross + face * SeamDepth;
    for (const auto& entry : entries) {
        const btCollisionObject* other = entry->bt.get();
        if (other == &self || !IsStaticBox(*other))
            continue;
        if (InsideBox(*other, under) && !InsideBox(*other, over))
            return true;
    }
    return false;
}

} // namespace

// A moving body over the seam of two flush boxes touches the edge of the one it is leaving or coming to,
// and that contact's normal leans toward the other box: a ball rolling onto the seam (or back over it after
// a cushion) was pushed up by it, up to 0.9 m/s. Such a contact becomes a contact with the face: its
// normal, the body's lowest point toward it and that point's distance to the face's plane, as the contact
// with the neighbour has. (The normal alone is not enough: the body's point of the edge contact lies off
// its lowest point, and on a rolling ball that point moves down into the plane.) A real edge, with nothing
// flush beyond it, keeps its contact.
void PhysicsWorld::Impl::SmoothSeam(btManifoldPoint& cp, const btCollisionObject& box, const btCollisionObject& other,
                                    bool boxIsB) const {
    const btTransform& pose = box.getWorldTransform();
    const btVector3 out = boxIsB ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB; // from the box outward
    const btVector3 local = pose.getBasis().transpose() * out;
    const int axis = local.absolute().maxAxis();
    if (std::fabs(local[axis]) > 1 - 1e-6f || !other.getCollisionShape()->isConvex())
        return; // a face contact, or a body without one lowest point
    btVector3 faceLocal(0, 0, 0);
    faceLocal[axis] = local[axis] > 0 ? 1.0f : -1.0f;
    const btVector3 face = pose.getBasis() * faceLocal;
    btVector3 across = out - face * out.dot(face);
    if (across.length2() < 1e-12f)
        return;
    across.normalize();
    const auto* shape = static_cast<const btBoxShape*>(box.getCollisionShape());
    const float plane = face.dot(pose.getOrigin()) + shape->getHalfExtentsWithMargin()[axis];
    btVector3 onBox = boxIsB ? cp.m_positionWorldOnB : cp.m_positionWorldOnA;
    onBox += face * (plane - face.dot(onBox));
    if (!ContinuesFlush(entries, box, onBox, face, across))
        return;
    const auto* convex = static_cast<const btConvexShape*>(other.getCollisionShape());
    const btTransform& otherPose = other.getWorldTransform();
    const btVector3 lowest = otherPose * convex->localGetSupportingVertex(otherPose.getBasis().transpose() * -face);
    const float distance = face.dot(lowest) - plane;
    const btVector3 onPlane = lowest - face * distance;
    // Bullet keeps positionOnA = positionOnB + normalOnB · distance.
    cp.m_distance1 = distance;
    if (boxIsB) {
        cp.m_normalWorldOnB = face;
        cp.m_positionWorldOnA = lowest;
        cp.m_positionWorldOnB = onPlane;
        cp.m_localPointA = otherPose.invXform(lowest);
        cp.m_localPointB = pose.invXform(onPlane);
    } else {
        cp.m_normalWorldOnB = -face;
        cp.m_positionWorldOnA = onPlane;
        cp.m_positionWorldOnB = lowest;
        cp.m_localPointA = pose.invXform(onPlane);
        cp.m_localPointB = otherPose.invXform(lowest);
    }
}

} // namespace Engine
