#include "engine/viewer/SceneShaders.h"

namespace Engine::SceneShaders {

const char* const LitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
uniform mat4 uModel;
uniform mat4 uNormalMatrix; // inverse transpose of uModel, computed once per object on the CPU
uniform mat4 uViewProjection;
out vec3 vNormal;
out vec3 vWorld;
out vec3 vLocal;
out vec3 vLocalNormal;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(uNormalMatrix) * aNormal;
    vLocal = aPosition;
    vLocalNormal = aNormal;
    gl_Position = uViewProjection * world;
}
)";

// uLook: 0 plain, 1 ball (uStripe: a coloured band round the equator of a white ball; a white circle for
// the number at each pole), 2 rail (faces up or down wear the material's colour, the others uSecond).
// Two-sided: the scene's meshes come with either winding, and a face seen from behind is lit as its front.
const char* const LitFragment = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
in vec3 vLocal;
in vec3 vLocalNormal;
uniform vec4 uColor;
uniform vec3 uSecond;
uniform vec3 uLight;
uniform vec3 uEye;
uniform int uLook;
uniform float uStripe;
uniform float uAmbient;
uniform float uSpecular;
uniform float uShininess;
out vec4 fragColor;
void main() {
    vec3 toEye = normalize(uEye - vWorld);
    float len = length(vNormal);
    vec3 n = len > 0.0 ? vNormal / len : toEye;
    if (dot(n, toEye) < 0.0)
        n = -n;
    vec3 base = uColor.rgb;
    if (uLook == 1) {
        vec3 d = normalize(vLocal);
        if (uStripe > 0.5 && abs(d.y) > 0.5)
            base = vec3(0.93);
        if (abs(d.y) > 0.9)
            base = vec3(0.93);
    } else if (uLook == 2) {
        float up = length(vLocalNormal) > 0.0 ? abs(normalize(vLocalNormal).y) : 1.0;
        base = up > 0.5 ? uColor.rgb : uSecond;
    }
    vec3 toLight = -uLight;
    float diffuse = max(dot(n, toLight), 0.0);
    float highlight = uSpecular > 0.0 ? pow(max(dot(n, normalize(toLight + toEye)), 0.0), uShininess) : 0.0;
    vec3 lit = base * (uAmbient + (1.0 - uAmbient) * diffuse) + vec3(uSpecular * highlight);
    fragColor = vec4(lit, uColor.a);
}
)";

const char* const ColorVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
uniform mat4 uViewProjection;
out vec4 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
}
)";

const char* const ColorFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

} // namespace Engine::SceneShaders
