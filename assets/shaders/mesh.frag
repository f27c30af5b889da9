#version 300 es
precision highp float;  // world positions run to thousands of metres

in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;

uniform vec4 uColor;
uniform sampler2D uTex;      // main texture (grass on terrain)
uniform sampler2D uTexLow;   // terrain: shore
uniform sampler2D uTexHigh;  // terrain: slopes and peaks
uniform float uUseTex;
uniform float uTerrain;      // 1: blend the three textures by height and slope
uniform float uSeaLevel;
uniform float uShore;       // 1 when the terrain meets a sea
uniform vec2 uRockBand;     // world heights where rock takes over
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec3 uCamPos;
uniform vec3 uFogColor;
uniform vec2 uFog;           // start, end distance

out vec4 fragColor;

void main() {
    vec3 n = normalize(vNormal);
    // Drawn two-sided: a back face is lit from its own side. The face's side is found from the
    // surface itself, as the z mirror and negative scales both turn the winding around.
    vec3 face = cross(dFdx(vWorld), dFdy(vWorld));
    if (dot(face, uCamPos - vWorld) < 0.0) face = -face;
    if (dot(n, face) < 0.0) n = -n;
    vec4 base = uColor;
    if (uTerrain > 0.5) {
        float shore = uShore * (1.0 - smoothstep(uSeaLevel + 1.0, uSeaLevel + 4.0, vWorld.y));
        float rock = max(smoothstep(0.55, 0.8, 1.0 - n.y), smoothstep(uRockBand.x, uRockBand.y, vWorld.y));
        vec4 t = mix(texture(uTex, vUv), texture(uTexLow, vUv), shore);
        base *= mix(t, texture(uTexHigh, vUv), rock);
    } else if (uUseTex > 0.5) {
        base *= texture(uTex, vUv);
    }
    float diffuse = max(dot(n, uToLight), 0.0);
    vec3 lit = base.rgb * (uAmbient + uLightColor * diffuse);
    float d = distance(vWorld, uCamPos);
    float fog = clamp((d - uFog.x) / max(uFog.y - uFog.x, 1.0), 0.0, 1.0);
    fragColor = vec4(mix(lit, uFogColor, fog), base.a);
}
