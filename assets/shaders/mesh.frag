#version 300 es
precision mediump float;

in vec4 vColor;  // lit colour
in float vFog;
#if defined(TEXTURED) || defined(TERRAIN)
in vec2 vUv;
uniform sampler2D uTex;  // the main texture (grass on terrain)
#endif
#ifdef TERRAIN
in vec2 vBlend;
uniform sampler2D uTexLow;   // shore
uniform sampler2D uTexHigh;  // slopes and peaks
#endif
uniform vec3 uFogColor;

out vec4 fragColor;

void main() {
    vec4 base = vColor;
#if defined(TERRAIN)
    vec4 t = mix(texture(uTex, vUv), texture(uTexLow, vUv), vBlend.x);
    base *= mix(t, texture(uTexHigh, vUv), vBlend.y);
#elif defined(TEXTURED)
    base *= texture(uTex, vUv);
#endif
    fragColor = vec4(mix(base.rgb, uFogColor, vFog), base.a);
}
