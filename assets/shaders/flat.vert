#version 300 es
// Unlit coloured and textured quads: the UI, the sky, particles and ad overlays.
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;

uniform mat4 uProjection;

#ifdef TEXTURED
out vec2 vUv;
#endif
out vec4 vColor;

void main() {
#ifdef TEXTURED
    vUv = aUv;
#endif
    vColor = aColor;
    gl_Position = uProjection * vec4(aPos, 1.0);
}
