#pragma once

#include <cstdint>
#include <initializer_list>

namespace Engine {

// A set of object layers (0..31) as bits: layer n is bit n.
class LayerMask {
public:
    static constexpr uint32_t Nothing = 0;
    static constexpr uint32_t Everything = 0xFFFFFFFFu;

    static constexpr uint32_t Of(std::initializer_list<int> layers) {
        uint32_t mask = 0;
        for (int layer : layers)
            mask |= 1u << static_cast<unsigned>(layer);
        return mask;
    }
    static constexpr bool Contains(uint32_t mask, int layer) {
        return (mask >> static_cast<unsigned>(layer)) & 1u;
    }
};

} // namespace Engine
