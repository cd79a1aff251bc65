#version 450
#extension GL_GOOGLE_include_directive : require
// Scene objects in the main pass: world-space position, normal and light-space position for the
// fragment shader's lighting and shadow look-up.

#include "sceneobject_block.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec3 inColorOrTexcoord; // colour when hasVertexColors is 1, else (u, v, 0)

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec3 colorOrTexcoord;
layout(location = 3) out vec4 lightSpacePosition;

void main()
{
    const vec4 world = object.model * vec4(inPosition, 1.0);
    worldPosition = world.xyz;
    worldNormal = (object.normalMatrix * vec4(inNormal, 0.0)).xyz;
    colorOrTexcoord = inColorOrTexcoord;
    lightSpacePosition = object.lightSpace * world;
    gl_Position = object.viewProjection * world;
}
