#pragma once

#include <Jolt/Jolt.h>

namespace JPH {

/// Identifies a body: bits 0..22 the slot index, bits 23..30 a sequence number that grows each time the
/// slot is reused, so a stale ID never names a newer body.
class BodyID {
public:
    /// Value of the invalid ID.
    static constexpr uint32 cInvalidBodyID = 0xffffffff;
    /// Highest slot index.
    static constexpr uint32 cMaxBodyIndex = (1u << 23) - 1;
    /// Highest sequence number.
    static constexpr uint8 cMaxSequenceNumber = 0xff;

    /// The invalid ID.
    BodyID() = default;
    explicit constexpr BodyID(uint32 idAndSequence) : mID(idAndSequence) {}
    constexpr BodyID(uint32 index, uint8 sequenceNumber) : mID((uint32(sequenceNumber) << 23) | index) {}

    /// The slot index.
    uint32 GetIndex() const { return mID & cMaxBodyIndex; }
    /// The slot's sequence number.
    uint8 GetSequenceNumber() const { return uint8(mID >> 23); }
    /// Index and sequence number as one value.
    uint32 GetIndexAndSequenceNumber() const { return mID; }
    bool IsInvalid() const { return mID == cInvalidBodyID; }

    bool operator==(const BodyID& o) const { return mID == o.mID; }
    bool operator!=(const BodyID& o) const { return mID != o.mID; }
    bool operator<(const BodyID& o) const { return mID < o.mID; }
    bool operator>(const BodyID& o) const { return mID > o.mID; }

private:
    uint32 mID = cInvalidBodyID;
};

} // namespace JPH
