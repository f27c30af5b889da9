#version 300 es
precision mediump float;
// Variants: none (vertex colour only), TEXTURED (RGBA texture), GLYPH (coverage in red).

in vec4 vColor;
#if defined(TEXTURED) || defined(GLYPH)
in vec2 vUv;
uniform sampler2D uTex;
#endif

out vec4 fragColor;

void main() {
#if defined(GLYPH)
    fragColor = vec4(vColor.rgb, vColor.a * texture(uTex, vUv).r);
#elif defined(TEXTURED)
    fragColor = vColor * texture(uTex, vUv);
#else
    fragColor = vColor;
#endif
}
