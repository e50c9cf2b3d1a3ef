// The base of plug-in sessions: it owns the session's engine facade and keeps the session's
// language. The engine session points back to its plug-in session through a private pointer
// attribute, found again by getSessionPointer.
#pragma once

#include <cstdint>

#include "hxivi/IviWrapper.h"

namespace hxivi {

inline constexpr std::uint32_t kSessionPointerAttribute = 1200246;
inline constexpr const char* kSessionPointerAttributeName = "QOSWITCHZR9_ATTR_SESSION_PTR";
// Engine flags of the pointer attribute: neither user-readable nor user-writable.
inline constexpr std::int32_t kSessionPointerFlags = 0x18;

class SessionBase {
public:
    // Takes ownership of facade. language: 0 English ... 5 Simplified Chinese.
    SessionBase(IviWrapperInterface* facade, std::int32_t language, bool omitParameterPositionSecondary) noexcept
        : facade_(facade), language_(language), omitParameterPositionSecondary_(omitParameterPositionSecondary) {}
    SessionBase(const SessionBase&) = delete;
    SessionBase& operator=(const SessionBase&) = delete;
    // Deletes the facade; the engine session itself is never disposed of here.
    virtual ~SessionBase();

    IviWrapperInterface& facade() const noexcept { return *facade_; }
    std::int32_t language() const noexcept { return language_; }
    bool omitParameterPositionSecondary() const noexcept { return omitParameterPositionSecondary_; }

    // The pointer held in the named attribute id of the facade's session; 0xBFFA1190 when the
    // session does not carry that attribute under exactly that name.
    static void* getAttributePointer(IviWrapperInterface& facade, std::uint32_t id, const char* name);
    // The plug-in session of the facade's engine session (the pointer attribute).
    static SessionBase* getSessionPointer(IviWrapperInterface& facade);

private:
    IviWrapperInterface* facade_;
    std::int32_t language_;
    bool omitParameterPositionSecondary_;
};

// The private pointer attribute of an engine session while it exists: added and set to the
// owner on construction, deleted on destruction (failures of the deletion are dropped). A
// failed set deletes the attribute again before the exception continues.
class SessionPointerAttribute {
public:
    SessionPointerAttribute(IviWrapperInterface& facade, std::uint32_t id, const char* name, void* owner);
    SessionPointerAttribute(const SessionPointerAttribute&) = delete;
    SessionPointerAttribute& operator=(const SessionPointerAttribute&) = delete;
    ~SessionPointerAttribute();

private:
    IviWrapperInterface& facade_;
    std::uint32_t id_;
};

// What a Session<Definition> needs of its definition: the id and name of the pointer attribute.
struct SessionPointerDefinition {
    static constexpr std::uint32_t kSessionPointerId = kSessionPointerAttribute;
    static constexpr const char* kSessionPointerName = kSessionPointerAttributeName;
};

template <typename Definition>
class Session : public SessionBase {
public:
    Session(IviWrapperInterface* facade, std::int32_t language, bool omitParameterPositionSecondary)
        : SessionBase(facade, language, omitParameterPositionSecondary),
          sessionPointer_(*facade, Definition::kSessionPointerId, Definition::kSessionPointerName,
                          static_cast<SessionBase*>(this)) {}
    // The attribute goes before the base deletes the facade.
    ~Session() override = default;

private:
    SessionPointerAttribute sessionPointer_;
};

}  // namespace hxivi
