// The language in which the errors of an engine session are written: the plug-in session's own,
// or the process-wide language for session 0, a closed session or another driver's session.
#pragma once

#include <cstdint>

#include <boost/thread/mutex.hpp>

#include "hxivi/IviWrapperInterface.h"

namespace hxivi {

class LanguageAccessorInterface {
public:
    virtual ~LanguageAccessorInterface() = default;
    virtual std::int32_t getLanguage(IviWrapperInterface& facade) = 0;
    virtual void setLanguage(std::int32_t language) = 0;
};

class LanguageAccessor : public LanguageAccessorInterface {
public:
    LanguageAccessor(std::uint32_t attributeId, const char* attributeName, std::int32_t language = 0) noexcept
        : attributeId_(attributeId), attributeName_(attributeName), language_(language) {}
    LanguageAccessor(const LanguageAccessor&) = delete;
    LanguageAccessor& operator=(const LanguageAccessor&) = delete;

    // The session's language when the facade's session carries the pointer attribute, else the
    // process-wide one. Throws only when the engine refuses the pointer read after the check.
    std::int32_t getLanguage(IviWrapperInterface& facade) override;
    // Stores the process-wide language.
    void setLanguage(std::int32_t language) override;

    // The process-wide accessor of the plug-in's session pointer; its language starts at 0.
    static LanguageAccessor& instance();

private:
    std::uint32_t attributeId_;
    const char* attributeName_;
    std::int32_t language_;
    boost::timed_mutex mutex_;  // guards language_; waiters wait without limit
};

}  // namespace hxivi
