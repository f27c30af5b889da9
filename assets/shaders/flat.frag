#version 300 es
precision mediump float;

in vec2 vUv;
in vec4 vColor;

uniform sampler2D uTex;
uniform int uMode;  // 0: RGBA texture, 1: coverage in the red channel (glyphs)

out vec4 fragColor;

void main() {
    vec4 t = texture(uTex, vUv);
    fragColor = uMode == 1 ? vec4(vColor.rgb, vColor.a * t.r) : vColor * t;
}
