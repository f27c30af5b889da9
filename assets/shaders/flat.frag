#version 300 es
precision mediump float;
// Variants: none (vertex colour only) and TEXTURED (RGBA texture; glyphs are white with their
// coverage as alpha).

in vec4 vColor;
#ifdef TEXTURED
in vec2 vUv;
uniform sampler2D uTex;
#endif

out vec4 fragColor;

void main() {
#ifdef TEXTURED
    fragColor = vColor * texture(uTex, vUv);
#else
    fragColor = vColor;
#endif
}
