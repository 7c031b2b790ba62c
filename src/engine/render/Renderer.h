#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Bounds.h"
#include "engine/render/Material.h"

#include <memory>
#include <vector>

namespace Engine {

// Base of the renderers: what is drawn with which materials, and the world box it covers. Data only; the
// viewer draws it.
//
// Shared materials are the assets the renderer points at. material() and materials() give the renderer's
// own instances instead: the first access clones the shared material into that slot, later accesses return
// the same instance, and the shared asset is never changed. Setting shared materials drops the instances.
class Renderer : public Behaviour {
public:
    // The first shared material (nullptr when there is none).
    std::shared_ptr<Material> sharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);
    const std::vector<std::shared_ptr<Material>>& sharedMaterials() const { return _materials; }
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);

    // The renderer's own instance of its first material; an empty slot gets a fresh default material.
    std::shared_ptr<Material> material();
    // Own instances of every slot.
    std::vector<std::shared_ptr<Material>> materials();
    // True when slot `index` holds this renderer's own instance.
    bool HasOwnInstance(size_t index = 0) const;

    // World-space box around what is drawn.
    virtual Bounds bounds() const = 0;

    template <class T> static void Describe(TypeBuilder<T>& t) {
        t.Field("materials", &Renderer::_materials);
    }

    void OnSettingChanged(std::string_view field) override;

protected:
    // The world box around a local box carried through this object's transform.
    Bounds ToWorld(const Bounds& local) const;

private:
    std::shared_ptr<Material> Instance(size_t index);

    std::vector<std::shared_ptr<Material>> _materials;
    std::vector<std::shared_ptr<Material>> _instances; // parallel to _materials; null where shared
};

} // namespace Engine
