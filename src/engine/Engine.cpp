// The engine library bundles the engine layer's subsystem targets; it has no code of its own.
namespace Engine {
const char* EngineName() {
    return "lumora-engine";
}
} // namespace Engine
