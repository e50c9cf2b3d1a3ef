// Simulated plug-in sessions as the per-session setup makes them (an engine session through the
// facade, then a plug-in Session in its simulated form), on a machine root with the topology data
// and the error texts installed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hxivi/IviWrapper.h"
#include "qoSwitchZR9.h"
#include "qoswitchzr9/Session.h"
#include "zr9test/engine_configuration.h"
#include "zr9test/error_texts_install.h"
#include "zr9test/topology_install.h"

namespace qoswitchzr9test {

inline constexpr const char* kMatrix = "TK21/2-Wire 4x64 Matrix";

inline std::string lastErrorText(ViSession vi, ViStatus* code = nullptr) {
    ViStatus primary = 0;
    const ViStatus size = qoSwitchZR9_GetError(vi, &primary, 0, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    EXPECT_EQ(qoSwitchZR9_GetError(vi, &primary, static_cast<ViInt32>(text.size()), text.data()), 0);
    if (code != nullptr) *code = primary;
    return text.c_str();
}

class PluginSessions : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        zr9test::installTopologyData();
        zr9test::installErrorTexts();
    }

    void TearDown() override {
        while (!sessions_.empty()) close(sessions_.begin()->first);
    }

    // A simulated session of topology in language (0 English ... 5 Simplified Chinese).
    ViSession open(const char* topology = kMatrix, int32_t language = 0) {
        ViSession vi = 0;
        EXPECT_EQ(hxivi::IviWrapper(0).SpecificDriverNew("qoSwitchZR9", "Simulate=True", &vi, 0), 0);
        sessions_[vi] = new qoswitchzr9::Session(new hxivi::IviWrapper(vi), language, false, topology);
        return vi;
    }

    qoswitchzr9::Session& session(ViSession vi) { return *sessions_.at(vi); }

    void close(ViSession vi) {
        qoswitchzr9::Session* s = sessions_.at(vi);
        sessions_.erase(vi);
        s->closeCores();
        delete s;
        hxivi::IviWrapper(vi).Dispose(0);
    }

    // The session is gone already (deleted by the test).
    void forget(ViSession vi) { sessions_.erase(vi); }

    // The path qozr9 holds between two driver channel names ("" when there is none).
    std::string corePath(ViSession vi, const char* channel1, const char* channel2) {
        uint64_t needed = 0;
        try {
            session(vi).core().getPath(channel1, channel2, 0, &needed, nullptr);
        } catch (const std::exception&) {
            return {};
        }
        std::string text(static_cast<std::size_t>(needed), '\0');
        session(vi).core().getPath(channel1, channel2, needed, &needed, text.data());
        return text.c_str();
    }

private:
    std::map<ViSession, qoswitchzr9::Session*> sessions_;
};

}  // namespace qoswitchzr9test
