#include "engine/physics/PhysicsWorldImpl.h"

// Contacts and trigger overlaps, read after every sub-step and turned into the step's events: contact
// headers, collision entries, trigger enter / stay / exit.

namespace Engine {

// Bullet finds overlaps before it moves the bodies of a sub-step, so the manifolds read after the last
// sub-step hold the poses before its move: a ball that entered a trigger in that move would be reported
// a step late, a step's travel deeper. One more narrow phase at the step's end poses, for triggers only.
void PhysicsWorld::Impl::CollectFinalTriggers(int subStep) {
    world.performDiscreteCollisionDetection();
    CollectSubStep(subStep, true);
}

void PhysicsWorld::Impl::CollectSubStep(int subStep, bool triggersOnly) {
    const int manifolds = dispatcher.getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        PhysicsEntry* e0 = EntryOf(manifold->getBody0());
        PhysicsEntry* e1 = EntryOf(manifold->getBody1());
        if (!e0 || !e1)
            continue;
        const bool trigger =
            e0->kind == PhysicsEntry::Kind::Trigger || e1->kind == PhysicsEntry::Kind::Trigger;
        if (triggersOnly && !trigger)
            continue;
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& p = manifold->getContactPoint(i);
            Collider* c0 = e0->ColliderAt(p.m_index0);
            Collider* c1 = e1->ColliderAt(p.m_index1);
            if (!c0 || !c1)
                continue;
            if (trigger) {
                if (p.getDistance() <= 0)
                    AddTrigger(e0->kind == PhysicsEntry::Kind::Trigger ? c0 : c1,
                               e0->kind == PhysicsEntry::Kind::Trigger ? c1 : c0);
                continue;
            }
            if (p.getDistance() > ContactTolerance && p.getAppliedImpulse() <= 0)
                continue;
            AddContact(*e0, *e1, c0, c1, p, subStep);
        }
    }
}

void PhysicsWorld::Impl::AddTrigger(Collider* trigger, Collider* other) {
    const PairKey key{trigger->GetInstanceId(), other->GetInstanceId()};
    if (triggerIndex.insert(key).second)
        triggers.push_back({Ref<Collider>(trigger), Ref<Collider>(other), key});
}

