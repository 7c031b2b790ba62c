#pragma once

#include "engine/math/Color.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Engine {

// The pixels of one drawn frame, RGBA with 8 bits a channel, the top row first.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    bool empty() const { return width <= 0 || height <= 0; }
    // The pixel at column x, row y (0, 0 is the top left), channels in 0..1; asserts inside the image.
    Color At(int x, int y) const;
    // Writes a PNG; throws EngineError naming the file when it cannot be written.
    void WritePng(const std::filesystem::path& path) const;
};

} // namespace Engine
