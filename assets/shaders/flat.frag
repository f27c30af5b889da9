#version 300 es
precision mediump float;
// Variants: none (vertex colour only), TEXTURED (RGBA texture) and TEXTURED with COVERAGE
// (glyphs: one channel of coverage, drawn as white with that alpha).

in vec4 vColor;
#ifdef TEXTURED
in vec2 vUv;
uniform sampler2D uTex;
#endif

out vec4 fragColor;

void main() {
#if defined(COVERAGE)
    fragColor = vColor * vec4(1.0, 1.0, 1.0, texture(uTex, vUv).r);
#elif defined(TEXTURED)
    fragColor = vColor * texture(uTex, vUv);
#else
    fragColor = vColor;
#endif
}
