#version 300 es
precision mediump float;

in vec4 vColor;  // lit colour
#ifdef TEXTURED
in vec3 vUvFog;  // uv, fog
uniform sampler2D uTex;
#else
in float vFog;
#endif
uniform vec3 uFogColor;

out vec4 fragColor;

void main() {
#ifdef TEXTURED
    vec4 base = vColor * texture(uTex, vUvFog.xy);
    float fog = vUvFog.z;
#else
    vec4 base = vColor;
    float fog = vFog;
#endif
    fragColor = vec4(mix(base.rgb, uFogColor, fog), base.a);
}
