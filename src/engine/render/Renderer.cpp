/*
 * Keeps two parallel lists, the materials a renderer draws with and the instances it has made for
 * itself, and works out the world box of its shape. Access through material() or materials() ends
 * in Instance, which clones a shared material once and puts the clone in both lists. Replacing the
 * materials empties the instances again.
 */
#include "engine/render/Renderer.h"

#include "engine/core/objects/Transform.h"

namespace Engine {

std::shared_ptr<Material> Renderer::sharedMaterial() const {
    return _materials.empty() ? nullptr : _materials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    SetMaterials({std::move(material)});
}

void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> materials) {
    _materials = std::move(materials);
    _instances.assign(_materials.size(), nullptr);
}

bool Renderer::HasOwnInstance(size_t index) const {
    // Both lists must hold the same pointer; the instance list may still be shorter when only
    // _materials was filled.
    return index < _materials.size() && index < _instances.size() && _instances[index] &&
           _instances[index] == _materials[index];
}

std::shared_ptr<Material> Renderer::Instance(size_t index) {
    if (HasOwnInstance(index))
        return _materials[index];
    _instances.resize(_materials.size()); // a scene file fills _materials alone
    std::shared_ptr<Material> own;
    if (_materials[index]) {
        own = _materials[index]->Clone();
    } else {
        own = std::make_shared<Material>();
        own->name = "Default (Instance)";
    }
    _materials[index] = own;
    _instances[index] = own;
    return own;
}

std::shared_ptr<Material> Renderer::material() {
    // One null slot makes index 0 exist, and Instance then fills it with a default material.
    if (_materials.empty())
        SetMaterials({nullptr});
    return Instance(0);
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
    std::vector<std::shared_ptr<Material>> out;
    for (size_t i = 0; i < _materials.size(); ++i)
        out.push_back(Instance(i));
    return out;
}

Bounds Renderer::ToWorld(const Bounds& local) const {
    Matrix4x4 m = transform().localToWorldMatrix();
    Vector3 lo = local.min(), hi = local.max();
    // Starts as a zero-sized box on the first corner, not at the origin, so nothing but the moved
    // corners is covered. Bits 1, 2 and 4 of corner pick the high x, y and z: corner 5 is (hi.x,
    // lo.y, hi.z).
    Bounds out(m.MultiplyPoint3x4(lo), Vector3::zero());
    for (int corner = 1; corner < 8; ++corner) {
        Vector3 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        out.Encapsulate(m.MultiplyPoint3x4(p));
    }
    return out;
}

void Renderer::OnSettingChanged(std::string_view field) {
    // A list set from outside holds shared assets only.
    if (field == "materials")
        _instances.assign(_materials.size(), nullptr);
}

} // namespace Engine
