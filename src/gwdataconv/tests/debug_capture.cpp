/*
 * Records debug output for the tests by installing a collecting function while a DebugCapture
 * lives. The lines sit in one process-wide list, since the callback is a plain function without an
 * object.
 */
#include <algorithm>

#include "qoapal/debug_print.h"
#include "runtime_fixture.h"

namespace gwtest {

namespace {

std::mutex gMutex;
std::vector<std::string> gLines;

void collect(const char* text) {
    // Output may arrive from several threads at once.
    const std::lock_guard lock(gMutex);
    gLines.emplace_back(text);
}

}  // namespace

DebugCapture::DebugCapture() {
    {
        const std::lock_guard lock(gMutex);
        // Drops lines left by an earlier capture.
        gLines.clear();
    }
    previous_ = nQOAPAL000::setDebugOutput(&collect);
}

DebugCapture::~DebugCapture() { nQOAPAL000::setDebugOutput(previous_); }

std::vector<std::string> DebugCapture::lines() const {
    const std::lock_guard lock(gMutex);
    return gLines;
}

bool DebugCapture::contains(const std::string& text) const {
    // Searches a copy, so the lock is not held meanwhile.
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace gwtest
