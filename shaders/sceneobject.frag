#version 450
#extension GL_GOOGLE_include_directive : require
// Scene objects in the main pass: Blinn-Phong lighting by the one directional light, with shadows
// from the shadow map through its comparison sampler (3 x 3 percentage-closer filtering).

#include "sceneobject_block.glsl"

layout(set = 0, binding = 1) uniform sampler2D objectTexture;
layout(set = 0, binding = 2) uniform sampler2DShadow shadowMap; // compare op less: 1 = lit

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec3 colorOrTexcoord;
layout(location = 3) in vec4 lightSpacePosition;

layout(location = 0) out vec4 outColor;

// The light shines from this direction towards the scene (the game's light direction).
const vec3 toLight = vec3(0.70710678, 0.70710678, 0.0);
// Light intensities that the material's coefficients scale.
const float ambientLight = 0.35;
const float diffuseLight = 0.75;
const float specularLight = 0.5;
// Depth offset against shadow acne, in shadow-map depth units (the map spans 31 metres).
const float shadowBias = 0.0005;

// Fraction of light that reaches the fragment, 0 (in shadow) to 1 (lit).
float lightVisibility(float facing)
{
    const vec3 ndc = lightSpacePosition.xyz / lightSpacePosition.w;
    const vec2 uv = ndc.xy * 0.5 + 0.5;
    // Outside the map's 20 x 20 metres or its depth range nothing casts a shadow.
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z < 0.0 || ndc.z > 1.0) {
        return 1.0;
    }
    // Surfaces at a grazing angle to the light need a larger offset.
    const float reference = ndc.z - shadowBias * (1.0 + 2.0 * (1.0 - facing));
    const vec2 texel = 1.0 / vec2(textureSize(shadowMap, 0));
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            lit += textureLod(shadowMap, vec3(uv + vec2(x, y) * texel, reference), 0.0);
        }
    }
    return lit / 9.0;
}

void main()
{
    const vec3 normal = normalize(worldNormal);

    // Every view is computed and the block's flags pick one with selects, never with branches: a
    // driver may build a shader variant for each set of uniform values that steer control flow,
    // and these values change from draw to draw.
    const vec4 texel = texture(objectTexture, colorOrTexcoord.xy);
    vec4 surface = mix(texel, vec4(colorOrTexcoord, 1.0), bvec4(object.hasVertexColors == 1));
    surface = mix(surface, surface * object.color, bvec4(object.color.a != 0.0)); // alpha 0: no colour factor

    const float ambient = object.material.x;
    const float diffuse = object.material.y;
    const float specular = object.material.z;
    const float shininess = max(object.material.w, 1.0);

    const float facing = max(dot(normal, toLight), 0.0);
    const float visibility = facing > 0.0 ? lightVisibility(facing) : 0.0;
    const vec3 toCamera = normalize(object.cameraPosition.xyz - worldPosition);
    const vec3 halfway = normalize(toLight + toCamera);
    const float highlight = facing > 0.0 ? pow(max(dot(normal, halfway), 0.0), shininess) : 0.0;

    const vec3 lit = surface.rgb * (ambient * ambientLight + visibility * diffuse * diffuseLight * facing)
                   + vec3(visibility * specular * specularLight * highlight);
    const vec4 shaded = vec4(lit, surface.a);

    const vec4 normalView = vec4(normal * 0.5 + 0.5, 1.0);
    const vec4 texcoordView = vec4(fract(colorOrTexcoord.xy), 0.0, 1.0);
    const vec4 debugView = mix(shaded, texcoordView, bvec4(object.drawTexcoords == 1));
    outColor = mix(debugView, normalView, bvec4(object.drawNormals == 1)); // N wins over T
}
