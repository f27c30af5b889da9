#version 300 es
// Lit, fogged scene geometry, drawn instanced: each instance brings its model matrix (three
// rows), colour and uv transform. Lighting and fog are worked out per vertex in world space,
// so the fragment stage is a texture fetch and a mix: a CPU rasteriser spends its time there.
// Variants: TEXTURED (one texture), TERRAIN (with TEXTURED: grass, shore and rock mixed per
// vertex from height and slope, under one detail texture; its samples come packed).
#ifdef TERRAIN
layout(location = 0) in vec3 aSample;    // grid column, row, and height in steps
layout(location = 1) in vec2 aNormalXZ;  // the normal's x and z; it faces up
#else
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
#endif
layout(location = 3) in vec4 iRow0;
layout(location = 4) in vec4 iRow1;
layout(location = 5) in vec4 iRow2;
layout(location = 6) in vec4 iColor;
layout(location = 7) in vec4 iUv;  // tiling, offset

uniform mat4 uViewProj;
uniform vec3 uCamPos;
uniform vec3 uToLight;
uniform vec3 uLightColor;
uniform vec3 uAmbient;
uniform vec2 uFog;  // start, end distance
#ifdef TERRAIN
uniform vec3 uTerrain;  // sea level, shore on (0/1), rock band start
uniform float uRockTop;
uniform vec3 uGrid;  // cell size, height base, height step
// the ground's colours, 1.2 times their mean so the detail texture (0.67 to 1) brings them back
const vec3 kGrass = vec3(0.36, 0.6, 0.23);
const vec3 kSand = vec3(1.0, 0.91, 0.66);
const vec3 kRock = vec3(0.56, 0.53, 0.5);
#endif

// few varyings: a software rasteriser sets up and steps each one for every triangle and pixel
out vec4 vColor;
#ifdef TEXTURED
out vec3 vUvFog;  // uv, fog
#else
out float vFog;
#endif

void main() {
#ifdef TERRAIN
    vec3 pos = vec3(aSample.x * uGrid.x, uGrid.y + aSample.z * uGrid.z, aSample.y * uGrid.x);
    vec3 normal = vec3(aNormalXZ.x, sqrt(max(1.0 - dot(aNormalXZ, aNormalXZ), 0.0)), aNormalXZ.y);
#else
    vec3 pos = aPos, normal = aNormal;
#endif
    vec4 p = vec4(pos, 1.0);
    vec3 world = vec3(dot(iRow0, p), dot(iRow1, p), dot(iRow2, p));
    // the cofactor matrix turns normals right under any scale, mirrored ones included
    vec3 c0 = vec3(iRow0.x, iRow1.x, iRow2.x), c1 = vec3(iRow0.y, iRow1.y, iRow2.y), c2 = vec3(iRow0.z, iRow1.z, iRow2.z);
    vec3 n = normalize(cross(c1, c2) * normal.x + cross(c2, c0) * normal.y + cross(c0, c1) * normal.z);
    // a surface seen from its back (a plane, a mirrored mesh) is lit from the side it is seen
    // from. The ground is seen from above only, and its normals turning away near a crest must
    // not darken it.
    vec3 toCam = uCamPos - world;
#ifndef TERRAIN
    if (dot(n, toCam) < 0.0) n = -n;
#endif
    float diffuse = max(dot(n, uToLight), 0.0);
    vec3 albedo = iColor.rgb;
#ifdef TERRAIN
    float shore = uTerrain.y * (1.0 - smoothstep(uTerrain.x + 1.0, uTerrain.x + 4.0, world.y));
    float rock = max(smoothstep(0.55, 0.8, 1.0 - abs(n.y)), smoothstep(uTerrain.z, uRockTop, world.y));
    albedo *= mix(mix(kGrass, kSand, shore), kRock, rock);
#endif
    vColor = vec4(albedo * (uAmbient + uLightColor * diffuse), iColor.a);
    float fog = clamp((length(toCam) - uFog.x) / max(uFog.y - uFog.x, 1.0), 0.0, 1.0);
#if defined(TERRAIN)
    // the ground's detail repeats every 8 units across it
    vUvFog = vec3(pos.xz * 0.125 * iUv.xy + iUv.zw, fog);
#elif defined(TEXTURED)
    vUvFog = vec3(aUv * iUv.xy + iUv.zw, fog);
#else
    vFog = fog;
#endif
    gl_Position = uViewProj * vec4(world, 1.0);
}
