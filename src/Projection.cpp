#include "Projection.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

glm::mat4 appCreatePerspectiveProjectionMatrix(float fovy, float aspect, float near, float far)
{
    // Turning the view half a revolution about X maps y-up, looking along -Z onto Vulkan's y-down, looking
    // along +Z; the projection below is the left-handed one that expects the latter. The inverse of that
    // rotation is diag(1, -1, -1, 1).
    static const glm::mat4 sInverseRotateAroundXFrom_RH_Yup_to_RH_Ydown =
        glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, -1.0f));

    const float a = 1.0f / std::tan(fovy / 2.0f);
    const float q = far / (far - near);
    glm::mat4 projection(0.0f);
    projection[0][0] = a / aspect;
    projection[1][1] = a;
    projection[2][2] = q;
    projection[2][3] = 1.0f;
    projection[3][2] = -near * q;
    return projection * sInverseRotateAroundXFrom_RH_Yup_to_RH_Ydown;
}
