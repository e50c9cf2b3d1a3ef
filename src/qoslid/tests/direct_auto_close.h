// An auto-close manager for registry tests that only closes directly: every close calls the
// close function on the caller's thread, whatever the mode.
#pragma once

#include <cstdint>
#include <vector>

#include "qoslid/AutoCloseManagerInterface.h"

namespace qoslid::test {

class DirectAutoClose : public AutoCloseManagerInterface<std::uint32_t, std::int32_t> {
public:
    void setCloseFunction(CloseFunction function, qoerr::Status& status) override {
        if (!status.isError()) close_ = std::move(function);
    }
    void startListening(std::uint32_t vi, qoerr::Status&) override { listening.push_back(vi); }
    void stopListening(std::uint32_t vi, qoerr::Status&) override { stopped.push_back(vi); }
    void closeSession(std::uint32_t vi, std::int32_t mode, qoerr::Status& status) override {
        if (status.isError()) return;
        closes.push_back({vi, mode});
        if (close_) close_(vi);
    }

    struct Close {
        std::uint32_t vi;
        std::int32_t mode;
    };
    std::vector<Close> closes;
    std::vector<std::uint32_t> listening;
    std::vector<std::uint32_t> stopped;

private:
    CloseFunction close_;
};

}  // namespace qoslid::test