void PhysicsWorld::Impl::AddContact(PhysicsEntry& e0, PhysicsEntry& e1, Collider* c0, Collider* c1, const btManifoldPoint& p,
                int subStep) {
    // Side a: the one with a body if only one has, else the lower collider id. Bullet's normal points
    // from body 1 to body 0.
    const bool body0 = e0.kind == PhysicsEntry::Kind::Body, body1 = e1.kind == PhysicsEntry::Kind::Body;
    bool swap;
    if (body0 != body1)
        swap = !body0;
    else
        swap = c1->GetInstanceId() < c0->GetInstanceId();
    PhysicsEntry& ea = swap ? e1 : e0;
    PhysicsEntry& eb = swap ? e0 : e1;
    Collider* a = swap ? c1 : c0;
    Collider* b = swap ? c0 : c1;
    const btVector3 n = swap ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
    const PairKey key{a->GetInstanceId(), b->GetInstanceId()};
    auto [it, added] = contactIndex.try_emplace(key, contacts.size());
    if (added) {
        ContactRecord record{a,
                             b,
                             ea.kind == PhysicsEntry::Kind::Body ? ea.body : nullptr,
                             eb.kind == PhysicsEntry::Kind::Body ? eb.body : nullptr,
                             key,
                             subStep,
                             eb.preVelocity - ea.preVelocity,
                             {}};
        contacts.push_back(std::move(record));
    }
    ContactRecord& record = contacts[it->second];
    if (record.subStep != subStep)
        return;
    const btVector3 position = (p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f;
    record.points.push_back(
        {FromBullet(position), FromBullet(n), p.getDistance(), p.getAppliedImpulse()});
}

void PhysicsWorld::Impl::FinishStep() {
    BuildHeaders();
    CollectCollisionEntries();
    CollectTriggerEvents();
    contacts.clear();
    contactIndex.clear();
    eventPending = true;
}

// The contact event's headers: this step's records grouped by their pair of bodies, in order of first
// appearance, in the world's flat arrays.
void PhysicsWorld::Impl::BuildHeaders() {
    std::map<PairKey, int> headerOf; // body ids -> header index (look-up only)
    std::vector<PairKey> headerKeys;
    std::vector<int> recordHeader(contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i) {
        const ContactRecord& r = contacts[i];
        const PairKey bodies{r.bodyA ? r.bodyA->GetInstanceId() : 0,
                             r.bodyB ? r.bodyB->GetInstanceId() : 0};
        auto [it, added] = headerOf.try_emplace(bodies, static_cast<int>(headerKeys.size()));
        if (added)
            headerKeys.push_back(bodies);
        recordHeader[i] = it->second;
    }
    const int headerCount = static_cast<int>(headerKeys.size());
    std::vector<int> firstPair(static_cast<size_t>(headerCount) + 1, 0);
    for (int h : recordHeader)
        ++firstPair[static_cast<size_t>(h) + 1];
    for (int h = 0; h < headerCount; ++h)
        firstPair[static_cast<size_t>(h) + 1] += firstPair[static_cast<size_t>(h)];
    size_t pointTotal = 0;
    for (const ContactRecord& r : contacts)
        pointTotal += r.points.size();
    pairs.assign(contacts.size(), ContactPair{});
    points.clear();
    points.reserve(pointTotal);
    std::vector<int> fill(firstPair.begin(), firstPair.end() - 1);
    std::vector<size_t> pairFirstPoint(contacts.size());
    std::vector<size_t> order(contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i)
        order[static_cast<size_t>(fill[static_cast<size_t>(recordHeader[i])]++)] = i;
    for (size_t slot = 0; slot < order.size(); ++slot) {
        const ContactRecord& r = contacts[order[slot]];
        pairFirstPoint[slot] = points.size();
        for (const PointRecord& p : r.points)
            points.push_back({p.position, p.normal, p.separation, p.impulse});
        pairs[slot] = ContactPair{r.a->GetInstanceId(), r.b->GetInstanceId(),
                                  previousContacts.count(OrderedKey(r.key.first, r.key.second)) == 0,
                                  static_cast<int>(r.points.size()), nullptr};
    }
    for (size_t slot = 0; slot < pairs.size(); ++slot)
        pairs[slot].points = points.data() + pairFirstPoint[slot];
    if (owner._headers.Length() < headerCount) {
        int capacity = 16;
        while (capacity < headerCount)
            capacity *= 2;
        owner._headers = NativeArray<ContactPairHeader>(capacity, Allocator::Persistent);
    }
    for (int h = 0; h < headerCount; ++h)
        owner._headers[h] = ContactPairHeader{
            headerKeys[static_cast<size_t>(h)].first, headerKeys[static_cast<size_t>(h)].second,
            firstPair[static_cast<size_t>(h) + 1] - firstPair[static_cast<size_t>(h)],
            pairs.data() + firstPair[static_cast<size_t>(h)]};
    owner._headerCount = headerCount;
}

// Collision entries, for both sides of each pair that began; this step's pairs become the previous ones.
void PhysicsWorld::Impl::CollectCollisionEntries() {
    pendingCollisions.clear();
    std::unordered_set<PairKey, PairKeyHash> current;
    for (const ContactRecord& r : contacts) {
        const PairKey ordered = OrderedKey(r.key.first, r.key.second);
        current.insert(ordered);
        if (previousContacts.count(ordered))
            continue;
        PendingCollision onA{
            Ref<Collider>(r.a), Ref<Collider>(r.b), Ref<Rigidbody>(r.bodyB), r.relativeVelocity, {}};
        PendingCollision onB{
            Ref<Collider>(r.b), Ref<Collider>(r.a), Ref<Rigidbody>(r.bodyA), -r.relativeVelocity, {}};
        for (const PointRecord& p : r.points) {
            onA.contacts.push_back({p.position, p.normal, p.separation, r.a, r.b});
            onB.contacts.push_back({p.position, -p.normal, p.separation, r.b, r.a});
        }
        pendingCollisions.push_back(std::move(onA));
        pendingCollisions.push_back(std::move(onB));
    }
    previousContacts = std::move(current);
}

// Trigger enter / stay by this step's overlaps, exit for last step's that are gone.
void PhysicsWorld::Impl::CollectTriggerEvents() {
    pendingTriggers.clear();
    for (const TriggerRecord& t : triggers)
        pendingTriggers.push_back(
            {previousTriggerIndex.count(t.key) ? PendingTrigger::Stay : PendingTrigger::Enter, t.trigger,
             t.other});
    for (const TriggerRecord& t : previousTriggers)
        if (!triggerIndex.count(t.key)) {
            Collider* trigger = t.trigger.Get();
            Collider* other = t.other.Get();
            // A collider that left the world (disabled, destroyed) ends its overlaps without an exit.
            if (trigger && other && trigger->_world && other->_world)
                pendingTriggers.push_back({PendingTrigger::Exit, t.trigger, t.other});
        }
    previousTriggers = std::move(triggers);
    previousTriggerIndex = std::move(triggerIndex);
    triggers.clear();
    triggerIndex.clear();
}

// Drops what the world remembers of the pairs of `a` and `b`, so that they begin afresh.
void PhysicsWorld::Impl::ForgetPair(uint64_t a, uint64_t b) {
    previousContacts.erase(OrderedKey(a, b));
    std::erase_if(previousTriggers, [&](const TriggerRecord& t) {
        return OrderedKey(t.key.first, t.key.second) == OrderedKey(a, b);
    });
    previousTriggerIndex.erase({a, b});
    previousTriggerIndex.erase({b, a});
}

} // namespace Engine
