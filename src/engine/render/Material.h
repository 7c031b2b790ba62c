#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

// Surface settings shared by every renderer that uses them: a colour and named float properties that a
// shader reads ("_Scale", "_MaxLength"). Loaded from
// {"type": "Engine.Material", "fields": {"color": [1, 0, 0, 1], "floats": {"_Scale": 1}}}.
// A renderer that changes its material works on its own Clone() (Renderer::material()), never on the asset.
class Material : public Asset {
public:
    using FloatMap = std::map<std::string, float, std::less<>>;

    std::string name;
    // Which shader the viewer draws it with; empty for the viewer's default.
    std::string shader;
    Color color = Color::white();

    void SetFloat(std::string_view property, float value);
    void SetFloat(int propertyId, float value);
    // 0 for a property the material does not have.
    float GetFloat(std::string_view property) const;
    float GetFloat(int propertyId) const;
    bool HasProperty(std::string_view property) const;
    bool HasProperty(int propertyId) const;
    const FloatMap& floats() const { return _floats; }

    // A process-wide id for a property name, for code that sets the same property every frame.
    static int PropertyToID(std::string_view property);
    static std::string PropertyName(int propertyId);

    // A copy with the same shader, colour and properties, named "<name> (Instance)", with no asset path.
    std::shared_ptr<Material> Clone() const;

    static void Describe(TypeBuilder<Material>& t);

private:
    FloatMap _floats;
};

} // namespace Engine
