#version 450
// Reference for SmokeViewsTest: the smoke particles' fragment shader as the game drew with it while
// the outline came from atan and sin, kept unchanged so that today's smoke can be compared with it.
//
// Smoke particles: a round, soft-edged puff. The pipeline does not blend, so softness and fading
// come from discarding fragments against a noise threshold (screen-door transparency).

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 corner;
layout(location = 2) in float seed;

layout(location = 0) out vec4 outColor;

// A threshold 0 to 1 that varies from pixel to pixel and, through the seed, from particle to
// particle, so overlapping puffs cover different pixels and build up density together.
float threshold(vec2 pixel)
{
    const float noise = fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715))));
    return fract(noise + seed * 7.31);
}

void main()
{
    // A slightly lumpy outline, different for every particle, so the puffs do not look like discs.
    const float angle = atan(corner.y, corner.x);
    const float outline = 1.0 - 0.12 * (0.5 + 0.5 * sin(angle * 5.0 + seed * 6.28318531));
    const float distance = length(corner) / outline;
    if (distance >= 1.0) {
        discard; // outside the puff
    }
    const float density = 1.0 - smoothstep(0.35, 1.0, distance); // dense core, soft rim
    const float coverage = density * color.a;
    if (coverage <= threshold(floor(gl_FragCoord.xy))) {
        discard;
    }
    // A little darker towards the rim gives the puff some volume.
    outColor = vec4(color.rgb * mix(0.8, 1.0, density), 1.0);
}
