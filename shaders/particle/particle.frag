#version 450
// Smoke particles: a round, soft-edged puff. The pipeline does not blend, so softness and fading
// come from discarding fragments against an ordered-dither threshold (screen-door transparency).

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 corner;
layout(location = 2) in float seed;

layout(location = 0) out vec4 outColor;

// 4 x 4 Bayer matrix: thresholds spread evenly over 0 to 1 within every 4 x 4 pixel block.
const float bayer[16] = float[](0.0 / 16.0, 8.0 / 16.0, 2.0 / 16.0, 10.0 / 16.0,
                                12.0 / 16.0, 4.0 / 16.0, 14.0 / 16.0, 6.0 / 16.0,
                                3.0 / 16.0, 11.0 / 16.0, 1.0 / 16.0, 9.0 / 16.0,
                                15.0 / 16.0, 7.0 / 16.0, 13.0 / 16.0, 5.0 / 16.0);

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
    const ivec2 pixel = ivec2(gl_FragCoord.xy) & 3;
    if (coverage <= bayer[pixel.y * 4 + pixel.x]) {
        discard;
    }
    // A little darker towards the rim gives the puff some volume.
    outColor = vec4(color.rgb * mix(0.8, 1.0, density), 1.0);
}
