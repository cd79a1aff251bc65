// Queries on loaded textures: all of them read the shared storage's layout tables.
#include <gli/gli.hpp>

#include <algorithm>

namespace gli {

texture::format_type texture::format() const
{
    return empty() ? FORMAT_UNDEFINED : m_storage->format;
}

extent3d texture::extent(size_type level) const
{
    if (empty() || level >= levels()) {
        return extent3d(0, 0, 0);
    }
    const extent3d& base = m_storage->extent;
    // Each axis halves per level but never drops below 1: a 256x128x1 base gives 32x16x1 at level
    // 3 and 1x1x1 at level 8.
    return extent3d(std::max(base.x >> level, 1), std::max(base.y >> level, 1), std::max(base.z >> level, 1));
}

texture::size_type texture::size(size_type level) const
{
    if (empty() || level >= levels()) {
        return 0;
    }
    return m_storage->levelSizes[level];
}

void* texture::data()
{
    return empty() ? nullptr : m_storage->bytes.data();
}

const void* texture::data() const
{
    return empty() ? nullptr : m_storage->bytes.data();
}

void* texture::data(size_type layer, size_type face, size_type level)
{
    // Delegates to the const overload so both share one bounds check; the const_cast is sound
    // because this object itself is non-const.
    return const_cast<void*>(static_cast<const texture*>(this)->data(layer, face, level));
}

const void* texture::data(size_type layer, size_type face, size_type level) const
{
    if (empty() || layer >= layers() || face >= faces() || level >= levels()) {
        return nullptr;
    }
    const detail::storage& s = *m_storage;
    // Layers hold s.faces faces of faceSize bytes each, and levelOffsets locates a mip inside one
    // face: with 6 faces, layer 1 face 2 starts at 8 * faceSize.
    const size_type offset = (layer * s.faces + face) * s.faceSize + s.levelOffsets[level];
    return s.bytes.data() + offset;
}

texture2d::texture2d(const texture& other)
    : texture(other)
{
    m_target = TARGET_2D;
}

texture2d::extent_type texture2d::extent(size_type level) const
{
    // An out-of-range level yields 0 x 0, since the base query returns a zero extent.
    const extent3d full = texture::extent(level);
    return extent_type(full.x, full.y);
}

} // namespace gli
