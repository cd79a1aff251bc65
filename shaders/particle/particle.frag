#version 450
// Smoke particles: a round, soft-edged puff. The pipeline does not blend, so softness and fading
// come from discarding fragments against a noise threshold (screen-door transparency).

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 corner;
layout(location = 2) in float seed;
layout(location = 3) flat in vec2 phase; // (cos p, sin p) of the particle's outline phase p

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
    // A slightly lumpy outline, different for every particle, so the puffs do not look like discs:
    // five bumps round the edge, shifted by the particle's phase p. sin(5 a + p) for the corner's
    // angle a comes from the corner's direction (sin a, cos a) by the five-fold angle formulas,
    // which costs far less per pixel than an arc tangent and a sine.
    const float radius = length(corner);
    const vec2 direction = corner / max(radius, 1e-6);
    const float s = direction.y;
    const float c = direction.x;
    const float sin5 = s * (5.0 + s * s * (16.0 * s * s - 20.0));
    const float cos5 = c * (5.0 + c * c * (16.0 * c * c - 20.0));
    const float bumps = sin5 * phase.x + cos5 * phase.y;
    const float outline = 1.0 - 0.12 * (0.5 + 0.5 * bumps);
    const float distance = radius / outline;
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
